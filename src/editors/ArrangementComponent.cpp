#include "editors/ArrangementComponent.h"
#include "editors/ClipNotePreview.h"

#include "audio/AudioClipPlayback.h"
#include "audio/AudioFileCheck.h"
#include "audio/TransportState.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editors/TimelineComponent.h"
#include "editors/TrackColours.h"
#include "ui/Theme.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <map>
#include <memory>
#include <utility>

namespace
{
constexpr int arrangementAddTrackBand = 48;
constexpr juce::uint32 arrangementGridColour = 0xffb8b8c0;

juce::Colour argbAlpha (juce::uint32 argb, float alpha) { return juce::Colour (argb).withAlpha (alpha); }

juce::Colour audioClipRoleColour (const juce::String& role)
{
    if (role == "drums") return juce::Colour (0xff9db26a);
    if (role == "bass") return juce::Colour (0xff6f96cf);
    if (role == "melody") return juce::Colour (0xffa583d9);
    if (role == "chords") return juce::Colour (0xff5fae9e);
    if (role == "pad") return juce::Colour (0xffd99a5b);
    return juce::Colour (0xff6f96cf);
}

// One process-wide set of thumbnails sharing one cache and one format manager; guarded by `lock`.
struct WaveformCache
{
    struct Entry
    {
        std::unique_ptr<juce::AudioThumbnail> thumbnail;
        juce::String path;
        juce::int64 modifiedMs = 0;
        juce::String error; // the file failed its checks: the thumbnail stays empty
        std::weak_ptr<AudioEngine::CachedAudioFile> decoded; // the engine's entry it reads, when readsDecoded
        bool readsDecoded = false;
    };

    WaveformCache() { formats.registerBasicFormats(); }

    juce::CriticalSection lock;
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache { 24 };
    std::map<juce::String, Entry> entries;
};

WaveformCache& waveformCache()
{
    static WaveformCache instance;
    return instance;
}

// The samples the engine decoded for its clips, read by the thumbnail in place of the file. The
// thumbnail keeps its reader for good: it does not keep the entry alive, so that the engine's
// replacing an entry (a device-rate change) frees the old samples; once they are gone it reads
// silence (a thumbnail still loading then is given the new entry).
class DecodedSamplesReader final : public juce::AudioFormatReader
{
public:
    explicit DecodedSamplesReader (const std::shared_ptr<AudioEngine::CachedAudioFile>& decoded)
        : juce::AudioFormatReader (nullptr, "Decoded audio"), weakEntry (decoded)
    {
        const auto& entry = decoded;
        sampleRate = entry->resampledRate;
        numChannels = (unsigned int) entry->resampled.getNumChannels();
        lengthInSamples = entry->resampled.getNumSamples();
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);
        const auto entry = weakEntry.lock();
        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            auto* dest = destSamples[ch];
            if (dest == nullptr || numSamples <= 0)
                continue;
            if (entry == nullptr)
                std::memset (dest + startOffsetInDestBuffer, 0, sizeof (float) * (size_t) numSamples);
            else
                std::memcpy (dest + startOffsetInDestBuffer,
                             entry->resampled.getReadPointer (juce::jmin (ch, (int) numChannels - 1), (int) startSampleInFile),
                             sizeof (float) * (size_t) numSamples);
        }
        return true;
    }

private:
    std::weak_ptr<AudioEngine::CachedAudioFile> weakEntry;
};

