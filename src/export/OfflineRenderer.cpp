#include "export/OfflineRenderer.h"

#include "audio/AudioClipPlayback.h"
#include "audio/HostPlayHead.h"
#include "audio/LatencyDelayLine.h"
#include "audio/MasterEffectsChain.h"
#include "audio/TrackMidiMessages.h"
#include "audio/TrackProcessor.h"
#include "core/Localisation.h"
#include "export/ExportPluginLifecycle.h"
#include "export/ExportPlugins.h"
#include "export/TrackRenderSources.h"
#include "model/MusicProject.h"
#include "model/TrackAutomation.h"
#include "platform/FaultGuard.h"
#include "plugins/IsolatedPluginProxy.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLookup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
constexpr juce::int64 maxBufferLength = std::numeric_limits<int>::max();

// One rendered track. Members are destroyed in reverse order: the clip delay, the events, the
// clips, then the processor and the instrument (both deleted on the message thread).
struct TrackRenderState
{
    const Track* track = nullptr;
    ExportOwned<HostedPlugin> instrument;
    ExportOwned<TrackProcessor> processor;
    std::vector<DecodedAudioClip> clips;
    std::vector<RenderMidiEvent> events;
    size_t nextEvent = 0;
    bool endOfContentSent = false;
    std::unique_ptr<LatencyDelayLine> clipDelay = std::make_unique<LatencyDelayLine>();
    int instrumentLatency = 0;
};

struct RenderContext
{
    const MusicProject& project;
    const AudioExportSettings& settings;
    PluginHost* host;
    juce::String* message;
    double sampleRate;
    int blockSize;
    int length = 1;
    juce::int64 contentEndSample = 0;
    int maxLatency = 0;
    HostPlayHead playHead;

    bool isCancelled() const noexcept { return settings.cancelFlag != nullptr && settings.cancelFlag->load(); }

    void append (const juce::String& text) const
    {
        if (message == nullptr)
            return;
        if (message->isNotEmpty())
            *message << "\n";
        *message << text;
    }

    void replace (const juce::String& text) const
    {
        if (message != nullptr)
            *message = text;
    }

    void setPlayHeadPosition (juce::int64 samplePosition) noexcept
    {
        playHead.setPosition ((double) samplePosition, sampleRate, project.tempoBpm, project.numerator,
                              juce::jmax (1, project.denominator), true, false, false, 0.0, 0.0);
    }
};

double renderSampleRate (const AudioExportSettings& settings) noexcept
{
    // The conversions clamp the rate the same way; a rate outside it is no real export rate.
    return std::isnan (settings.sampleRate) ? 48000.0 : std::clamp (settings.sampleRate, 8000.0, 384000.0);
}

void computeRenderLength (RenderContext& context)
{
    const auto& project = context.project;
    const auto contentTicks = std::max<juce::int64> (project.getContentEndTick(), 4 * (juce::int64) project.ppq);
    const auto contentSamples = ticksToSamples ((int) std::min (contentTicks, maxBufferLength), project, context.sampleRate);
    context.contentEndSample = std::max<juce::int64> (std::llrint (contentSamples), 0);

    const auto total = std::ceil (context.sampleRate * exportTailSeconds (project) + contentSamples);
    auto length = total > (double) maxBufferLength ? maxBufferLength : std::max<juce::int64> ((juce::int64) total, 1);

    if (context.settings.maxSeconds > 0.0)
    {
        const auto limit = std::clamp (context.sampleRate * context.settings.maxSeconds, 1.0, (double) maxBufferLength);
        length = std::min (length, std::clamp<juce::int64> (std::llrint (limit), 1, maxBufferLength));
    }
    context.length = (int) length;
}

