-- Settings of the sample edition: a small wallpaper tool of a partner, packaged with the same engine.
global_install_basepath = "Quorvex\\SampleWallpaper"
global_localdatapath = "Quorvex\\SampleWallpaper"
global_http_Agent = "QUORVEXSAMPLE"
global_union_id = 4700
global_union_id_x64 = 4700
global_app_id = 901
global_version = "1.2.0.7"
global_product_name = "Sample壁纸"
global_shortcut_name = "Sample壁纸"
global_product_name_inner = "SampleWallpaper"
global_company_name = "Quorvex Technology Co., Ltd."
global_legalcopyright = "Copyright (C) 2026 Quorvex Technology Co., Ltd."
global_main_app_name = "SampleWallpaper.exe"
global_main_app_name_inner = "SampleWallpaper.exe"
global_main_app_name_inner_64 = "SampleWallpaper64.exe"
global_old_product_name = "SampleWallpaper"
global_licence_url = "http://www.sample-wallpaper.example/license.html"
global_need_disk_space = 1048576
global_main_wnd_cls = "SampleWallpaper"
global_uninst_sub_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SampleWallpaper"
global_reg_sub_key = "SOFTWARE\\SampleWallpaper"
global_startup_check_visable = true
global_disable_cover = false
global_cover_unionId = false
global_show_completewindow = false
global_uninstall_useui = false
global_uninstall_no_start_prompt = true
global_create_log_folder = false
global_udp_un_install_port = 8100
global_udp_install_uninstall_url = "udpstat.sample-wallpaper.example"
global_install_PostURL = "http://stat.sample-wallpaper.example/api/InstallStat"
global_Uninstall_PostURL = "http://stat.sample-wallpaper.example/api/UnInstallStat"
global_Uninstall_Suggesstion_url = "http://www.sample-wallpaper.example/feed?ruleShow=true"
global_AwardLnk_url = "https://www.sample-wallpaper.example/feedback.html?ruleShow=true"
global_Uninstall_ReasonURL = "http://feedback.sample-wallpaper.example/api/v1/feedback/add"
global_kf_QQ = 800067890
global_kf_QQQ = "https://www.sample-wallpaper.example/kf/group"
global_startuseexplorer_level = true
global_analyze_unionid_from_commandline = true
global_disable_analyze_params_from_file_name = false
global_enable_ss_install = true
return
