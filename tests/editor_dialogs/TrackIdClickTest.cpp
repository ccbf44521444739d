// Songs whose tracks carry no id, or one id for all: a click of the real pointer on a track's name
// (through the X server) opens Change Instrument for that track, and the sound chosen lands there.
// The pointer comes from xdotool, so this suite owns the display while it runs.

#include "DialogTestSupport.h"

#include "editors/TimelineComponent.h"
#include "editors/ArrangementComponent.h"

#include <gtest/gtest.h>

#include <set>

using namespace velmora::test;

namespace
{
bool xdotool (const juce::String& arguments)
{
    return std::system (("xdotool " + arguments).toRawUTF8()) == 0;
}

// Three built-in tracks; idKey is inserted before each track's name ("" for none).
juce::String songText (const juce::String& idKey)
{
    juce::StringArray tracks;
    const std::pair<const char*, int> parts[] = { { "Violin Part", 40 }, { "Cello Part", 42 }, { "Flute Part", 73 } };
    for (const auto& [name, program] : parts)
        tracks.add ("{" + idKey + "\"name\": \"" + name + "\", \"role\": \"melody\", \"instrument\": {\"kind\": \"builtin_synth\","
                    " \"preset\": \"Built-in Synth\", \"gmProgram\": " + juce::String (program) + "}}");
    return "{\"version\": \"1.0.0\", \"ppq\": 480, \"tempoBpm\": 120, \"tracks\": [" + tracks.joinIntoString (", ") + "]}";
}

juce::String labelTextStartingWith (juce::Component& root, const juce::String& start)
{
    if (auto* label = dynamic_cast<juce::Label*> (&root); label != nullptr && label->getText().startsWith (start))
        return label->getText();
    for (auto* child : root.getChildren())
        if (const auto text = labelTextStartingWith (*child, start); text.isNotEmpty())
            return text;
    return {};
}
} // namespace

class TrackIdClickTest : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        if (std::system ("command -v xdotool > /dev/null") != 0)
            GTEST_SKIP() << "xdotool is not installed";
    }

    bool openSong (const juce::File& file)
    {
        if (! editor->openProjectFile (file, false))
            return false;
        return pumpUntil ([this] { return ! editor->isProjectLoadInProgress() && ! editor->isRebuildPending(); }, 10000);
    }

    // A press and release of the real pointer on track t's name in the timeline's header column.
    bool clickTrackName (int t)
    {
        auto* timeline = editor->getTimeline();
        if (timeline == nullptr)
            return false;
        auto& arrangement = timeline->getArrangement();
        const auto rows = validActiveTabTrackIndices (std::as_const (song()));
        const auto row = (int) (std::find (rows.begin(), rows.end(), t) - rows.begin());
        if (row >= (int) rows.size() || ! arrangement.isShowing())
            return false;
        const juce::Point<int> local (60, arrangement.rowTop (row) + 16);
        if (! arrangement.getLocalBounds().contains (local) || arrangement.headerPartAt (t, local) != 3)
            return false;
        const auto screen = arrangement.localPointToGlobal (local);
        if (! xdotool ("mousemove " + juce::String (screen.x) + " " + juce::String (screen.y)))
            return false;
        pump (150);
        if (! xdotool ("click 1"))
            return false;
        pump (150);
        return true;
    }
};

TEST_F (TrackIdClickTest, ClickOnTheThirdNameChangesTheThirdTrackOnlyAndTheSavedIdsAreUnique)
{
    makeEditor();
    editor->setVisible (true);
    ASSERT_TRUE (waitForIdle());

    for (const char* idKey : { "", "\"id\": \"shared\", " })
    {
        SCOPED_TRACE (*idKey == 0 ? "no ids" : "one id for all");
        const auto file = appData.folder().getChildFile (*idKey == 0 ? "no-ids.vlmx" : "shared-id.vlmx");
        ASSERT_TRUE (file.replaceWithText (songText (idKey)));
        ASSERT_TRUE (openSong (file));
        ASSERT_EQ (song().tracks.size(), 3u);
        editor->setBounds (0, 0, 1200, 800);
        pump (200);

        ASSERT_TRUE (clickTrackName (2));
        auto* picker = waitForDialog<InstrumentPickerProbe>();
        ASSERT_NE (picker, nullptr);
        EXPECT_EQ (labelTextStartingWith (*windowOf<InstrumentPickerProbe>(), "Track: ").upToFirstOccurrenceOf ("   ", false, false),
                   "Track: Flute Part");

        picker->showBuiltInTab (true);
        picker->setSearchText ("Electric Bass (finger)");
        ASSERT_EQ (picker->getVisibleRowNames().size(), 1);
        picker->chooseRow (0);
        ASSERT_TRUE (waitForDialogGone<InstrumentPickerProbe>());
        ASSERT_TRUE (waitForIdle());

        EXPECT_EQ (track (2).instrument.gmProgram, 33) << "the clicked track has the sound";
        EXPECT_EQ (track (2).role, "bass");
        EXPECT_EQ (track (0).instrument.gmProgram, 40);
        EXPECT_EQ (track (0).name, "Violin Part");
        EXPECT_EQ (track (1).instrument.gmProgram, 42);
        EXPECT_EQ (track (1).name, "Cello Part");

        ASSERT_TRUE (editor->saveProject());
        const auto saved = juce::JSON::parse (file.loadFileAsString());
        const auto* tracks = saved["tracks"].getArray();
        ASSERT_NE (tracks, nullptr);
        ASSERT_EQ (tracks->size(), 3);
        std::set<juce::String> ids;
        for (const auto& t : *tracks)
        {
            const auto id = t["id"].toString();
            EXPECT_TRUE (id.isNotEmpty());
            EXPECT_TRUE (ids.insert (id).second) << "repeated id " << id;
        }
        EXPECT_EQ ((*tracks)[2]["instrument"]["gmProgram"], juce::var (33));
    }
}