std::vector<int> selectTracks (const MusicProject& project, int trackIndex, bool respectMuteSolo)
{
    const auto count = (int) project.tracks.size();
    if (trackIndex >= 0)
        return trackIndex < count ? std::vector<int> { trackIndex } : std::vector<int> {};

    const auto anySolo = std::any_of (project.tracks.begin(), project.tracks.end(), [] (const Track& t) { return t.solo; });
    std::vector<int> selected;
    for (int i = 0; i < count; ++i)
    {
        const auto& track = project.tracks[(size_t) i];
        if (! respectMuteSolo || (! track.muted && (! anySolo || track.solo)))
            selected.push_back (i);
    }
    return selected;
}

void applyBuiltInProgram (const Track& track, TrackProcessor& processor)
{
    const auto& instrument = track.instrument;
    if (instrument.kind == "builtin_synth" && (track.role.equalsIgnoreCase ("drums") || instrument.midiChannel == 10))
        processor.setBuiltInProgram (128);
    else if (instrument.gmProgram >= 0)
        processor.setBuiltInProgram (instrument.gmProgram);
}

// False when the render must stop (texts already added).
bool buildTrackState (RenderContext& context, const Track& track, std::vector<TrackRenderState>& states)
{
    TrackRenderState state;
    state.track = &track;

    for (const auto& clip : track.audioClips)
    {
        DecodedAudioClip decoded;
        if (loadExportAudioClip (clip, decoded, context.project, context.sampleRate))
            state.clips.push_back (std::move (decoded));
    }

    state.events = buildTrackRenderEvents (track, context.project, context.sampleRate, context.length);

    juce::StringArray warnings;
    state.instrument = createExportInstrument (track, context.host, context.sampleRate, context.blockSize, warnings);
    state.processor.reset (createExportTrackProcessor (track, context.host, context.sampleRate, context.blockSize, warnings).release());
    if (state.processor == nullptr)
        return false;

    applyBuiltInProgram (track, *state.processor);

    if (! warnings.isEmpty())
        context.append (warnings.joinIntoString ("\n"));

    const auto wantsPlugin = track.instrument.kind == "vst3" || track.instrument.kind == "vst";
    if ((wantsPlugin && state.instrument == nullptr) || ! warnings.isEmpty())
        return false;

    states.push_back (std::move (state));
    return true;
}

bool warmUpInstruments (RenderContext& context, std::vector<TrackRenderState>& states)
{
    std::vector<HostedPlugin*> instruments;
    for (const auto& state : states)
        instruments.push_back (state.instrument.get());

    if (std::all_of (instruments.begin(), instruments.end(), [] (auto* p) { return p == nullptr; }))
        return true;

    const auto blockSize = context.blockSize;
    const auto& settings = context.settings;
    const auto faultsBefore = FaultGuard::faultCount();
    int faulted = -1;
    const auto ready = ExportPluginLifecycle::prepare<bool> ([&instruments, blockSize, &settings, &faulted]
    {
        try
        {
            return warmUpInstrumentPlugins (instruments, blockSize, settings, &faulted);
        }
        catch (...)
        {
            return std::unique_ptr<bool>();
        }
    });

    if (ready != nullptr && *ready)
        return true;

    // An instrument that faulted during the warm-up may hold its own locks forever: none is destroyed.
    if (FaultGuard::faultCount() != faultsBefore)
        for (auto& state : states)
            if (state.instrument != nullptr)
                state.instrument->markFaulted();

    // The warm-up renders: a fault there is the named track's plug-in crashing while rendering.
    if (juce::isPositiveAndBelow (faulted, (int) states.size()))
    {
        const auto text = instrumentCrashMessage (states[(size_t) faulted].track->name);
        juce::Logger::writeToLog ("Export: " + text);
        context.replace (text);
        return false;
    }
    context.replace (context.isCancelled() ? juce::String ("Cancelled.") : uiText ("Instrument preparation failed.", "音源の準備に失敗しました。"));
    return false;
}

