#include "panels/workspaces/LowerPanelComponent.h"

#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editors/PianoRollComponent.h"
#include "panels/MixerWorkspaceComponent.h"
#include "panels/windows/DockWindows.h"
#include "panels/workspaces/EffectsWorkspaceComponent.h"
#include "ui/Theme.h"

namespace
{
juce::String lowerPanelTabTitle (int index)
{
    switch (index)
    {
        case 1:  return uiText ("Mixer", "ミキサー");
        case 2:  return uiText ("Effects", "エフェクト");
        default: return uiText ("MIDI Editor", "MIDI エディター");
    }
}
const juce::String dockedArrow = juce::String::charToString ((juce::juce_wchar) 0x2197);
const juce::String poppedArrow = juce::String::charToString ((juce::juce_wchar) 0x2199);
} // namespace

LowerPanelComponent::LowerPanelComponent (MainComponent& owner)
    : main (owner),
      pianoRoll (std::make_unique<PianoRollComponent> (owner)),
      mixer (std::make_unique<MixerWorkspaceComponent> (owner)),
      effects (std::make_unique<EffectsWorkspaceComponent> (owner))
{
    setName ("LowerPanelComponent");
    addAndMakeVisible (*pianoRoll);
    addChildComponent (*mixer);
    addChildComponent (*effects);

    popOutButton.setButtonText (dockedArrow);
    popOutButton.setTooltip (uiText ("Pop out into a separate window", "別ウィンドウに切り離す"));
    popOutButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    popOutButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe4e4e7));
    popOutButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe4e4e7));
    popOutButton.onClick = [this]
    {
        if (onPopOut)
            onPopOut();
    };
    addAndMakeVisible (popOutButton);
}

LowerPanelComponent::~LowerPanelComponent() = default;

juce::Rectangle<int> LowerPanelComponent::getTabBounds (int index)
{
    int x = 12;
    for (int i = 0; i < index; ++i)
        x += tabWidths[i] + 2;
    return { x, 16, tabWidths[juce::jlimit (0, 2, index)], 32 };
}

int LowerPanelComponent::hitTestTab (juce::Point<int> p)
{
    for (int i = 0; i < 3; ++i)
    {
        const auto tab = getTabBounds (i);
        if (p.x >= tab.getX() && p.x < tab.getRight() && p.y >= 16 && p.y <= 47)
            return i;
    }
    return -1;
}

bool LowerPanelComponent::isPoppedOut() const { return findParentComponentOfClass<PanelDockWindow>() != nullptr; }

juce::Component& LowerPanelComponent::getPageComponent (int index) noexcept
{
    return index == 1 ? static_cast<juce::Component&> (*mixer)
         : index == 2 ? static_cast<juce::Component&> (*effects)
                      : static_cast<juce::Component&> (*pianoRoll);
}

void LowerPanelComponent::showPage (int newPage)
{
    page = juce::jlimit (0, 2, newPage);
    for (int i = 0; i < 3; ++i)
        getPageComponent (i).setVisible (i == page);
    pianoRoll->refreshFromProject();
    mixer->repaint();
    effects->repaint();
    repaint();
}

//==============================================================================
void LowerPanelComponent::resized()
{
    const bool popped = isPoppedOut();
    popOutButton.setButtonText (popped ? poppedArrow : dockedArrow);
    popOutButton.setTooltip (popped ? uiText ("Dock back into the main window", "メインウィンドウに戻す")
                                   : uiText ("Pop out into a separate window", "別ウィンドウに切り離す"));
    popOutButton.setVisible (getWidth() >= 348);
    popOutButton.setBounds (getWidth() - 40, 18, 30, 26);

    for (int i = 0; i < 3; ++i)
    {
        auto& pageComponent = getPageComponent (i);
        pageComponent.setBounds (6, 56, getWidth() - 12, juce::jmax (0, getHeight() - 62));
        pageComponent.setVisible (i == page);
    }
}

