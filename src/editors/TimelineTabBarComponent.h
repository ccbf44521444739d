#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

// The 40-pixel bar at the top of the timeline: the song tabs as fixed 112-pixel tabs at a pitch
// of 114, then a "+" button. Switches, creates, renames and closes tabs through the main window;
// it only draws and dispatches. Message thread only.
class TimelineTabBarComponent final : public juce::Component
{
public:
    explicit TimelineTabBarComponent (MainComponent& owner);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // After a project change: keeps the active tab in view when it or the tab count changed.
    void refresh();
    void clampScroll();
    void ensureActiveTabVisible();
    void updateHover (juce::Point<int> position);
    void closeTab (int index);
    void showTabMenu (int index);
    // The tab menu's action; nothing when index no longer holds the tab with tabId.
    void applyTabMenuResult (int result, int index, const juce::String& tabId);
    void showRenameDialog (int index);

    // Geometry (bar coordinates).
    juce::Rectangle<int> tabBounds (int index) const;
    juce::Rectangle<int> closeBoxBounds (int index) const;
    juce::Rectangle<int> plusBounds() const;
    int tabAt (juce::Point<int> p) const;
    int getMaxScroll() const;
    int getScrollX() const noexcept { return scrollX; }
    int getHoverTab() const noexcept { return hoverTab; }
    int getHoverClose() const noexcept { return hoverClose; }
    bool isPlusHovered() const noexcept { return hoverPlus; }

private:
    int tabCount() const;

    MainComponent& owner;
    int hoverTab = -1;
    int hoverClose = -1;
    bool hoverPlus = false;
    int scrollX = 0;
    juce::String rememberedActiveTabId;
    int rememberedTabCount = -1;
};

// The tab bar's scroll self-test: 12 fixture tabs in a 360-pixel bar. True when scrolling
// behaves and, scrolled back to the left, x = 292 hits the third tab; the song's tabs and active
// index are restored whatever happens.
bool runTabBarScrollCheck (MainComponent& owner);
