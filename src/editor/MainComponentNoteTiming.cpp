// MainComponent: quantize and note moves, shared by the "Quantize" dialog, the piano roll's
// quantize panel and the AI tools. Each changed clip is one undo step. Only clips of tracks in
// the shown song tab are edited. Message thread.
#include "editor/MainComponentParts.h"
#include "ui/WindowPlacement.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr juce::int64 tickLimit = 0x3fffffff;

juce::int64 clampTick (juce::int64 value) { return juce::jlimit ((juce::int64) 0, tickLimit, value); }

// The integer nearest to x, halves away from zero.
juce::int64 nearest (double x) { return (juce::int64) std::llround (x); }

void sortNotes (std::vector<Note>& notes)
{
    std::stable_sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b)
    {
        if (a.startTick != b.startTick)
            return a.startTick < b.startTick;
        if (a.pitch != b.pitch)
            return a.pitch < b.pitch;
        return a.id.compare (b.id) < 0;
    });
}

// The clip grows to hold every note (and is never shorter than a quarter note).
int grownClipLength (const MusicProject& song, const MidiClip& clip, const std::vector<Note>& notes)
{
    auto length = juce::jlimit ((juce::int64) 1, tickLimit, (juce::int64) juce::jmax (song.ppq, clip.lengthTick));
    for (const auto& n : notes)
        length = juce::jmax (length, juce::jlimit ((juce::int64) 1, tickLimit, (juce::int64) n.startTick + n.durationTick));
    return (int) length;
}

struct GridChoice
{
    int id;
    const char* english;
    const char* japanese;
};

const GridChoice gridChoices[] = {
    { 1, "1/4 note", "4分音符" },     { 2, "1/4 triplet", "4分3連符" },   { 3, "1/8 note", "8分音符" },
    { 4, "1/8 triplet", "8分3連符" }, { 5, "1/16 note", "16分音符" },     { 6, "1/16 triplet", "16分3連符" },
    { 7, "1/32 note", "32分音符" },
};

int gridTicksForChoice (int id, int q)
{
    switch (id)
    {
        case 1: return q;
        case 2: return juce::jmax (2 * q / 3, 1);
        case 3: return juce::jmax (q / 2, 1);
        case 4: return juce::jmax (q / 3, 1);
        case 6: return juce::jmax (q / 6, 1);
        case 7: return juce::jmax (q / 8, 1);
        default: return juce::jmax (q / 4, 1);
    }
}

// The leading integer of the trimmed text (0 without one) within 0..100; 100 for empty text.
int parseAmount (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return 100;
    int i = 0;
    const bool negative = trimmed[0] == '-';
    if (trimmed[0] == '-' || trimmed[0] == '+')
        i = 1;
    juce::int64 value = 0;
    for (; i < trimmed.length() && juce::CharacterFunctions::isDigit (trimmed[i]); ++i)
        value = juce::jmin ((juce::int64) 1000, value * 10 + (trimmed[i] - '0'));
    return juce::jlimit (0, 100, (int) (negative ? -value : value));
}
} // namespace

