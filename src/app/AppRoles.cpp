#include "AppRoles.h"

#include "app/core/Localisation.h"
#include "app/core/ProcessRoles.h"
#include "cli/HeadlessCli.h"

void bindBuiltRoles (ProcessRoleTable& table)
{
    table.bind ("--cli", [] (const juce::String& commandLine) -> ProcessRole::Outcome
    {
        // The headless tool always speaks English, whatever the settings say.
        setCurrentUiLanguage (UiLanguage::English);
        return { runHeadlessCli (commandLine), false };
    });
}
