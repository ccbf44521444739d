#include "ai/panel/AIModelPicker.h"

#include "../ui/UiTestSupport.h"

namespace velmora::test
{
namespace
{
juce::Component* child (juce::Component& parent, const juce::String& id)
{
    for (auto* c : parent.getChildren())
        if (c->getComponentID() == id)
            return c;
    return nullptr;
}

std::vector<AIModelPicker::Entry> fixtureEntries()
{
    return {
        { "openai/gpt-5", "GPT-5", "openai", false, true },
        { "anthropic/claude-opus-5", "Claude Opus 5", "anthropic", false, true },
        { "auto", "Auto", "auto", false, true },
        { "local/claude-cli", "Default", "Claude Code", true, false },
        { "local/claude-cli/__custom__", "Claude Code: specify model ID", "Claude Code", true, true },
        { "local/codex-app-server/gpt-6-astra", "GPT-6 Astra", "Codex", true, true },
        { "local/cursor-cli", "Default (auto)", "Cursor", true, true },
    };
}

class ModelPickerTest : public UiTest
{
protected:
    ModelPickerTest() { setLanguage (UiLanguage::English); }

    std::unique_ptr<AIModelPicker> make (int height, juce::StringArray levels, bool connectionsOnly = false)
    {
        effortLevels = levels;
        return std::make_unique<AIModelPicker> (
            fixtureEntries(), "openai/gpt-5", [this] (const juce::String& id) { events.add ("select " + id); }, height,
            [this] { events.add ("dismiss"); },
            [this]
            {
                ++effortQueries;
                return AIModelPicker::EffortState { effortLevels, currentEffort };
            },
            connectionsOnly);
    }

    static juce::StringArray visibleIds (const AIModelPicker& p)
    {
        juce::StringArray ids;
        for (auto row : p.getVisibleRows())
            ids.add (p.getEntries()[(size_t) row].id);
        return ids;
    }

    static int rowOf (const AIModelPicker& p, const juce::String& id)
    {
        const auto& rows = p.getVisibleRows();
        for (size_t r = 0; r < rows.size(); ++r)
            if (p.getEntries()[(size_t) rows[r]].id == id)
                return (int) r;
        return -1;
    }