void setUpLatency (RenderContext& context, std::vector<TrackRenderState>& states)
{
    int maxLatency = 0;
    for (auto& state : states)
    {
        state.instrumentLatency = 0;
        state.clipDelay->prepare (2, (int) (2.0 * context.sampleRate));
        state.processor->setPlayHead (&context.playHead);
        if (state.instrument != nullptr)
            state.instrument->call ([&state, &context] (auto& plugin)
            {
                state.instrumentLatency = juce::jmax (plugin.getLatencySamples(), 0);
                plugin.setPlayHead (&context.playHead);
            });

        const auto total = (juce::int64) state.instrumentLatency + state.processor->getTotalLatency();
        maxLatency = (int) std::clamp<juce::int64> (std::max<juce::int64> (maxLatency, total), 0, maxBufferLength);
    }
    context.maxLatency = maxLatency;
}

void addShortMessage (juce::MidiBuffer& midi, int status, int data1, int data2, int offset)
{
    const juce::uint8 bytes[3] { (juce::uint8) status, (juce::uint8) (data1 & 0x7f), (juce::uint8) (data2 & 0x7f) };
    midi.addEvent (bytes, 3, offset);
}

void collectBlockMidi (const RenderContext& context, TrackRenderState& state, juce::int64 pos, int n, juce::MidiBuffer& midi)
{
    midi.clear();
    if (pos == 0)
        appendChannelSetupMessages (*state.track, midi);

    const auto blockEnd = pos + n;
    while (state.nextEvent < state.events.size() && state.events[state.nextEvent].sample < blockEnd)
    {
        const auto& event = state.events[state.nextEvent++];
        if (event.sample < pos)
            continue; // before this block: consumed without being sent

        const auto offset = (int) std::clamp<juce::int64> (event.sample - pos, 0, n - 1);
        const auto channelBits = std::clamp (event.channel, 1, 16) - 1;
        if (event.bytes.getSize() > 0)
            midi.addEvent (event.bytes.getData(), (int) event.bytes.getSize(), offset);
        else if (event.isNoteOn)
            addShortMessage (midi, 0x90 | channelBits, event.note, event.velocity, offset);
        else
            addShortMessage (midi, 0x80 | channelBits, event.note, 0, offset);
    }

    if (! state.endOfContentSent && context.contentEndSample < blockEnd)
    {
        const auto offset = (int) std::clamp<juce::int64> (context.contentEndSample - pos, 0, n - 1);
        const auto channelBits = outputMidiChannel (*state.track) - 1;
        addShortMessage (midi, 0xb0 | channelBits, 64, 0, offset);
        addShortMessage (midi, 0xb0 | channelBits, 123, 0, offset);
        state.endOfContentSent = true;
    }
}

void applyAutomation (const RenderContext& context, const Track& track, TrackProcessor& processor, juce::int64 pos)
{
    const auto& project = context.project;
    const auto ticksNumerator = (float) pos * project.tempoBpm * (float) project.ppq;
    const auto blockTickValue = (double) ticksNumerator / (context.sampleRate * 60.0);
    const auto blockTick = (int) std::clamp<double> (std::isfinite (blockTickValue) ? std::llrint (blockTickValue) : 0.0,
                                                     (double) std::numeric_limits<int>::min(),
                                                     (double) std::numeric_limits<int>::max());

    const auto values = trackAutomationAt (track, blockTick, true);
    if (values.hasVolume)
        processor.volume = values.volume;
    if (values.hasPan)
        processor.pan = values.pan;
}

