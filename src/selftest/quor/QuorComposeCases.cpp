#include "selftest/quor/QuorSelfTests.h"
#include "core/JsonReader.h"

#include "ai/quor/QuorComposition.h"
#include "ai/quor/QuorSoundSelection.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "selftest/quor/ScriptedQuorResponders.h"

#include <cmath>
#include <iostream>

namespace
{
namespace composeCases
{
using namespace QuorChecks;

juce::var emptyObject() { return juce::var (new juce::DynamicObject()); }

const MidiClip* firstClipOfFirstTrack (const MusicProject& song)
{
    const auto& tracks = std::as_const (song.tracks);
    if (tracks.size() == 0 || tracks[0].clips.size() == 0)
        return nullptr;
    return &std::as_const (tracks[0].clips)[0];
}

bool firstClipLength (const MusicProject& song, int length)
{
    const auto* clip = firstClipOfFirstTrack (song);
    return clip != nullptr && clip->lengthTick == length;
}

// D dorian pitches only, and every note from tick 2880 on repeats one of the first 2880 ticks.
bool themeRepeatsInKey (const MusicProject& song)
{
    const auto* clip = firstClipOfFirstTrack (song);
    if (clip == nullptr || clip->notes.size() == 0)
        return false;
    for (const auto& note : clip->notes)
    {
        const int pitchClass = (note.pitch + 118) % 12;
        if (pitchClass != 0 && pitchClass != 2 && pitchClass != 3 && pitchClass != 5 && pitchClass != 7 && pitchClass != 9
            && pitchClass != 10)
            return false;
        if (note.startTick < 2880)
            continue;
        bool twin = false;
        for (const auto& earlier : clip->notes)
            twin = twin || (earlier.startTick < 2880 && earlier.startTick == note.startTick % 2880 && earlier.pitch == note.pitch
                             && earlier.durationTick == note.durationTick);
        if (! twin)
            return false;
    }
    return true;
}

class ComposeRun
{
public:
    bool run()
    {
        SoundChoice piano;
        piano.label = "Observed piano";
        piano.tool = "set_instrument";
        piano.args = emptyObject();
        piano.args.getDynamicObject()->setProperty ("gmProgram", 0);
        piano.sourceKey = "builtin-gm";
        piano.group = "GM";
        piano.instrument = MusicInstrument::builtinSynth (0);
        sounds = { piano };

        check (QuorCommands::secondsFromPrompt (juce::String::fromUTF8 ("1.5分")) == 90.0, "decimal minutes are not read as five minutes");
        check (QuorCommands::secondsFromPrompt (juce::String::fromUTF8 ("30秒")) == 30.0, "seconds duration is supported");
        check (QuorCommands::secondsFromPrompt (juce::String::fromUTF8 ("1分30秒")) == 90.0, "compound minutes and seconds retain both components");

        const auto brief = compositionBriefResponder (flags);
        const auto conversation = turnsToJsonArray ({ { "user", "Use the observed piano; 137.5 BPM, 3/4, 4 bars" },
                                                      { "assistant", "Requested piano composition is ready" } });
        bool sameConversation = true;
        const auto spy = conversationSpy (sameConversation, conversation, brief);
        const auto withHistory = plan ("solo piano 137.5 BPM 3/4 4 bars", emptyObject(), spy, {}, conversation);
        check (withHistory.error.isEmpty() && sameConversation,
               "composition and sound selection retain conversation through every dependent request");

        const auto misread = intentOverride (brief);
        const auto newSong = plan (juce::String::fromUTF8 ("新しい曲。solo piano 137.5 BPM, 3/4, 4 bars。ドラムもベースも追加しない。"),
                                   JsonReader::parse (R"({"tracks": [{}]})").value, misread);
        check (newSong.error.isEmpty() && newSong.intent == "new_song",
               "explicit new song never becomes an in-place edit despite model misclassification");

        const auto solo = plan ("solo piano 137.5 BPM, 3/4, 8 bars; repeat the theme", emptyObject(), brief);
        const auto& song = solo.song;
        const auto& tracks = std::as_const (song.tracks);
        check (solo.error.isEmpty() && tracks.size() == 1 && tracks[0].role == "solo", "solo music is one playable track");
        const bool tabOk = ! song.tabs.empty() && song.activeTabIndex >= 0 && song.activeTabIndex < (int) song.tabs.size()
                           && song.tabs[(size_t) song.activeTabIndex].trackIndices.size() == 1;
        check (tabOk, "generated instrument belongs to the playable active song tab");
        check (std::abs (song.tempoBpm - 137.5) <= 0.001 && song.numerator == 3 && firstClipLength (song, 11520),
               "explicit tempo meter and bars survive realization exactly");
        check (flags.previousNotes && flags.criteriaLimit && flags.candidateNotes && flags.theme,
               "Quor sees actual candidates, previous notes and original theme within choice limits");
        check (themeRepeatsInKey (song), "exact theme reprises preserve pitches without random off-key counter notes");

        const auto trimmed = plan ("solo piano 137.5 BPM 1.5 minutes", emptyObject(), brief);
        check (trimmed.error.isEmpty() && firstClipLength (trimmed.song, 99000), "seconds and decimal minutes trim the last bar to the requested duration");

        const QuorCommands::AskFunction empty = emptyAnswerResponder();
        const auto unanswered = plan ("8 bars", emptyObject(), empty);
        check (unanswered.error.isNotEmpty() && unanswered.song.tracks.size() == 0, "missing answers never silently default to music");
        const auto cancelled = plan ("8 bars", emptyObject(), brief, alwaysCancelled());
        check (cancelled.cancelled && cancelled.song.tracks.size() == 0, "cancelled composition never creates tracks");

        std::vector<SoundChoice> catalogue;
        for (int j = 0; j < 600; ++j)
        {
            SoundChoice patch;
            patch.label = "Patch " + juce::String (j);
            patch.tool = "set_instrument";
            patch.args = piano.args.clone();
            patch.args.getDynamicObject()->setProperty ("soundName", patch.label);
            patch.sourceKey = "instrument";
            patch.group = "Instrument";
            patch.instrument = piano.instrument;
            catalogue.push_back (patch);
        }
        auto request = emptyObject();
        request.getDynamicObject()->setProperty ("latestPrompt", "Patch 599");
        juce::String error;
        const int index = QuorCommands::selectSound (catalogue, request, emptyObject(), soundCatalogueResponder (flags.criteriaLimit), error);
        check (index == 599 && error.isEmpty() && flags.criteriaLimit, "explicit late patch remains reachable in a 600-sound catalog");

        std::cout << (failures == 0 ? "PASS " : "FAIL ") << "Quor composer checks=14 failures=" << failures
                  << " (scripted responses, not live prompt-following proof)\n";
        std::cout.flush();
        return failures == 0;
    }

private:
    QuorComposition plan (const juce::String& prompt, const juce::var& songState, const QuorCommands::AskFunction& ask,
                          const QuorCommands::CancelCheck& cancel = {}, const juce::var& conversation = {})
    {
        return QuorCommands::planComposition (prompt, songState, sounds, ask, cancel, {}, conversation);
    }

    void check (bool passed, const char* label)
    {
        failures += passed ? 0 : 1;
        std::cout << (passed ? "PASS " : "FAIL ") << label << "\n";
    }

    int failures = 0;
    CompositionBriefFlags flags;
    std::vector<SoundChoice> sounds;
};
} // namespace composeCases
} // namespace

bool runQuorComposeCases()
{
    return composeCases::ComposeRun().run();
}
