#include "export/ui/UnsavedChangesDialog.h"

#include "UiTestSupport.h"



using velmora::test::UiTest;

namespace
{
class UnsavedChangesDialogTest : public UiTest
{
protected:
    UnsavedChangesDialog* openDialog (juce::Component& parent, std::function<void (int)> onResult)
    {
        UnsavedChangesDialog::showAsync (parent, makeUnsavedChangesTexts ({}), std::move (onResult));
        for (auto* child : parent.getChildren())
            if (auto* dialog = dynamic_cast<UnsavedChangesDialog*> (child))
                return dialog;
        return nullptr;
    }

    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }
};

struct ParentWindow final : juce::DocumentWindow
{
    ParentWindow (int w, int h) : juce::DocumentWindow ("parent", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        setContentOwned (new juce::Component(), false);
        setBounds (40, 40, w, h);
        setVisible (true);
    }
};
} // namespace

TEST_F (UnsavedChangesDialogTest, TextsNameTheDestination)
{
    const auto never = makeUnsavedChangesTexts ({});
    EXPECT_EQ (never.destinationPath, "Documents / Velmora / Projects");
    EXPECT_EQ (never.title, "Unsaved Changes");
    EXPECT_EQ (never.saveText, "Save");

    const auto file = juce::File::createTempFile (".vlmx");
    file.replaceWithText ("{}");
    EXPECT_EQ (makeUnsavedChangesTexts (file).destinationPath, file.getFullPathName());
    file.deleteFile();
}

TEST_F (UnsavedChangesDialogTest, KeysAndButtonsGiveTheirResults)
{
    ParentWindow parent (800, 600);

    struct Case
    {
        const char* label;
        std::function<void (UnsavedChangesDialog&)> act;
        int expected;
    };
    const Case cases[] = {
        { "Return", [] (UnsavedChangesDialog& d) { d.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }, 1 },
        { "Escape", [] (UnsavedChangesDialog& d) { d.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }, 0 },
        { "Discard", [] (UnsavedChangesDialog& d) { d.getDiscardButton().triggerClick(); }, 2 },
        { "Save", [] (UnsavedChangesDialog& d) { d.getSaveButton().triggerClick(); }, 1 },
        { "Cancel", [] (UnsavedChangesDialog& d) { d.getCancelButton().triggerClick(); }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        int result = -1;
        auto* dialog = openDialog (parent, [&] (int r) { result = r; });
        ASSERT_NE (dialog, nullptr);
        EXPECT_TRUE (dialog->getSaveButton().hasKeyboardFocus (false));
        EXPECT_TRUE (dialog->hasIcon());
        c.act (*dialog);
        pump();
        EXPECT_EQ (result, c.expected);
        for (auto* child : parent.getChildren())
            EXPECT_EQ (dynamic_cast<UnsavedChangesDialog*> (child), nullptr) << "the dialog is gone";
    }

    // Without a callback closing does nothing further.
    auto* dialog = openDialog (parent, {});
    ASSERT_NE (dialog, nullptr);
    dialog->getCancelButton().triggerClick();
    pump();

    // The blocking form returns the same results.
    juce::MessageManager::callAsync ([&parent]
    {
        for (auto* child : parent.getChildren())
            if (auto* d = dynamic_cast<UnsavedChangesDialog*> (child))
                d->getDiscardButton().triggerClick();
    });
    EXPECT_EQ (UnsavedChangesDialog::runModal (parent, makeUnsavedChangesTexts ({})), 2);
}

TEST_F (UnsavedChangesDialogTest, CardGeometry)
{
    {
        ParentWindow small (300, 200);
        auto* dialog = openDialog (small, {});
        ASSERT_NE (dialog, nullptr);
        const auto card = dialog->cardBounds();
        EXPECT_EQ (card.getWidth(), 320);
        EXPECT_EQ (card.getHeight(), 300);
        EXPECT_EQ (card.getX(), -10);           // overhangs both sides equally
        EXPECT_EQ (card.getRight() - 300, 10);
        dialog->exitModalState (0);
        pump();
    }

    ParentWindow parent (800, 600);
    auto* dialog = openDialog (parent, {});
    ASSERT_NE (dialog, nullptr);
    const auto card = dialog->cardBounds();
    EXPECT_EQ (card, juce::Rectangle<int> (400 - 282, 300 - 175, 564, 350));
    EXPECT_EQ (dialog->getCancelButton().getBounds(), juce::Rectangle<int> (card.getCentreX() - 245, card.getBottom() - 77, 150, 49));
    EXPECT_EQ (dialog->getSaveButton().getX() - dialog->getDiscardButton().getRight(), 20);
    pump();
    savePng (parent.createComponentSnapshot (parent.getLocalBounds()), "unsaved-changes-dialog.png");
    dialog->exitModalState (0);
    pump();
}
