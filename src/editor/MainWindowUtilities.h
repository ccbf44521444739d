#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MusicProject;
struct Track;

// Small helpers of the main window that several commands share. Message thread.

// Limits the window's maximum size to the user area of the display of the requester's window and
// places it there, shrunk to fit, centred over that window (WindowPlacement).
void fitWindowToDisplay (juce::TopLevelWindow& window, const juce::Component* requester);

// Places a tool window of the given size (fitted into the user area of the main window's display)
// centred on the main window, the top-level window of `main`; on the primary display's centre while
// the main window is not showing (WindowPlacement).
void centreOnMainWindow (juce::TopLevelWindow& window, const juce::Component& main, int width, int height);

// Launches a resizable dialog (native title bar, corner resizer, Escape closes) that owns content
// and deletes itself when closed; centred over the window of centreAround. The window, or null.
juce::DialogWindow* launchResizableDialog (const juce::String& title, juce::Component* content, juce::Colour background,
                                           juce::Component* centreAround);
// The same rule on plain rectangles (the area's width or height not positive: unchanged).
juce::Rectangle<int> fitBoundsToArea (juce::Rectangle<int> bounds, juce::Rectangle<int> area);

// Performs the action in a new transaction named name ("edit" when empty); a null action is ignored.
void performUndoableAction (juce::UndoManager& undoManager, juce::UndoableAction* action, const juce::String& name);

// The instrument is a VST 3 or VST plug-in with a plug-in id.
bool trackHasVstInstrument (const Track& track);

// The focused component, or one of its parents, is an editable text field.
bool isTextInputFocused();

// A song tab name no tab has yet: the trimmed name, or "Tab " + (tab count + 1) when it is
// empty, followed by " 2", " 3", ... while taken.
juce::String makeUniqueTabName (const MusicProject& project, const juce::String& name);

// Every track from firstTrack on whose instrument is not the built-in synth and whose plug-in
// id is empty or names InstaComposer becomes the built-in synth; other plug-ins stay.
void fallBackToBuiltinSynth (MusicProject& project, int firstTrack);
