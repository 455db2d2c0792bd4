-- The tests' wallpaper edition: a partner's small wallpaper tool packaged with the same engine, its manifest,
-- scripts and skin written by hand. Build it with: pymbuild build tests/e2e/editions/wallpaper -o SampleSetup.exe
product = {
  name = "SampleWallpaper",
  company = "Quorvex Technology Co., Ltd.",
  copyright = "Copyright (C) 2026 Quorvex Technology Co., Ltd.",
  version = "1.2.0.7",
  description = "SampleWallpaper Setup",
}
output = "SampleEditionSetup.exe"
icon = "app.ico"
scripts = {
  settings = "global_var.lua",
  install = "instscript.lua",
  uninstall = "uninstscript.lua",
}
payload = "payload"
skin = "skin"
names = {
  install_folder = "SampleWallpaper",
  install_log = "SampleWallpaperInstall",
  uninstall_log = "SampleWallpaperUninstall",
  registry_key = "SOFTWARE\\SampleWallpaper",
  stat_library = "samplestat.dll",
  helper_folder = "Quorvex\\SampleSearch",
  instance = "Global\\{2427488D-D24A-4A8D-8F9E-5DAD87405C78}",
  startup_value = "SampleWallpaperAlone",
  app_window_class = "SampleWallpaper",
  uninstall_folder_prefix = "SampleUninst-",
}
endpoints = {
  stat_dispatch_host = "dispatch.sample-wallpaper.example",
  install_number_url = "https://desktop.sample-wallpaper.example/api/sampledesktop.php",
}
