#include "ArrangementTestSupport.h"

#include "export/AudioExportSettings.h"
#include "export/AudioFileWriters.h"
#include "editors/ClipNotePreview.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>
#include <set>

using namespace velmora::test;

namespace
{
// A mono sine WAV of the given length.
juce::File writeSineWav (const juce::File& file, double seconds)
{
    file.deleteFile();
    const double rate = 44100.0;
    juce::AudioBuffer<float> buffer (1, (int) (rate * seconds));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.8f * (float) std::sin (i * 2.0 * juce::MathConstants<double>::pi * 3.0 / rate));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

MidiClip midiClip (const juce::String& name, int start, int length, bool muted, int notes)
{
    MidiClip clip;
    clip.id = createProjectId();
    clip.name = name;
    clip.startTick = start;
    clip.lengthTick = length;
    clip.clipMuted = muted;
    for (int i = 0; i < notes; ++i)
    {
        Note note;
        note.id = createProjectId();
        note.pitch = 60 + (i * 5) % 14;
        note.startTick = i * 240;
        note.durationTick = 200;
        note.velocity = 60 + (i * 13) % 60;
        clip.notes.push_back (note);
    }
    return clip;
}

juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

bool waitForThumbnail (juce::AudioThumbnail& thumbnail)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 10000;
    while (! thumbnail.isFullyLoaded() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return thumbnail.isFullyLoaded();
}

class ArrangementPaint : public ArrangementTest
{
protected:
    // A 3/4 song at 0.05 px per tick (a bar is 1440 ticks, 72 px; a quarter 24 px).
    void buildSong()
    {
        makeTracks (4);
        song().numerator = 3;
        song().denominator = 4;
        timelinePixelsPerTick = 0.05f;

        auto& keys = song().tracks[0];
        keys.clips.push_back (midiClip ("Verse", 0, 2880, true, 12));
        keys.clips.push_back (midiClip ("Clip 2", 2880, 2880, false, 0));
        keys.clips.push_back (midiClip ("Chorus", 5760, 2880, false, 10));

        auto& audio = song().tracks[1];
        audio.role = "drums";
        wavFile = writeSineWav (appData.folder().getChildFile ("loop.wav"), 1.0);
        AudioClip present;
        present.id = createProjectId();
        present.filePath = wavFile.getFullPathName();
        present.startTick = 0;
        present.lengthTick = 4320;
        audio.audioClips.push_back (present);
        AudioClip missing;
        missing.id = createProjectId();
        missing.name = "Gone";
        missing.filePath = appData.folder().getChildFile ("missing.wav").getFullPathName();
        missing.startTick = 5760;
        missing.lengthTick = 2880;
        audio.audioClips.push_back (missing);

        VideoClip video;
        video.id = createProjectId();
        video.name = "Intro film";
        video.startTick = 1440;
        video.lengthTick = 4320;
        song().tracks[2].videoClips.push_back (video);

        song().tracks[3].clips.push_back (midiClip ("Lead", 0, 2880, false, 8));
        changed();

        // Automatic, set after the project change: drawn in its palette colour all the same.
        song().tracks[3].colour = 0xffd88a62;
        editor->setRangeSelection (8640, 10080);
        transport().positionTicks.store (7200);
        timeline->setSize (1000 + 12, 90 + 400);
        timeline->refreshFromProject();
    }

    juce::Image snapshot() { return arrangement().createComponentSnapshot (arrangement().getLocalBounds(), true, 1.0f); }

    juce::File wavFile;
};
} // namespace

