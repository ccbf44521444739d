#pragma once

#include <juce_core/juce_core.h>

class MainComponent;

// The AI panel of a windowless editor checked without any model, server or window, one
// "PASS "/"FAIL " line per check on standard output, in this order: the prompt editor's size,
// padding and keys; Auto routing over a fixture catalogue; the compose-format choices and the
// migration of the stored format (in "format-migration-fixture.settings" beside the settings file,
// left on disk); the templates page, each template and the project presets; the prompt's layout
// with a long template at two widths and on a short panel; the scope of compose requests (the song
// is put back afterwards); the refusal of the read-only modes; a Compose reply staged after the mode
// changed, an edit reply, a rewrite and an additive arrangement; the progress card and the streamed
// turn; provider events through a request's callbacks, late and stale ones included; Stop during a
// request and between agent steps (the candidates, pending choices and transcript are put back
// afterwards); a cut-off reply kept by the history and re-imported offline (its entry and response
// file stay in the application-data folder).
//
// Two conditions end the run at once with false: no template titled "Arrange for multiple
// instruments", and a Compose reply that cannot be staged (its details are then printed as JSON).
// The editor is the release-quality run's: built with fullApp false, its song one track with one
// clip of one note, its first processor rebuild done. Pictures go to folder, which must exist. True
// when every check passed. Message thread.
bool runWindowlessAiPanelSmoke (MainComponent& main, const juce::File& folder);

// The same with another compose reply text (JSON format) in place of the fixture's.
bool runWindowlessAiPanelSmoke (MainComponent& main, const juce::File& folder, const juce::String& composeReply);

// The fixture's compose reply: a tempo change and a strings track with one clip of one note.
juce::String windowlessComposeFixtureReply();
