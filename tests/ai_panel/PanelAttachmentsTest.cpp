#include "PanelTestSupport.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace
{
struct MenuRow
{
    int id;
    juce::String text;
    bool separator;
};

std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        rows.push_back ({ item.itemID, item.text, item.isSeparator });
        EXPECT_TRUE (item.isSeparator || item.isEnabled) << item.text;
    }
    return rows;
}
} // namespace

class PanelAttachmentsTest : public PanelTest
{
protected:
    juce::File makeFile (const juce::String& name)
    {
        const auto file = appData.folder().getChildFile (name);
        EXPECT_TRUE (file.replaceWithText ("hello"));
        return file;
    }

    // Clicks the attach button with the chooser answering `chosen`; returns the menu shown (empty
    // when the chooser opened directly) after answering it with `menuChoice`.
    std::vector<MenuRow> clickAttach (juce::Array<juce::File> chosen, int menuChoice, int* chooserOpened = nullptr)
    {
        std::vector<MenuRow> rows;
        panel->fileChooserAnswer = [chosen, chooserOpened] (const juce::String& title)
        {
            EXPECT_EQ (title, "Attach files (text / MIDI / image / audio)");
            if (chooserOpened != nullptr)
                ++*chooserOpened;
            return chosen;
        };
        panel->attachMenuAnswer = [&rows, menuChoice] (const juce::PopupMenu& menu)
        {
            rows = rowsOf (menu);
            return menuChoice;
        };
        panel->attachButton.triggerClick();
        pump (30);
        return rows;
    }

    bool stripShown() const { return panel->attachmentStripButton.isVisible(); }
};

TEST_F (PanelAttachmentsTest, MenuChooserAndStrip)
{
    relayout();
    const auto a = makeFile ("a.txt");
    const auto b = makeFile ("b.mid");

    // Nothing pending: the chooser opens directly; a missing path is dropped.
    int chooserOpened = 0;
    EXPECT_TRUE (clickAttach ({ a, appData.folder().getChildFile ("gone.txt") }, 0, &chooserOpened).empty());
    EXPECT_EQ (chooserOpened, 1);
    ASSERT_EQ (panel->pendingAttachments.size(), 1u);
    EXPECT_EQ (panel->attachButton.getButtonText(), "+1");
    EXPECT_TRUE (stripShown());
    snapshot ("ai-panel-attachment-strip.png");

    // One pending: the menu with three entries and a separator; dismissing it changes nothing.
    auto rows = clickAttach ({}, 0);
    ASSERT_EQ (rows.size(), 4u);
    EXPECT_EQ (rows[0].id, 1);
    EXPECT_EQ (rows[0].text, "Attach files...");
    EXPECT_EQ (rows[1].id, 100);
    EXPECT_EQ (rows[1].text, juce::String::fromUTF8 ("\xe2\x9c\x95 a.txt"));
    EXPECT_TRUE (rows[2].separator);
    EXPECT_EQ (rows[3].id, 2);
    EXPECT_EQ (rows[3].text, "Clear all attachments");
    EXPECT_EQ (panel->pendingAttachments.size(), 1u);

    // "Attach files..." runs the chooser: the same file again, and another.
    clickAttach ({ a, b }, 1);
    ASSERT_EQ (panel->pendingAttachments.size(), 3u);
    EXPECT_EQ (panel->attachButton.getButtonText(), "+3");
    EXPECT_EQ (panel->attachmentStripButton.getButtonText(), "Attached: a.txt, a.txt, b.mid");

    // Removing the second entry moves the later one up; an id past the list removes nothing.
    clickAttach ({}, 101);
    EXPECT_EQ (panel->attachmentStripButton.getButtonText(), "Attached: a.txt, b.mid");
    clickAttach ({}, 150);
    EXPECT_EQ (panel->pendingAttachments.size(), 2u);
    EXPECT_EQ (panel->attachButton.getButtonText(), "+2");

    // The strip is hidden on another page while attachments are pending.
    panel->activePage = 1;
    relayout();
    EXPECT_FALSE (stripShown());
    panel->activePage = 0;
    relayout();
    EXPECT_TRUE (stripShown());

    clickAttach ({}, 2);
    EXPECT_TRUE (panel->pendingAttachments.empty());
    EXPECT_EQ (panel->attachButton.getButtonText(), "+");
    EXPECT_FALSE (stripShown());
}

TEST_F (PanelAttachmentsTest, SameFileTwiceIsListedTwice)
{
    relayout();
    const auto a = makeFile ("a.txt");
    clickAttach ({ a }, 0);
    clickAttach ({ a }, 1);
    EXPECT_EQ (panel->attachButton.getButtonText(), "+2");
    EXPECT_EQ (panel->attachmentStripButton.getButtonText(), "Attached: a.txt, a.txt");
}
