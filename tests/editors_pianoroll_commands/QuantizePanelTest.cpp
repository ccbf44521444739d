#include "../ui/UiTestSupport.h"

#include "editors/pianoroll/QuantizeGrid.h"
#include "editors/pianoroll/QuantizeSettingsPanel.h"

#include <gtest/gtest.h>

using namespace velmora::test;

TEST (QuantizeGrid, TicksPerChoice)
{
    struct Case
    {
        int ppq, id, ticks;
    };
    for (const auto& c : { Case { 480, 6, 160 }, Case { 96, 7, 16 }, Case { 1, 4, 1 }, Case { 0, 1, 1 },
                           Case { 480, 9, 120 }, Case { 480, 0, 120 }, Case { 480, 5, 320 }, Case { 100, 5, 67 } })
        EXPECT_EQ (quantizeGridTicks (c.ppq, c.id), c.ticks) << c.ppq << "/" << c.id;
}

namespace
{
struct Result
{
    bool apply;
    int gridId, amount;
    bool lengthsToo;
};

class QuantizePanelTest : public UiTest
{
protected:
    std::unique_ptr<QuantizeSettingsPanel> make (int gridId, int amount, bool lengthsToo, int width = 800)
    {
        auto panel = std::make_unique<QuantizeSettingsPanel> (gridId, amount, lengthsToo, true,
                                                              [this] (bool a, int g, int m, bool l) { results.push_back ({ a, g, m, l }); });
        panel->setBounds (0, 0, width, 500);
        return panel;
    }

    void clickAt (QuantizeSettingsPanel& panel, juce::Point<int> at)
    {
        const auto now = juce::Time::getCurrentTime();
        panel.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                                           juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f,
                                           0.0f, 0.0f, &panel, &panel, now, at.toFloat(), now, 1, false));
    }

    std::vector<Result> results;
};
} // namespace

TEST_F (QuantizePanelTest, EveryWayOutReportsOnceAndDisablesTheButtons)
{
    enum Way { Escape, Cancel, Outside, Return, Apply };
    for (auto way : { Escape, Cancel, Outside, Return, Apply })
    {
        results.clear();
        auto panel = make (6, 40, true);
        switch (way)
        {
            case Escape: EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); break;
            case Cancel: panel->cancelButton.triggerClick(); break;
            case Outside: clickAt (*panel, { 5, 5 }); break;
            case Return: EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::returnKey))); break;
            case Apply: panel->applyButton.triggerClick(); break;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // triggerClick is asynchronous
        // Later presses of any kind report nothing more.
        panel->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        clickAt (*panel, { 5, 5 });
        panel->finish (true);
        ASSERT_EQ (results.size(), 1u) << way;
        EXPECT_EQ (results[0].apply, way == Return || way == Apply) << way;
        EXPECT_EQ (results[0].gridId, 6);
        EXPECT_EQ (results[0].amount, 40);
        EXPECT_TRUE (results[0].lengthsToo);
        EXPECT_FALSE (panel->applyButton.isEnabled());
        EXPECT_FALSE (panel->cancelButton.isEnabled());
    }

    // A click inside the card is the children's business.
    results.clear();
    auto panel = make (3, 100, false);
    clickAt (*panel, panel->cardBounds().getCentre());
    EXPECT_TRUE (results.empty());
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('a')));
}

TEST_F (QuantizePanelTest, OpensWithClampedValuesAndSizesTheCard)
{
    auto panel = make (0, 150, false);
    EXPECT_EQ (panel->gridBox.getText(), "1/16 note");
    EXPECT_EQ (panel->amountSlider.getValue(), 100.0);
    EXPECT_EQ (panel->targetBox.getSelectedId(), 1);
    EXPECT_EQ (make (-2, -5, true)->amountSlider.getValue(), 0.0);
    EXPECT_EQ (panel->cardBounds(), juce::Rectangle<int> (400 - 220, 250 - 144, 440, 288));
    EXPECT_EQ (panel->applyButton.getBounds(), juce::Rectangle<int> (180 + 24 + 392 - 124, 250 + 88, 124, 36));
    EXPECT_EQ (panel->cancelButton.getBounds(), juce::Rectangle<int> (180 + 24 + 392 - 124 - 10 - 124, 338, 124, 36));

    auto narrow = make (3, 50, false, 300);
    EXPECT_EQ (narrow->cardBounds(), juce::Rectangle<int> (150 - 180, 106, 360, 288));

    // Scrim outside the card, card colour inside.
    juce::Image image (juce::Image::ARGB, 800, 500, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        panel->paintEntireComponent (g, true);
    }
    savePng (image, "quantize-panel.png");
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), (juce::uint8) juce::roundToInt (0.58f * 255.0f));
    EXPECT_EQ (image.getPixelAt (190, 300).getRed(), 0x1a);
    EXPECT_EQ (image.getPixelAt (180 + 30, 106 + 54), juce::Colour (0xffe2a55e)) << "the accent bar";
}