// The thumbnail of file; decoded, when it is the engine's entry of the file as it is now, is read
// instead of the file, so that a clip's file is decoded once.
juce::AudioThumbnail& getWaveformThumbnail (const juce::File& file, const std::shared_ptr<AudioEngine::CachedAudioFile>& decoded)
{
    auto& shared = waveformCache();
    const juce::ScopedLock sl (shared.lock);

    const auto path = file.getFullPathName();
    auto& entry = shared.entries[path];
    if (entry.thumbnail == nullptr)
        entry.thumbnail = std::make_unique<juce::AudioThumbnail> (512, shared.formats, shared.cache);

    const auto modified = file.getLastModificationTime().toMilliseconds();
    const auto replacedWhileLoading = decoded != nullptr && entry.readsDecoded && entry.decoded.lock() != decoded
                                      && ! entry.thumbnail->isFullyLoaded();
    if (entry.path != path || entry.modifiedMs != modified || replacedWhileLoading)
    {
        entry.thumbnail->clear();
        entry.path = path;
        entry.modifiedMs = modified;
        // Only a file whose header passed the checks is read, by the checked reader. The modification
        // time is part of the cache key, so a changed file is not served from the cache.
        entry.error.clear();
        entry.decoded.reset();
        entry.readsDecoded = false;
        if (decoded != nullptr && decoded->modificationTime.toMilliseconds() == modified)
        {
            entry.error = decoded->error;
            if (entry.error.isEmpty() && decoded->resampled.getNumSamples() > 0)
            {
                entry.thumbnail->setReader (new DecodedSamplesReader (decoded), juce::FileInputSource (file, true).hashCode());
                entry.decoded = decoded;
                entry.readsDecoded = true;
            }
        }
        else if (auto reader = AudioFileCheck::openReader (shared.formats, file, entry.error))
        {
            entry.thumbnail->setReader (reader.release(), juce::FileInputSource (file, true).hashCode());
        }
    }
    return *entry.thumbnail;
}
} // namespace

juce::AudioThumbnail& getWaveformThumbnail (const juce::File& file)
{
    return getWaveformThumbnail (file, nullptr);
}

juce::String getWaveformError (const juce::File& file)
{
    auto& shared = waveformCache();
    const juce::ScopedLock sl (shared.lock);
    const auto found = shared.entries.find (file.getFullPathName());
    return found != shared.entries.end() ? found->second.error : juce::String();
}

//==============================================================================
void ArrangementComponent::TrackColourListener::setTarget (ArrangementComponent* arrangement, int index)
{
    owner = arrangement;
    trackIndex = index;
    trackId = {};
    if (arrangement != nullptr)
    {
        const auto& project = std::as_const (arrangement->getOwner().getProject());
        if (index >= 0 && index < (int) project.tracks.size())
            trackId = project.tracks[(size_t) index].id;
    }
}

void ArrangementComponent::TrackColourListener::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* selector = dynamic_cast<juce::ColourSelector*> (source);
    if (owner == nullptr || selector == nullptr)
        return;

    auto& main = owner->getOwner();
    auto& project = main.getProject();
    if (trackIndex < 0 || trackIndex >= (int) project.tracks.size())
        return;
    // The picker may outlive a delete or a move of its track: never recolour another one.
    if (std::as_const (project).tracks[(size_t) trackIndex].id != trackId)
        return;

    project.tracks[(size_t) trackIndex].colour = selector->getCurrentColour().getARGB();
    main.projectChanged (true);
}

//==============================================================================
ArrangementComponent::ArrangementComponent (MainComponent& o) : owner (o)
{
    setName ("ArrangementComponent");
    setWantsKeyboardFocus (true);
}

ArrangementComponent::~ArrangementComponent()
{
    if (auto* selector = dynamic_cast<juce::ColourSelector*> (colourSelector.getComponent()))
        selector->removeChangeListener (&colourListener);
}

float ArrangementComponent::xOfTick (int tick) const noexcept
{
    return (float) tick * timelinePixelsPerTick + (float) timelineHeaderWidth - (float) horizontalScroll;
}

int ArrangementComponent::tickAtX (float x) const noexcept
{
    return (int) ((x + (float) horizontalScroll - (float) timelineHeaderWidth) / timelinePixelsPerTick);
}

int ArrangementComponent::rowTop (int row) const noexcept { return row * timelineTrackHeight - verticalScroll; }

int ArrangementComponent::trackIndexAtY (int y) const
{
    if (y >= getHeight() - arrangementAddTrackBand || y + verticalScroll < 0)
        return -1;
    const int row = (y + verticalScroll) / timelineTrackHeight;
    const auto rows = std::as_const (owner.getProject()).getActiveTabTrackIndices();
    return row < (int) rows.size() ? rows[(size_t) row] : -1;
}

int ArrangementComponent::ticksPerBar() const { return timelineTicksPerBar (std::as_const (owner.getProject())); }

int ArrangementComponent::snapTick (int tick) const
{
    const int grid = std::as_const (owner.getProject()).snapGridTicks;
    if (grid < 0)
        return tick;
    const int step = grid == 0 ? ticksPerBar() : grid;
    return tick - (tick % step);
}

bool ArrangementComponent::isClipSelected (int track, int clip) const
{
    if (! clipSelection.empty())
        return std::find (clipSelection.begin(), clipSelection.end(), ClipRef { track, clip }) != clipSelection.end();
    return owner.getSelectedTrack() == track && owner.getSelectedClip() == clip;
}

