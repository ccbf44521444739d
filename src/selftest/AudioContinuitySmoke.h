#pragma once

// "--audio-continuity-smoke": the audio device, gain ramp and continuity self-test on a windowless
// editor whose engine runs on the test device types (isolated application data; the role table
// checks it). Device set-up (the Windows Audio buffer default, a refused open, a device switch while
// playing); volume and mute ramps moved by the mixer, track header and inspector roads, a fader
// moved again during its ramp; a held note through a processor rebuild, a loop wrap and a toolbar
// tempo change, with an audio clip whose samples tell the song position each block plays; the
// toolbar's Stop releasing the note and fading the clip; and the export against the live engine
// with the probe and delayed-impulse fixture instruments. Every check reads what the product made:
// blocks pulled from the engine's device callback on a thread of their own, or the exported audio.
//
// Prints "PASS <check>" or "FAIL <check>: <what was seen>" per check and "Audio continuity smoke:
// PASS" or "FAIL" last; true when every check passed. Message thread.
bool runAudioContinuitySmoke();
