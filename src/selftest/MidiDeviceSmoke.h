#pragma once

class MidiDeviceAccess;

// "--midi-device-smoke": a MidiEngine on a fresh, never initialised audio device manager opens all
// MIDI inputs; each input is then switched off behind the engine's back and must come back after
// one reconnect pass ("PASS opened"/"FAIL open", "PASS recovered"/"FAIL recovery" plus the name).
// After closeInputs a pass must reopen nothing; a single selected input must come back alone. Ends
// with "MIDI device recovery smoke: PASS"/"FAIL" (FAIL when there is no input) and returns the
// verdict. Every reconnect pass is a direct call: the message loop never runs.
//
// devices replaces the system's MIDI layer (tests); it must outlive the call. Null: the system's
// devices through the device manager. Message thread.
bool runMidiDeviceSmoke (MidiDeviceAccess* devices = nullptr);