//==============================================================================
void ArrangementComponent::mouseMove (const juce::MouseEvent& e)
{
    const int track = trackIndexAtY (e.y);
    const bool addTrack = e.x >= 0 && e.x < timelineHeaderWidth && e.y >= getHeight() - arrangementAddTrackBand && e.y < getHeight();
    // Resize cursor over a MIDI clip's edge zones with the Select tool.
    auto cursor = juce::MouseCursor::NormalCursor;
    if (owner.getEditTool() == 0 && e.x >= timelineHeaderWidth && track >= 0)
    {
        const int tick = tickAtX ((float) e.x);
        const auto& clips = std::as_const (owner.getProject()).tracks[(size_t) track].clips;
        for (int i = 0; i < (int) clips.size(); ++i)
        {
            if (clips[(size_t) i].startTick <= tick && tick < clips[(size_t) i].startTick + clips[(size_t) i].lengthTick)
            {
                if (clipEdgeAt (track, i, e.x) != 0)
                    cursor = juce::MouseCursor::LeftRightResizeCursor;
                break;
            }
        }
    }
    if (owner.getEditTool() == 0 && e.x >= timelineHeaderWidth)
        setMouseCursor (cursor);

    const bool headerChanged = updateHeaderHover (e);
    if (track != hoverTrack || addTrack != hoverAddTrack || headerChanged)
    {
        hoverTrack = track;
        hoverAddTrack = addTrack;
        repaint();
    }
}

void ArrangementComponent::mouseExit (const juce::MouseEvent&)
{
    lastMousePosition = { -1, -1 };
    if (owner.getEditTool() == 0)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    else if (auto* timeline = owner.getTimeline(); headerHandCursor && timeline != nullptr)
        timeline->updateToolCursor();
    headerHandCursor = false;
    if (hoverTrack != -1 || hoverHeaderPart != 0 || hoverAddTrack)
    {
        hoverTrack = -1;
        hoverHeaderPart = 0;
        hoverAddTrack = false;
        repaint();
    }
}

void ArrangementComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    owner.forwardWheelToTimeline (e, wheel);
}

//==============================================================================
bool ArrangementComponent::isVisible (juce::Graphics& g, juce::Rectangle<float> r) const
{
    return g.clipRegionIntersects (r.getSmallestIntegerContainer().expanded (2));
}