// One track's block into trackBuffer. False when the render must stop (texts already set).
bool renderTrackBlock (RenderContext& context, TrackRenderState& state, juce::int64 pos, int n,
                       juce::AudioBuffer<float>& trackBuffer, juce::AudioBuffer<float>& instrumentBuffer,
                       juce::MidiBuffer& midi)
{
    const auto& track = *state.track;
    auto& processor = *state.processor;

    collectBlockMidi (context, state, pos, n, midi);

    trackBuffer.clear();
    mixAudioClipsIntoBlock (trackBuffer, state.clips, (int) pos, n, context.sampleRate);
    state.clipDelay->process (trackBuffer, juce::jmin (state.instrumentLatency, state.clipDelay->getMaximumDelay()));

    instrumentBuffer.setSize (2, n, false, false, true);
    instrumentBuffer.clear();
    if (state.instrument != nullptr)
    {
        // A faulted instrument is kept by its owner, never called or destroyed again.
        const auto faulted = ! state.instrument->process (instrumentBuffer, midi);
        if (faulted || IsolatedPlugin::hasFailed (state.instrument->identity()))
        {
            const auto text = faulted ? instrumentCrashMessage (track.name) : instrumentFailureMessage (track.name);
            juce::Logger::writeToLog ("Export: " + text);
            context.append (text);
            state.instrument.reset();
            return false;
        }
    }
    else
    {
        processor.renderInstrument (instrumentBuffer, midi);
    }

    for (int ch = 0; ch < 2; ++ch)
        trackBuffer.addFrom (ch, 0, instrumentBuffer, ch, 0, n);

    applyAutomation (context, track, processor, pos);
    const auto insertsWereAvailable = ! processor.hasUnavailableInsert();
    processor.processEffects (trackBuffer);
    processor.alignmentLatencyLine.process (
        trackBuffer, juce::jmax (context.maxLatency - state.instrumentLatency - processor.getTotalLatency(), 0));

    if (const auto unavailable = processor.firstUnavailableInsert(); unavailable >= 0)
    {
        // A slot that worked until this block crashed in it (its process faulted or its worker died).
        if (insertsWereAvailable && unavailable < (int) track.fxChain.size())
        {
            const auto& slot = track.fxChain[(size_t) unavailable];
            const auto text = insertCrashMessage (slot.pluginName.isNotEmpty() ? slot.pluginName : slot.pluginId, track.name);
            juce::Logger::writeToLog ("Export: " + text);
            context.replace (text);
        }
        else
        {
            context.replace (skippedEffectMessage (track.name, uiText ("plugin is not available.", "プラグインを利用できません。")));
        }
        return false;
    }
    return true;
}

// One step of the chain after the tracks: takes the render as a stream of frames, in order, and
// hands what it makes to the next step. A step may change the frames it is given in place.
class RenderStage
{
public:
    virtual ~RenderStage() = default;
    virtual bool push (float* const* channels, int numFrames) = 0;
    // The stream has ended.
    virtual bool finish() = 0;
};

// Regroups the stream into blocks of blockSize frames counted from its start (the last one may be
// shorter), the blocks a pass over the whole render would make.
class BlockStage : public RenderStage
{
public:
    BlockStage (int blockSize) : block (2, blockSize) {}

    bool push (float* const* channels, int numFrames) override
    {
        for (int done = 0; done < numFrames;)
        {
            const auto n = std::min (numFrames - done, block.getNumSamples() - filled);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, filled, channels[ch] + done, n);
            filled += n;
            done += n;
            if (filled == block.getNumSamples() && ! processFilled())
                return false;
        }
        return true;
    }

protected:
    // Processes the frames gathered so far as one block.
    bool processFilled()
    {
        const auto n = std::exchange (filled, 0);
        const auto at = position;
        position += n;
        return n == 0 || process (n, at);
    }

    virtual bool process (int numFrames, juce::int64 streamPosition) = 0;

    juce::AudioBuffer<float> block;
    int filled = 0;
    juce::int64 position = 0; // frames processed so far
};

// One master plug-in over the whole render: the stream, then silence for the plug-in's latency,
// through the plug-in block by block; its first `latency` frames are dropped, so that the output
// lines up with the input and has its length.
class MasterPluginStage final : public BlockStage
{
public:
    MasterPluginStage (RenderContext& c, ExportOwned<HostedPlugin> instance, juce::String pluginName, int inputLength,
                       RenderStage& following)
        : BlockStage (c.blockSize), context (c), plugin (std::move (instance)), name (std::move (pluginName)),
          length (inputLength), next (following)
    {
        plugin->call ([this] (auto& instance)
        {
            latency = juce::jmax (instance.getLatencySamples(), 0);
            instance.setPlayHead (&context.playHead);
        });
        padded = std::min<juce::int64> ((juce::int64) length + latency, maxBufferLength);
    }

