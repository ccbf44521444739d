#include "ai/service/prompts/RequestIntent.h"
#include "PromptFixtures.h"

using namespace velmora::test::prompts;

TEST (RequestIntent, KeywordTestsAndTheirPrecedence)
{
    struct Case
    {
        const char* text;
        bool edit, append, newSong, accompaniment;
    };
    const Case cases[] = {
        { "", false, false, false, false },
        { "   \t ", false, false, false, false },
        { "please fix", false, false, false, false },
        { "please fix the intro", true, false, false, false },
        { "Rearrange this song", true, false, false, false },
        { "Arrange it for strings", true, false, false, false },
        { "Arrange it with new chords", false, false, false, false },
        { "Arrange a new song for piano", false, false, true, false },
        { "Extend the arrangement", false, true, false, false },
        { "Add a bass track", false, false, false, true },
        { "Make this song richer with strings", true, false, false, true },
        { "Compose a waltz", false, false, true, false },
        { "Write backing vocals pad", false, false, false, true },
        { "新曲をアレンジで作って", false, false, true, false },
        { "もう一度再生成して", false, false, false, false },
        { "曲を生成して", false, false, true, false },
        { "ベースを足して", false, false, false, true },
        { "続きを作って", false, true, false, false },
        { "サビを修正して", true, false, false, false },
        { "この曲を豪華にしてストリングスで", true, false, false, true },
        { "  FIX THE BASS  ", true, false, false, false },
        { "add strings to this song", false, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto text = juce::String::fromUTF8 (c.text);
        EXPECT_EQ (isEditInPlaceRequest (text), c.edit);
        EXPECT_EQ (isAppendContinuationRequest (text), c.append);
        EXPECT_EQ (isNewSongRequest (text), c.newSong);
        EXPECT_EQ (isAddAccompanimentRequest (text), c.accompaniment);
    }
}

TEST (RequestIntent, MarkAddTracksAsNewClonesSharedDetails)
{
    auto* shared = new juce::DynamicObject();
    shared->setProperty ("name", "Strings");
    const juce::var sharedDetails (shared);

    std::vector<AISuggestion> list {
        { "ADD_TRACK", sharedDetails, {}, {} },
        { "ADD_TRACK", juce::var(), {}, {} },
        { "ADD_CLIP", sharedDetails, {}, {} },
        { "add_track", sharedDetails, {}, {} },
        { "ADD_TRACK", juce::var ("text"), {}, {} },
    };
    markAddTracksAsNew (list);

    EXPECT_TRUE ((bool) list[0].details["createNewTrack"]);
    EXPECT_EQ (list[0].details["name"].toString(), "Strings");
    EXPECT_FALSE (shared->hasProperty ("createNewTrack"));  // the caller's object is untouched
    EXPECT_TRUE (list[1].details.isVoid());
    EXPECT_EQ (list[2].details.getDynamicObject(), shared);
    EXPECT_EQ (list[3].details.getDynamicObject(), shared);
    EXPECT_EQ (list[4].details.toString(), "text");
}

TEST (RequestIntent, TicksPerBar)
{
    struct Case { int ppq, num, den, expected; };
    const Case cases[] = {
        { 480, 4, 4, 1920 }, { 480, 6, 8, 1440 }, { 480, 3, 4, 1440 }, { 480, 0, 4, 480 }, { 480, 4, 0, 7680 },
        { 480, 1, 32, 120 },  // raised to a quarter of a quarter note
        { 1, 3, 4, 3 }, { 1, 1, 8, 1 }, { 0, 4, 4, 4 }, { 5, 1, 8, 3 },  // 2.5 rounds away from zero
    };
    for (const auto& c : cases)
    {
        auto project = emptyProject();
        project.ppq = c.ppq;
        project.numerator = c.num;
        project.denominator = c.den;
        EXPECT_EQ (ticksPerBar (project), c.expected) << c.ppq << " " << c.num << "/" << c.den;
    }
}

TEST (RequestIntent, BlocksDescribeTheExistingSong)
{
    auto project = emptyProject();
    EXPECT_EQ (intentDeclarationBlock (project, true), "");
    EXPECT_EQ (arrangementEditPolicyBlock (project), "");
    EXPECT_EQ (accompanimentPolicyBlock (project), "");

    project.tracks.push_back (makeTrack ("t1", "Empty", "melody"));
    const auto intent = intentDeclarationBlock (project, false);
    const auto locked = intentDeclarationBlock (project, true);
    const auto policy = arrangementEditPolicyBlock (project);
    const auto accompaniment = accompanimentPolicyBlock (project);

    EXPECT_TRUE (intent.startsWith ("\nINTENT DECLARATION (MANDATORY - read this first)\n"));
    EXPECT_TRUE (intent.endsWith ("own words is the final decision, and your output MUST follow your declared intent's rules.\n"));
    EXPECT_EQ (locked, intent + "The user LOCKED edit mode for this request: declare INTENT: edit_in_place and follow its rules.\n");
    EXPECT_TRUE (policy.startsWith ("\nARRANGEMENT EDIT POLICY (MANDATORY when you declare INTENT: edit_in_place)\n"));
    EXPECT_EQ (juce::StringArray::fromLines (policy.trimEnd()).size(), 9);
    EXPECT_EQ (arrangementEditPolicy ("anything", project, true), policy);
    EXPECT_TRUE (accompaniment.contains ("\n- The existing song is about 1 bars long (1920 ticks). Treat that as\n"));

    int intentLines = 0;
    for (const auto& line : juce::StringArray::fromLines (intent))
    {
        if (! line.startsWith ("INTENT: "))
            continue;
        ++intentLines;
        EXPECT_EQ (line.indexOfChar ('('), 28) << line;
    }
    EXPECT_EQ (intentLines, 4);
    EXPECT_TRUE (intent.contains (juce::String::fromUTF8 ("INTENT: new_song            (a brand-new piece: 新曲 別の曲 ...アレンジで作って)\n")));

    project.tracks[0].clips = std::vector<MidiClip> { makeClip ("c1", 7000, 681, {}) };
    EXPECT_TRUE (accompanimentPolicyBlock (project).contains ("about 5 bars long (7681 ticks)"));
    project.numerator = 0;  // counted as 1/4: 480-tick bars
    EXPECT_TRUE (accompanimentPolicyBlock (project).contains ("about 17 bars long (7681 ticks)"));
}
