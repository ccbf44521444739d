#include "ChromeTestSupport.h"

#include <cmath>

using namespace velmora::test;

namespace
{
class Drops : public ChromeTest
{
public:
    void SetUp() override
    {
        ChromeTest::SetUp();
        folder = juce::File::createTempFile ("drops");
        folder.createDirectory();
        editor->askMidiImportChoice = [] (const juce::String&) { return 0; };
    }
    void TearDown() override
    {
        folder.deleteRecursively();
        ChromeTest::TearDown();
    }

    // A mono 16-bit WAV or AIFF (by the name's extension) of `samples` samples at 44100 Hz.
    juce::File writeAudio (const juce::String& name, int samples)
    {
        auto file = folder.getChildFile (name);
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormat> format;
        if (file.hasFileExtension ("wav"))
            format = std::make_unique<juce::WavAudioFormat>();
        else
            format = std::make_unique<juce::AiffAudioFormat>();
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (out.get(), 44100.0, 1, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        out.release();
        juce::AudioBuffer<float> buffer (1, samples);
        buffer.clear();
        writer->writeFromAudioSampleBuffer (buffer, 0, samples);
        return file;
    }

    juce::File writeText (const juce::String& name, const juce::String& text)
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText (text);
        return file;
    }

    // Audio files are read on the editor's worker before the drop lands.
    bool waitForDrop()
    {
        return pumpUntil ([this] { return ! editor->isProjectLoadInProgress() && ! editor->isRebuildPending(); }, 30000);
    }

    static float xOf (int tick) { return 172.0f + (float) tick / 8.0f; }
    const Track& track (int t) const { return trackAt (t); }

    juce::DragAndDropTarget::SourceDetails instrumentDrag (int y)
    {
        return { juce::var ("instrument-drag"), nullptr, { 300, y } };
    }

