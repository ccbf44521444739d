#include "AppRoles.h"

#include "app/core/Localisation.h"
#include "app/core/ProcessRoles.h"
#include "cli/HeadlessCli.h"
#include "plugins/PluginScanWorker.h"

void bindBuiltRoles (ProcessRoleTable& table)
{
    table.bind ("--cli", [] (const juce::String& commandLine) -> ProcessRole::Outcome
    {
        // The headless tool always speaks English, whatever the settings say.
        setCurrentUiLanguage (UiLanguage::English);
        return { runHeadlessCli (commandLine), false };
    });

    table.bind ("--plugin-scan-worker", [] (const juce::String&) -> ProcessRole::Outcome
    {
        // The real argument vector: a plug-in path may hold blanks or quotes.
        return { runPluginScanWorker (juce::JUCEApplicationBase::getCommandLineParameterArray()), false };
    });
}