void ArrangementComponent::paint (juce::Graphics& g)
{
    const auto& project = std::as_const (owner.getProject());
    const int width = getWidth(), height = getHeight();
    const int rowHeight = timelineTrackHeight;
    ++paintCount;

    // 1-2. Background and the header column.
    g.fillAll (juce::Colour (0xff0e0e10));
    g.setColour (juce::Colour (0xff151517));
    g.fillRect (0, 0, timelineHeaderWidth, height);
    g.setColour (argbAlpha (arrangementGridColour, 0.23f));
    g.drawVerticalLine (timelineHeaderWidth - 1, 0.0f, (float) height);

    {
        // 3. The lanes' region.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (timelineHeaderWidth, 0, juce::jmax (width - timelineHeaderWidth, 0), height);
        const auto clipBounds = g.getClipBounds();

        paintGrid (g, project, (float) width, height);

        // 5. Lanes with their clips.
        const auto rows = validActiveTabTrackIndices (project);
        const int selectedTrack = owner.getSelectedTrack();
        for (int r = 0; r < (int) rows.size(); ++r)
        {
            const int t = rows[(size_t) r];
            const int top = rowTop (r);
            const juce::Rectangle<int> lane (timelineHeaderWidth, top, juce::jmax (width - timelineHeaderWidth, 0), rowHeight);
            if (! g.clipRegionIntersects (lane))
                continue;

            const auto& track = project.tracks[(size_t) t];
            laneColour = juce::Colour (t == selectedTrack ? 0xff1e1f23 : ((r % 2) == 0 ? 0xff151517 : 0xff131315));
            g.setColour (laneColour);
            g.fillRect (lane);
            if (t == hoverTrack)
            {
                g.setColour (juce::Colours::white.withAlpha (0.025f));
                g.fillRect (timelineHeaderWidth, top + 1, juce::jmax (width - timelineHeaderWidth, 0), rowHeight - 2);
            }
            g.setColour (argbAlpha (arrangementGridColour, 0.07f));
            g.drawHorizontalLine (top + rowHeight - 1, (float) timelineHeaderWidth, (float) width);

            const juce::Colour base (displayTrackColour (track.colour, t));
            for (int c = 0; c < (int) track.clips.size(); ++c)
                paintMidiClip (g, track.clips[(size_t) c], t, c, base, top, clipBounds);
            for (const auto& clip : track.audioClips)
                paintAudioClip (g, clip, track, top);
            for (const auto& clip : track.videoClips)
                paintVideoClip (g, clip, top);
        }

        // 6. Playhead.
        if (auto* timeline = owner.getTimeline())
        {
            const int x = timelinePixelOfTick (timeline->getPlayheadTick()) - horizontalScroll + timelineHeaderWidth;
            g.setColour (argbAlpha (0xffe2a55e, 0.22f));
            g.drawVerticalLine (x - 1, 0.0f, (float) height);
            g.drawVerticalLine (x + 1, 0.0f, (float) height);
            g.setColour (argbAlpha (0xfff3c489, 0.88f));
            g.drawVerticalLine (x, 0.0f, (float) height);
        }

        // 7. Time selection.
        const int start = owner.rangeSelectionStartTick, end = owner.rangeSelectionEndTick;
        if (start >= 0 && start < end)
        {
            const float x1 = xOfTick (start), x2 = xOfTick (end);
            g.setColour (argbAlpha (0xffc9c9cd, 0.12f));
            g.fillRect (juce::Rectangle<float> (x1, 0.0f, x2 - x1, (float) height));
            g.setColour (argbAlpha (0xffc9c9cd, 0.5f));
            g.drawVerticalLine ((int) x1, 0.0f, (float) height);
            g.drawVerticalLine ((int) x2, 0.0f, (float) height);
        }

        // 8. Marquee.
        if (marqueeActive)
        {
            g.setColour (argbAlpha (0xff96969b, 0.2f));
            g.fillRect (marqueeRect);
            g.setColour (argbAlpha (0xff96969b, 0.7f));
            g.drawRect (marqueeRect, 1);
        }
    }

    // 10-11. The header rows, then the Add Track band over them.
    {
        const auto rows = validActiveTabTrackIndices (project);
        const int selectedTrack = owner.getSelectedTrack();
        for (int r = 0; r < (int) rows.size(); ++r)
        {
            const int t = rows[(size_t) r];
            const int top = rowTop (r);
            if (g.clipRegionIntersects ({ 0, top, timelineHeaderWidth, rowHeight }))
                drawTrackHeaderRow (g, project.tracks[(size_t) t], t, top, t == selectedTrack);
        }
        if (g.clipRegionIntersects ({ 0, height - arrangementAddTrackBand, timelineHeaderWidth, arrangementAddTrackBand }))
            drawAddTrackBand (g);
    }

    // 12. Drop indicator.
    paintDropIndicator (g, project);

    forgetUnpaintedNoteImages();

    if (onPainted)
        onPainted (g);
}

void ArrangementComponent::paintGrid (juce::Graphics& g, const MusicProject& project, float width, int height) const
{
    const int bar = timelineTicksPerBar (project);
    const auto barX = [&] (juce::int64 i)
    { return (float) (i * bar) * timelinePixelsPerTick + (float) timelineHeaderWidth - (float) horizontalScroll; };
    // At least 32 bars and two more; the song's length (a walk over every note) is asked for only
    // when the view reaches past them.
    juce::int64 lines = 32 + 2;
    if (barX (lines - 1) <= width)
        lines = juce::jmax ((juce::int64) project.getContentEndTick(), (juce::int64) 32 * bar) / bar + 2;
    const auto barColour = argbAlpha (arrangementGridColour, 0.11f);
    const auto beatColour = argbAlpha (arrangementGridColour, 0.035f);

    for (juce::int64 i = 0; i < lines; ++i)
    {
        const juce::int64 barTick = i * bar;
        const float x = barX (i);
        if (x > width)
            break;
        if (x >= (float) (timelineHeaderWidth - 1))
        {
            g.setColour (barColour);
            g.drawVerticalLine ((int) x, 0.0f, (float) height);
        }
        // Always three beat lines a quarter note apart, whatever the metre.
        g.setColour (beatColour);
        for (int j = 1; j <= 3; ++j)
        {
            const float bx = (float) (barTick + (juce::int64) j * project.ppq) * timelinePixelsPerTick
                             + (float) timelineHeaderWidth - (float) horizontalScroll;
            if (bx > (float) timelineHeaderWidth && bx < width)
                g.drawVerticalLine ((int) bx, 0.0f, (float) height);
        }
    }
}

