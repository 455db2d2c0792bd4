-- Settings of Sample Notes: the values the engine, the standard script library and the two scripts read.

-- Names
global_product_id = "SampleNotes"                -- the uninstall entry's key name and the default folder's name
global_product_name = "Sample Notes"            -- titles, the uninstall questions, the system's list of programs
global_shortcut_name = "Sample Notes"           -- the desktop link's and the Start-menu folder's name
global_company_name = "Quorvex Technology Co., Ltd."         -- the publisher in the system's list of programs
global_version = "1.0.0.0"                  -- the version in the system's list of programs
-- The program the shortcuts and the completion view open, in the install folder. The template's payload only has
-- readme.txt: put your program's file name here (for example "SampleNotes.exe").
global_main_app_name = "readme.txt"
global_start_parameter = ""                 -- its command-line parameters when the completion view starts it
global_startuseexplorer_level = true        -- started as the desktop's user, not as the elevated installer

-- Folders
global_install_basepath = "SampleNotes"          -- the default folder below Program Files (or the user's Programs)
global_need_disk_space = 1048576            -- bytes the install needs (the free-space check, the size listed)
global_localdatapath = "SampleNotes"             -- below %LOCALAPPDATA%: the user data an uninstall may delete ("": none)

-- The install window
global_show_completewindow = true           -- show the completion view (false: start the program at once)
global_licence_url = ""                     -- what the licence link opens ("": nothing)
global_startup_check_visable = false        -- no start-with-Windows check box
global_startup_check = false
global_enable_ss_install = false            -- the scripts never choose a silent run (/InstallSlience true does)
global_ss_install = false
global_app_id = 0                           -- nothing appended to the single-instance name

-- Statistics: off (no endpoints)
global_install_PostURL = ""
global_Uninstall_PostURL = ""
global_Uninstall_ReasonURL = ""
global_udp_install_uninstall_url = ""
global_udp_un_install_port = 0
return