TEST_F (ArrangementPaint, SnapshotShowsGridClipsPlayheadAndSelection)
{
    buildSong();
    ASSERT_EQ (arrangement().getWidth(), 1000);
    ASSERT_EQ (arrangement().getHeight(), 400);
    ASSERT_TRUE (waitForThumbnail (getWaveformThumbnail (wavFile)));

    const auto image = snapshot();
    savePng (image, "arrangement.png");

    // Playhead at 7200 x 0.05 + 172 = 532: the bright line with its dimmer neighbours.
    const auto head = pixel (image, 532, 300), side = pixel (image, 531, 300), clear = pixel (image, 540, 300);
    EXPECT_GT (head.getRed(), 200);
    EXPECT_GT (head.getRed(), side.getRed() + 60);
    EXPECT_GT (side.getRed(), clear.getRed() + 20);

    // Below the rows: the bar line at tick 1440 (x 244) and beat lines 480, 960 and 1440 ticks after it
    // (x 268, 292 and the next bar line at 316); nothing between them.
    const int y = 300;
    const int background = pixel (image, 256, y).getRed();
    EXPECT_EQ (pixel (image, 256, y).getARGB(), pixel (image, 280, y).getARGB());
    for (int x : { 268, 292 })
        EXPECT_GE (pixel (image, x, y).getRed(), background + 4) << x;
    for (int x : { 244, 316 })
        EXPECT_GT (pixel (image, x, y).getRed(), pixel (image, 268, y).getRed()) << x;

    // The missing audio clip (x 460, lane 1): its waveform box (469, 102, 129, 20) is outlined in red.
    int reddest = 0;
    for (int x = 467; x <= 471; ++x)
    {
        const auto p = pixel (image, x, 112);
        reddest = juce::jmax (reddest, p.getRed() - juce::jmax (p.getGreen(), p.getBlue()));
    }
    EXPECT_GT (reddest, 40);

    // "Clip 2" shows no name: every row of its label box is one colour. "Chorus" shows its name.
    auto rowsAreUniform = [&image] (juce::Rectangle<int> box)
    {
        for (int yy = box.getY(); yy < box.getBottom(); ++yy)
            for (int xx = box.getX() + 1; xx < box.getRight(); ++xx)
                if (image.getPixelAt (xx, yy) != image.getPixelAt (box.getX(), yy))
                    return false;
        return true;
    };
    EXPECT_TRUE (rowsAreUniform ({ 322, 3, 134, 14 }));
    EXPECT_FALSE (rowsAreUniform ({ 466, 3, 134, 8 })); // above the note bars
}

TEST_F (ArrangementPaint, AnAutomaticColourIsDrawnInThePaletteColourBeforeAnyProjectChange)
{
    buildSong();
    const auto lane3 = juce::Rectangle<int> (172, 192, 200, 64);
    const auto automatic = snapshot().getClippedImage (lane3).createCopy();

    song().tracks[3].colour = trackPaletteColour (3);
    const auto palette = snapshot().getClippedImage (lane3).createCopy();
    song().tracks[3].colour = 0xff2f6fbf;
    const auto userColour = snapshot().getClippedImage (lane3).createCopy();

    int same = 0, different = 0;
    for (int yy = 0; yy < lane3.getHeight(); ++yy)
        for (int xx = 0; xx < lane3.getWidth(); ++xx)
        {
            same += automatic.getPixelAt (xx, yy) == palette.getPixelAt (xx, yy) ? 1 : 0;
            different += automatic.getPixelAt (xx, yy) != userColour.getPixelAt (xx, yy) ? 1 : 0;
        }
    EXPECT_EQ (same, lane3.getWidth() * lane3.getHeight());
    EXPECT_GT (different, 1000);
}

TEST_F (ArrangementPaint, WaveformCacheReloadsOnlyWhenTheFileChanges)
{
    const auto file = writeSineWav (appData.folder().getChildFile ("take.wav"), 1.0);
    auto& first = getWaveformThumbnail (file);
    ASSERT_TRUE (waitForThumbnail (first));
    EXPECT_NEAR (first.getTotalLength(), 1.0, 0.01);

    // Same path and time: the loaded thumbnail is kept as it is.
    auto& again = getWaveformThumbnail (file);
    EXPECT_EQ (&again, &first);
    EXPECT_TRUE (again.isFullyLoaded());

    // A new file content with a new modification time is read again.
    writeSineWav (file, 2.0);
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (30));
    auto& reloaded = getWaveformThumbnail (file);
    EXPECT_EQ (&reloaded, &first);
    ASSERT_TRUE (waitForThumbnail (reloaded));
    EXPECT_NEAR (reloaded.getTotalLength(), 2.0, 0.01);
}

