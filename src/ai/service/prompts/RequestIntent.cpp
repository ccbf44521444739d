#include "ai/service/prompts/RequestIntent.h"
#include "model/MusicProject.h"

#include <cmath>
#include <initializer_list>

namespace
{
// The two forms every keyword test looks at.
struct IntentRequestText
{
    explicit IntentRequestText (const juce::String& text) : trimmed (text.trim()), lower (trimmed.toLowerCase()) {}

    bool empty() const { return trimmed.isEmpty(); }

    bool lowerHasAny (std::initializer_list<const char*> words) const
    {
        for (const auto* w : words)
            if (lower.contains (juce::String::fromUTF8 (w)))
                return true;
        return false;
    }

    bool trimmedHasAny (std::initializer_list<const char*> words) const
    {
        for (const auto* w : words)
            if (trimmed.contains (juce::String::fromUTF8 (w)))
                return true;
        return false;
    }

    juce::String trimmed, lower;
};

bool intentAppendContinuation (const IntentRequestText& t)
{
    if (t.empty())
        return false;
    return t.lowerHasAny ({ "extend", "continue the", "continue this", "add more bars", "append", "add another section",
                            "add another bar", "after the song", "after the end" })
        || t.trimmedHasAny ({ "続き", "伸ばし", "延長", "最後に追加", "後に足し", "後ろに足", "後ろに追加" });
}

bool intentNewSong (const IntentRequestText& t)
{
    if (t.empty())
        return false;
    if (t.trimmedHasAny ({ "直し", "なおし", "修正", "弾き間違", "編曲", "ずれ" }) || t.lowerHasAny ({ "fix ", "correct ", "rearrange" }))
        return false;
    if (t.trimmedHasAny ({ "新曲", "新しい曲", "別の曲" })
        || t.lowerHasAny ({ "brand-new", "brand new", "new song", "compose a ", "compose an " })
        || t.trimmedHasAny ({ "別アレンジ", "アレンジで" }))
        return true;
    if (t.trimmedHasAny ({ "アレンジ" }) && t.trimmedHasAny ({ "作って", "作成", "作る" }))
        return true;
    return t.trimmedHasAny ({ "生成" }) && ! t.trimmedHasAny ({ "再生成" });
}

juce::String intentTextLines (std::initializer_list<const char*> items)
{
    juce::String text;
    for (const auto* line : items)
        text << juce::String::fromUTF8 (line) << "\n";
    return text;
}

// "INTENT: <value>" padded so that the explanation starts in the 29th column.
juce::String intentLine (const char* value, const char* explanation)
{
    auto head = juce::String ("INTENT: ") + value;
    while (head.length() < 28)
        head << " ";
    return head + juce::String::fromUTF8 (explanation) + "\n";
}
} // namespace

bool isAppendContinuationRequest (const juce::String& text)
{
    return intentAppendContinuation (IntentRequestText (text));
}

bool isNewSongRequest (const juce::String& text)
{
    return intentNewSong (IntentRequestText (text));
}

bool isSheetMusicRequest (const juce::String& text)
{
    for (const auto* word : { "sheet music", "score", "notation", "musicxml", "楽譜", "譜面", "五線譜", "総譜", "パート譜", "スコア" })
        if (text.containsIgnoreCase (juce::String::fromUTF8 (word)))
            return true;
    return false;
}

bool isEditInPlaceRequest (const juce::String& text)
{
    const IntentRequestText t (text);
    if (t.empty() || intentAppendContinuation (t) || intentNewSong (t))
        return false;
    if (t.trimmedHasAny ({ "編曲", "アレンジ", "直し", "なおし", "修正", "仕上げ", "整え", "変更", "変えて", "調整", "改善", "もっと",
                           "にして", "弾き間違", "ずれ" }))
        return true;
    if (t.lowerHasAny ({ "change the", "change this", "modify the", "modify this", "adjust the", "adjust this", "make it ",
                         "make this ", "fix the", "fix wrong", "correct the", "clean up the", "rearrange", "re-arrange",
                         "improve the arrangement", "improve arrangement", "arrange the current", "arrange this", "arrange my",
                         "arrange existing", "edit the existing", "rewrite the current", "rework the" }))
        return true;
    return t.lowerHasAny ({ "arrange" }) && ! t.lowerHasAny ({ "compose", "create", "generate", "new " });
}

