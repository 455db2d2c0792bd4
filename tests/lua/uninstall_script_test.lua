-- The uninstall script's own logic in the engine: folder of a path, the feedback text, the stored channel id and
-- runtime mask, and the statistics calls without a library. Arguments: the e2e settings file, the script source.
dofile(arg[1])
dofile(arg[2])

local function eq(actual, expected, what)
    if actual ~= expected then
        error(string.format("%s: got %q, want %q", what, tostring(actual), tostring(expected)), 2)
    end
end

-- The folder of a path; without a second component the drive root.
for _, case in ipairs({
    { "C:\\Program Files (x86)\\Quorvex\\VelaWallPaper", "C:\\Program Files (x86)\\Quorvex" },
    { "C:\\a\\Uninstall.exe", "C:\\a" },
    { "C:\\Uninstall.exe", "C:\\" },
    { "relative\\name", "rel" },
}) do
    eq(paht_remove_filename(case[1]), case[2], "paht_remove_filename " .. case[1])
end

-- Feedback: white space removed from suggestion and contact, JSON escapes, the exact field order and spacing.
local sent = {}
UninstallReason = function(text) sent[#sent + 1] = text end
for _, case in ipairs({
    { "1,3", 'say "hi"\\ back\r\n line\t\1', " qq 123\n",
      '{"come_from":32772, "content_ids":"1,3", "uninstsuggest":"say\\"hi\\"\\\\backline\\u0001","contact":"qq123"}',
      'say"hi"\\backline\1', "qq123" },
    { 5, "", "", '{"come_from":32772, "content_ids":"5", "uninstsuggest":"","contact":""}', "", "" },
    { 'a"\\\2', "壁纸 好", "", '{"come_from":32772, "content_ids":"a\\"\\\\\\u0002", "uninstsuggest":"壁纸好","contact":""}',
      "壁纸好", "" },
}) do
    ReasonID, tbSuggest, tbContact = case[1], case[2], case[3]
    sent = {}
    FeedBack()
    eq(#sent, 1, "one feedback report")
    eq(sent[1], case[4], "feedback text")
    eq(tbSuggest, case[5], "tbSuggest afterwards")
    eq(tbContact, case[6], "tbContact afterwards")
end
ReasonID, tbSuggest, tbContact = nil, "text", nil
sent = {}
FeedBack()
eq(#sent, 0, "no feedback without contact and reason")

-- Without the statistics library every report is skipped.
dofile(arg[2])
eq(InitSubStat(), false, "InitSubStat without library")
eq(UninstallReport(), false, "UninstallReport without library")
eq(UninstallReason("{}"), false, "UninstallReason without library")

eq(CheckPathExist(arg[2]), 1, "CheckPathExist of the script")
eq(CheckPathExist(arg[2] .. ".missing"), 0, "CheckPathExist of a missing file")

-- Stored values under a key of this test: the channel id prefers HKCU, then HKLM, else 1; the mask HKCU, else
-- HKLM, else 0.
global_reg_sub_key = "SOFTWARE\\PymUninstallScriptTest"
global_reg_public_key = global_reg_sub_key
Lua_RegDel("HKCU", global_reg_sub_key)
Lua_RegDel("HKLM", global_reg_sub_key)
GetUnionID()
eq(global_union_id, 1, "channel id without values")
eq(GetCefRegisterValue(), 0, "mask without values")
Lua_RegAdd("HKLM", global_reg_sub_key, "UnionId", "REG_DWORD", 4711, true)
Lua_RegAdd("HKLM", global_reg_sub_key, "CefRegister", "REG_DWORD", 24, true)
GetUnionID()
eq(global_union_id, 4711, "channel id from HKLM")
eq(GetCefRegisterValue(), 24, "mask from HKLM")
Lua_RegAdd("HKCU", global_reg_sub_key, "UnionId", "REG_DWORD", 4603, true)
Lua_RegAdd("HKCU", global_reg_sub_key, "CefRegister", "REG_DWORD", 0, true)
GetUnionID()
eq(global_union_id, 4603, "channel id from HKCU")
eq(GetCefRegisterValue(), 0, "a stored 0 in HKCU counts")
Lua_RegDel("HKCU", global_reg_sub_key)
Lua_RegDel("HKLM", global_reg_sub_key)
print("uninstall script test passed")