    bool finish() override
    {
        // The silence after the stream, as far as the latency reaches.
        while (position + filled < padded)
        {
            const auto n = (int) std::min<juce::int64> (block.getNumSamples() - filled, padded - position - filled);
            for (int ch = 0; ch < 2; ++ch)
                block.clear (ch, filled, n);
            filled += n;
            if ((filled == block.getNumSamples() || position + filled == padded) && ! processFilled())
                return false;
        }
        if (! processFilled())
            return false;

        // Its pass is complete: a fault while it lets go of its resources costs nothing of the render.
        if (! plugin->release())
            juce::Logger::writeToLog ("Export: master FX '" + name + "' crashed while releasing its resources.");
        plugin.reset();
        return next.finish();
    }

private:
    bool process (int n, juce::int64 at) override
    {
        context.setPlayHeadPosition (at);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, 0, n);
        midi.clear();

        if (! plugin->process (view, midi) || IsolatedPlugin::hasFailed (plugin->identity()))
        {
            context.append (uiText ("Master FX crashed during render: ", "マスター FX がレンダリング中にクラッシュしました: ") + name);
            return false;
        }

        if (context.isCancelled())
        {
            // In-process callers would otherwise show the generic "render failed" text.
            if (context.message != nullptr && context.message->isEmpty())
                *context.message = "Cancelled.";
            return false;
        }

        // The frames of this block that lie in [latency, latency + length) of the padded stream.
        const auto from = std::max<juce::int64> (at, latency);
        const auto to = std::min<juce::int64> (at + n, (juce::int64) latency + length);
        if (from >= to)
            return true;
        float* channels[2] { block.getWritePointer (0, (int) (from - at)), block.getWritePointer (1, (int) (from - at)) };
        return next.push (channels, (int) (to - from));
    }

    RenderContext& context;
    ExportOwned<HostedPlugin> plugin;
    juce::String name;
    int latency = 0;
    int length = 0;
    juce::int64 padded = 0;
    RenderStage& next;
    juce::MidiBuffer midi;
};

// The built-in master section, block by block.
class BuiltInMasterStage final : public BlockStage
{
public:
    BuiltInMasterStage (const RenderContext& c, RenderStage& following) : BlockStage (c.blockSize), context (c), next (following)
    {
        chain.prepare (context.sampleRate, context.blockSize, 2);
    }

    bool finish() override { return processFilled() && next.finish(); }

private:
    bool process (int n, juce::int64) override
    {
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, 0, n);
        chain.process (view, context.project);
        return next.push (block.getArrayOfWritePointers(), n);
    }

    const RenderContext& context;
    RenderStage& next;
    MasterEffectsChain chain;
};

// Non-finite samples become 0 and the last 50 ms fade out linearly, the last sample exactly 0:
// what finishRenderedBuffer does to a whole render, for frame `index` of a render of `length`.
class FinishedSamples
{
public:
    FinishedSamples (int renderLength, double sampleRate)
        : length (renderLength), fade (std::max (1, (int) std::min<juce::int64> (std::llrint (sampleRate * 0.05), renderLength)))
    {
    }

    void apply (float* data, int numFrames, juce::int64 firstIndex) const noexcept
    {
        for (int i = 0; i < numFrames; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, data + i, sizeof bits);
            if ((bits & 0x7f800000u) == 0x7f800000u)
                data[i] = 0.0f;
        }

        const auto fadeStart = (juce::int64) length - fade;
        for (int i = std::max (0, (int) std::min<juce::int64> (fadeStart - firstIndex, numFrames)); i < numFrames; ++i)
        {
            const auto k = (int) (firstIndex + i - fadeStart);
            data[i] *= 1.0f - (float) k / (float) fade;
            if (k == fade - 1)
                data[i] = 0.0f;
        }
    }

private:
    int length;
    int fade;
};

