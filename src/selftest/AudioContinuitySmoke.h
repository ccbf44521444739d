#pragma once

// "--audio-continuity-smoke": the audio device, gain ramp and continuity self-test on a windowless
// engine (isolated application data; the role table checks it). Device set-up on the test device
// types (the Windows Audio buffer default, a refused open, a device switch while playing), gain
// ramps of volume and mute, a held note through a processor rebuild, a loop wrap and a tempo change,
// a Stop that releases instead of cutting, and the export against the live engine with the probe
// and delayed-impulse fixture instruments. Every check reads what the product made: blocks pulled
// from the engine's device callback on a thread of their own, or the exported audio.
//
// Prints "PASS <check>" or "FAIL <check>: <what was seen>" per check and "Audio continuity smoke:
// PASS" or "FAIL" last; true when every check passed. Message thread.
bool runAudioContinuitySmoke();