void ArrangementComponent::paintMidiClip (juce::Graphics& g, const MidiClip& clip, int trackIndex, int clipIndex,
                                          juce::Colour c, int laneTop, juce::Rectangle<int> clipBounds) const
{
    const float ppt = timelinePixelsPerTick;
    const int rowHeight = timelineTrackHeight;
    const float x = xOfTick (clip.startTick), y = (float) (laneTop + 1);
    const float w = (float) clip.lengthTick * ppt, h = (float) (rowHeight - 2);
    if (! isVisible (g, { x, y, w, h }))
        return;

    const float e = clip.clipMuted ? 0.35f : 1.0f;
    const bool selected = isClipSelected (trackIndex, clipIndex);
    const bool hovered = trackIndex == hoverTrack;

    const auto topColour = c.darker (hovered ? 0.14f : 0.18f).withAlpha ((hovered ? 0.54f : 0.5f) * e);
    const auto bottomColour = c.darker (hovered ? 0.42f : 0.46f).withAlpha ((hovered ? 0.46f : 0.43f) * e);
    g.setGradientFill (juce::ColourGradient (topColour, x, y, bottomColour, x, y + h, false));
    g.fillRect (juce::Rectangle<float> (x, y, w, h));

    // One whole pixel row at the top and bottom, its weight in the alpha: a row of partial
    // coverage is rounded differently where a clip edge cuts it, so the playhead's narrow repaints
    // across the clip would not match a full repaint.
    const juce::Rectangle<float> outline (x, y, w, h);
    if (selected)
    {
        g.setColour (juce::Colours::white.withAlpha (0.78f));
        g.drawRect (outline, 1.0f);
    }
    else
    {
        g.setColour (c.withAlpha ((hovered ? 0.52f : 0.378f) * e));
        g.drawRect (outline, 1.0f);
    }

    g.setColour (juce::Colours::white.withAlpha (0.045f * e));
    g.fillRect (juce::Rectangle<float> (x, y, w, juce::jmin (h, 1.0f)));
    if (selected)
    {
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.fillRect (juce::Rectangle<float> (x, y, w, 2.0f));
    }

    g.setFont (uiFontExactHeight (12.0f));
    if (clip.clipMuted)
    {
        g.setColour (argbAlpha (0xffcfcfd5, 0.6f));
        g.drawText ("M", juce::Rectangle<int> ((int) (x + w - 14.0f), laneTop + 3, 12, 12), juce::Justification::centred, false);
    }

    const auto name = clip.name.trim();
    if (name.isNotEmpty() && ! name.startsWith ("Clip"))
    {
        g.setColour (c.withBrightness (0.9f).withAlpha (0.72f * e));
        g.drawText (name, juce::Rectangle<int> ((int) (x + 6.0f), laneTop + 3, (int) w - 10, 14),
                    juce::Justification::centredLeft, true);
    }

    if (clip.notes.empty())
        return;

    // The notes: an image of them per clip, kept while the clip's notes, the zoom and the colours
    // stay the same, so that a scroll or a playhead repaint only copies it.
    const auto noteColour = c.brighter (0.28f);
    const auto background = laneColour.overlaidWith (c.darker (0.32f).withAlpha (0.465f * e));
    const int previewTop = laneTop + 11, previewHeight = rowHeight - 2 - 16;
    const int originX = (int) std::floor (x);
    const float fraction = x - (float) originX;

    auto cached = noteImages.find ({ trackIndex, clipIndex });
    if (cached != noteImages.end() && cached->second.notes.sharesBufferWith (clip.notes) && cached->second.lengthTick == clip.lengthTick
        && cached->second.pixelsPerTick == ppt && cached->second.fraction == fraction && cached->second.previewHeight == previewHeight
        && cached->second.noteColour == noteColour && cached->second.background == background)
    {
        cached->second.lastPaint = paintCount;
        blitNoteImage (g, cached->second.image, originX, previewTop);
        return;
    }

    const ClipNotePreview preview (clip, x, ppt, previewTop, previewHeight, noteColour, background, e);
    const auto area = preview.bounds();
    if ((juce::int64) area.getWidth() * area.getHeight() > maxNoteImagePixels)
    {
        if (cached != noteImages.end())
            noteImages.erase (cached);
        if (g.clipRegionIntersects (area))
            preview.draw (g, clipBounds);
        return;
    }

    auto& made = noteImages[{ trackIndex, clipIndex }];
    made.notes = clip.notes;
    made.lengthTick = clip.lengthTick;
    made.pixelsPerTick = ppt;
    made.fraction = fraction;
    made.previewHeight = previewHeight;
    made.noteColour = noteColour;
    made.background = background;
    made.lastPaint = paintCount;
    made.image = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics ig (made.image);
        ig.setOrigin (-area.getX(), -area.getY());
        preview.draw (ig, area);
    }
    blitNoteImage (g, made.image, originX, previewTop);
}

