#include "PianoRollTestSupport.h"

using namespace velmora::test;

namespace
{
// Counts the paints of the strip's area through its parent on a desktop window.
struct PaintCounter : juce::Component
{
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};
} // namespace

TEST_F (NoteGridTest, ToolStripPressesChooseToolsOnlyOnButtons)
{
    auto* strip = roll->getToolStrip();
    std::vector<NoteEditTool> changes;
    strip->onToolChanged = [&changes] (NoteEditTool t) { changes.push_back (t); };
    auto click = [&] (int x)
    {
        const juce::Point<float> at ((float) x, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        strip->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, left(),
                                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, strip, strip,
                                            now, at, now, 1, false));
    };

    click (42);
    click (43);
    EXPECT_TRUE (changes.empty());
    click (44);
    click (44);
    EXPECT_EQ (changes, (std::vector<NoteEditTool> { NoteEditTool::Pencil, NoteEditTool::Pencil }));
    click (80);
    EXPECT_EQ (strip->selectedTool, NoteEditTool::Eraser);

    EXPECT_EQ (strip->buttonAt ({ 8, 2 }), 0);
    EXPECT_EQ (strip->buttonAt ({ 41, 10 }), 0);
    EXPECT_EQ (strip->buttonAt ({ 8, strip->getHeight() - 2 }), -1);
    strip->setSize (100, strip->getHeight());
    EXPECT_EQ (strip->buttonAt ({ 99, 10 }), 2) << "a narrow strip still answers inside the visible part";

    strip->setTool (NoteEditTool::Eraser);
    EXPECT_EQ (changes.back(), NoteEditTool::Eraser);
    EXPECT_EQ (changes.size(), 4u) << "setTool runs the callback for the chosen tool too";

    EXPECT_EQ (NoteToolStripComponent::toolHint (NoteEditTool::Select),
               "Select (1) - drag notes to move, edge to resize, empty area to marquee-select");
    EXPECT_EQ (NoteToolStripComponent::toolHint (static_cast<NoteEditTool> (7)), "");
}

TEST_F (NoteGridTest, ToolStripRepaintsOncePerChangeOfHoveredButton)
{
    PaintCounter window;
    NoteToolStripComponent strip (*editor);
    window.setSize (200, 32);
    strip.setBounds (0, 0, 200, 32);
    window.addAndMakeVisible (strip);
    window.addToDesktop (0);
    window.setVisible (true);
    pump (200);

    auto move = [&] (int x)
    {
        const juce::Point<float> at ((float) x, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        strip.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(),
                                           juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &strip, &strip,
                                           now, at, now, 0, false));
        pump (60);
    };
    move (10);
    pumpUntil ([&] { return window.paints > 0; }, 2000);
    // A loaded machine delivers the window's first exposes late: wait until painting settles.
    for (int settled = 0, last = -1, waited = 0; settled < 3 && waited < 40; ++waited)
    {
        pump (100);
        settled = window.paints == last ? settled + 1 : 0;
        last = window.paints;
    }
    const int start = window.paints;
    move (12);
    move (20);
    EXPECT_EQ (window.paints, start) << "moves inside one button do not repaint";
    move (50);
    pumpUntil ([&] { return window.paints >= start + 1; }, 2000);
    pump (60);
    EXPECT_EQ (window.paints, start + 1);
    EXPECT_EQ (strip.hoveredButton, 1);
    EXPECT_EQ (strip.getTooltip(), NoteToolStripComponent::toolHint (NoteEditTool::Pencil));
    move (43);
    move (42);
    pumpUntil ([&] { return window.paints >= start + 2; }, 2000);
    pump (60);
    EXPECT_EQ (window.paints, start + 2);
    EXPECT_EQ (strip.hoveredButton, -1);
    window.removeFromDesktop();
}

TEST (PianoKeyboard, TopKeyIsWhiteAndBlackKeysSpanSixtyTwoPercent)
{
    velmora::test::TolerantXErrors xErrors;
    juce::ScopedJuceInitialiser_GUI gui;
    PianoKeyboardComponent keyboard;
    keyboard.setSize (100, 300);
    juce::Image image (juce::Image::ARGB, 100, 300, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        keyboard.paintEntireComponent (g, true);
    }
    EXPECT_EQ (image.getPixelAt (50, 5).getARGB(), 0xffd8dde1u) << "pitch 127 is white";
    EXPECT_EQ (image.getPixelAt (30, 14 + 6).getARGB(), 0xff202326u) << "F# 126";
    EXPECT_EQ (image.getPixelAt (61, 14 + 6).getARGB(), 0xff33383du) << "its right edge";
    EXPECT_EQ (image.getPixelAt (62, 14 + 6).getARGB(), 0xffccd2d7u);

    keyboard.scrollY = 7;
    image.clear (image.getBounds());
    {
        juce::Graphics g (image);
        keyboard.paintEntireComponent (g, true);
    }
    EXPECT_EQ (image.getPixelAt (30, 14 + 6 - 7).getARGB(), 0xff202326u) << "rows follow the scroll offset";
}