bool MainComponent::quantizeClip (int trackIndex, int clipIndex, int gridTicks, int amount, bool quantizeLengths,
                                  int meterNumerator, int meterDenominator, int startTick, int endTick)
{
    try
    {
        if (trackIndex < 0 || trackIndex >= (int) song->tracks.size() || ! isTrackInActiveTab (trackIndex))
            return false;
        const auto& track = std::as_const (song->tracks)[(size_t) trackIndex];
        if (clipIndex < 0 || clipIndex >= (int) track.clips.size())
            return false;
        const auto& clip = track.clips[(size_t) clipIndex];
        if (clip.notes.empty())
            return false;

        int grid = gridTicks;
        if (grid < 1)
            grid = midiTakeRecorder->quantizeTick > 0 ? midiTakeRecorder->quantizeTick : 120;
        grid = juce::jlimit (1, 1920, grid);
        const double a = juce::jlimit (0, 100, amount) / 100.0;
        const juce::int64 half = grid / 2;

        const bool meterChange = meterNumerator > 0 && meterDenominator > 0
                                 && (meterNumerator != song->numerator || meterDenominator != song->denominator);

        const bool ranged = startTick >= 0;
        const juce::int64 rangeEnd = endTick > startTick ? (juce::int64) endTick : tickLimit + 1;
        const juce::int64 c = clip.startTick;

        std::vector<Note> notes (clip.notes.begin(), clip.notes.end());
        bool noteChanged = false;
        for (auto& note : notes)
        {
            const juce::int64 s = juce::jmax (note.startTick, 0);
            const juce::int64 d = juce::jmax (note.durationTick, 1);
            const auto absStart = clampTick (c + s);
            const auto absEnd = clampTick (absStart + d);
            if (ranged && (absStart < startTick || absStart >= rangeEnd))
                continue;

            const auto snappedStart = (half + absStart) - (half + absStart) % grid;
            const auto newAbsStart = juce::jmax ((juce::int64) 0, nearest ((double) (snappedStart - absStart) * a + (double) absStart));
            const auto newStart = juce::jmax ((juce::int64) 0, newAbsStart - c);

            auto newDuration = d;
            if (quantizeLengths)
            {
                const auto snappedEnd = (half + absEnd) - (half + absEnd) % grid;
                auto length = snappedEnd > snappedStart ? snappedEnd - snappedStart : (juce::int64) grid;
                length = juce::jmax (length, (juce::int64) 1);
                newDuration = juce::jmax ((juce::int64) 1, nearest ((double) (length - d) * a + (double) d));
            }

            note.pitch = juce::jlimit (0, 127, note.pitch);
            note.velocity = juce::jlimit (1, 127, note.velocity);
            if (newStart != s || newDuration != d)
                noteChanged = true;
            note.startTick = (int) clampTick (newStart);
            note.durationTick = (int) juce::jlimit ((juce::int64) 1, tickLimit, newDuration);
        }

        if (! noteChanged && ! meterChange)
            return false;

        song->beginUndoableEdit ("Quantize Clip");
        if (meterChange)
        {
            song->numerator = meterNumerator;
            song->denominator = meterDenominator;
        }
        auto& liveClip = song->tracks[(size_t) trackIndex].clips[(size_t) clipIndex];
        if (noteChanged)
        {
            sortNotes (notes);
            liveClip.notes = notes;
        }
        liveClip.lengthTick = grownClipLength (*song, liveClip, std::vector<Note> (std::as_const (liveClip).notes.begin(),
                                                                                    std::as_const (liveClip).notes.end()));
        projectChanged (true);
        return true;
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("[Quantize] Failed without crashing: " + juce::String (e.what()));
    }
    catch (...)
    {
        juce::Logger::writeToLog ("[Quantize] Failed without crashing: unknown exception");
    }
    return false;
}

bool MainComponent::quantizeSelectedClip (int gridTicks, int amount, bool quantizeLengths, int meterNumerator, int meterDenominator)
{
    clampSelection();
    return quantizeClip (selectedTrack, selectedClip, gridTicks, amount, quantizeLengths, meterNumerator, meterDenominator, -1, -1);
}

bool MainComponent::quantizeActiveTabClips (int gridTicks, int amount, bool quantizeLengths, int meterNumerator,
                                            int meterDenominator, int startTick, int endTick)
{
    bool any = false;
    for (const int t : song->getActiveTabTrackIndices())
    {
        if (t < 0 || t >= (int) song->tracks.size())
            continue;
        // Each call may replace the clip list; its size is read again every time.
        for (int c = 0; c < (int) std::as_const (song->tracks)[(size_t) t].clips.size(); ++c)
            any = quantizeClip (t, c, gridTicks, amount, quantizeLengths, meterNumerator, meterDenominator, startTick, endTick) || any;
    }
    return any;
}