    juce::File folder;
};

TEST_F (Drops, VideosGoBackToBackAtTheirFixedLength)
{
    makeSong (2);
    arrangement().filesDropped ({ "/media/one.mp4", "/media/two.MKV" }, (int) xOf (0), 32);
    const auto& videos = track (0).videoClips;
    ASSERT_EQ (videos.size(), 2u);
    EXPECT_EQ (videos[0].startTick, 0);
    EXPECT_EQ (videos[0].lengthTick, 15360);
    EXPECT_EQ (videos[1].startTick, 15360);
    EXPECT_EQ (videos[1].lengthTick, 15360);
    EXPECT_EQ (videos[0].name, "one");
    EXPECT_EQ (videos[1].filePath, "/media/two.MKV");
    EXPECT_EQ (videos[0].id.length(), 32);
    EXPECT_EQ (lastUndo(), "drop files");
    EXPECT_EQ (undoSteps(), 1);
}

TEST_F (Drops, OnlyAcceptedFilesImport)
{
    makeSong (1);
    const auto text = writeText ("notes.txt", "hello");
    const auto wav = writeAudio ("beat.wav", 44100);
    EXPECT_FALSE (arrangement().isInterestedInFileDrag ({ text.getFullPathName() }));
    EXPECT_TRUE (arrangement().isInterestedInFileDrag ({ text.getFullPathName(), wav.getFullPathName() }));

    arrangement().filesDropped ({ text.getFullPathName(), wav.getFullPathName() }, (int) xOf (1920), 32);
    ASSERT_TRUE (waitForDrop());
    const auto& audio = track (0).audioClips;
    ASSERT_EQ (audio.size(), 1u);
    EXPECT_EQ (audio[0].name, "beat");
    EXPECT_EQ (audio[0].startTick, 1920);
    EXPECT_EQ (audio[0].lengthTick, 960); // one second at 120 bpm, ppq 480
    EXPECT_EQ (audio[0].sourceSampleRate, 44100.0);
    EXPECT_EQ (audio[0].sourceNumChannels, 1);
    EXPECT_EQ (audio[0].sourceLengthSamples, 44100);
}

TEST_F (Drops, TargetTrackAndPosition)
{
    makeSong (3);
    editor->selectTrack (1);
    // Below the last row: the selected track.
    arrangement().filesDropped ({ "/v/a.mp4" }, (int) xOf (0), 400);
    EXPECT_EQ (track (1).videoClips.size(), 1u);
    // Over the Add Track band too.
    arrangement().filesDropped ({ "/v/b.mp4" }, (int) xOf (0), 690);
    EXPECT_EQ (track (1).videoClips.size(), 2u);
    // Over row 2: that track, which becomes selected; snap 0 lands on the bar at or left.
    song().snapGridTicks = 0;
    arrangement().filesDropped ({ "/v/c.mp4" }, (int) xOf (3000), 64 * 2 + 10);
    ASSERT_EQ (track (2).videoClips.size(), 1u);
    EXPECT_EQ (track (2).videoClips[0].startTick, 1920);
    EXPECT_EQ (editor->getSelectedTrack(), 2);
    // Without tracks nothing happens.
    makeSong (0);
    const int steps = undoSteps();
    arrangement().filesDropped ({ "/v/d.mp4" }, (int) xOf (0), 10);
    EXPECT_EQ (undoSteps(), steps);
}

// A drop that waited for a read whose song has no tracks: its clips go onto one new audio track,
// named after the first file that makes a clip, in the drop's one undo step. The files come as a
// window's drop hands them to the arrangement, while the open of a song without tracks is held.
TEST_F (Drops, AWaitingDropWhoseSongHasNoTracksLandsOnANewTrack)
{
    makeSong (0);
    MusicProject empty;
    empty.tracks.clear();
    empty.normaliseTabs();
    const auto opened = writeText ("no-tracks.vlmx", empty.toJsonText());
    auto held = std::make_shared<juce::WaitableEvent> (true);
    const struct Release
    {
        std::shared_ptr<juce::WaitableEvent> latch;
        ~Release() { latch->signal(); }
    } release { held };
    editor->readProject = [held, reader = editor->readProject] (const juce::File& file)
    {
        held->wait (60000);
        return reader (file);
    };
    ASSERT_TRUE (editor->openProjectFile (opened, false));
    ASSERT_TRUE (editor->isProjectLoadInProgress());

    const auto wav = writeAudio ("loop.wav", 44100);
    arrangement().filesDropped ({ "/v/intro.mp4", wav.getFullPathName() }, (int) xOf (0), 10);
    EXPECT_EQ (editor->getStatusText(), "The dropped files will be added once the current file has been read.");
    ASSERT_TRUE (song().tracks.empty()) << "the drop landed before the read ended: it tested nothing";
    held->signal();
    // The waiting drop clears the status line when it runs; its audio file is read after that.
    ASSERT_TRUE (pumpUntil ([this] { return editor->getStatusText().isEmpty() && ! editor->isProjectLoadInProgress()
                                            && ! editor->isRebuildPending(); }, 30000))
        << "the read or the drop did not end; status \"" << editor->getStatusText() << "\"";
    ASSERT_EQ (editor->getProjectFile(), opened);
    ASSERT_EQ (song().tracks.size(), 1u) << "the waiting drop did not land on a new track";
    EXPECT_EQ (track (0).name, "intro");
    EXPECT_EQ (track (0).instrument.kind, "audio");
    ASSERT_EQ (track (0).videoClips.size(), 1u);
    ASSERT_EQ (track (0).audioClips.size(), 1u);
    EXPECT_EQ (track (0).audioClips[0].startTick, 15360);
    EXPECT_EQ (editor->getSelectedTrack(), 0);
    EXPECT_EQ (lastUndo(), "drop files");
    // One step takes the whole drop back.
    song().undo();
    EXPECT_TRUE (song().tracks.empty()) << "the drop took more than one undo step";
}

TEST_F (Drops, UnreadableAudioStillTakesTheStep)
{
    makeSong (1);
    const auto mp3 = writeText ("broken.mp3", "not audio at all");
    arrangement().filesDropped ({ mp3.getFullPathName() }, (int) xOf (0), 32);
    ASSERT_TRUE (waitForDrop());
    EXPECT_TRUE (track (0).audioClips.empty());
    EXPECT_EQ (lastUndo(), "drop files");
}

TEST_F (Drops, AudioLengthFromTheReader)
{
    struct Case { double tempo; int ppq; juce::int64 samples; double rate; int ticks; } cases[] = {
        { 120.0, 480, 44100, 44100.0, 960 },
        { 120.0, 480, 10, 44100.0, 1 },                         // at least one tick
        { 120.0, 480, 0, 44100.0, 1 },
        { 120.0, 480, 44100, 0.0, 0 },                          // no usable rate: skipped
        { 120.0, 480, 44100, -44100.0, 0 },
        { 120.0, 480, 44100, std::nan (""), 0 },
        { 999.0, 960, 1LL << 40, 8000.0, maxProjectTick },      // limited, never past int
    };
    for (const auto& c : cases)
        EXPECT_EQ (droppedAudioLengthTicks (c.tempo, c.ppq, c.samples, c.rate), c.ticks) << c.samples << " at " << c.rate;
}

TEST_F (Drops, LengthsAndPositionsStayWithinTheTickRange)
{
    makeSong (1);
    song().ppq = 20000000; // 4 x ppq x 8 overflows int
    arrangement().filesDropped ({ "/v/a.mp4", "/v/b.mp4" }, (int) xOf (0), 32);
    const auto& videos = track (0).videoClips;
    ASSERT_EQ (videos.size(), 2u);
    EXPECT_EQ (videos[0].lengthTick, maxProjectTick);
    EXPECT_EQ (videos[1].startTick, maxProjectTick);
}

TEST_F (Drops, InstrumentDrags)
{
    makeSong (2);
    EXPECT_TRUE (arrangement().isInterestedInDragSource (instrumentDrag (10)));
    EXPECT_FALSE (arrangement().isInterestedInDragSource ({ juce::var ("clip"), nullptr, { 0, 0 } }));

    arrangement().itemDragMove (instrumentDrag (64 + 10));
    EXPECT_EQ (arrangement().dropTrack, 1);
    EXPECT_FALSE (arrangement().dropBelowTracks);
    arrangement().itemDragMove (instrumentDrag (700 - 20));
    EXPECT_EQ (arrangement().dropTrack, -1);
    EXPECT_TRUE (arrangement().dropBelowTracks);

    juce::String painted;
    arrangement().onPainted = [&] (juce::Graphics&) { painted = "yes"; };
    auto image = arrangement().createComponentSnapshot (arrangement().getLocalBounds());
    EXPECT_EQ (painted, "yes");
    arrangement().onPainted = nullptr;

    editor->getDraggedInstrument().preset = "Warm Pad";
    arrangement().itemDropped (instrumentDrag (700 - 20));
    EXPECT_EQ (arrangement().dropTrack, -1);
    EXPECT_FALSE (arrangement().dropBelowTracks);
    ASSERT_EQ (trackCount(), 3);
    EXPECT_EQ (editor->getSelectedTrack(), 2);

    arrangement().itemDragExit (instrumentDrag (10));
    EXPECT_FALSE (arrangement().dropBelowTracks);
}
} // namespace
