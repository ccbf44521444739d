#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "model/MusicProject.h"

#include <limits>
#include <vector>

// Standard MIDI File to song conversion. Window-free and thread-neutral: every call works on its
// own records and touches only the project it is given, and that only on success.

// Files of more events than this are refused before any is converted ("This MIDI file has N
// events; ..."): the conversion holds every event several times over.
constexpr juce::int64 maxMidiImportEvents = 10000000;

// One finished note of an ImportChannelPart. The orders are the positions of the note-on and
// note-off events in their source track; a note closed at the track end has off order INT_MAX.
struct ImportNoteSpan
{
    int startTick = 0;
    int length = 1;
    int key = 0;
    int velocity = 100;
    int releaseVelocity = 0;
    bool releaseAsNoteOn = false;
    int onOrder = 0;
    int offOrder = std::numeric_limits<int>::max();
};

// Everything gathered for one pair of source track and MIDI channel; becomes one track.
struct ImportChannelPart
{
    int sourceTrack = 0;
    int channel = 1;        // 1..16
    int program = -1;       // -1 = no program change seen
    int bankMsb = -1;
    int bankLsb = -1;
    int volume = 100;
    int expression = 127;
    int pan = 64;
    juce::String name;
    std::vector<ImportNoteSpan> notes;
    std::vector<MidiClipEvent> rawEvents; // channel messages and SysEx other than note-on/off
    int firstTick = std::numeric_limits<int>::max();
    int endTick = 0;
};

// Reads a Standard MIDI File into a new project: one track per (source track, channel) pair that
// carries channel messages, the tempo map flattened into one tempo with every event kept at its
// time in seconds. On success the project is replaced and summary set; on failure error is set
// ("MIDI parse failed.", "No MIDI notes were found." or the localised "no tracks" text) and the
// project is left as it was.
bool parseMidiFileToProject (juce::InputStream& input, MusicProject& result, juce::String& summary, juce::String& error);

// The largest MIDI file read; far beyond any real song, whose files are kilobytes.
constexpr juce::int64 maxMidiFileBytes = 64 << 20;

// parseMidiFileToProject on a file read through the regular-file opener: "File not found.", or
// "Could not open MIDI file:\n<path>\n(<reason>)" when what stands there is no regular file (a
// named pipe is refused without waiting on it), cannot be opened or holds more than
// maxMidiFileBytes ("it is too large (more than 67108864 bytes)").
bool parseMidiFileAt (const juce::File& file, MusicProject& result, juce::String& summary, juce::String& error);

// The same conversion under the name the editor commands use.
inline bool convertMidiFileToProject (juce::InputStream& input, MusicProject& result, juce::String& summary, juce::String& error)
{
    return parseMidiFileToProject (input, result, summary, error);
}

// The text of a meta event: UTF-8 when the bytes are well-formed UTF-8 (up to a zero byte),
// else Shift-JIS (code page 932), else JUCE's guess.
juce::String decodeMidiText (const juce::MidiMessage& metaEvent);
juce::String decodeMidiText (const void* data, int size);

// Track name of a part: its source name unless that is empty or generic ("MIDI Track 3",
// "Track 1", "Untitled", "New Track"), else its instrument's name; " Ch<n>" appended when index
// (tracks made before from the same source track) is above 0.
juce::String makeImportedTrackName (const ImportChannelPart& part, int index);

struct MidiReadInfo
{
    int tempoEventCount = 0;
    // Bytes from the "MThd" header to the end of the file when the header did not start it, else 0.
    juce::uint64 midiByteCount = 0;
};

// Headless reader: reads the file (retrying once from the first "MThd" at byte 4 or later when
// the plain read fails) and counts its tempo events. The errors of parseMidiFileAt or the
// conversion's error on failure.
bool readMidiFileIntoProject (const juce::File& file, MusicProject& result, MidiReadInfo& info, juce::String& error);

// Rounds to the nearest integer, halves to even, clamped to the int range.
int roundTickHalfEven (double value) noexcept;
