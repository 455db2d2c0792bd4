-- Test install script: unpacks the statistics library into the install folder before the engine starts it.
global_install_path = os.getenv("PYM_TEST_INSTALL_PATH") or Lua_ExpandEnv("%ProgramFiles%") .. "\\VelaWallpaper"

function PYMSE_OnInstall()
    if os.getenv("PYM_TEST_NO_PAYLOAD") == "1" then return end
    Lua_CreateDirectory(global_install_path)
    Lua_UnCompress7z("APP.7Z", global_install_path, false, nil, nil)
end
