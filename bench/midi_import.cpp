// MIDI import of unmatched note-ons: what the import's worker does (parseMidiFileAt: the file's
// read, the parse and the conversion), while the message thread stays free. Every note-on of a key
// that still sounds ends the one before it, and the last ones end at the track's end. A file of
// 2,000,000 note-ons (cycling through the 16 channels and 128 keys) against one of 200,000 in the
// same run, in alternating rounds: linear pairing gives a ratio near 10 (the old pairing inserted
// one note-off at a time: about 100). Goal: the 2,000,000 import under 10 s.

#include "BenchSupport.h"
#include "model/MidiFileImport.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using velmora::bench::secondsOf;

namespace
{
juce::MemoryBlock unmatchedNoteOns (int count)
{
    juce::MidiMessageSequence track;
    for (int i = 0; i < count; ++i)
    {
        auto on = juce::MidiMessage::noteOn (1 + (i / 128) % 16, i % 128, (juce::uint8) 100);
        on.setTimeStamp (i * 10);
        track.addEvent (on);
    }
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    return out.getMemoryBlock();
}

double importSeconds (const juce::File& file, int& notes)
{
    MusicProject project;
    juce::String summary, error;
    const auto seconds = secondsOf ([&]
    {
        if (! parseMidiFileAt (file, project, summary, error))
            std::printf ("import failed: %s\n", error.toRawUTF8());
    });
    notes = 0;
    for (const auto& track : project.tracks)
        for (const auto& clip : track.clips)
            notes += (int) clip.notes.size();
    return seconds;
}

void report (const char* name, std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    std::printf ("%-32s min %8.3f  median %8.3f  max %8.3f s\n", name, values.front(), values[values.size() / 2], values.back());
}
} // namespace

int main()
{
    const juce::TemporaryFile smallFile (".mid"), largeFile (".mid");
    const auto write = [] (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        juce::FileOutputStream out (file);
        return out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && out.write (bytes.getData(), bytes.getSize());
    };
    if (! write (smallFile.getFile(), unmatchedNoteOns (200000)) || ! write (largeFile.getFile(), unmatchedNoteOns (2000000)))
    {
        std::printf ("could not write the bench files\n");
        return 1;
    }
    const auto& small = smallFile.getFile();
    const auto& large = largeFile.getFile();
    std::vector<double> smallTimes, largeTimes;
    int smallNotes = 0, largeNotes = 0;
    for (int round = 0; round < 3; ++round)
    {
        smallTimes.push_back (importSeconds (small, smallNotes));
        largeTimes.push_back (importSeconds (large, largeNotes));
    }
    report ("200,000 unmatched note-ons", smallTimes);
    report ("2,000,000 unmatched note-ons", largeTimes);
    std::sort (smallTimes.begin(), smallTimes.end());
    std::sort (largeTimes.begin(), largeTimes.end());
    std::printf ("notes imported: %d and %d\n", smallNotes, largeNotes);
    std::printf ("ratio 2,000,000 / 200,000 (median): %.2f (linear: about 10)\n", largeTimes[1] / smallTimes[1]);
    std::printf ("2,000,000 import median %.2f s (goal < 10 s): %s\n", largeTimes[1], largeTimes[1] < 10.0 ? "met" : "NOT MET");
    return 0;
}
