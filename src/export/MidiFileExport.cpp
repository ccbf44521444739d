#include "export/MidiFileExport.h"

#include "audio/TrackMidiMessages.h"
#include "core/Localisation.h"
#include "model/AtomicFile.h"
#include "model/MusicProject.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

namespace
{
bool fail (juce::String* error, const juce::String& text)
{
    if (error != nullptr)
        *error = text;
    return false;
}

int countNotes (const MusicProject& project)
{
    size_t count = 0;
    for (const auto& track : project.tracks)
        for (const auto& clip : track.clips)
            count += clip.notes.size();
    return (int) std::min<size_t> (count, 0x7fffffff);
}

bool isExported (const Track& track, bool anySolo) noexcept
{
    return ! track.muted && (! anySolo || track.solo);
}

// One message of a track before it goes into the sequence. Notes of ordinary clips carry their
// note's number so that the releases of one tick can be put in front of other notes' starts.
struct TrackEvent
{
    int tick = 0;
    juce::MidiMessage message;
    int note = -1;          // a running number per note; -1 for every other event
    bool isNoteOn = false;
    bool isRelease = false;
};

juce::MidiMessageSequence buildConductorTrack (const MusicProject& song)
{
    juce::MidiMessageSequence conductor;
    const auto microseconds = (int) (60000000.0 / (double) song.tempoBpm);
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (microseconds), 0.0);
    conductor.addEvent (juce::MidiMessage::timeSignatureMetaEvent (std::clamp (song.numerator, 1, 16),
                                                                   std::clamp (song.denominator, 1, 32)),
                        0.0);
    return conductor;
}

void addChannelSetup (const Track& track, int channel, std::vector<TrackEvent>& events)
{
    juce::MidiBuffer setup;
    appendChannelSetupMessages (track, channel, setup);
    for (const auto metadata : setup)
        events.push_back ({ 0, metadata.getMessage() });
}

void addSourceClip (const MidiClip& clip, int channel, std::vector<TrackEvent>& events)
{
    // The imported order of each tick is kept as it was read.
    for (const auto& event : buildSourceMidiEvents (clip, channel))
        if (event.data.getSize() > 0)
            events.push_back ({ clip.startTick + event.tick,
                                juce::MidiMessage (event.data.getData(), (int) event.data.getSize()) });
}

// rawChannel: the channel the clip's own channel messages move to (built-in tracks play every
// message on their output channel), or 0 to keep each on its own.
void addOrdinaryClip (const MidiClip& clip, int channel, int rawChannel, int& nextNote, std::vector<TrackEvent>& events)
{
    for (const auto& event : clip.midiEvents)
        if (event.data.getSize() > 0)
        {
            juce::MidiMessage message (event.data.getData(), (int) event.data.getSize());
            if (rawChannel > 0 && message.getChannel() > 0)
                message.setChannel (rawChannel);
            events.push_back ({ clip.startTick + event.tick, message });
        }

    for (const auto& note : clip.notes)
    {
        const auto pitch = note.pitch & 0x7f;
        const auto low = note.velocity & 0xff;
        const auto velocity = (juce::uint8) (low >= 128 ? 127 : low);
        const auto start = clip.startTick + note.startTick;
        const auto id = nextNote++;

        events.push_back ({ start, juce::MidiMessage::noteOn (channel, pitch, velocity), id, true, false });
        const auto release = note.releaseAsNoteOn
                                 ? juce::MidiMessage::noteOn (channel, pitch, (juce::uint8) 0)
                                 : juce::MidiMessage::noteOff (channel, pitch, (juce::uint8) std::clamp (note.releaseVelocity, 0, 127));
        events.push_back ({ start + note.durationTick, release, id, false, true });
    }
}

bool samePitch (const TrackEvent& a, const TrackEvent& b) noexcept
{
    return a.message.getChannel() == b.message.getChannel() && a.message.getNoteNumber() == b.message.getNoteNumber();
}

// Events of one tick keep their order, except that a note's release moves in front of the first
// start of another note of the same pitch (never in front of its own start): listed the other way
// round, a reader would end the new note at once and the old one would sound on.
void orderTick (std::vector<TrackEvent>::iterator first, std::vector<TrackEvent>::iterator last)
{
    std::vector<TrackEvent> ordered;
    ordered.reserve ((size_t) (last - first));

    for (auto it = first; it != last; ++it)
    {
        auto position = ordered.size();
        if (it->isRelease)
        {
            size_t from = 0;
            for (size_t k = 0; k < ordered.size(); ++k)
                if (ordered[k].isNoteOn && ordered[k].note == it->note)
                    from = k + 1;
            for (size_t k = from; k < ordered.size(); ++k)
                if (ordered[k].isNoteOn && ordered[k].note != it->note && samePitch (ordered[k], *it))
                {
                    position = k;
                    break;
                }
        }
        ordered.insert (ordered.begin() + (std::ptrdiff_t) position, std::move (*it));
    }
    std::move (ordered.begin(), ordered.end(), first);
}