void LowerPanelComponent::paint (juce::Graphics& g)
{
    if (page < 0 || page > 2)
        page = 0;

    g.fillAll (juce::Colour (0xff151517));
    if (! isPoppedOut())
    {
        const bool active = gripHovered || resizeDragging;
        g.setColour (juce::Colours::white.withAlpha (active ? 0.11f : 0.055f));
        g.fillRect (0, 0, getWidth(), gripHeight);
        const auto bar = juce::Rectangle<float> (active ? 156.0f : 104.0f, active ? 3.0f : 2.0f)
                             .withCentre ({ (float) getWidth() * 0.5f, 0.0f })
                             .withY (5.0f);
        g.setColour (active ? juce::Colour (0xffe4e4e7).withAlpha (0.78f) : juce::Colour (0xffcfcfd5).withAlpha (0.48f));
        g.fillRoundedRectangle (bar, 1.5f);
    }

    const int barHeight = juce::jmin (38, getHeight() - 12);
    if (barHeight > 0)
    {
        g.setColour (juce::Colour (0xff171719));
        g.fillRect (0, 12, getWidth(), barHeight);
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        g.fillRect (0, 12 + barHeight - 1, getWidth(), 1);
    }

    for (int i = 0; i < 3; ++i)
        drawTab (g, i, getTabBounds (i), i == page, i == hoveredTab);
}

void LowerPanelComponent::drawTab (juce::Graphics& g, int index, juce::Rectangle<int> area, bool selected, bool hovered)
{
    const auto r = area.reduced (1, 2).toFloat();
    g.setColour (juce::Colour (selected ? 0xff1d2023 : hovered ? 0xff202327 : 0xff191c1f));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (selected ? 0.085f : 0.04f));
    g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
    if (selected)
    {
        g.setColour (juce::Colour (0xffe2a55e));
        g.fillRoundedRectangle (juce::Rectangle<float> (r.getX() + 8.0f, r.getBottom() - 2.0f, r.getWidth() - 16.0f, 2.0f), 1.0f);
    }
    g.setColour (selected || hovered ? juce::Colours::white : juce::Colour (0xffe4e4e7));
    g.setFont (themeFont (13.0f, selected ? juce::Font::bold : juce::Font::plain));
    g.drawText (lowerPanelTabTitle (juce::jlimit (0, 2, index)), area.reduced (10, 0), juce::Justification::centred, true);
}

//==============================================================================
void LowerPanelComponent::setHoveredElement (int tab)
{
    if (tab == hoveredTab)
        return;
    hoveredTab = tab;
    if (! gripHovered && ! resizeDragging)
        setMouseCursor (tab >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void LowerPanelComponent::mouseMove (const juce::MouseEvent& e)
{
    const bool overGrip = ! isPoppedOut() && e.y >= 0 && e.y < gripHeight;
    if (overGrip != gripHovered)
    {
        gripHovered = overGrip;
        setMouseCursor (overGrip ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
        repaintGrip();
    }
    setHoveredElement (hitTestTab (e.getPosition()));
}

void LowerPanelComponent::mouseExit (const juce::MouseEvent&)
{
    if (resizeDragging)
        return;
    setHoveredElement (-1);
    if (gripHovered)
    {
        gripHovered = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        repaintGrip();
    }
}

void LowerPanelComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! isPoppedOut() && e.y >= 0 && e.y < gripHeight)
    {
        resizeDragging = gripHovered = true;
        dragStartHeight = main.getLowerPanelHeight();
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        repaintGrip();
        return;
    }
    const int tab = hitTestTab (e.getPosition());
    if (tab >= 0)
        showPage (tab);
}

void LowerPanelComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! resizeDragging || isPoppedOut())
        return;
    const int requested = dragStartHeight - e.getDistanceFromDragStartY();
    const int mainHeight = main.getHeight();
    int available = mainHeight - juce::jmin (58, mainHeight);
    available -= juce::jmin (24, available);
    const int maximum = juce::jmax (260, available - 150);
    main.setLowerPanelHeight (requested < 260 ? 260 : juce::jmin (requested, maximum));
    main.resized();
    main.repaint();
}

void LowerPanelComponent::mouseUp (const juce::MouseEvent& e)
{
    resizeDragging = false;
    const bool stillOverGrip = gripHovered && e.y >= 0 && e.y < gripHeight;
    gripHovered = stillOverGrip;
    setMouseCursor (stillOverGrip ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    repaintGrip();
}

bool LowerPanelComponent::keyPressed (const juce::KeyPress& key)
{
    return isPoppedOut() && main.keyPressed (key);
}
