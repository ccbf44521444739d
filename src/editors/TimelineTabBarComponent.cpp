#include "editors/TimelineTabBarComponent.h"

#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editors/TimelinePrompts.h"
#include "model/MusicProject.h"
#include "ui/MenuTextAndScrollBars.h"
#include "ui/Theme.h"
#include "ui/ThemeLookAndFeel.h"

#include <cmath>
#include <utility>

namespace
{
constexpr int tabPitch = 114, tabWidth = 112;

// The tab at index; the first for an index outside the list; an empty tab when there is none.
ProjectTab projectTabAt (MainComponent& owner, int index)
{
    const auto& tabs = std::as_const (owner.getProject()).tabs;
    if (tabs.empty())
        return {};
    if (index < 0 || index >= (int) tabs.size())
        index = 0;
    return tabs[(size_t) index];
}

bool sameTab (MainComponent& owner, int index, const juce::String& id)
{
    const auto& tabs = std::as_const (owner.getProject()).tabs;
    return index >= 0 && index < (int) tabs.size() && tabs[(size_t) index].id == id;
}
} // namespace

TimelineTabBarComponent::TimelineTabBarComponent (MainComponent& o) : owner (o) { setName ("TimelineTabBarComponent"); }

int TimelineTabBarComponent::tabCount() const { return (int) std::as_const (owner.getProject()).tabs.size(); }

juce::Rectangle<int> TimelineTabBarComponent::tabBounds (int i) const { return { tabPitch * i - scrollX + 8, 3, tabWidth, 32 }; }

juce::Rectangle<int> TimelineTabBarComponent::closeBoxBounds (int i) const { return { tabPitch * i - scrollX + 102, 9, 14, 14 }; }

juce::Rectangle<int> TimelineTabBarComponent::plusBounds() const { return { tabPitch * tabCount() - scrollX + 12, 4, 32, 30 }; }

int TimelineTabBarComponent::getMaxScroll() const { return std::max (tabPitch * tabCount() - getWidth() + 48, 0); }

int TimelineTabBarComponent::tabAt (juce::Point<int> p) const
{
    for (int i = 0; i < tabCount(); ++i)
        if (tabBounds (i).contains (p))
            return i;
    return -1;
}

void TimelineTabBarComponent::clampScroll() { scrollX = juce::jlimit (0, getMaxScroll(), scrollX); }

void TimelineTabBarComponent::ensureActiveTabVisible()
{
    clampScroll();
    const int n = tabCount();
    if (n <= 0)
        return;
    const int left = tabPitch * juce::jlimit (0, n - 1, std::as_const (owner.getProject()).activeTabIndex);
    const int tx = left - scrollX + 8;
    if (tx < 8)
        scrollX = std::max (left, 0);
    else if (tx + tabWidth > getWidth() - 8)
        scrollX = left + 128 - getWidth();
    clampScroll();
}

void TimelineTabBarComponent::refresh()
{
    const auto& project = std::as_const (owner.getProject());
    const auto activeId = projectTabAt (owner, project.activeTabIndex).id;
    if (activeId != rememberedActiveTabId || tabCount() != rememberedTabCount)
        ensureActiveTabVisible();
    else
        clampScroll();
    rememberedActiveTabId = activeId;
    rememberedTabCount = tabCount();
    repaint();
}

void TimelineTabBarComponent::resized() { ensureActiveTabVisible(); }

void TimelineTabBarComponent::updateHover (juce::Point<int> p)
{
    const int n = tabCount();
    const int tab = tabAt (p);
    const int close = (tab >= 0 && n > 1 && closeBoxBounds (tab).contains (p)) ? tab : -1;
    const bool plus = plusBounds().contains (p);
    if (tab == hoverTab && close == hoverClose && plus == hoverPlus)
        return;
    hoverTab = tab;
    hoverClose = close;
    hoverPlus = plus;
    setMouseCursor (tab >= 0 || plus ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void TimelineTabBarComponent::mouseMove (const juce::MouseEvent& e) { updateHover (e.getPosition()); }

void TimelineTabBarComponent::mouseExit (const juce::MouseEvent&)
{
    if (hoverTab < 0 && hoverClose < 0 && ! hoverPlus)
        return;
    hoverTab = hoverClose = -1;
    hoverPlus = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void TimelineTabBarComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (plusBounds().contains (p))
    {
        owner.createProjectTab ({});
        return;
    }
    const int i = tabAt (p);
    if (i < 0)
        return;
    if (e.mods.isRightButtonDown())
        showTabMenu (i);
    else if (tabCount() > 1 && closeBoxBounds (i).contains (p))
        closeTab (i);
    else
        owner.setActiveTab (i);
}

void TimelineTabBarComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int i = tabAt (e.getPosition());
    if (i >= 0)
        showRenameDialog (i);
}

void TimelineTabBarComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const float d = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (d == 0.0f || getWidth() >= tabPitch * tabCount() + 48)
        return;
    const int before = scrollX;
    scrollX -= juce::roundToInt (d * 180.0f);
    clampScroll();
    if (scrollX != before)
    {
        updateHover (e.getPosition());
        repaint();
    }
}

