#pragma once

#include "../editors_arrangement/ArrangementTestSupport.h"

#include "editors/RulerComponent.h"
#include "editors/TimelineTabBarComponent.h"
#include "editors/ToolStripComponent.h"

#include <optional>
#include <vector>

namespace velmora::test
{
// The timeline's chrome at 0.125 px per tick (a 4/4 bar of 1920 ticks is 240 px), rows 64 px,
// with the main window's menus and text prompts answered by the test.
class ChromeTest : public ArrangementTest
{
public:
    struct MenuItem
    {
        int id;
        juce::String text;
        bool enabled, ticked;
    };

    void SetUp() override
    {
        ArrangementTest::SetUp();
        timelinePixelsPerTick = 0.125f;
        editor->answerPopupMenu = [this] (const juce::PopupMenu& menu)
        {
            ++menusShown;
            menuItems.clear();
            for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            {
                const auto& item = it.getItem();
                if (item.itemID != 0)
                    menuItems.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
            }
            return beforeMenuAnswer ? beforeMenuAnswer() : menuAnswer;
        };
        editor->answerTextPrompt = [this] (const juce::String& title, juce::String& text)
        {
            promptTitles.add (title);
            promptTexts.add (text);
            if (beforePromptAnswer)
                beforePromptAnswer();
            if (! promptAnswer)
                return false;
            text = *promptAnswer;
            return true;
        };
    }

    void makeSong (int tracks, int snap = 480)
    {
        makeTracks (tracks);
        song().snapGridTicks = snap;
        song().clearUndoHistory();
        arrangement().setBounds (0, 0, 1200, 700);
        arrangement().horizontalScroll = arrangement().verticalScroll = 0;
    }

    const MenuItem* menuItem (int id) const
    {
        for (const auto& item : menuItems)
            if (item.id == id)
                return &item;
        return nullptr;
    }

    const Track& trackAt (int index) const { return std::as_const (editor->getProject()).tracks[(size_t) index]; }
    int trackCount() const { return (int) std::as_const (editor->getProject()).tracks.size(); }
    int undoSteps() const { return editor->getProject().undoManager->history.getUndoDescriptions().size(); }
    juce::String lastUndo() const { return editor->getProject().undoManager->history.getUndoDescription(); }

    static juce::MouseEvent eventAt (juce::Component& c, float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        return mouseAt (c, { x, y }, mods);
    }

    int menuAnswer = 0;
    std::function<int()> beforeMenuAnswer;
    int menusShown = 0;
    std::vector<MenuItem> menuItems;
    std::optional<juce::String> promptAnswer;
    std::function<void()> beforePromptAnswer;
    juce::StringArray promptTitles, promptTexts;
};
} // namespace velmora::test
