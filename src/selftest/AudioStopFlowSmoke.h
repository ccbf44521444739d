#pragma once

class MainComponent;

// The stop-flow self-test on a windowless editor: a note held by the stop-flow instrument on the
// editor's own engine, then MainComponent::stopPlayback. Prints form B lines ("PASS "/"FAIL " and
// the label) and "Audio stop flow smoke: PASS" or "... FAIL"; true when every check passed.
// Message thread; the editor's song is replaced by the export fixture song.
bool runAudioStopFlowSmoke (MainComponent& editor);
