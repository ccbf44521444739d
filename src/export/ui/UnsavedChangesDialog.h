#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The texts of the unsaved-changes question for a project file (an unset file names the default
// projects folder as destination).
struct UnsavedChangesTexts
{
    juce::String title, message, question, destinationLabel, destination, cancel, discard, save;
};

UnsavedChangesTexts makeUnsavedChangesTexts (const juce::File& projectFile);

// The three-button question, shown modally over the parent: 1 Save (also Return), 2 Discard,
// 0 Cancel (also Escape). Message thread.
struct UnsavedChangesDialog
{
    static int runModal (juce::Component* parent, const UnsavedChangesTexts& texts);
};
