// Every road that puts tracks into the song leaves each track with an id of its own: the song
// read from its file, MIDI and MusicXML import, the new-song template, a track from an instrument
// template, and the assistant's track and tab tools. Unique stored ids stay as they were.

#include "../editor/EditorTestSupport.h"

#include "TestAppData.h"

#include "ai/tools/DawOperations.h"
#include "core/JsonReader.h"
#include "score/MusicXmlReader.h"

#include <set>

using namespace velmora::test;

namespace
{
juce::String songText (const juce::StringArray& idKeys)
{
    juce::StringArray tracks;
    for (int i = 0; i < idKeys.size(); ++i)
        tracks.add ("{" + idKeys[i] + "\"name\": \"Part " + juce::String (i + 1) + "\", \"role\": \"melody\","
                    " \"clips\": [{\"id\": \"c" + juce::String (i) + "\", \"startTick\": 0, \"lengthTick\": 1920,"
                    " \"notes\": [{\"id\": \"n" + juce::String (i) + "\", \"pitch\": 60, \"startTick\": 0, \"durationTick\": 480, \"velocity\": 90}]}]}");
    return "{\"version\": \"1.0.0\", \"ppq\": 480, \"tempoBpm\": 120, \"tracks\": [" + tracks.joinIntoString (", ") + "]}";
}

juce::File writeMidi (const juce::File& file)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    for (int channel : { 1, 2 })
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (channel, 60 + channel, (juce::uint8) 100).withTimeStamp (0));
        track.addEvent (juce::MidiMessage::noteOff (channel, 60 + channel).withTimeStamp (240));
        midi.addTrack (track);
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (midi.writeTo (out, 1));
    return file;
}

juce::var json (const juce::String& text) { return JsonReader::parse (text).value; }

class TrackIdRoads : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        editor->askMidiImportChoice = [] (const juce::String&) { return 2; }; // add to a new tab
    }

    bool settle()
    {
        return pumpUntil ([this] { return ! editor->isProjectLoadInProgress() && ! editor->isRebuildPending(); }, 30000);
    }

    bool open (const juce::StringArray& idKeys, const juce::String& name)
    {
        const auto file = appData.folder().getChildFile (name + ".vlmx");
        return file.replaceWithText (songText (idKeys)) && editor->openProjectFile (file, false) && settle();
    }

    // The song the assistant's tool leaves (the working copy it edits), installed as the song.
    bool runTool (const char* tool, const juce::String& args)
    {
        MusicProject working;
        juce::var result;
        const auto done = DawOperations::execute (std::as_const (song()), tool, json (args), working, result);
        EXPECT_TRUE (done.wasOk()) << tool << ": " << done.getErrorMessage();
        if (done.failed())
            return false;
        song().beginUndoableEdit ("tool");
        song().copyFrom (working);
        editor->projectChanged (false);
        return settle();
    }
};
} // namespace

TEST_F (TrackIdRoads, EveryRoadThatMakesTracksGivesEachItsOwnId)
{
    const juce::StringArray keptIds { "keep-a", "keep-b" };
    const auto keptSong = [this, &keptIds] { return open ({ "\"id\": \"keep-a\", ", "\"id\": \"keep-b\", " }, "kept"); };

    struct Road
    {
        const char* name;
        std::function<bool()> run;
        bool keepsStoredIds; // the song's first tracks are the kept song's
        int minimumTracks;
    };
    const Road roads[] = {
        { "read: no ids", [this] { return open ({ "", "", "" }, "no-ids"); }, false, 3 },
        { "read: one id for all", [this] { return open ({ "\"id\": \"x\", ", "\"id\": \"x\", ", "\"id\": \"x\", " }, "one-id"); }, false, 3 },
        { "read: empty and repeated ids among unique ones",
          [this] { return open ({ "\"id\": \"keep-a\", ", "\"id\": \"\", ", "\"id\": \"keep-b\", ", "\"id\": \"keep-a\", " }, "mixed"); }, true, 4 },
        { "MIDI import into a new tab",
          [this, keptSong]
          {
              if (! keptSong())
                  return false;
              editor->importMidiFromFile (writeMidi (appData.folder().getChildFile ("two.mid")));
              return settle();
          }, true, 4 },
        { "MIDI import twice", // the same file's tracks twice in one song
          [this, keptSong]
          {
              if (! keptSong())
                  return false;
              const auto file = writeMidi (appData.folder().getChildFile ("two.mid"));
              editor->importMidiFromFile (file);
              if (! settle())
                  return false;
              editor->importMidiFromFile (file);
              return settle();
          }, true, 6 },
        { "MusicXML import",
          [this, keptSong]
          {
              Score::Document document;
              if (! keptSong() || MusicXmlReader::readFile (testDataDir().getChildFile ("scores/canon-quartet.mxl"), document).failed())
                  return false;
              editor->importScoreAsMidi (document);
              return settle();
          }, true, 3 },
        { "new-song template, saved and opened",
          [this]
          {
              const auto file = appData.folder().getChildFile ("template.vlmx");
              return file.replaceWithText (MusicProject().toJsonText()) && editor->openProjectFile (file, false) && settle();
          }, false, 3 },
        { "track from an instrument template",
          [this, keptSong]
          {
              if (! keptSong())
                  return false;
              editor->addNewTrack ("Strings", "pad", "String Ensemble 1");
              editor->addTrackWithInstrument (MusicInstrument::builtinSynth (40));
              return settle();
          }, true, 4 },
        { "assistant adds a track", [this, keptSong] { return keptSong() && runTool ("manage_tracks", R"({"action": "add", "name": "Horn"})"); }, true, 3 },
        { "assistant duplicates a track",
          [this, keptSong] { return keptSong() && runTool ("manage_tracks", R"({"action": "duplicate", "trackId": "keep-b"})"); }, true, 3 },
        { "assistant duplicates the tab",
          [this, keptSong]
          {
              return keptSong()
                  && runTool ("manage_tabs", "{\"action\": \"duplicate\", \"tabId\": \"" + song().getActiveTabId() + "\"}");
          }, true, 4 },
    };

    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        ASSERT_TRUE (road.run());
        const auto& tracks = std::as_const (song()).tracks;
        EXPECT_GE ((int) tracks.size(), road.minimumTracks);
        std::set<juce::String> ids;
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            EXPECT_FALSE (tracks[i].id.isEmpty()) << "track " << i;
            EXPECT_TRUE (ids.insert (tracks[i].id).second) << "track " << i << " repeats " << tracks[i].id;
        }
        if (road.keepsStoredIds)
        {
            ASSERT_GE (tracks.size(), 2u);
            EXPECT_EQ (tracks[0].id, keptIds[0]);
            EXPECT_TRUE (tracks[1].id == keptIds[1] || (tracks.size() > 2 && tracks[2].id == keptIds[1]));
        }

        // What is saved is what the song holds: the file read back has the same ids.
        const auto saved = song().toJsonText();
        MusicProject reread;
        ASSERT_TRUE (reread.loadFromJsonText (saved));
        ASSERT_EQ (reread.tracks.size(), tracks.size());
        for (size_t i = 0; i < tracks.size(); ++i)
            EXPECT_EQ (std::as_const (reread).tracks[i].id, tracks[i].id);
    }
}