// The last step: finishes the frames and hands them to the caller's sink.
class SinkStage final : public RenderStage
{
public:
    SinkStage (OfflineRenderSink& s, int length, double sampleRate) : sink (s), finished (length, sampleRate) {}

    bool push (float* const* channels, int numFrames) override
    {
        for (int ch = 0; ch < 2; ++ch)
            finished.apply (channels[ch], numFrames, position);
        position += numFrames;
        return sink.write (channels, numFrames);
    }

    bool finish() override { return true; }

private:
    OfflineRenderSink& sink;
    FinishedSamples finished;
    juce::int64 position = 0;
};

// The mixed tracks, block by block, without the first `offset` frames (the latency the tracks were
// aligned to), into the next step.
bool renderTrackBlocks (RenderContext& context, std::vector<TrackRenderState>& states, RenderStage& next,
                        const std::function<void (double)>& progress, double progressFrom, double progressTo)
{
    const auto total = std::min<juce::int64> ((juce::int64) context.length + context.maxLatency, maxBufferLength);
    const auto offset = total - context.length;
    juce::AudioBuffer<float> mixBuffer (2, context.blockSize);
    juce::AudioBuffer<float> trackBuffer (2, context.blockSize);
    juce::AudioBuffer<float> instrumentBuffer (2, context.blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 pos = 0; pos < total;)
    {
        const auto n = (int) std::min<juce::int64> (total - pos, context.blockSize);
        context.setPlayHeadPosition (pos);

        if (trackBuffer.getNumSamples() != n)
            trackBuffer.setSize (2, n, false, false, true);
        mixBuffer.setSize (2, n, false, false, true);
        mixBuffer.clear();

        for (auto& state : states)
        {
            if (! renderTrackBlock (context, state, pos, n, trackBuffer, instrumentBuffer, midi))
                return false;
            for (int ch = 0; ch < 2; ++ch)
                mixBuffer.addFrom (ch, 0, trackBuffer, ch, 0, n);
        }

        if (pos + n > offset)
        {
            const auto skip = (int) std::max<juce::int64> (offset - pos, 0);
            float* channels[2] { mixBuffer.getWritePointer (0, skip), mixBuffer.getWritePointer (1, skip) };
            if (! next.push (channels, n - skip))
                return false;
        }

        pos += n;

        if (context.isCancelled())
        {
            if (context.message != nullptr && context.message->isEmpty())
                *context.message = "Cancelled.";
            return false;
        }

        if (progress)
            progress (juce::jlimit (0.0, 1.0, progressFrom + (double) pos / (double) std::max<juce::int64> (total, 1) * (progressTo - progressFrom)));
    }
    return next.finish();
}

// Creates the master chain's plug-ins, in order, as steps in front of `last`. False when one is
// missing or fails to load (texts already added).
bool createMasterPluginStages (RenderContext& context, RenderStage& last, std::vector<std::unique_ptr<MasterPluginStage>>& stages)
{
    struct Loaded
    {
        ExportOwned<HostedPlugin> plugin;
        juce::String name;
    };
    std::vector<Loaded> loaded;

    for (const auto& slot : context.project.masterFxChain)
    {
        if (slot.bypass)
            continue;

        if (context.host == nullptr)
        {
            context.replace (uiText ("Master FX host unavailable: ", "マスター FX を読み込むホストがありません: ") + slot.pluginName);
            return false;
        }

        juce::PluginDescription description;
        if (! findPlugin (*context.host, slot.pluginId, description) || description.isInstrument)
        {
            context.append (uiText ("Master FX not found: ", "マスター FX が見つかりません: ") + slot.pluginId);
            return false;
        }

        auto& host = *context.host;
        const auto& settings = context.settings;
        const auto blockSize = context.blockSize;
        ExportOwned<HostedPlugin> plugin (ExportPluginLifecycle::prepare<HostedPlugin> (
            [&host, &description, &settings, blockSize, &slot]
            {
                try
                {
                    juce::String error;
                    auto made = createExportMasterEffect (host, description, settings, blockSize, error, slot);
                    return made ? std::make_unique<HostedPlugin> (std::move (made)) : nullptr;
                }
                catch (...)
                {
                    return std::unique_ptr<HostedPlugin>();
                }
            }).release());

        if (plugin == nullptr)
        {
            context.append (uiText ("Master FX failed to load: ", "マスター FX を読み込めませんでした: ") + description.name);
            return false;
        }

        loaded.push_back ({ std::move (plugin), description.name });
    }

    // Built from the last to the first, each feeding the one after it.
    auto* next = &last;
    stages.resize (loaded.size());
    for (size_t i = loaded.size(); i-- > 0;)
    {
        stages[i] = std::make_unique<MasterPluginStage> (context, std::move (loaded[i].plugin), loaded[i].name, context.length, *next);
        next = stages[i].get();
    }
    return true;
}