void ArrangementComponent::blitNoteImage (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    // A tiled fill of exactly the image's rectangle gives the pixels of drawImageAt, but touches
    // only the clip region (drawImageAt builds an edge table over the whole image first), which
    // keeps the playhead's narrow repaints cheap.
    juce::Graphics::ScopedSaveState state (g);
    g.setTiledImageFill (image, x, y, 1.0f);
    g.fillRect (x, y, image.getWidth(), image.getHeight());
}

void ArrangementComponent::forgetUnpaintedNoteImages() const
{
    // Images of clips that no paint has shown for a while (deleted, scrolled far away, another tab).
    for (auto it = noteImages.begin(); it != noteImages.end();)
        it = paintCount - it->second.lastPaint > 200 ? noteImages.erase (it) : std::next (it);
}

void ArrangementComponent::paintAudioClip (juce::Graphics& g, const AudioClip& clip, const Track& track, int laneTop) const
{
    const float x = xOfTick (clip.startTick), y = (float) (laneTop + 18);
    const float w = juce::jmax ((float) clip.lengthTick * timelinePixelsPerTick, 6.0f);
    const float h = (float) (timelineTrackHeight - 20);
    if (! isVisible (g, { x, y, w, h }))
        return;

    const auto b = audioClipRoleColour (track.role).interpolatedWith (juce::Colour (0xff8e8e94), 0.35f);
    g.setColour (b.withAlpha (0.14f));
    g.fillRect (juce::Rectangle<float> (x, y, w, h));
    g.setColour (b.withAlpha (0.85f));
    g.fillRect (juce::Rectangle<float> (x, y, juce::jmin (w, 3.0f), h));

    const float a = juce::jmin (w, 3.0f);
    const float labelHeight = juce::jmin (h, 16.0f);
    g.setFont (uiFontExactHeight (12.0f));
    g.setColour (b.brighter (0.2f));
    const auto label = clip.name.isNotEmpty() ? clip.name : uiText ("Audio", "オーディオ");
    g.drawText (label, juce::Rectangle<int> ((int) (x + a + 6.0f), (int) y, (int) juce::jmax (w - a - 12.0f, 0.0f), (int) labelHeight),
                juce::Justification::centredLeft, true);

    const juce::Rectangle<float> box (x + a + 6.0f, y + labelHeight + 4.0f, juce::jmax (w - a - 12.0f, 0.0f),
                                      juce::jmax (h - labelHeight - 8.0f, 0.0f));
    if (box.getWidth() <= 2.0f || box.getHeight() <= 2.0f)
        return;

    const bool exists = juce::File::isAbsolutePath (clip.filePath) && juce::File (clip.filePath).existsAsFile();
    const juce::File file (clip.filePath);
    auto* thumbnail = exists ? &getWaveformThumbnail (file, owner.getAudioEngine().getCachedAudioFile (clip.filePath)) : nullptr;
    if (const auto error = thumbnail != nullptr ? getWaveformError (file) : juce::String(); error.isNotEmpty())
    {
        // The reason follows the file's name in the message ("Cannot read audio file <name>: <reason>").
        const auto reason = error.fromFirstOccurrenceOf (file.getFileName() + ": ", false, false);
        g.setColour (argbAlpha (0xffef4444, 0.6f));
        g.drawRoundedRectangle (box, 2.0f, 1.0f);
        g.drawFittedText (uiText ("Cannot read audio file", "オーディオファイルを読み込めません") + " " + file.getFileName()
                              + (reason.isNotEmpty() ? ": " + reason : juce::String()),
                          box.reduced (4.0f, 0.0f).toNearestInt(), juce::Justification::centred, 2, 0.8f);
    }
    else if (thumbnail != nullptr)
    {
        g.setColour (b.withAlpha (0.65f));
        thumbnail->drawChannels (g, box.toNearestInt(), 0.0, juce::jmax (thumbnail->getTotalLength(), 0.001), 1.0f);
        g.setColour (b.withAlpha (0.25f));
        g.drawRoundedRectangle (box, 2.0f, 1.0f);
    }
    else
    {
        g.setColour (argbAlpha (0xffef4444, 0.6f));
        g.drawRoundedRectangle (box, 2.0f, 1.0f);
        g.drawText (uiText ("missing", "見つかりません"), box, juce::Justification::centred, false);
    }
}

