#include "CrashHandler.h"

#include "AppData.h"
#include "CrashRecovery.h"
#include "platform/CrashRecord.h"

bool CrashHandler::install()
{
    const auto appData = appDataDirectory().getFullPathName();
    const auto dumps = crashDumpFolder().getFullPathName();
    const auto log = crashLogFile().getFullPathName();
    const auto recovery = CrashRecovery::recoveryFile().getFullPathName();

    velmora::platform::CrashRecordPaths paths;
    paths.appDataFolder = appData.toRawUTF8();
    paths.dumpFolder = dumps.toRawUTF8();
    paths.crashLog = log.toRawUTF8();
    paths.recoveryFile = recovery.toRawUTF8();
    return velmora::platform::installCrashRecordHandlers (paths);
}

void CrashHandler::uninstall()
{
    velmora::platform::uninstallCrashRecordHandlers();
}

bool CrashHandler::isInstalled() noexcept
{
    return velmora::platform::crashRecordHandlersInstalled();
}

juce::File CrashHandler::crashLogFile()
{
    return appDataDirectory().getChildFile ("velmora-crash.log");
}

juce::File CrashHandler::crashDumpFolder()
{
    return appDataDirectory().getChildFile ("crash-dumps");
}