// Collects the render into a buffer.
class BufferSink final : public OfflineRenderSink
{
public:
    explicit BufferSink (juce::AudioBuffer<float>& buffer) : out (buffer) {}

    void begin (int length) override
    {
        out.setSize (2, length, false, false, false);
        out.clear();
    }

    bool write (const float* const* channels, int numFrames) override
    {
        const auto n = std::min (numFrames, out.getNumSamples() - written);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, written, channels[ch], n);
        written += n;
        return true;
    }

private:
    juce::AudioBuffer<float>& out;
    int written = 0;
};
} // namespace

bool renderProjectOffline (const MusicProject& project, juce::AudioBuffer<float>& out,
                           const AudioExportSettings& settings, PluginHost* host, int trackIndex,
                           bool respectMuteSolo, std::function<void (double)> progress, double progressFrom,
                           double progressTo, juce::String* message)
{
    BufferSink sink (out);
    return renderProjectOffline (project, sink, settings, host, trackIndex, respectMuteSolo, std::move (progress), progressFrom,
                                 progressTo, message);
}

bool renderProjectOffline (const MusicProject& project, OfflineRenderSink& sink,
                           const AudioExportSettings& settings, PluginHost* host, int trackIndex,
                           bool respectMuteSolo, std::function<void (double)> progress, double progressFrom,
                           double progressTo, juce::String* message)
{
    RenderContext context { project, settings, host, message, renderSampleRate (settings),
                            juce::jlimit (16, 8192, settings.blockSize) };
    prepareSincTable();

    if (project.tracks.empty())
        return false;

    computeRenderLength (context);
    sink.begin (context.length);

    std::vector<TrackRenderState> states;
    for (const auto index : selectTracks (project, trackIndex, respectMuteSolo))
        if (! buildTrackState (context, project.tracks[(size_t) index], states))
            return false;

    if (states.empty())
        return false;

    if (! warmUpInstruments (context, states))
        return false;

    setUpLatency (context, states);

    // The chain the mixed tracks stream through: the master plug-ins and the built-in master
    // section for a mix, then the finishing of the samples and the sink.
    SinkStage last (sink, context.length, context.sampleRate);
    std::unique_ptr<BuiltInMasterStage> builtInMaster;
    std::vector<std::unique_ptr<MasterPluginStage>> masterPlugins;
    RenderStage* first = &last;
    if (trackIndex < 0)
    {
        builtInMaster = std::make_unique<BuiltInMasterStage> (context, last);
        if (! createMasterPluginStages (context, *builtInMaster, masterPlugins))
            return false;
        first = masterPlugins.empty() ? static_cast<RenderStage*> (builtInMaster.get()) : masterPlugins.front().get();
    }

    if (progress)
        progress (juce::jlimit (0.0, 1.0, progressFrom));

    return renderTrackBlocks (context, states, *first, progress, progressFrom, progressTo);
}

