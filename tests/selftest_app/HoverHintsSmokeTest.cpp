// The hover-hint and cursor run on a windowless editor: every check passes with the editor's own
// tooltip window and router, and a tooltip window left on the desktop fails the detached-editor
// picture without writing it.
#include "../editor/EditorTestSupport.h"

#include "core/Localisation.h"
#include "editor/async/HoverHintsRouter.h"
#include "panels/InspectorComponent.h"
#include "selftest/HoverHintsSmoke.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace velmora::test
{
namespace
{
struct RecordedCheck
{
    juce::String label;
    bool passed;
};

class HoverHintsSmokeTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        folder = juce::File::createTempFile ("hover-hints");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        setCurrentUiLanguage (UiLanguage::English);
    }

    std::vector<RecordedCheck> runWith (juce::TooltipWindow& tip)
    {
        std::vector<RecordedCheck> checks;
        HoverHintsSmoke::run (*editor, tip, *editor->getHoverHintsRouter(), folder,
                              [&checks] (const juce::String& label, bool passed) { checks.push_back ({ label, passed }); });
        return checks;
    }

    static std::map<juce::String, int> countLabels (const std::vector<RecordedCheck>& checks)
    {
        std::map<juce::String, int> counts;
        for (const auto& c : checks)
            ++counts[c.label];
        return counts;
    }

    // The picture size of the M/S/I row: the union of the three buttons, twice over.
    juce::Rectangle<int> trackStateRowAtTwice()
    {
        InspectorComponent inspector (*editor);
        inspector.setSize (250, 778);
        inspector.refreshFromSelection();
        juce::Rectangle<int> row;
        for (auto* child : inspector.getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && juce::StringArray { "M", "S", "I" }.contains (b->getButtonText()))
                row = row.isEmpty() ? b->getBounds() : row.getUnion (b->getBounds());
        return { row.getWidth() * 2, row.getHeight() * 2 };
    }

    juce::File folder;
};

TEST_F (HoverHintsSmokeTest, PassesWholeOnTheEditorsOwnTooltipWindow)
{
    auto* tip = editor->getTooltipWindow();
    ASSERT_NE (tip, nullptr);
    const auto checks = runWith (*tip);

    for (const auto& c : checks)
        EXPECT_TRUE (c.passed) << c.label;
    const auto counts = countLabels (checks);
    // Per language: four checks per M/S/I button, three note tools and seven arrangement tools.
    const std::pair<const char*, int> expected[] = {
        { "M S I keep their existing hit area", 6 },
        { "M S I restore the original 14.5 font", 6 },
        { "M S I retain hover explanation", 6 },
        { "M S I use hand cursor", 6 },
        { "inspector instrument effect and state controls retain descriptions", 2 },
        { "M S I row actual renderer saved", 2 },
        { "note edit tools show explanation on mouse enter", 6 },
        { "note edit tools show hand cursor", 6 },
        { "note strip clears hint and cursor outside buttons", 2 },
        { "arrangement edit tools show explanation on mouse enter", 14 },
        { "arrangement edit tools show hand cursor", 14 },
        { "arrangement strip clears hint and cursor outside buttons", 2 },
        { "nested button content gets clickable cursor", 1 },
        { "nested content actually resolves to the hand cursor", 1 },
        { "disabled button reverts hand cursor", 1 },
        { "explicit custom cursors are preserved", 1 },
        { "tooltip follows detached editor instead of DAW window", 1 },
        { "detached editor tooltip is visible with text", 1 },
        { "detached tooltip is rendered inside existing window", 1 },
        { "window with its own tooltip keeps one tooltip service", 1 },
        { "routing returns to editor after settings", 1 },
        { "routing returns to main window", 1 },
    };
    int total = 0;
    for (const auto& [label, count] : expected)
    {
        EXPECT_EQ (counts.count (label) ? counts.at (label) : 0, count) << label;
        total += count;
    }
    EXPECT_EQ ((int) checks.size(), total);

    EXPECT_EQ (currentUiLanguage(), UiLanguage::English);
    EXPECT_EQ (tip->getParentComponent(), editor.get()) << "the shared tooltip window ends in the main component";
    EXPECT_FALSE (tip->isVisible());
    EXPECT_TRUE (folder.getChildFile ("detached-hover-hint.png").existsAsFile());

    const auto row = trackStateRowAtTwice();
    for (const auto* language : { "Japanese", "English" })
    {
        const auto picture = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String ("MSI-") + language + ".png"));
        ASSERT_TRUE (picture.isValid()) << language;
        EXPECT_EQ (picture.getBounds(), row) << language;
    }
}

TEST_F (HoverHintsSmokeTest, ATooltipWindowOnTheDesktopFailsTheDetachedPictureAndWritesNone)
{
    juce::TooltipWindow onDesktop (nullptr, 450);
    onDesktop.addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks);
    ASSERT_NE (onDesktop.getPeer(), nullptr);

    const auto checks = runWith (onDesktop);

    bool found = false;
    for (const auto& c : checks)
        if (c.label == "detached tooltip is rendered inside existing window")
        {
            found = true;
            EXPECT_FALSE (c.passed);
        }
    EXPECT_TRUE (found);
    EXPECT_FALSE (folder.getChildFile ("detached-hover-hint.png").exists());
    onDesktop.removeFromDesktop();
}
} // namespace
} // namespace velmora::test