TEST_F (ArrangementPaint, MpegAudioClipsGetTheirWaveformToo)
{
    juce::AudioBuffer<float> buffer (2, 44100);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.5f * (float) std::sin (i * 2.0 * juce::MathConstants<double>::pi * 220.0 / 44100.0));
    AudioExportSettings settings;
    settings.format = (int) AudioExportFormat::Mp3;
    settings.sampleRate = 44100.0;
    settings.bitrateKbps = 128;
    const auto file = appData.folder().getChildFile ("take.mp3");
    juce::String error;
    ASSERT_TRUE (writeAudioFileAtomically (buffer, file, settings, nullptr, 0.0, 1.0, &error)) << error;

    auto& thumbnail = getWaveformThumbnail (file);
    ASSERT_TRUE (waitForThumbnail (thumbnail));
    EXPECT_NEAR (thumbnail.getTotalLength(), 1.0, 0.1);
    EXPECT_GT (thumbnail.getApproximatePeak(), 0.3f);
}

TEST_F (ArrangementPaint, APlayheadMoveRepaintsOnlyTwoNarrowStrips)
{
    makeTracks (3);
    song().tracks[0].clips.push_back (midiClip ("Long", 0, 96000, false, 400));
    changed();
    std::set<int> painted;
    int paints = 0;
    arrangement().onPainted = [&] (juce::Graphics& g)
    {
        ++paints;
        for (int x = 0; x < arrangement().getWidth(); ++x)
            if (g.clipRegionIntersects ({ x, 0, 1, arrangement().getHeight() }))
                painted.insert (x);
    };

    // Shown in a window: wait for its first full paint and let the window settle.
    editor->setSize (1600, 994);
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return paints > 0; }));
    pump (300);
    painted.clear();
    paints = 0;

    const int oldX = timeline->playheadX();
    transport().positionTicks.store (4000);
    timeline->updatePlayhead();
    const int newX = timeline->playheadX();
    ASSERT_EQ (newX - oldX, 120);
    ASSERT_TRUE (pumpUntil ([&] { return paints > 0; }));

    ASSERT_FALSE (painted.empty());
    for (int x : painted)
        EXPECT_TRUE (std::abs (x - oldX) <= 3 || std::abs (x - newX) <= 3) << x;
    EXPECT_TRUE (painted.count (oldX) == 1 && painted.count (newX) == 1);

    arrangement().onPainted = nullptr;
    editor->removeFromDesktop();
}

//==============================================================================
namespace
{
// Notes at every tick spacing and pitch spread the cases ask for, with overlaps of one pitch,
// notes running past either clip edge and every velocity.
MidiClip notePreviewClip (int count, int spacing, int pitchSpread)
{
    MidiClip clip;
    clip.id = createProjectId();
    clip.lengthTick = count * spacing;
    std::vector<Note> notes;
    for (int i = 0; i < count; ++i)
    {
        Note note;
        note.pitch = 30 + (i * 7) % pitchSpread;
        note.startTick = i * spacing - (i == 0 ? 50 : 0);
        note.durationTick = spacing * (1 + i % 5);
        note.velocity = (i * 37) % 128;
        notes.push_back (note);
        if (i % 9 == 0)
        {
            // Another velocity on the same pitch over part of this note: the later one shows.
            note.startTick += spacing / 2;
            note.velocity = 127 - note.velocity;
            notes.push_back (note);
        }
    }
    clip.notes = std::move (notes);
    return clip;
}

// A background that is not one colour, so that a bar drawn translucent or out of place shows.
juce::Image gradientImage (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff202a33), 0.0f, 0.0f, juce::Colour (0xff553322), (float) width,
                                             (float) height, false));
    g.fillAll();
    return image;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}
} // namespace

