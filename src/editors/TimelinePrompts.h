#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MainComponent;

// Menus and text prompts of the timeline's parts. Each goes through the main window's answerer
// when one is set (answerPopupMenu, answerTextPrompt), so no caller waits in a modal loop then.

// Shows the menu asynchronously with the options, or asks the answerer at once; the callback gets
// the chosen id (0 when dismissed).
void showTimelineMenu (MainComponent& owner, const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                       std::function<void (int)> callback);

struct TimelineTextPrompt
{
    juce::String title, message;
    juce::String editorLabel;             // label of the "name" editor; empty for none
    juce::String okText, cancelText;      // empty: "OK" and "Cancel" in the interface language
    bool withKeys = false;                // Return and Escape on the buttons
};

// A modal alert window with a text editor named "name", run blockingly; true for OK, with the
// editor's text in text. The answerer replaces the window when set.
bool runTimelineTextPrompt (MainComponent& owner, const TimelineTextPrompt& prompt, juce::String& text);

// The same window run modally without blocking; it deletes itself when dismissed and calls done
// (ok, text) afterwards. The answerer answers at once when set.
void launchTimelineTextPrompt (MainComponent& owner, const TimelineTextPrompt& prompt, const juce::String& text,
                               std::function<void (bool ok, const juce::String& text)> done);