bool MainComponent::moveClipNotes (int trackIndex, int clipIndex, int deltaTick, int startTick, int endTick)
{
    if (deltaTick == 0 || trackIndex < 0 || trackIndex >= (int) song->tracks.size() || ! isTrackInActiveTab (trackIndex))
        return false;
    const auto& track = std::as_const (song->tracks)[(size_t) trackIndex];
    if (clipIndex < 0 || clipIndex >= (int) track.clips.size())
        return false;
    const auto& clip = track.clips[(size_t) clipIndex];
    if (clip.notes.empty())
        return false;

    if (startTick < 0)
    {
        const juce::int64 newStart = (juce::int64) clip.startTick + deltaTick;
        if (newStart < 0 || newStart > tickLimit)
            return false;
        song->beginUndoableEdit ("Move Notes");
        song->tracks[(size_t) trackIndex].clips[(size_t) clipIndex].startTick = (int) newStart;
        projectChanged (true);
        return true;
    }

    const juce::int64 end = endTick > startTick ? (juce::int64) endTick : std::numeric_limits<juce::int64>::max();
    std::vector<Note> notes (clip.notes.begin(), clip.notes.end());
    bool changed = false;
    for (auto& note : notes)
    {
        const juce::int64 s = note.startTick;
        const juce::int64 absStart = juce::jmax (s, (juce::int64) 0) + clip.startTick;
        if (startTick <= absStart && absStart < end)
        {
            // Notes stop at the clip's start.
            const auto moved = juce::jlimit ((juce::int64) 0, tickLimit, s + deltaTick);
            if (moved != s)
            {
                note.startTick = (int) moved;
                changed = true;
            }
        }
    }
    if (! changed)
        return false;

    song->beginUndoableEdit ("Move Notes");
    sortNotes (notes);
    auto& liveClip = song->tracks[(size_t) trackIndex].clips[(size_t) clipIndex];
    liveClip.notes = notes;
    liveClip.lengthTick = grownClipLength (*song, liveClip, notes);
    projectChanged (true);
    return true;
}

bool MainComponent::moveActiveTabNotes (int deltaTick, int startTick, int endTick)
{
    bool any = false;
    for (const int t : song->getActiveTabTrackIndices())
    {
        if (t < 0 || t >= (int) song->tracks.size())
            continue;
        for (int c = 0; c < (int) std::as_const (song->tracks)[(size_t) t].clips.size(); ++c)
            any = moveClipNotes (t, c, deltaTick, startTick, endTick) || any;
    }
    return any;
}

bool MainComponent::showQuantizeDialog()
{
    clampSelection();
    if (! juce::isPositiveAndBelow (selectedTrack, (int) song->tracks.size()))
        return false;
    const auto& clips = std::as_const (song->tracks)[(size_t) selectedTrack].clips;
    if (! juce::isPositiveAndBelow (selectedClip, (int) clips.size()) || clips[(size_t) selectedClip].notes.empty())
        return false;

    const int q = song->ppq > 1 ? song->ppq : 1;
    const int defaultGrid = juce::jlimit (1, 1920, midiTakeRecorder->quantizeTick > 0 ? midiTakeRecorder->quantizeTick : q / 4);
    int preselected = 5;
    for (const int id : { 1, 2, 3, 4, 6, 7 })
        if (gridTicksForChoice (id, q) == defaultGrid)
        {
            preselected = id;
            break;
        }

    juce::AlertWindow window (uiText ("Quantize", "クオンタイズ"),
                              uiText ("Align notes in the selected clip to the grid.", "選択したクリップのノートをグリッドに揃えます。"),
                              juce::MessageBoxIconType::NoIcon, this);
    window.setUsingNativeTitleBar (false);

    juce::StringArray gridNames;
    for (const auto& choice : gridChoices)
        gridNames.add (uiText (choice.english, choice.japanese));
    window.addComboBox ("grid", gridNames, uiText ("Grid", "グリッド"));
    window.getComboBoxComponent ("grid")->setSelectedId (preselected, juce::dontSendNotification);
    window.addTextEditor ("amount", "100", uiText ("Amount %", "強さ %"));
    window.addComboBox ("target", { uiText ("Starts only", "開始位置のみ"), uiText ("Starts and lengths", "開始位置と長さ") },
                        uiText ("Target", "対象"));
    window.getComboBoxComponent ("target")->setSelectedId (1, juce::dontSendNotification);
    window.addButton (uiText ("Apply", "適用"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    window.addButton (uiText ("Cancel", "キャンセル"), 0, juce::KeyPress (juce::KeyPress::escapeKey));

    WindowPlacement::placeOverRequester (window, this);
    const int result = runQuantizeDialog ? runQuantizeDialog (window) : window.runModalLoop();
    if (result != 1)
        return false;

    const int grid = gridTicksForChoice (window.getComboBoxComponent ("grid")->getSelectedId(), q);
    const int amount = parseAmount (window.getTextEditorContents ("amount"));
    const bool lengths = window.getComboBoxComponent ("target")->getSelectedId() == 2;

    // The recorder's grid follows the choice for this session only (the setting is not written).
    midiTakeRecorder->quantizeTick = grid;
    clampSelection();
    return quantizeClip (selectedTrack, selectedClip, grid, amount, lengths, 0, 0, -1, -1);
}
