-- Test uninstall script: defines the hooks the uninstaller calls, with nothing to do.
function PYMSE_BeforeInit() end
function PYMSE_OnInstall() end
