#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class MainComponent;
class MusicProject;

// "--vertical-editor-smoke": the falling-notes view and its keyboard on a four-track, two-song
// fixture built in the editor's own song. A view of 1200 x 720 that is never shown is driven
// through 31 checks (which notes light which keys, hiding tracks as a pure view change, the note
// lists, mute, solo and song switches, the full pitch range); six PNG pictures of it are written
// to folder and compared pixel by pixel. Each check prints its form C line and rewrites
// folder/"report.txt". The message loop is not run. True when every check passed. Message thread.
//
// afterSidebarClicks, when set, runs on the song right after the sidebar clicks of the ninth check
// (tests use it to break the song behind the view's back).
bool runVerticalEditorSmoke (MainComponent& editor, const juce::File& folder,
                             const std::function<void (MusicProject&)>& afterSidebarClicks = {});
