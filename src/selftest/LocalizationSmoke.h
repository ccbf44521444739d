#pragma once

#include "core/UiTextResolve.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iosfwd>

class MainComponent;

// Restores, when it goes, the interface language value found when it was made ("not loaded yet"
// included): the self-tests set languages directly. Message thread.
class ScopedUiLanguageValue final
{
public:
    ScopedUiLanguageValue() : saved (setCurrentUiLanguage (static_cast<UiLanguage> (-1))) { setCurrentUiLanguage (saved); }
    ~ScopedUiLanguageValue() { setCurrentUiLanguage (saved); }

private:
    UiLanguage saved;

    JUCE_DECLARE_NON_COPYABLE (ScopedUiLanguageValue)
};

// The texts the dialog checks expect of one English key: Japanese, Simplified Chinese, Korean,
// Spanish, French, German, Portuguese and Russian, in that order (UTF-8). Traditional Chinese is
// always the converted Simplified Chinese text.
struct DialogTextExpectation
{
    const char* english;
    const char* texts[8];
};

// What the dialog checks read: the checks' own copy of the expected texts, and the table lookup
// behind the texts (null: uiText over the compiled-in table, cache included).
struct DialogTextSources
{
    UiTextFinder find;
    const DialogTextExpectation* expectations = nullptr;
    int expectationCount = 0;
};

// The checks' own copy of the expected texts, in the ascending byte order of the English texts.
DialogTextSources builtInDialogTextSources();

// Asks the translation layer for dialog, access, confirmation, tool error, backup and status texts
// in every interface language and compares them with the expected copy: missing translations,
// the two preset menu keys, every expected text (Traditional Chinese as the converted Simplified
// text) and a Japanese literal. One "FAIL ..." line per failure goes to err, then
// "Localization review tests: PASS|FAIL; failures=<n>" to out. The current interface language is
// restored. Returns the number of failures. Message thread.
int runDialogTextChecks (const DialogTextSources& sources, std::ostream& out, std::ostream& err);
// The same with the built-in sources, standard output and standard error.
int runDialogTextChecks();

// "--localization-ui-smoke": the dialog checks, then the backup browser and the backup manager's
// texts in every language against uiText, with fixtures in the editor's backup folder and in
// outputFolder (which also gets one "backup-<Language>.png" per language). Form B lines, then
// "Localization UI smoke: PASS|FAIL". A fixture that exists already is not overwritten: its check
// fails. Message thread, without pumping messages.
bool runLocalizationUiSmoke (MainComponent& main, const juce::File& outputFolder);

// The output folder of the run: VELMORA_UI_REVIEW_OUTPUT when set (relative to the working
// folder), else "task_artifacts/ui-localization-20261002/ui" below the working folder.
juce::File localizationUiSmokeOutputFolder();
