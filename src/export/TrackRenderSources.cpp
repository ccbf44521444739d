#include "export/TrackRenderSources.h"

#include "audio/AudioClipPlayback.h"
#include "audio/AudioFileCheck.h"
#include "audio/TrackMidiMessages.h"
#include "model/MusicProject.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr juce::int64 maxClipSamples = 268435456;
constexpr float silenceThreshold = 0.000001f;

int toTickArgument (juce::int64 tick) noexcept
{
    return (int) std::clamp<juce::int64> (tick, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

juce::int64 samplePosition (juce::int64 tick, const MusicProject& project, double sampleRate) noexcept
{
    return (juce::int64) std::llrint (ticksToSamples (toTickArgument (tick), project, sampleRate));
}

juce::MemoryBlock shortMessage (int status, int data1, int data2)
{
    const juce::uint8 bytes[3] { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
    return juce::MemoryBlock (bytes, 3);
}

// By sample; at one sample, byte events (note-offs, raw messages) by their order before the
// note-ons built from the fields, which go lowest note first. Used with a stable sort.
bool comesBefore (const RenderMidiEvent& a, const RenderMidiEvent& b) noexcept
{
    if (a.sample != b.sample)
        return a.sample < b.sample;

    const auto aHasBytes = a.bytes.getSize() > 0;
    const auto bHasBytes = b.bytes.getSize() > 0;
    if (aHasBytes != bHasBytes)
        return aHasBytes;
    if (aHasBytes)
        return a.order < b.order;
    if (a.isNoteOn != b.isNoteOn)
        return ! a.isNoteOn;
    return a.note < b.note;
}

void addRawEvent (std::vector<RenderMidiEvent>& events, juce::int64 position, int channel, const MidiEventBytes& bytes,
                  int order, int renderLength)
{
    if (position < 0 || position >= renderLength)
        return;

    RenderMidiEvent event;
    event.sample = (int) position;
    event.channel = channel;
    event.bytes = bytes.toMemoryBlock();
    event.order = order;
    events.push_back (std::move (event));
}

void addNoteEvents (std::vector<RenderMidiEvent>& events, const MidiClip& clip, const Note& note, int channel,
                    const MusicProject& project, double sampleRate, int renderLength)
{
    const auto startTick = (juce::int64) clip.startTick + note.startTick;
    const auto endTick = startTick + std::max (note.durationTick, 1);
    // Ticks before 0 convert to sample 0: a note that has ended by then would get its note-off
    // sorted before its note-on and hang until the end of the content.
    if (endTick <= 0)
        return;

    const auto on = samplePosition (startTick, project, sampleRate);
    const auto off = samplePosition (endTick, project, sampleRate);
    if (off < 0 || on >= renderLength)
        return;

    const auto onSample = (int) std::clamp<juce::int64> (on, 0, renderLength - 1);
    auto offSample = (int) std::min<juce::int64> (off, renderLength - 1);
    // A note shorter than one sample still ends after it starts (same reason).
    if (offSample <= onSample && onSample < renderLength - 1)
        offSample = onSample + 1;

    const auto pitch = std::clamp (note.pitch, 0, 127);
    const auto status = (note.releaseAsNoteOn ? 0x90 : 0x80) | (channel - 1);

    RenderMidiEvent noteOn;
    noteOn.sample = onSample;
    noteOn.channel = channel;
    noteOn.note = pitch;
    noteOn.velocity = std::clamp (note.velocity, 1, 127);
    noteOn.isNoteOn = true;
    events.push_back (std::move (noteOn));

    RenderMidiEvent noteOff;
    noteOff.sample = offSample;
    noteOff.channel = channel;
    noteOff.note = pitch;
    noteOff.bytes = shortMessage (status, pitch, note.releaseAsNoteOn ? 0 : std::clamp (note.releaseVelocity, 0, 127));
    events.push_back (std::move (noteOff));
}

float valueAt (const juce::AudioBuffer<float>& buffer, int channel, double position, double ratio) noexcept
{
    return sincInterpolate (buffer.getReadPointer (channel), buffer.getNumSamples(), position, ratio);
}

bool isLoudAt (const juce::AudioBuffer<float>& buffer, double position, double ratio) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (std::abs (valueAt (buffer, ch, position, ratio)) > silenceThreshold)
            return true;
    return false;
}

void mixClip (juce::AudioBuffer<float>& block, const DecodedAudioClip& clip, int blockStart, int numSamples,
              double sampleRate) noexcept
{
    const auto sourceLength = clip.buffer.getNumSamples();
    const auto clipEnd = clip.startSample + clip.lengthSamples;
    if (clipEnd <= blockStart || clip.startSample >= (double) blockStart + numSamples)
        return;

    const auto first = (int) std::clamp (std::floor (clip.startSample - blockStart), 0.0, (double) numSamples);
    const auto end = (int) std::clamp (std::ceil (clipEnd - blockStart), 0.0, (double) numSamples);
    if (first >= end)
        return;

    const auto ratio = (clip.sampleRate > 1000.0 ? clip.sampleRate : sampleRate) / sampleRate;
    const auto played = std::min (sourceLength / ratio, clip.lengthSamples);
    const auto last = std::ceil (played) - 1.0;
    const auto startsLoud = isLoudAt (clip.buffer, 0.0, ratio);
    const auto endsLoud = isLoudAt (clip.buffer, std::max (last, 0.0) * ratio, ratio);
    const auto fadeLength = std::min (sampleRate * 0.005, last * 0.5);
    const auto clipChannels = clip.buffer.getNumChannels();

    for (int j = first; j < end; ++j)
    {
        const auto f = (double) blockStart + j - clip.startSample;
        const auto s = f * ratio;
        if (s < 0.0 || s >= sourceLength)
            continue;

        double gain = 1.0;
        if (startsLoud || endsLoud)
        {
            if (last <= 0.0)
            {
                gain = 0.0;
            }
            else
            {
                const auto distanceToEnd = endsLoud ? last - f : fadeLength;
                const auto distanceFromStart = startsLoud ? f : fadeLength;
                gain = std::clamp (std::min (distanceToEnd, distanceFromStart) / fadeLength, 0.0, 1.0);
            }
        }
        if (gain <= 0.0)
            continue;

        for (int k = 0; k < block.getNumChannels(); ++k)
        {
            const auto source = std::min (k, clipChannels - 1);
            block.getWritePointer (k)[j] += (float) (valueAt (clip.buffer, source, s, ratio) * gain);
        }
    }
}
} // namespace

double ticksToSamples (int ticks, const MusicProject& project, double sampleRate) noexcept
{
    const auto t = (double) std::clamp (ticks, 0, 536870911);
    const auto p = (double) std::clamp (project.ppq, 24, 9600);
    const auto b = std::isnan (project.tempoBpm) ? 120.0 : (double) std::clamp (project.tempoBpm, 20.0f, 300.0f);
    const auto r = std::isnan (sampleRate) ? 48000.0 : std::clamp (sampleRate, 8000.0, 384000.0);
    return t / p * (60.0 / b) * r;
}

std::vector<RenderMidiEvent> buildTrackRenderEvents (const Track& track, const MusicProject& project,
                                                     double sampleRate, int renderLength)
{
    std::vector<RenderMidiEvent> events;
    events.reserve (1024);
    const auto channel = outputMidiChannel (track);

    for (const auto& clip : track.clips)
    {
        if (clip.clipMuted)
            continue;

        const auto position = [&clip, &project, sampleRate] (int clipTick)
        {
            return samplePosition ((juce::int64) clip.startTick + clipTick, project, sampleRate);
        };

        if (clip.sourceMidi)
        {
            for (const auto& event : buildSourceMidiEvents (clip, channel))
                addRawEvent (events, position (event.tick), channel, event.data, event.order, renderLength);
            continue;
        }

        for (const auto& event : clip.midiEvents)
            addRawEvent (events, position (event.tick), channel, event.data, 0, renderLength);

        for (const auto& note : clip.notes)
            addNoteEvents (events, clip, note, channel, project, sampleRate, renderLength);
    }

    std::stable_sort (events.begin(), events.end(), comesBefore);
    return events;
}

bool loadExportAudioClip (const AudioClip& clip, DecodedAudioClip& out, const MusicProject& project, double sampleRate)
{
    const juce::File file (juce::File::isAbsolutePath (clip.filePath) ? clip.filePath : juce::String());
    if (! file.existsAsFile())
        return false;

    // A target of one or two channels reads the file's first one or two.
    juce::AudioBuffer<float> source;
    double fileRate = 0.0;
    juce::String error;
    if (! AudioFileCheck::decode (file, 2, source, fileRate, error) || source.getNumSamples() < 1
        || (juce::int64) source.getNumSamples() * source.getNumChannels() > maxClipSamples)
        return false;

    out.buffer = resampleAudioBuffer (source, fileRate, sampleRate);
    out.sampleRate = sampleRate;
    out.startSample = (double) std::llrint (ticksToSamples (clip.startTick, project, sampleRate));
    out.lengthSamples = std::max (ticksToSamples (std::max (clip.lengthTick, 1), project, sampleRate), 1.0);
    return true;
}

void mixAudioClipsIntoBlock (juce::AudioBuffer<float>& block, const std::vector<DecodedAudioClip>& clips,
                             int blockStart, int numSamples, double sampleRate) noexcept
{
    if (numSamples <= 0 || block.getNumChannels() <= 0 || ! (sampleRate > 0.0))
        return;

    numSamples = std::min (numSamples, block.getNumSamples());
    for (const auto& clip : clips)
        if (clip.buffer.getNumSamples() >= 1 && clip.buffer.getNumChannels() >= 1)
            mixClip (block, clip, blockStart, numSamples, sampleRate);
}