bool isAddAccompanimentRequest (const juce::String& text)
{
    const IntentRequestText t (text);
    if (t.empty() || intentAppendContinuation (t))
        return false;
    if (t.trimmedHasAny ({ "伴奏", "伴走", "ハモ" }) || t.lowerHasAny ({ "accompan", "backing", "harmoniz", "play along" }))
        return true;

    const bool addVerb = t.lowerHasAny ({ "add ", "adding ", "layer " })
                      || t.trimmedHasAny ({ "増や", "入れて", "足して", "加えて", "追加" });
    const bool partNoun = t.lowerHasAny ({ "chord", "bass", "drum", "pad", "string", "instrument", "track" })
                       || t.trimmedHasAny ({ "コード", "ベース", "ドラム", "パッド", "ストリングス", "音源", "楽器", "トラック", "パート" });
    const bool enrichment = ! intentNewSong (t)
                         && (t.lowerHasAny ({ "richer", "fuller" }) || t.trimmedHasAny ({ "豪華" }))
                         && (t.lowerHasAny ({ "this song", "current song", "single-track", "one track" })
                             || t.trimmedHasAny ({ "今の", "この曲", "1トラック", "一つのトラック", "一個だけのトラック" }));
    return partNoun && (addVerb || enrichment);
}

void markAddTracksAsNew (std::vector<AISuggestion>& suggestions)
{
    for (auto& suggestion : suggestions)
    {
        if (suggestion.action != "ADD_TRACK")
            continue;
        // Only an object is replaced: other details keep their shared value untouched.
        if (suggestion.details.getDynamicObject() != nullptr)
        {
            suggestion.details = suggestion.details.clone();
            suggestion.details.getDynamicObject()->setProperty ("createNewTrack", true);
        }
    }
}

int ticksPerBar (const MusicProject& project)
{
    const double quarters = juce::jmax (0.25, (double) juce::jmax (1, project.numerator) * 4.0 / (double) juce::jmax (1, project.denominator));
    const double ticks = std::round (quarters * (double) juce::jmax (1, project.ppq));  // halves away from zero
    return (int) juce::jlimit (1.0, 2147483647.0, ticks);
}

juce::String intentDeclarationBlock (const MusicProject& project, bool locked)
{
    if (project.tracks.empty())
        return {};

    juce::String text ("\n");
    text << intentTextLines ({
        "INTENT DECLARATION (MANDATORY - read this first)",
        "The project ALREADY CONTAINS music.",
        "The user's request below is given verbatim in the user's own language (often Japanese).",
        "Decide the kind of change from the user's words and the project snapshot - do not default to composing.",
        "The FIRST line of your output, before any format block, must be exactly one of:" });
    text << intentLine ("edit_in_place", "(fix/change/improve/rearrange the existing music: 直して 修正 編曲 アレンジして 変えて...)")
         << intentLine ("append_continuation", "(continue/extend after the current end: 続き 伸ばして 後ろに追加 延長...)")
         << intentLine ("add_accompaniment", "(add parallel parts alongside unchanged existing music: 伴奏 ベースを足して ドラムを追加...)")
         << intentLine ("new_song", "(a brand-new piece: 新曲 別の曲 ...アレンジで作って)");
    text << intentTextLines ({
        "Rules per intent:",
        "- edit_in_place: existing clips in scope are REPLACED by your output, so re-emit every part that must survive, "
        "improved (anything you do not emit is deleted). Keep the song length and the good ideas (motifs, chord flow), "
        "fix what the user complained about, put each part on its OWN track reusing the existing tracks and roles, "
        "and place nothing after the current end tick.",
        "- append_continuation: place ALL new content after the current end tick; do not touch existing notes.",
        "- add_accompaniment: do not modify the existing tracks; create new parallel parts where they fit musically. "
        "Enriching a single-track song by adding multiple instruments is add_accompaniment too.",
        "- new_song: compose fresh; ignore existing clips.",
        "Choosing: requests to ADD parts (伴奏 足して 追加 入れて add...) are add_accompaniment; requests to CONTINUE or "
        "extend (続き 伸ばして 延長 後ろに...) are append_continuation. NEVER declare edit_in_place for either, since "
        "edit_in_place discards what you do not re-emit. Declare edit_in_place only when the current music itself is to be "
        "changed, fixed or rearranged. When genuinely ambiguous between edit_in_place and new_song, prefer edit_in_place "
        "if the user refers to the current song.",
        "Any intent hint inside the request text is a heuristic guess - your declaration based on the user's",
        "own words is the final decision, and your output MUST follow your declared intent's rules." });
    if (locked)
        text << "The user LOCKED edit mode for this request: declare INTENT: edit_in_place and follow its rules.\n";
    return text;
}