    juce::StringArray events, effortLevels;
    juce::String currentEffort;
    int effortQueries = 0;
};

TEST_F (ModelPickerTest, Geometry)
{
    auto picker = make (400, { "low", "medium", "high", "xhigh", "max" });
    EXPECT_EQ (picker->getWidth(), 440);
    const std::pair<const char*, juce::Rectangle<int>> expected[] = {
        { "connections-subscription", { 14, 12, 204, 48 } }, { "connections-external", { 222, 12, 204, 48 } },
        { "model-search", { 12, 70, 416, 36 } },             { "model-list", { 12, 116, 416, 196 } },
        { "effort-auto", { 14, 346, 65, 42 } },              { "effort-max", { 359, 346, 65, 42 } },
    };
    for (const auto& [id, bounds] : expected)
    {
        auto* c = child (*picker, id);
        ASSERT_NE (c, nullptr) << id;
        EXPECT_EQ (c->getBounds(), bounds) << id;
        EXPECT_EQ (c->getName(), id);
    }
    EXPECT_EQ (picker->effortHeading.getBounds(), juce::Rectangle<int> (12, 320, 416, 26));
    EXPECT_TRUE (picker->effortHeading.isVisible());

    auto plain = make (400, {});
    EXPECT_EQ (plain->list.getBottom(), 400 - 12);
    EXPECT_FALSE (plain->effortHeading.isVisible());

    auto connections = make (400, {}, true);
    EXPECT_FALSE (connections->subscriptionButton.isVisible());
    EXPECT_EQ (connections->searchBox.getY(), 12);
    EXPECT_TRUE (connections->isShowingExternal());
    for (auto row : connections->getVisibleRows())
        EXPECT_TRUE (connections->getEntries()[(size_t) row].external);

    int w = 0, h = 0;
    picker->getIdealSize (w, h);
    EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (440, 400));
}

TEST_F (ModelPickerTest, SectionsSearchAndOrder)
{
    auto picker = make (400, {});
    EXPECT_EQ (visibleIds (*picker), juce::StringArray ("openai/gpt-5", "anthropic/claude-opus-5", "auto"));
    picker->externalButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (visibleIds (*picker), juce::StringArray ("local/codex-app-server/gpt-6-astra", "local/claude-cli/__custom__",
                                                        "local/claude-cli", "local/cursor-cli"));
    EXPECT_TRUE (picker->externalButton.getToggleState());

    const auto type = [&picker] (const juce::String& text)
    {
        picker->searchBox.setText (text);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    };
    type ("claude");
    EXPECT_EQ (visibleIds (*picker), juce::StringArray ("anthropic/claude-opus-5", "local/claude-cli/__custom__", "local/claude-cli"));
    type ("zzz");
    EXPECT_TRUE (picker->getVisibleRows().empty());
    EXPECT_TRUE (picker->noMatchLabel.isVisible());
    EXPECT_EQ (picker->noMatchLabel.getText(), "No matching models");
    type ("");
    EXPECT_FALSE (picker->noMatchLabel.isVisible());
    EXPECT_EQ (visibleIds (*picker).size(), 4);
}

TEST_F (ModelPickerTest, ChoosingRows)
{
    auto picker = make (400, { "low", "high" });
    const int before = effortQueries;
    picker->chooseRow (rowOf (*picker, "anthropic/claude-opus-5"), false);
    EXPECT_EQ (events, juce::StringArray ("select anthropic/claude-opus-5"));
    EXPECT_EQ (picker->getSelectedId(), "anthropic/claude-opus-5");
    EXPECT_GT (effortQueries, before) << "the effort buttons are asked for again";

    events.clear();
    picker->chooseRow (rowOf (*picker, "auto"), true);
    EXPECT_EQ (events, juce::StringArray ("dismiss", "select auto"));

    events.clear();
    picker->list.selectRow (rowOf (*picker, "openai/gpt-5"));
    picker->returnKeyPressed (picker->list.getSelectedRow());
    EXPECT_EQ (events, juce::StringArray ("dismiss", "select openai/gpt-5"));

    events.clear();
    picker->externalButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    picker->chooseRow (rowOf (*picker, "local/claude-cli/__custom__"), false);
    EXPECT_EQ (events, juce::StringArray ("dismiss", "select local/claude-cli/__custom__"));

    events.clear();
    picker->chooseRow (rowOf (*picker, "local/claude-cli"), false);
    picker->chooseRow (rowOf (*picker, "local/claude-cli"), true);
    picker->chooseRow (99, false);
    EXPECT_TRUE (events.isEmpty()) << "a row that is not selectable, or not listed, does nothing";

    // Row components: pointing hand for selectable rows, the normal cursor otherwise.
    picker->setBounds (0, 0, 440, 400);
    picker->list.updateContent();
    auto* dimmed = picker->list.getComponentForRowNumber (rowOf (*picker, "local/claude-cli"));
    ASSERT_NE (dimmed, nullptr);
    auto* dimmedRow = dynamic_cast<AIModelPicker::ModelRowComponent*> (dimmed->getChildComponent (0) != nullptr ? dimmed->getChildComponent (0) : dimmed);
    if (dimmedRow != nullptr)
        EXPECT_EQ (dimmedRow->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST_F (ModelPickerTest, EffortButtons)
{
    currentEffort = "low";
    auto picker = make (400, { "low", "medium", "high" });
    auto* high = dynamic_cast<juce::Button*> (child (*picker, "effort-high"));
    auto* low = dynamic_cast<juce::Button*> (child (*picker, "effort-low"));
    ASSERT_NE (high, nullptr);
    EXPECT_TRUE (low->getToggleState());
    EXPECT_EQ (dynamic_cast<juce::TextButton*> (child (*picker, "effort-medium"))->getButtonText(), "Med");

    currentEffort = "high"; // what the owner stores on the report
    high->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (events, juce::StringArray ("select __effort__/high"));
    EXPECT_TRUE (high->getToggleState());
    EXPECT_FALSE (low->getToggleState());

    events.clear();
    picker->selectEffort ("auto", true);
    EXPECT_EQ (events, juce::StringArray ("dismiss", "select __effort__/auto"));
}

TEST_F (ModelPickerTest, DeletedInsideItsOwnDismiss)
{
    std::unique_ptr<AIModelPicker> picker;
    juce::StringArray reported;
    picker = std::make_unique<AIModelPicker> (fixtureEntries(), "auto", [&reported] (const juce::String& id) { reported.add (id); },
                                              400, [&picker] { picker.reset(); }, nullptr, false);
    picker->chooseRow (0, true);
    EXPECT_EQ (picker, nullptr);
    EXPECT_EQ (reported, juce::StringArray ("openai/gpt-5"));

    picker = std::make_unique<AIModelPicker> (fixtureEntries(), "auto", [&reported] (const juce::String& id) { reported.add (id); },
                                              400, [&picker] { picker.reset(); },
                                              [] { return AIModelPicker::EffortState { { "low" }, {} }; }, false);
    picker->selectEffort ("low", true);
    EXPECT_EQ (picker, nullptr);
    EXPECT_EQ (reported[1], "__effort__/low");
}

// What a painted row holds: the colour at a few fixed points and where opaque pixels of a given
// colour lie. Colours are the palette's values, written out here.
struct PaintedRow
{
    juce::Image image;

    juce::Colour at (int x, int y) const { return image.getPixelAt (x, y); }

    // The columns [first, last] from column 'from' on of pixels drawn nearly opaque in the colour
    // (each channel within 3); {-1, -1} when there are none.
    std::pair<int, int> columnsOf (juce::uint32 argb, int from = 0) const
    {
        const juce::Colour wanted (argb);
        int first = -1, last = -1;
        for (int x = from; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
            {
                const auto c = image.getPixelAt (x, y);
                if (c.getAlpha() >= 200 && std::abs (c.getRed() - wanted.getRed()) <= 3
                    && std::abs (c.getGreen() - wanted.getGreen()) <= 3 && std::abs (c.getBlue() - wanted.getBlue()) <= 3)
                {
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
        return { first, last };
    }
};

constexpr juce::uint32 hoverFill = 0xff36363b, selectedFill = 0xff252528, accentBar = 0xffe2a55e, checkMark = 0xfff3c489,
                       pureWhite = 0xffffffff, textSoft = 0xffe4e4e7, textSubtle = 0xffcfcfd5;

TEST_F (ModelPickerTest, Snapshot)
{
    auto entries = fixtureEntries();
    entries.push_back ({ "vendor/long", "A very long model label that cannot fit beside its provider badge at all", "vendor", false, true });
    currentEffort = "medium";
    effortLevels = { "low", "medium", "high", "xhigh", "max" };
    AIModelPicker picker (entries, "vendor/long", nullptr, 400, nullptr,
                          [this] { return AIModelPicker::EffortState { effortLevels, currentEffort }; }, false);
    picker.setBounds (0, 0, 440, 400);
    juce::Image image (juce::Image::ARGB, 880, 800, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        picker.paintEntireComponent (g, true);
    }
    savePng (image, "ai-model-picker.png");

    // The long label is cut before the check mark of the chosen row, which stands left of the
    // badge: the label's white ends 6 pixels short of the mark, the badge within the text width.
    constexpr int width = 416, height = 40;
    PaintedRow row { juce::Image (juce::Image::ARGB, width, height, true) };
    {
        juce::Graphics g (row.image);
        picker.paintRow (rowOf (picker, "vendor/long"), g, width, height, false);
    }
    savePng (row.image, "ai-model-picker-long-row.png");
    const auto label = row.columnsOf (pureWhite);
    const auto check = row.columnsOf (checkMark);
    ASSERT_GE (label.first, 16) << "no label painted";
    ASSERT_GE (check.first, 0) << "the chosen row shows no check mark";
    EXPECT_LT (label.second + 6, check.first) << "the long label runs into the check mark";
    const auto badge = row.columnsOf (textSoft, check.second + 1);
    EXPECT_GE (badge.first, check.second + 12) << "the badge is not right of the check mark";
    EXPECT_LE (badge.second, 16 + (width - 32)) << "the badge runs past the text's right edge";
    EXPECT_EQ (row.columnsOf (pureWhite, check.first).first, -1) << "label text right of the check mark";
}



TEST_F (ModelPickerTest, RowsPaintHoverSelectionColoursBadgeAndCheckMark)
{
    auto entries = fixtureEntries();
    entries.push_back ({ "vendor/long-badge", "Short", "A provider badge far wider than half of the row's text", false, true });
    AIModelPicker picker (entries, "anthropic/claude-opus-5", nullptr, 400, nullptr,
                          [] { return AIModelPicker::EffortState {}; }, false);
    picker.setBounds (0, 0, 440, 400);
    constexpr int width = 416, height = 40, middle = height / 2;
    const auto paint = [&picker] (const juce::String& id, bool hovered)
    {
        const int row = rowOf (picker, id);
        EXPECT_GE (row, 0) << id;
        PaintedRow painted { juce::Image (juce::Image::ARGB, width, height, true) };
        juce::Graphics g (painted.image);
        picker.paintRow (row, g, width, height, hovered);
        return painted;
    };

    struct Case
    {
        const char* id;
        bool hovered;
        juce::uint32 fillAt10;   // 0: nothing painted left of the text
        bool accentBarShown, checkShown;
        juce::uint32 label;
    };
    const Case cases[] {
        { "openai/gpt-5", false, 0, false, false, pureWhite },
        { "openai/gpt-5", true, hoverFill, false, false, pureWhite },
        { "anthropic/claude-opus-5", false, selectedFill, true, true, pureWhite },
        { "anthropic/claude-opus-5", true, hoverFill, true, true, pureWhite },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + (c.hovered ? " hovered" : ""));
        const auto row = paint (c.id, c.hovered);
        EXPECT_EQ (row.at (10, middle).getARGB(), c.fillAt10);
        EXPECT_EQ (row.at (5, middle).getARGB() == accentBar, c.accentBarShown);
        EXPECT_EQ (row.columnsOf (checkMark).first >= 0, c.checkShown);
        EXPECT_GE (row.columnsOf (c.label).first, 16);
        if (c.checkShown)
        {
            // The check mark sits right of the label and left of the badge, each with its gap.
            const auto check = row.columnsOf (checkMark);
            EXPECT_LE (check.second, 16 + (width - 32));
            EXPECT_LT (row.columnsOf (c.label).second + 6, check.first);
            // (left of the check mark, the label's edges over the fill come close to the badge's colour)
            const auto badge = row.columnsOf (textSoft, check.second + 1);
            EXPECT_GE (badge.first, check.second + 12);
            EXPECT_LE (badge.second, 16 + (width - 32));
        }
    }

    // A badge wider than half of the text width is cut at that half: it starts there and ends at
    // the text's right edge; the label stays left of it.
    {
        const auto row = paint ("vendor/long-badge", false);
        const auto badge = row.columnsOf (textSoft);
        const int textWidth = width - 32;
        EXPECT_GE (badge.first, 16 + textWidth - textWidth / 2);
        EXPECT_LE (badge.first, 16 + textWidth - textWidth / 2 + 8);
        EXPECT_LE (badge.second, 16 + textWidth);
        EXPECT_LT (row.columnsOf (pureWhite).second, badge.first - 12);
    }

    // A row that cannot be chosen never lights up and draws label and badge in the subtle colour.
    picker.externalButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    {
        const auto row = paint ("local/claude-cli", true);
        EXPECT_EQ (row.at (10, middle).getAlpha(), 0);
        EXPECT_GE (row.columnsOf (textSubtle).first, 16);
        EXPECT_EQ (row.columnsOf (pureWhite).first, -1);
        EXPECT_EQ (row.columnsOf (textSoft).first, -1);
    }
}
} // namespace
} // namespace velmora::test
