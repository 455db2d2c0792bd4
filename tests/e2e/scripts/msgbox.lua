-- Calls Lua_MsgBox with the first COUNT of (text, caption, type, "extra") and prints the answer.
-- Arguments: COUNT TEXT CAPTION TYPE FORM, where FORM "number" passes TYPE as a number, "string" as it is.
local count, text, caption, kind, form = tonumber(arg[1]), arg[2], arg[3], arg[4], arg[5]
local values = {text, caption, form == "number" and tonumber(kind) or kind, "extra"}
local answer = Lua_MsgBox(table.unpack(values, 1, count))
print("answer=" .. type(answer) .. ":" .. tostring(answer))
