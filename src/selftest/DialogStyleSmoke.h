#pragma once

#include <juce_core/juce_core.h>

// "--dialog-style-smoke": with the application's look-and-feel as default, checks an English and a
// Japanese alert, the model picker and the prompt editor's font sizes without a main window, and
// writes pictures of each to docs/dialog-style-smoke under the working folder. Prints
// "Prompt editor windowless smoke: ..." and "Dialog style smoke: PASS" or "FAIL"; true on PASS.
// Message thread; needs a display.
bool runDialogStyleSmoke();

// The model picker's sections, rows, effort buttons, hover look and search, with
// model-picker.png, model-picker-external.png and provider-model-search.png in folder. Prints
// nothing; true when every step held and every picture was written.
bool runModelPickerSmoke (const juce::File& folder);

// The prompt font-size setting rule and the prompt editor at sizes 16 and 28, with mixed-language,
// long and empty text; prompt-*.png in folder. Prints nothing; true when every step held and every
// picture was written.
bool runPromptFontSizeSmoke (const juce::File& folder);