void TimelineTabBarComponent::closeTab (int i)
{
    if (tabCount() <= 1 || i < 0 || i >= tabCount())
        return;
    owner.closeProjectTab (i, true, true);
    owner.showToast (uiText ("Song tab closed. Press Ctrl+Z to bring it back.", "曲タブを閉じました。Ctrl+Z で元に戻せます。"));
}

void TimelineTabBarComponent::showTabMenu (int i)
{
    const int n = tabCount();
    juce::PopupMenu menu;
    menu.addItem (1, uiTextWithoutEllipsis ("Rename...", "名前を変更..."));
    if (n > 1)
    {
        menu.addItem (2, uiTextWithoutEllipsis ("Close Tab", "このタブを閉じる"));
        menu.addItem (3, uiTextWithoutEllipsis ("Close Other Tabs", "他のタブを閉じる"));
    }
    juce::Component::SafePointer<TimelineTabBarComponent> safe (this);
    const auto target = localAreaToGlobal (tabBounds (i));
    showTimelineMenu (owner, menu, juce::PopupMenu::Options().withTargetScreenArea (target),
                      [safe, i, id = projectTabAt (owner, i).id] (int result)
                      {
                          if (safe != nullptr && result != 0)
                              safe->applyTabMenuResult (result, i, id);
                      });
}

void TimelineTabBarComponent::applyTabMenuResult (int result, int i, const juce::String& tabId)
{
    // The song may have changed while the menu was open: act only on the tab it was opened for.
    if (! sameTab (owner, i, tabId))
        return;
    if (result == 1)
        showRenameDialog (i);
    else if (result == 2)
        closeTab (i);
    else if (result == 3)
    {
        owner.closeOtherProjectTabs (i);
        owner.showToast (uiText ("Other song tabs closed. Press Ctrl+Z to bring them back.", "他の曲タブを閉じました。Ctrl+Z で元に戻せます。"));
    }
}

void TimelineTabBarComponent::showRenameDialog (int i)
{
    if (i < 0 || i >= tabCount())
        return;
    const auto tab = projectTabAt (owner, i);
    TimelineTextPrompt prompt;
    prompt.title = uiText ("Rename Tab", "タブ名を変更");
    prompt.message = uiText ("Enter new tab name:", "新しいタブ名を入力:");
    prompt.editorLabel = uiText ("Name:", "名前:");
    prompt.okText = uiText ("OK", "OK");
    prompt.cancelText = uiText ("Cancel", "キャンセル");
    prompt.withKeys = true;
    juce::Component::SafePointer<TimelineTabBarComponent> safe (this);
    launchTimelineTextPrompt (owner, prompt, tab.name, [safe, i, id = tab.id] (bool ok, const juce::String& text)
    {
        if (safe == nullptr || ! ok)
            return;
        const auto name = text.trim();
        if (name.isEmpty() || ! sameTab (safe->owner, i, id))
            return;
        safe->owner.renameSongTab (i, name);
    });
}