double exportTailSeconds (const MusicProject& project)
{
    double tail = 2.0;
    bool hasPluginEffects = ! project.masterFxChain.empty();

    for (const auto& track : project.tracks)
    {
        if (track.delay.enabled && track.delay.mix > 0.0f)
        {
            double repeats = 1.0;
            if (track.delay.feedback >= 0.0f)
            {
                const auto f = std::min ((double) track.delay.feedback, 0.95);
                repeats = f <= 0.01 ? 1.0 : std::min (std::log (0.001) / std::log (f), 40.0);
            }
            tail = std::max (tail, track.delay.timeMs / 1000.0 * repeats);
        }

        if (track.reverb.enabled && track.reverb.mix > 0.0f)
            tail = std::max (tail, std::clamp ((double) track.reverb.roomSize, 0.0, 1.0) * 5.0 + 1.0);

        hasPluginEffects = hasPluginEffects || ! track.fxChain.empty();
    }

    if (hasPluginEffects)
        tail = std::max (tail, 4.0);
    return std::min (tail, 30.0);
}

ExportRange exportRangeOf (const MusicProject& project, const AudioExportSettings& settings, int length)
{
    const ExportRange whole { 0, length, length };
    if (settings.startTick >= settings.endTick)
        return whole;

    const auto rate = renderSampleRate (settings);
    const juce::int64 n = length;
    const auto s = std::clamp<juce::int64> (std::llrint (ticksToSamples (settings.startTick, project, rate)), 0, n);
    const auto endValue = exportTailSeconds (project) * rate + ticksToSamples (settings.endTick, project, rate);
    const auto e = std::clamp<juce::int64> (std::llrint (std::min (endValue, (double) maxBufferLength)), s, n);
    const auto w = std::max<juce::int64> (e - s, 1);
    const auto a = std::min (s, std::max<juce::int64> (n - w, 0));

    if (s <= 0 && e >= n)
        return whole;

    return { (int) a, (int) w, (int) std::max<juce::int64> (std::min (w, n - a), 0) };
}

void cropRenderToRange (juce::AudioBuffer<float>& buffer, const MusicProject& project, const AudioExportSettings& settings)
{
    const auto range = exportRangeOf (project, settings, buffer.getNumSamples());
    if (range.first == 0 && range.frames == buffer.getNumSamples())
        return;

    juce::AudioBuffer<float> cropped (buffer.getNumChannels(), range.frames);
    cropped.clear();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (range.available > 0)
            cropped.copyFrom (ch, 0, buffer, ch, range.first, range.available);
    buffer = std::move (cropped);
}

MusicProject makeTabExportProject (const MusicProject& project, int tabIndex)
{
    MusicProject result (project);
    const auto trackCount = (int) project.tracks.size();

    std::vector<int> indices;
    juce::String tabName;
    if (project.tabs.empty())
    {
        for (int i = 0; i < trackCount; ++i)
            indices.push_back (i);
        tabName = uiText ("Session", "セッション");
    }
    else
    {
        const auto last = (int) project.tabs.size() - 1;
        const auto chosen = tabIndex >= 0 ? std::min (tabIndex, last) : juce::jlimit (0, last, project.activeTabIndex);
        const auto& tab = project.tabs[(size_t) chosen];
        tabName = tab.name;
        for (const auto index : tab.trackIndices)
            if (juce::isPositiveAndBelow (index, trackCount) && std::find (indices.begin(), indices.end(), index) == indices.end())
                indices.push_back (index);
    }

    result.tracks.clear();
    for (const auto index : indices)
        result.tracks.push_back (project.tracks[(size_t) index]);

    ProjectTab tab;
    tab.id = createProjectId();
    tab.name = tabName;
    for (int i = 0; i < (int) indices.size(); ++i)
        tab.trackIndices.push_back (i);

    result.tabs.clear();
    result.tabs.push_back (std::move (tab));
    result.activeTabIndex = 0;
    return result;
}

void finishRenderedBuffer (juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto length = buffer.getNumSamples();
    if (length <= 0)
        return;

    const FinishedSamples finished (length, sampleRate);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        finished.apply (buffer.getWritePointer (ch), length, 0);
}