TEST (ClipNotePreview, MergedRunsGiveThePixelsOfEveryNoteDrawnAtZoomsWhereNotesAreWiderThanAPixel)
{
    struct Case
    {
        const char* name;
        int notes, spacing, pitchSpread;
        float clipX, pixelsPerTick;
        int previewHeight;
        juce::Rectangle<int> visible;
    };
    const Case cases[] {
        { "two-pixel rows, whole clip", 300, 120, 40, 10.0f, 0.03f, 96, { 0, 0, 1300, 140 } },
        { "fractional clip edge, wide notes", 200, 240, 25, 7.4f, 0.05f, 142, { 0, 0, 1300, 170 } },
        { "one-pixel rows", 240, 120, 90, 3.6f, 0.04f, 120, { 0, 0, 1300, 150 } },
        { "pitches sharing a row", 240, 120, 110, 0.0f, 0.04f, 60, { 0, 0, 1300, 90 } },
        { "visible part only", 300, 120, 40, 10.0f, 0.035f, 96, { 301, 17, 455, 60 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto clip = notePreviewClip (c.notes, c.spacing, c.pitchSpread);
        ASSERT_GT ((float) c.spacing * c.pixelsPerTick, 1.0f);
        const ClipNotePreview preview (clip, c.clipX, c.pixelsPerTick, 12, c.previewHeight, juce::Colour (0xff66aaee),
                                       juce::Colour (0xff1a1d22), 1.0f);

        auto each = gradientImage (1300, 180), merged = each.createCopy();
        const auto untouched = each.createCopy();
        {
            juce::Graphics g (each);
            g.reduceClipRegion (c.visible);
            preview.drawEachNote (g, c.visible);
        }
        {
            juce::Graphics g (merged);
            g.reduceClipRegion (c.visible);
            preview.drawMerged (g, c.visible);
        }
        EXPECT_GT (differingPixels (each, untouched), 500) << "the notes are drawn";
        EXPECT_EQ (differingPixels (merged, each), 0);
    }
}

TEST_F (ArrangementPaint, DenseNotesAreDrawnFromAnImageThatFollowsScrollsAndEdits)
{
    makeTracks (1);
    timelinePixelsPerTick = 0.03f;
    timelineTrackHeight = 120;
    auto clip = notePreviewClip (20000, 3, 60); // about 11 notes to a pixel column
    clip.name = "Dense";
    song().tracks[0].clips.push_back (clip);
    changed();
    timeline->setSize (1000 + 12, 90 + 300);
    timeline->refreshFromProject();

    // A fresh copy of the same notes: the image is drawn again.
    const auto redrawn = [this]
    {
        auto& notes = song().tracks[0].clips[0].notes;
        notes = std::vector<Note> (std::as_const (notes).begin(), std::as_const (notes).end());
        return arrangement().createComponentSnapshot (arrangement().getLocalBounds(), true, 1.0f);
    };

    const auto first = arrangement().createComponentSnapshot (arrangement().getLocalBounds(), true, 1.0f);
    savePng (first, "arrangement-dense-notes.png");
    arrangement().horizontalScroll = 37;
    const auto scrolled = arrangement().createComponentSnapshot (arrangement().getLocalBounds(), true, 1.0f);
    EXPECT_GT (differingPixels (scrolled, first), 1000);
    EXPECT_EQ (differingPixels (scrolled, redrawn()), 0);

    // An edit of one note's pitch shows at once.
    const auto before = arrangement().createComponentSnapshot (arrangement().getLocalBounds(), true, 1.0f);
    song().tracks[0].clips[0].notes[10000].pitch = 95;
    const auto edited = arrangement().createComponentSnapshot (arrangement().getLocalBounds(), true, 1.0f);
    EXPECT_GT (differingPixels (edited, before), 0);
    EXPECT_EQ (differingPixels (edited, redrawn()), 0);
}
