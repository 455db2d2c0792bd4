-- The settings script: its 41 assignments in their fixed order, the edition's values, the endpoints of each build.
-- Arguments: the product's configured settings file, then the e2e edition's.
local product_path, e2e_path = arg[1], arg[2]

local ORDER = {
    "global_install_basepath", "global_localdatapath", "global_http_Agent", "global_union_id",
    "global_union_id_x64", "global_app_id", "global_version", "global_product_name", "global_shortcut_name",
    "global_product_name_inner", "global_company_name", "global_legalcopyright", "global_main_app_name",
    "global_main_app_name_inner", "global_main_app_name_inner_64", "global_old_product_name", "global_licence_url",
    "global_need_disk_space", "global_main_wnd_cls", "global_uninst_sub_key", "global_reg_sub_key",
    "global_startup_check_visable", "global_disable_cover", "global_cover_unionId", "global_show_completewindow",
    "global_uninstall_useui", "global_uninstall_no_start_prompt", "global_create_log_folder",
    "global_udp_un_install_port", "global_udp_install_uninstall_url", "global_install_PostURL",
    "global_Uninstall_PostURL", "global_Uninstall_Suggesstion_url", "global_AwardLnk_url",
    "global_Uninstall_ReasonURL", "global_kf_QQ", "global_kf_QQQ", "global_startuseexplorer_level",
    "global_analyze_unionid_from_commandline", "global_disable_analyze_params_from_file_name",
    "global_enable_ss_install",
}

local FIXED = {
    global_install_basepath = "Quorvex\\VelaWallPaper", global_localdatapath = "Quorvex\\VelaWallPaper",
    global_http_Agent = "QUORVEX2020", global_union_id = 4600, global_union_id_x64 = 4600, global_app_id = 125,
    global_version = "5.0.1.28", global_product_name = "Vela壁纸", global_shortcut_name = "Vela壁纸",
    global_product_name_inner = "VelaWallPaper", global_main_app_name = "VelaWallPaper.exe",
    global_main_app_name_inner = "VelaWallPaper.exe", global_main_app_name_inner_64 = "VelaWallPaper64.exe",
    global_old_product_name = "VelaWallPaper", global_need_disk_space = 182958560,
    global_main_wnd_cls = "VelaWallpaper",
    global_uninst_sub_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelaWallPaper",
    global_reg_sub_key = "SOFTWARE\\VelaWallPaper", global_startup_check_visable = true,
    global_disable_cover = false, global_cover_unionId = false, global_show_completewindow = true,
    global_uninstall_useui = true, global_uninstall_no_start_prompt = true, global_create_log_folder = false,
    global_startuseexplorer_level = true, global_analyze_unionid_from_commandline = true,
    global_disable_analyze_params_from_file_name = false, global_enable_ss_install = true,
}

-- Endpoint settings: the path and query are fixed, the host belongs to the build.
local ENDPOINTS = {
    global_licence_url = {"http", "/license.html"},
    global_install_PostURL = {"http", "/api/InstallStat"},
    global_Uninstall_PostURL = {"http", "/api/UnInstallStat"},
    global_Uninstall_Suggesstion_url = {"http", "/feed?ruleShow=true"},
    global_AwardLnk_url = {"https", "/feedback.html?ruleShow=true"},
    global_Uninstall_ReasonURL = {"http", "/api/v1/feedback/add"},
}

local function read(path)
    local file = assert(io.open(path, "rb"), path)
    local text = file:read("*a")
    file:close()
    return text
end

local function check(path, host_pattern)
    local text = read(path)
    local names = {}
    for line in text:gmatch("[^\n]+") do
        local name = line:match("^([%w_]+)%s*=")
        if name then names[#names + 1] = name end
    end
    assert(#names == #ORDER, path .. ": " .. #names .. " assignments")
    for i, name in ipairs(ORDER) do
        assert(names[i] == name, string.format("%s: assignment %d is %s, expected %s", path, i, names[i], name))
    end
    assert(text:match("\nreturn%s*$"), path .. ": ends with a return")

    local env = {}
    assert(load(text, "=settings", "t", env))()
    for name, value in pairs(FIXED) do
        assert(env[name] == value, path .. ": " .. name .. " = " .. tostring(env[name]))
    end
    for name, endpoint in pairs(ENDPOINTS) do
        local scheme, host, rest = env[name]:match("^(%a+)://([^/]+)(/.*)$")
        assert(scheme == endpoint[1] and rest == endpoint[2], path .. ": " .. name .. " = " .. env[name])
        assert(host:match(host_pattern), path .. ": " .. name .. " points at " .. host)
    end
    assert(env.global_udp_install_uninstall_url:match(host_pattern), path .. ": UDP host")
    assert(type(env.global_udp_un_install_port) == "number" and type(env.global_kf_QQ) == "number")
    for _, name in ipairs({"global_company_name", "global_legalcopyright", "global_kf_QQQ"}) do
        assert(type(env[name]) == "string" and env[name] ~= "", path .. ": " .. name)
    end
    return env
end

local product = check(product_path, "%.example$")
assert(product.global_udp_un_install_port == 8100)
check(e2e_path, "^127%.0%.0%.1")
print("settings: 41 assignments in order, product endpoints under .example, e2e endpoints on 127.0.0.1")
