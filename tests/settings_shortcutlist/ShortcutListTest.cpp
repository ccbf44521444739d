// The read-only shortcut list: its sections and height, key caps, the narrow-width cut-off and
// the dialog the main window opens.

#include "../editor/EditorTestSupport.h"

#include "settings/ShortcutListComponent.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace
{
juce::StringArray capsOf (const juce::String& keys, int width = 1000)
{
    juce::Image image (juce::Image::ARGB, 1200, 24, true);
    juce::Graphics g (image);
    return ShortcutListContent::drawKeyCaps (g, keys, 0, 0, width, 24);
}

// The key column's text of every line, in drawing order.
juce::StringArray allKeys()
{
    juce::StringArray keys;
    for (const auto& section : ShortcutListComponent::defaultSections())
        for (const auto& line : section.lines)
            keys.add (line.keysText);
    return keys;
}
} // namespace

class ShortcutList : public EditorTest {};

TEST_F (ShortcutList, SectionsAndContentHeight)
{
    const auto sections = ShortcutListComponent::defaultSections();
    juce::StringArray titles;
    int lines = 0;
    for (const auto& s : sections)
    {
        titles.add (s.title);
        lines += (int) s.lines.size();
    }
    EXPECT_EQ (titles.joinIntoString ("|"), "Transport|File|Edit|Timeline|Tabs|Windows|Piano Roll");
    EXPECT_EQ (lines, 49);

    ShortcutListComponent list;
    EXPECT_EQ (list.getWidth(), 520);
    EXPECT_EQ (list.getHeight(), 560);
    EXPECT_EQ (list.getContent().getHeight(), 1516);
    EXPECT_EQ (list.getContent().getWidth(), list.getViewport().getMaximumVisibleWidth());
    EXPECT_LT (list.getContent().getWidth(), 520) << "the vertical scroll bar narrows the content";
    EXPECT_FALSE (list.getViewport().isHorizontalScrollBarShown());

    // A resize keeps the content's height from the rule.
    list.getContent().setSize (300, 10);
    EXPECT_EQ (list.getContent().getHeight(), 1516);
}

TEST_F (ShortcutList, KeysTextsSplitIntoCaps)
{
    struct Case { const char* keys; juce::StringArray caps; };
    for (const auto& c : { Case { "Ctrl+Shift+Tab", { "Ctrl", "Shift", "Tab" } },
                           Case { "Ctrl+1 ... 9", { "Ctrl", "1 ... 9" } },
                           Case { "Stop button", { "Stop button" } },
                           Case { "Ctrl+/", { "Ctrl", "/" } },
                           Case { " Alt + +Wheel ", { "Alt", "Wheel" } } })
        EXPECT_EQ (capsOf (c.keys), c.caps) << c.keys;
}

TEST_F (ShortcutList, CapsPastTheFirstOverflowAreNotDrawn)
{
    // The first cap alone is wider than a 10-px column: it is drawn, the rest are not.
    EXPECT_EQ (capsOf ("Ctrl+Shift+Tab", 10), juce::StringArray ({ "Ctrl" }));

    // At the dialog's smallest width every line draws its caps up to and including the first one
    // that passes the column's end.
    ShortcutListComponent list;
    list.setSize (400, 300);
    const int wc = list.getContent().getWidth();
    const int column = wc - wc / 2 - 24;
    const auto font = themeFont (12.0f, juce::Font::bold);
    for (const auto& keys : allKeys())
    {
        const auto tokens = capsOf (keys); // all tokens, unclipped
        int x = 0, expected = 0;
        for (int i = 0; i < tokens.size(); ++i)
        {
            ++expected;
            x += (int) std::ceil (font.getStringWidthFloat (tokens[i])) + 14 + 4 + (i < tokens.size() - 1 ? 10 : 0);
            if (x > column)
                break;
        }
        EXPECT_EQ (capsOf (keys, column).size(), expected) << keys;
    }
    EXPECT_EQ (capsOf ("Ctrl/Cmd+Shift+Wheel", 60).size(), 1);
}

TEST_F (ShortcutList, SnapshotsAt520And400)
{
    ShortcutListComponent list;
    savePng (list.createComponentSnapshot (list.getLocalBounds()), "shortcut-list-520x560.png");
    list.setSize (400, 300);
    savePng (list.createComponentSnapshot (list.getLocalBounds()), "shortcut-list-400x300.png");

    // The visible top of the content is painted with the list's background at its left edge.
    list.setSize (520, 560);
    const auto image = list.createComponentSnapshot (list.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (2, 2).withAlpha (1.0f), juce::Colour (0xff1a1a1c));
}

TEST_F (ShortcutList, MainWindowOpensItInAnOwnedDialog)
{
    makeEditor();
    editor->showShortcutList();

    juce::DialogWindow* dialog = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (dynamic_cast<ShortcutListComponent*> (d->getContentComponent()) != nullptr)
                    dialog = d;
        return dialog != nullptr;
    }));

    EXPECT_EQ (dialog->getName(), "Keyboard Shortcuts");
    EXPECT_EQ (dialog->getBackgroundColour(), juce::Colour (0xff1a1a1c));
    EXPECT_TRUE (dialog->isResizable());
    auto* constrainer = dialog->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 400);
    EXPECT_EQ (constrainer->getMinimumHeight(), 300);
    EXPECT_EQ (constrainer->getMaximumWidth(), 800);
    EXPECT_EQ (constrainer->getMaximumHeight(), 900);

    juce::Component::SafePointer<juce::DialogWindow> safe (dialog);
    EXPECT_TRUE (static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (pumpUntil ([&] { return safe == nullptr; })) << "Escape closes the dialog";
}