//==============================================================================
void TimelineTabBarComponent::paint (juce::Graphics& g)
{
    const int h = getHeight(), n = tabCount();
    const auto& project = std::as_const (owner.getProject());
    g.fillAll (juce::Colour (0xff151517));
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.drawHorizontalLine (h - 1, 0.0f, (float) getWidth());

    // "+" button.
    const auto plus = plusBounds().toFloat();
    const float px = plus.getX();
    auto plusFill = juce::Colour (0xff242427);
    g.setColour (hoverPlus ? plusFill.brighter (0.1f) : plusFill);
    g.fillRoundedRectangle (plus, 4.0f);
    drawHoverPressOutline (g, plus, hoverPlus, false, juce::Colour (0xffc9c9cd), 4.0f);
    g.setColour (juce::Colours::white.withAlpha (hoverPlus ? 0.18f : 0.1f));
    g.drawRoundedRectangle (px + 0.5f, 4.5f, 31.0f, 29.0f, 4.0f, 1.0f);
    g.setColour (hoverPlus ? juce::Colours::white : juce::Colour (0xfff2f2f3));
    g.setFont (uiFontExactHeight (16.0f, juce::Font::bold));
    g.drawText ("+", plus, juce::Justification::centred, false);

    for (int i = 0; i < n; ++i)
    {
        const float x = (float) (tabPitch * i - scrollX + 8);
        if (x > (float) getWidth() || x + (float) tabWidth < 0.0f)
            continue;
        const bool active = i == project.activeTabIndex;
        const bool hovered = i == hoverTab;
        const juce::Rectangle<float> body (x, 3.0f, (float) tabWidth, 32.0f);
        if (active)
        {
            const juce::Colour base (0xff242427);
            g.setGradientFill (juce::ColourGradient (base.brighter (0.08f), 0.0f, 3.0f, base.darker (0.08f), 0.0f, 35.0f, false));
            g.fillRoundedRectangle (body, 4.0f);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe2a55e), x + 1.0f, 0.0f, juce::Colour (0xfff3c489), x + 111.0f, 0.0f, false));
            g.fillRoundedRectangle (x + 1.0f, 33.0f, 110.0f, 2.0f, 1.0f);
        }
        else
        {
            g.setColour (hovered ? juce::Colour (0xff171719).brighter (0.1f) : juce::Colour (0xff171719));
            g.fillRoundedRectangle (body, 4.0f);
            if (hovered)
            {
                g.setColour (juce::Colour (0xffc9c9cd).withAlpha (0.14f));
                g.drawRoundedRectangle (x - 0.5f, 2.5f, 113.0f, 33.0f, 5.0f, 1.0f);
                g.setColour (juce::Colours::white.withAlpha (0.055f));
                g.fillRoundedRectangle (x + 1.0f, 4.0f, 110.0f, 30.0f, 3.0f);
            }
        }
        g.setColour (juce::Colours::white.withAlpha (active || hovered ? 0.12f : 0.06f));
        g.drawRoundedRectangle (x + 0.5f, 3.5f, 111.0f, 31.0f, 4.0f, 1.0f);

        g.setColour (active ? juce::Colours::white : juce::Colour (hovered ? 0xfff2f2f3 : 0xffe4e4e7));
        g.setFont (localizedUiFont (14.0f, active ? juce::Font::bold : juce::Font::plain));
        g.drawFittedText (project.tabs[(size_t) i].name, (int) x + 10, 3, 76, 32, juce::Justification::centredLeft, 1);

        if (n > 1)
        {
            const int cx = tabPitch * i - scrollX + 102;
            if (hoverClose == i)
            {
                g.setColour (juce::Colour (0xffef4444).withAlpha (0.22f));
                g.fillRoundedRectangle ((float) cx - 2.0f, 7.0f, 18.0f, 18.0f, 3.0f);
            }
            g.setColour (hoverClose == i ? juce::Colours::white : juce::Colour (0xffdbdbdf));
            g.setFont (localizedUiFont (12.0f));
            g.drawText ("x", cx, 9, 14, 14, juce::Justification::centred, false);
        }
    }
}

//==============================================================================
bool runTabBarScrollCheck (MainComponent& owner)
{
    auto& project = owner.getProject();
    // Restored on every way out, exceptions included: the fixture tabs must never stay in the song.
    struct Restore
    {
        MusicProject& project;
        std::vector<ProjectTab> tabs;
        int active;
        ~Restore()
        {
            project.tabs = std::move (tabs);
            project.activeTabIndex = active;
        }
    } restore { project, project.tabs, project.activeTabIndex };

    std::vector<ProjectTab> fixture;
    for (int i = 0; i < 12; ++i)
    {
        ProjectTab tab;
        tab.id = tab.name = "scroll-fixture-" + juce::String (i);
        fixture.push_back (std::move (tab));
    }
    project.tabs = std::move (fixture);
    project.activeTabIndex = 0;

    TimelineTabBarComponent bar (owner);
    bar.setSize (360, 40);
    bar.refresh();

    juce::MouseWheelDetails wheel {};
    const auto event = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                         &bar, &bar, juce::Time(), {}, juce::Time(), 0, false);
    wheel.deltaY = -1.0f;
    bar.mouseWheelMove (event, wheel);
    const int s1 = bar.getScrollX();
    bar.refresh();

    bool ok = false;
    if (s1 > 0 && bar.getScrollX() == s1)
    {
        project.activeTabIndex = 11;
        bar.refresh();
        ok = bar.getLocalBounds().contains (bar.tabBounds (11));
    }
    else
    {
        project.activeTabIndex = 11;
        bar.refresh();
    }

    wheel.deltaY = 100.0f;
    bar.mouseWheelMove (event, wheel);
    const bool leftAfterWheel = bar.getScrollX() == 0;
    // Back at the left edge, a point 292 pixels in lies on the third tab.
    const bool hitsThirdTab = bar.tabAt ({ 292, 20 }) == 2;
    bar.setSize (2000, 40);
    return ok && leftAfterWheel && hitsThirdTab && bar.getScrollX() == 0;
}
