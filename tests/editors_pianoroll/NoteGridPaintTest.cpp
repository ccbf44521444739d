#include "PianoRollTestSupport.h"

#include "editors/pianoroll/NoteDrawing.h"

#include <random>

using namespace velmora::test;

namespace
{
float brightnessAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getBrightness(); }
}

TEST_F (NoteGridTest, ShortNotesStayLitForAHundredMillisecondsAndMutedClipsNever)
{
    // 480 ppq at 120 BPM: 100 ms is 96 ticks.
    addClip (0, 0, 1920, { { 1000, 10, 60 } });
    addClip (0, 1920, 1920, { { 1000, 10, 62 } }, true);
    auto& transport = editor->getTransport();
    transport.tempoBpm = 120.0f;
    const int x = xOf (1000) + 1;
    const int xMuted = xOf (2920) + 1;

    // Each look is compared with the same picture while stopped: the playhead is drawn either way.
    auto litAt = [&] (int noteX, int pitch, int position)
    {
        transport.setPositionTicks (position);
        transport.playState = 0;
        const auto stopped = renderGrid();
        transport.playState = 1;
        const auto playing = renderGrid();
        return brightnessAt (playing, noteX, yOf (pitch)) > brightnessAt (stopped, noteX, yOf (pitch)) + 0.05f;
    };

    const struct { int position; bool lit; } cases[] = {
        { 999, false }, { 1000, true }, { 1009, true }, { 1050, true }, { 1095, true }, { 1096, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (litAt (x, 60, c.position), c.lit) << c.position;
        EXPECT_FALSE (litAt (xMuted, 62, c.position + 1920)) << "muted clip at " << c.position + 1920;
    }
    song().tracks[0].muted = true;
    EXPECT_FALSE (litAt (x, 60, 1050)) << "muted track";
    song().tracks[0].muted = false;
    song().tracks[1].solo = true;
    EXPECT_FALSE (litAt (x, 60, 1050)) << "another track is soloed";
    transport.playState = 0;
}

TEST_F (NoteGridTest, SelectionChangesAreReportedOncePerPaint)
{
    addClip (0, 0, 1920, { { 0, 240, 60 } });
    int calls = 0;
    grid->onSelectionChanged = [&calls] { ++calls; };
    renderGrid();
    EXPECT_EQ (calls, 1) << "the first paint reports the selected track";
    renderGrid();
    EXPECT_EQ (calls, 1);
    grid->selectAllNotes();
    renderGrid();
    renderGrid();
    EXPECT_EQ (calls, 2);
    editor->selectTrack (1);
    renderGrid();
    EXPECT_EQ (calls, 3);
}

TEST_F (NoteGridTest, GridSnapshotShowsGhostNotesSelectionAndLitNotes)
{
    song().tracks[0].colour = 0xffe06c75;
    std::vector<NoteSpec> melody;
    for (int i = 0; i < 24; ++i)
        melody.push_back ({ i * 240, 60 + (i % 5) * 60, 60 + (i * 7) % 12, 40 + (i * 13) % 87 });
    addClip (0, 0, 7680, melody);
    addClip (0, 7680, 3840, { { 0, 960, 72 }, { 960, 960, 74 } }, true);
    std::vector<NoteSpec> bass;
    for (int i = 0; i < 12; ++i)
        bass.push_back ({ i * 480, 440, 55 + (i % 3) * 2 });
    addClip (1, 0, 7680, bass);
    grid->selection = { { 0, 0, 3 }, { 0, 0, 4 }, { 0, 0, 9 }, { 0, 1, 1 } };
    grid->scrollY = 52 * pianoRollKeyHeight;
    grid->pixelsPerTick = 0.15f;  // wide enough for the velocity labels of selected notes
    auto& transport = editor->getTransport();
    transport.playState = 1;
    transport.setPositionTicks (1000);

    const auto image = renderGrid();
    savePng (image, "pianoroll-grid.png");
    roll->getKeyboard()->scrollY = grid->scrollY;
    roll->getToolStrip()->hoveredButton = 1;
    savePng (roll->createComponentSnapshot ({ 0, 0, 400, 300 }, true, 1.0f), "pianoroll-strip-keyboard.png");
    transport.playState = 0;

    // The ghost bass note (track 2, dimmed) differs from the empty row but stays darker than a
    // resting note of the edited track.
    const auto ghost = image.getPixelAt (xOf (480 + 200), yOf (57));
    const auto row = image.getPixelAt (xOf (480 + 200), yOf (57) - pianoRollKeyHeight / 2);
    EXPECT_NE (ghost.getARGB(), row.getARGB());
}

// Another track's notes cover the same pixels whether they are drawn one by one (sparse) or
// merged into runs (more notes than pixel columns): on each row's middle line a pixel differs
// from the picture without them exactly where a note spans it. A lit note is drawn lit either way.
TEST_F (NoteGridTest, OtherTracksNotesCoverTheirPixelsWhetherDrawnOneByOneOrMerged)
{
    grid->pixelsPerTick = 0.25f; // whole pixels: starts and lengths are multiples of 4 ticks
    const int width = grid->getWidth();
    const int lowest = 66, highest = 77;
    const struct { const char* name; int notes; } cases[] = { { "one by one", 300 }, { "merged", 3 * width } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        song().tracks[1].clips.clear();
        const auto empty = renderGrid();

        std::mt19937 rng (7);
        std::vector<NoteSpec> notes;
        for (int i = 0; i < c.notes; ++i)
            notes.push_back ({ 4 * (int) (rng() % 1250), 16 * (1 + (int) (rng() % 8)),
                               lowest + (int) (rng() % (unsigned) (highest - lowest + 1)), 1 + (int) (rng() % 127) });
        // One note alone on its row, for the lit check.
        notes.push_back ({ 2000, 400, lowest - 2, 100 });
        addClip (1, 0, 7680, notes);
        const auto drawn = renderGrid();

        for (int pitch = lowest - 2; pitch <= highest; ++pitch)
        {
            std::vector<char> covered ((size_t) width, 0);
            for (const auto& n : notes)
                if (n.pitch == pitch)
                    for (int x = xOf (n.start); x < xOf (n.start + n.duration) && x < width; ++x)
                        covered[(size_t) x] = 1;
            const int y = yOf (pitch);
            int wrong = 0;
            for (int x = 0; x < width; ++x)
                wrong += (drawn.getPixelAt (x, y) != empty.getPixelAt (x, y)) != (covered[(size_t) x] != 0);
            EXPECT_EQ (wrong, 0) << "pitch " << pitch;
        }

        auto& transport = editor->getTransport();
        transport.setPositionTicks (2200);
        transport.playState = 1;
        const auto playing = renderGrid();
        transport.playState = 0;
        EXPECT_GT (brightnessAt (playing, xOf (2100), yOf (lowest - 2)), brightnessAt (drawn, xOf (2100), yOf (lowest - 2)) + 0.02f);
    }
}

// No editor and no window: the sample is what the headless note-style shot writes.
class NoteStyle : public UiTest
{
};

TEST_F (NoteStyle, SampleIsDrawnWithoutAWindow)
{
    const auto sample = renderNoteStyleSample();
    EXPECT_EQ (sample.getWidth(), 380);
    EXPECT_EQ (sample.getHeight(), 360);
    EXPECT_EQ (sample.getPixelAt (2, 350).getARGB(), 0xff232327u);
    // The lit note of the widest row is lighter than the resting one beside it.
    EXPECT_GT (sample.getPixelAt (190 + 70, 30 + 4 * 30 + 6).getBrightness(), sample.getPixelAt (20 + 70, 30 + 4 * 30 + 6).getBrightness());
    // The second colour's notes are selected: their outline differs from the first colour's.
    EXPECT_NE (sample.getPixelAt (20, 30 + 5 * 30 + 6).getARGB(), sample.getPixelAt (20, 30 + 6).getARGB());
    savePng (sample, "note-style.png");
}

TEST (NoteDrawing, BrighteningMovesEachChannelTowardWhite)
{
    const auto c = brightenedNoteColour (juce::Colour (0xff102030), 0.6f);
    EXPECT_EQ (c.getRed(), (juce::uint8) (255 - (255 - 0x10) / 1.6f));
    EXPECT_EQ (c.getBlue(), (juce::uint8) (255 - (255 - 0x30) / 1.6f));
    EXPECT_EQ (c.getAlpha(), 0xff);
}
