-- Test install script: raises a run-time error where PYM_TEST_ERROR asks for it.
local mode = os.getenv("PYM_TEST_ERROR")

if mode == "load" then
    undefined_at_load()
end

function fail_inside()
    if mode == "table" then
        error({})
    end
    undefined_global_call()
end

function PYMSE_BeforeInit()
    fail_inside()
end
