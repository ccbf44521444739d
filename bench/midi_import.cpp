// MIDI import of files whose note-ons no note-off matches, through both readers: the import's
// worker (parseMidiFileAt: the file's read, the parse and the conversion) and the headless reader
// (readMidiFileIntoProject, which also counts the file's tempo events). Every note-on of a key that
// still sounds ends the one before it, and the last ones end at the track's end. Two shapes:
//  - note-ons cycling through the 16 channels and 128 keys;
//  - note-ons on six keys, in running status with velocity-0 note-offs of six other keys (which
//    end nothing), half of the events each.
// A file of 2,000,000 events against one of 200,000 of the same shape in the same run, in
// alternating rounds: linear work gives a ratio near 10 (pairing that inserts one note-off at a
// time into the event list gives about 100). Goal: every 2,000,000-event import under 10 s.

#include "BenchSupport.h"
#include "model/MidiFileImport.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using velmora::bench::secondsOf;

namespace
{
// A format-0 file at 480 ticks per quarter of one track holding the given channel-event bytes,
// each event 10 ticks after the one before.
juce::MemoryBlock smfOf (const std::function<void (juce::MemoryOutputStream&, int)>& writeEvent, int count)
{
    juce::MemoryOutputStream track;
    for (int i = 0; i < count; ++i)
    {
        track.writeByte (i == 0 ? 0 : 10);
        writeEvent (track, i);
    }
    const char endOfTrack[] = { 0, (char) 0xff, 0x2f, 0 };
    track.write (endOfTrack, sizeof (endOfTrack));

    juce::MemoryOutputStream out;
    out.write ("MThd", 4);
    out.writeIntBigEndian (6);
    out.writeShortBigEndian (0);
    out.writeShortBigEndian (1);
    out.writeShortBigEndian (480);
    out.write ("MTrk", 4);
    out.writeIntBigEndian ((int) track.getDataSize());
    out << track.getMemoryBlock();
    return out.getMemoryBlock();
}

juce::MemoryBlock cyclingNoteOns (int count)
{
    return smfOf ([] (juce::MemoryOutputStream& out, int i)
    {
        out.writeByte ((char) (0x90 | ((i / 128) % 16)));
        out.writeByte ((char) (i % 128));
        out.writeByte (100);
    }, count);
}

// Even events: note-on of key 60..65; odd events: velocity 0 on key 72..77; one status byte.
juce::MemoryBlock sixKeysAmongStrayNoteOffs (int count)
{
    return smfOf ([] (juce::MemoryOutputStream& out, int i)
    {
        if (i == 0)
            out.writeByte ((char) 0x90);
        const bool on = i % 2 == 0;
        out.writeByte ((char) ((on ? 60 : 72) + (i / 2) % 6));
        out.writeByte (on ? 100 : 0);
    }, count);
}

int notesOf (const MusicProject& project)
{
    int notes = 0;
    for (const auto& track : project.tracks)
        for (const auto& clip : track.clips)
            notes += (int) clip.notes.size();
    return notes;
}

struct Reader
{
    const char* name;
    std::function<bool (const juce::File&, MusicProject&, juce::String&)> read;
};

double importSeconds (const Reader& reader, const juce::File& file, int& notes)
{
    MusicProject project;
    juce::String error;
    const auto seconds = secondsOf ([&]
    {
        if (! reader.read (file, project, error))
            std::printf ("import failed: %s\n", error.toRawUTF8());
    });
    notes = notesOf (project);
    return seconds;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

bool write (const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::FileOutputStream out (file);
    return out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && out.write (bytes.getData(), bytes.getSize());
}
} // namespace

int main()
{
    constexpr int smallCount = 200000, largeCount = 2000000, rounds = 3;
    const std::vector<Reader> readers {
        { "import worker", [] (const juce::File& file, MusicProject& project, juce::String& error)
          {
              juce::String summary;
              return parseMidiFileAt (file, project, summary, error);
          } },
        { "headless reader", [] (const juce::File& file, MusicProject& project, juce::String& error)
          {
              MidiReadInfo info;
              return readMidiFileIntoProject (file, project, info, error);
          } },
    };
    struct Shape
    {
        const char* name;
        juce::MemoryBlock (*make) (int);
    };
    const Shape shapes[] {
        { "note-ons cycling 16 channels x 128 keys", cyclingNoteOns },
        { "note-ons on 6 keys among stray velocity-0 offs", sixKeysAmongStrayNoteOffs },
    };

    bool allMet = true;
    for (const auto& shape : shapes)
    {
        const juce::TemporaryFile smallFile (".mid"), largeFile (".mid");
        if (! write (smallFile.getFile(), shape.make (smallCount)) || ! write (largeFile.getFile(), shape.make (largeCount)))
        {
            std::printf ("could not write the bench files\n");
            return 1;
        }
        std::printf ("%s\n", shape.name);
        for (const auto& reader : readers)
        {
            std::vector<double> smallTimes, largeTimes;
            int smallNotes = 0, largeNotes = 0;
            for (int round = 0; round < rounds; ++round)
            {
                smallTimes.push_back (importSeconds (reader, smallFile.getFile(), smallNotes));
                largeTimes.push_back (importSeconds (reader, largeFile.getFile(), largeNotes));
            }
            const auto small = median (smallTimes), large = median (largeTimes);
            const bool met = large < 10.0;
            allMet = allMet && met;
            std::printf ("  %-16s 200,000 events %7.3f s (%d notes), 2,000,000 events %7.3f s (%d notes); ratio %.2f "
                         "(linear: about 10); goal < 10 s: %s\n",
                         reader.name, small, smallNotes, large, largeNotes, large / small, met ? "met" : "NOT MET");
        }
    }
    std::printf ("every 2,000,000-event import under 10 s: %s\n", allMet ? "met" : "NOT MET");
    return 0;
}
