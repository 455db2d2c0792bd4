-- Uninstall script of the sample edition: the uninstaller runs it after the settings; it has no steps yet.
function PYMSE_BeforeInit() end
function PYMSE_OnInstall() end