// builtInChannel: the track's place in the built-in channel cycle, 0 for a plug-in track.
juce::MidiMessageSequence buildTrackSequence (const Track& track, int builtInChannel)
{
    // Source-MIDI clips keep their imported channels; a built-in track otherwise sounds on the
    // channel the General MIDI output gives it, so that other players hear it as it plays here.
    const auto ownChannel = builtInChannel > 0 && ! hasSourceMidiClip (track);
    const auto channel = ownChannel ? builtInChannel : std::clamp (track.instrument.midiChannel, 1, 16);
    std::vector<TrackEvent> events;

    if (! hasSourceMidiClip (track))
        addChannelSetup (track, channel, events);

    int nextNote = 0;
    for (const auto& clip : track.clips)
    {
        if (clip.clipMuted)
            continue;
        if (clip.sourceMidi)
            addSourceClip (clip, channel, events);
        else
            addOrdinaryClip (clip, channel, ownChannel ? channel : 0, nextNote, events);
    }

    std::stable_sort (events.begin(), events.end(), [] (const TrackEvent& a, const TrackEvent& b) { return a.tick < b.tick; });
    for (auto first = events.begin(); first != events.end();)
    {
        const auto last = std::find_if (first, events.end(), [tick = first->tick] (const TrackEvent& e) { return e.tick != tick; });
        if (std::any_of (first, last, [] (const TrackEvent& e) { return e.isRelease; }))
            orderTick (first, last);
        first = last;
    }

    juce::MidiMessageSequence sequence;
    for (const auto& event : events)
        sequence.addEvent (event.message, (double) event.tick); // sorted: each lands at the end
    sequence.updateMatchedPairs();
    // At tick 0 after every other event of tick 0.
    sequence.addEvent (juce::MidiMessage::textMetaEvent (3, track.name), 0.0);
    return sequence;
}

bool writeMidiFile (const juce::MidiFile& midi, const juce::File& output, juce::String* error)
{
    juce::String reason;
    auto step = AtomicWriteStep::none;
    if (writeStreamFileAtomically (output, [&midi] (juce::OutputStream& out, juce::String&) { return midi.writeTo (out, 1); },
                                   reason, &step))
        return true;
    // A folder in the target's place counts as a failed write, not as a file that could not be opened.
    if (step == AtomicWriteStep::open && ! output.isDirectory())
        return fail (error, uiText ("Could not open MIDI output file for writing.", "MIDI 出力ファイルを書き込み用に開けませんでした。"));
    return fail (error, uiText ("Failed while writing MIDI data.", "MIDI データの書き込み中に失敗しました。"));
}
} // namespace

bool exportProjectMidiFile (const MusicProject& project, const juce::File& output, juce::String* error)
{
    const auto song = project.cloneNormalised();
    if (song.tracks.empty() || countNotes (song) == 0)
        return fail (error, uiText ("There are no MIDI notes to export.", "書き出す MIDI ノートがありません。"));

    if (output == juce::File())
        return fail (error, uiText ("Choose an output file before exporting MIDI.", "MIDI を書き出す前に出力ファイルを選択してください。"));

    const auto folder = output.getParentDirectory();
    if (folder == juce::File())
        return fail (error, uiText ("The selected MIDI output file has no parent folder.", "選択した MIDI 出力ファイルには親フォルダーがありません。"));

    if (! folder.exists() && ! folder.createDirectory())
        return fail (error, uiText ("Could not create the MIDI export folder:", "MIDI の書き出し先フォルダーを作成できませんでした:")
                                + "\n" + folder.getFullPathName());

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (song.ppq);
    midi.addTrack (buildConductorTrack (song));

    const auto anySolo = std::any_of (song.tracks.begin(), song.tracks.end(), [] (const Track& t) { return t.solo; });
    // Muted and unsoloed tracks keep their place in the cycle, as in playback.
    BuiltInChannelCycle channels;
    for (const auto& track : song.tracks)
    {
        const auto builtInChannel = usesBuiltInSynth (track) ? channels.next (track) : 0;
        if (isExported (track, anySolo))
            midi.addTrack (buildTrackSequence (track, builtInChannel));
    }

    return writeMidiFile (midi, output, error);
}