void ArrangementComponent::paintVideoClip (juce::Graphics& g, const VideoClip& clip, int laneTop) const
{
    const float x = xOfTick (clip.startTick), y = (float) (laneTop + 2);
    const float w = juce::jmax ((float) clip.lengthTick * timelinePixelsPerTick, 6.0f);
    const float h = (float) (timelineTrackHeight - 4);
    if (! isVisible (g, { x, y, w, h }))
        return;

    const juce::Colour v (0xff8855cc);
    g.setColour (v.withAlpha (0.18f));
    g.fillRect (juce::Rectangle<float> (x, y, w, h));
    g.setColour (v.withAlpha (0.7f));
    g.fillRect (juce::Rectangle<float> (x, y, 3.0f, h));

    g.setColour (v.withAlpha (0.4f));
    for (float hy = y + 4.0f; hy < y + h - 4.0f; hy += 6.0f)
    {
        g.fillRect (juce::Rectangle<float> (x + 4.0f, hy, 3.0f, 2.0f));
        g.fillRect (juce::Rectangle<float> (x + w - 7.0f, hy, 3.0f, 2.0f));
    }

    g.setColour (v.brighter (0.3f));
    g.setFont (uiFontExactHeight (12.0f));
    g.drawText (clip.name.isNotEmpty() ? clip.name : juce::String ("Video"),
                juce::Rectangle<int> ((int) (x + 10.0f), (int) y + 2, (int) w - 20, 14), juce::Justification::centredLeft, true);

    const float cx = x + w / 2.0f, cy = y + h / 2.0f + 4.0f;
    juce::Path play;
    play.addTriangle (cx - 5.0f, cy - 6.0f, cx + 7.0f, cy, cx - 5.0f, cy + 6.0f);
    g.setColour (v.withAlpha (0.3f));
    g.fillPath (play);

    g.setColour (v.withAlpha (0.4f));
    g.drawRect (juce::Rectangle<float> (x, y, w, h), 1.0f);
}

void ArrangementComponent::paintDropIndicator (juce::Graphics& g, const MusicProject& project)
{
    const int width = getWidth(), height = getHeight();
    const int rowHeight = timelineTrackHeight;

    if (dropTrack >= 0)
    {
        int row = -1;
        if (auto* timeline = owner.getTimeline())
            row = timeline->rowOfTrack (dropTrack);
        if (row < 0)
            row = dropTrack;

        const int rowTopY = row * rowHeight - verticalScroll;
        const int top = juce::jmax (rowTopY, 0);
        const int h = juce::jmin (height - arrangementAddTrackBand, rowTopY + rowHeight) - top;
        if (width < 1 || h < 1)
            return;

        g.setColour (argbAlpha (0xffc9c9cd, 0.1f));
        g.fillRect (0, top, width, h);
        g.setColour (argbAlpha (0xffefeff1, 0.75f));
        g.drawRect (1, top + 1, juce::jmax (width - 2, 0), juce::jmax (h - 2, 0), 2);
    }
    else if (dropBelowTracks)
    {
        const int n = (int) project.getActiveTabTrackIndices().size();
        const int y = juce::jmin (n * rowHeight - verticalScroll, height - arrangementAddTrackBand - 3);
        g.setColour (argbAlpha (0xffefeff1, 0.85f));
        g.fillRect (0, y, width, 3);
        g.setFont (uiFontExactHeight (12.5f, juce::Font::bold));
        g.drawText (uiText ("+ New track", "+ 新規トラック"), juce::Rectangle<int> (8, y - 22, 220, 18),
                    juce::Justification::centredLeft, true);
    }
}
