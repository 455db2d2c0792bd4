-- GLibTab and DllManager: loading once per key, reloading, failures with their codes, Get and UnLoad.
-- Argument: the full path of bridgetest.dll.
local dll = arg[1]
local function win(path) return path:match("^%a:") and path or "Z:" .. path:gsub("/", "\\") end
dll = win(dll)
local MODULE = debug.getregistry().DllManagerMetaTable

-- The cache: one value per key, loaded on first access; nil drops it; case makes a new key.
local k1 = GLibTab.kernel32
assert(getmetatable(k1) == MODULE and rawequal(GLibTab.kernel32, k1) and rawequal(rawget(GLibTab, "kernel32"), k1),
       "kernel32 loads once and stays")
local K = GLibTab.Kernel32
assert(K and not rawequal(K, k1) and rawequal(rawget(GLibTab, "Kernel32"), K), "Kernel32 is its own entry")
GLibTab.kernel32 = nil
local k2 = GLibTab.kernel32
assert(k2 and not rawequal(k2, k1), "dropping the entry loads again")
for _, key in ipairs({"pym-missing.dll", 123, "C:\\pym-missing.dll"}) do
    assert(GLibTab[key] == nil and rawget(GLibTab, key) == nil, "nothing stored for " .. key)
end
assert(GLibTab[true] == nil and GLibTab[k1] == nil, "other keys give nil")

-- Load: nothing cached; a missing file gives 126; bare names are not looked up beside a DLL we loaded.
for _, name in ipairs({"pym-missing.dll", "C:\\pym-missing.dll", ""}) do
    local n = select("#", DllManager.Load(name))
    local value, code = DllManager.Load(name)
    assert(n == 2 and value == nil and code == 126, string.format("Load(%s) = %s %s", name, tostring(value), code))
end
-- (before the DLL is loaded at all: a loaded module would be found by its name)
assert(DllManager.Load(dll:match("[^\\]+$")) == nil, "a bare name loads from System32 only")
local m = assert(DllManager.Load(dll), "full path loads")
local results = table.pack(DllManager.Load(dll))
assert(getmetatable(m) == MODULE and results.n == 1 and not rawequal(results[1], m), "one new value on success")
results[1]:UnLoad()

-- Get: a function and 0; a missing export nil and 127; numbers are names; not a module "hModule is nil".
local f, code = m:Get("ReturnTwo", "bool")
assert(type(f) == "function" and code == 0 and f() == true, "Get ReturnTwo")
local GETS = {
    {{"NoSuchExport"}, 127}, {{123}, 127}, {{}, 127},
}
for i, case in ipairs(GETS) do
    local value, err = m:Get(table.unpack(case[1]))
    assert(value == nil and err == case[2], string.format("Get case %d: %s", i, tostring(err)))
end
for _, other in ipairs({RawBuffer.New(4), "kernel32", DllManager, WString.New(nil, "x")}) do
    local value, err = MODULE.Get(other, "ReturnTwo")
    assert(value == nil and err == "hModule is nil", "Get on " .. tostring(other))
end

-- UnLoad releases the module, clears the value and is harmless a second time.
local handleOf = k2:Get("GetModuleHandleW", "uint")
local path = WString.New(nil, dll)
local holder = GLibTab[dll]
assert(handleOf(path) ~= 0, "loaded twice now")
m:UnLoad()
assert(select("#", m:UnLoad()) == 0, "a second UnLoad does nothing")
assert(select(2, m:Get("ReturnTwo")) == "hModule is nil", "unloaded value has no module")
assert(handleOf(path) ~= 0, "GLibTab's reference keeps it")
holder:UnLoad()
GLibTab[dll] = nil
assert(handleOf(path) == 0, "the last reference released")
MODULE.UnLoad(RawBuffer.New(4))
MODULE.UnLoad()
print("bridge modules ok")
