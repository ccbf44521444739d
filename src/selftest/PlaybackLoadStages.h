#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

// The later stages of "--playback-load-smoke" on the runner's windowless editor. Each stage prints
// its own "PASS <label>" / "FAIL <label>" lines (printSmokeCheck) and diagnostic lines, works on the
// song the stage before left, and returns true when every one of its checks passed. Message thread.

// Faults a test can ask the stages for, to see that each check catches its fault.
struct PlaybackLoadStageFaults
{
    bool fixtureWithoutPedalDown = false;   // C: the fixture clip lacks the pedal-down event
    bool synchronousRebuild = false;        // D: AudioEngine::rebuildTrackProcessors in one go
    bool playWhileTypingOnPlainSpace = false; // F: the defaults bind play-while-typing to plain Space
    bool resultAlreadyShownTwice = false;   // J: the result is in the transcript twice before the run ends
    bool withoutAiPanel = false;            // J: the editor's AI panel is not there
};

// C: the arrangement's real cut, glue and resize handlers on an imported clip with a sustain pedal,
// then the edited song exported as "edited-midi-regression.mid" in appDataFolder and read back.
// D: eight built-in tracks rebuilt in message-thread steps while a 5 ms heartbeat keeps ticking;
// prints "Incremental rebuild ms=<ms> message-thread heartbeats=<n>".
bool runPlaybackLoadStagesCD (MainComponent& editor, const juce::File& appDataFolder);
bool runPlaybackLoadStagesCD (MainComponent& editor, const juce::File& appDataFolder, const PlaybackLoadStageFaults& faults);

// F: the play-while-typing key through the editor's key and focus listeners and the AI panel's
// prompt editor. G: step input. H (with a piano roll): a sustain-pedal stroke in the controller
// lane, "controller-lane.png" in appDataFolder, Ctrl+Shift+Up/Down. I (with a toolbar): the tempo
// field typed, dragged and scrolled while playing. J: a finished agent run's result shown once and
// kept as the session's assistant turn (else a "  shown=..." line); without an AI panel its row fails.
bool runPlaybackLoadStagesFJ (MainComponent& editor, const juce::File& appDataFolder);
bool runPlaybackLoadStagesFJ (MainComponent& editor, const juce::File& appDataFolder, const PlaybackLoadStageFaults& faults);

namespace PlaybackLoadStagesDetail
{
inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

// A mouse event for a handler called directly: at position with the given modifiers, pressure 1.0,
// one click, pressed at downPosition, the target as event and originating component.
juce::MouseEvent mouseEventOn (juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition,
                               juce::ModifierKeys modifiers, bool dragged);
} // namespace PlaybackLoadStagesDetail
