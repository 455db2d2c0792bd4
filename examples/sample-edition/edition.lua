-- The edition's manifest: everything pymbuild puts into the installer (every key: the builder's docs/manifest.md).
-- Build the installer with:  pymbuild build FOLDER
product = {
  -- Shown in titles and messages, and the version information's product name.
  name = "Sample Notes",
  -- The maker, in the version information.
  company = "Quorvex Technology Co., Ltd.",
  copyright = "Copyright (C) 2026 Quorvex Technology Co., Ltd.",
  -- a.b.c.d, each part 0 to 65535.
  version = "1.0.0.0",
  -- The installer's file description.
  description = "Sample Notes Setup",
  -- The version information's language: 0x0409 English.
  language = 0x0409,
}
-- The installer's file name (pymbuild build -o names another).
output = "SampleNotesSetup.exe"
-- The installer's and the uninstaller's icon, an .ico file; left out: the engine's own.
-- icon = "app.ico"
-- The Lua 5.2 scripts, each one file or a list of files run in order. "@pym/NAME.lua" is a file of the standard
-- script library beside pymbuild (install record, removal, shortcuts, uninstall entry: docs/reference.md).
local function behind_library(script)
  return { "@pym/scope.lua", "@pym/record.lua", "@pym/removal.lua", "@pym/shortcuts.lua", "@pym/uninstallentry.lua",
           script }
end
scripts = {
  -- The settings: the product's names, folders and options the install window shows.
  settings = "global_var.lua",
  -- The install hooks: unpack the payload, shortcuts, the uninstall entry.
  install = behind_library("instscript.lua"),
  -- The uninstall hooks.
  uninstall = behind_library("uninstscript.lua"),
}
-- "machine": for all users, into Program Files (asks for elevation); "user": for the current user alone, into
-- %LOCALAPPDATA%\Programs, with no elevation prompt.
scope = "machine"
-- true: the installer also takes NSIS's switches, /S (silent) and /D=DIR (the folder; last on the command line).
nsis_switches = false
-- The files the installation puts into its folder.
payload = "payload"
-- The window: skin/Layout/Layout.xml and skin/font.xml. The images the layout names are drawn by pymbuild from
-- `look` below; an image of the same name in the skin folder (skin/Image/BtnInstall.png) replaces the drawn one.
skin = "skin"
-- The colours ("#RRGGBB") and the logo of the drawn images.
look = {
  -- The buttons, check boxes and progress bar: a ramp from accent to accent2.
  accent = "#3A78FF",
  accent2 = "#7056FA",
  -- The coloured band at the top of each view, top left to bottom right (two or three colours).
  hero = {"#286EFF", "#6854F5", "#965CF0"},
  -- The views' body.
  background = "#FFFFFF",
  -- A PNG shown in the rounded tile of the first view; left out: a drawn box in the accent colours.
  -- logo = "logo.png",
}
-- The fixed names the engine uses; keep them the product's own.
names = {
  -- The folder below Program Files.
  install_folder = "SampleNotes",
  -- The installer's and the uninstaller's logs in the temp folder.
  install_log = "SampleNotesInstall",
  uninstall_log = "SampleNotesUninstall",
  -- The product's key below HKEY_CURRENT_USER.
  registry_key = "SOFTWARE\\SampleNotes",
  -- The statistics library in the install folder (used only with a statistics host below).
  stat_library = "SampleNotesStats.dll",
  -- A folder below the local application data.
  helper_folder = "SampleNotes",
  -- The single-instance object: one GUID for this product alone.
  instance = "Global\\{D93630B5-BFB8-4CB9-884E-A75C024E8DE3}",
  -- The start-with-Windows value's name.
  startup_value = "SampleNotes",
  -- The installed program's window class.
  app_window_class = "SampleNotesWindow",
  -- The start of the uninstaller's temp folder name.
  uninstall_folder_prefix = "SampleNotesUninst-",
}
-- Network services; empty: none.
endpoints = {
  -- The statistics host, "host" or "host:port".
  stat_dispatch_host = "",
  -- The install-number service, an http:// or https:// address.
  install_number_url = "",
}
-- Authenticode signing of the installer and its uninstaller (osslsigncode on PATH; the key's password comes from
-- the environment variable PYMBUILD_SIGNING_PASSWORD, never from this file).
-- signing = { pkcs12 = "signing/cert.p12", timestamp_url = "http://timestamp.example" }
-- The engine's own texts in another wording or language (their keys: docs/manifest.md).
-- texts = { close_caption = "Quit Setup?" }