juce::String arrangementEditPolicyBlock (const MusicProject& project)
{
    if (project.tracks.empty())
        return {};
    return "\n" + intentTextLines ({
        "ARRANGEMENT EDIT POLICY (MANDATORY when you declare INTENT: edit_in_place)",
        "- Edit or replace existing notes, clips, and tracks in place.",
        "- Do NOT append a separate new arrangement after the end of the song.",
        "- Keep the song length unless the user explicitly asks to change it.",
        "- Prefer replacing the existing notes/phrases in place over adding new material at endTick.",
        "- Reuse the tracks from the supplied project context; avoid duplicate parallel parts.",
        "- Each musical part (melody, chords, bass, drums, counter-line...) lives on its OWN track. Never place different "
        "parts sequentially in one track; create a new track when a new part needs a home.",
        "- To fix wrong or badly placed notes: re-emit that clip/phrase fully corrected in place (correct pitches, correct "
        "start positions). Do not add corrected copies next to the wrong notes." });
}

juce::String arrangementEditPolicy (const juce::String&, const MusicProject& project, bool)
{
    return arrangementEditPolicyBlock (project);
}

juce::String accompanimentPolicyBlock (const MusicProject& project)
{
    if (project.tracks.empty())
        return {};
    const auto endTick = (juce::int64) project.getContentEndTick();
    if (endTick <= 0)
        return {};
    const auto bar = (juce::int64) ticksPerBar (project);
    const auto bars = juce::jmax<juce::int64> (1, (endTick + bar - 1) / bar);

    juce::String text ("\n");
    text << intentTextLines ({
        "ACCOMPANIMENT POLICY (MANDATORY when you declare INTENT: add_accompaniment)",
        "- The project already contains the user's recorded material (see context). Treat it as the LEAD part.",
        "- Do NOT modify, replace, shorten, or rewrite the existing tracks or their notes.",
        "- Create new parts that play alongside the existing material. Choose the instruments, number of",
        "  parts, density, entrances, and exits from the user's request and the music itself.",
        "- Put each added instrument on its OWN NEW track, even when another track has the same role.",
        "- Output only the added parts; do not re-emit the original melody or recorded notes.",
        "- Keep the existing tempo, time signature and song length unless the user requests a change.",
        "- TIMING: place each new part where it serves the arrangement. Parts may enter late, stop early,",
        "  contain rests, or leave space. Do not force every track to span the full song." });
    text << "- The existing song is about " << juce::String (bars) << " bars long (" << juce::String (endTick)
         << " ticks). Treat that as\n";
    text << intentTextLines ({
        "  context, not a mandatory coverage target; honor any duration or section requested by the user.",
        "- Derive the key, harmony, and rhythm from the existing notes in the context so the new parts fit." });
    return text;
}
