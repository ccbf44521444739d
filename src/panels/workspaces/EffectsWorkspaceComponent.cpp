#include "panels/workspaces/EffectsWorkspaceComponent.h"

#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "editor/MainComponent.h"
#include "editors/TrackColours.h"
#include "model/MusicProject.h"
#include "panels/InspectorComponent.h"
#include "core/Localisation.h"
#include "ui/Theme.h"
#include "ui/ThemeLookAndFeel.h"

namespace
{
constexpr int rowPitch = 34;
// A card's state text ("ON", "Open") at its left and its switch to the right of it.
constexpr int stateTextX = 8, stateTextWidth = 50, switchX = 60;

const char* const trackCardIds[] = { "eq", "compressor", "reverb", "delay" };
const char* const masterCardIds[] = { "master_eq", "master_compressor" };

juce::Colour trackColour (const Track& track, int index)
{
    const auto stored = track.colour;
    return juce::Colour (stored == 0xff4a90d9 || isAutoTrackColour (stored) ? trackPaletteColour (index) : stored);
}

void drawHoverRing (juce::Graphics& g, juce::Rectangle<int> card)
{
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.drawRoundedRectangle (card.toFloat().expanded (1.5f), 6.0f, 1.0f);
}
} // namespace

EffectsWorkspaceComponent::EffectsWorkspaceComponent (MainComponent& owner) : main (&owner)
{
    setName ("EffectsWorkspaceComponent");
    for (auto* bar : { &horizontalBar, &verticalBar })
    {
        bar->addListener (this);
        bar->setAutoHide (false);
        bar->setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
        bar->setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xffcfcfd5).withAlpha (0.55f));
        addAndMakeVisible (*bar);
    }
}

EffectsWorkspaceComponent::~EffectsWorkspaceComponent()
{
    horizontalBar.removeListener (this);
    verticalBar.removeListener (this);
}

//==============================================================================
bool EffectsWorkspaceComponent::hasValidTrack() const
{
    const int selected = main->getSelectedTrack();
    return selected >= 0 && selected < (int) std::as_const (main->getProject()).tracks.size();
}

std::vector<int> EffectsWorkspaceComponent::getShownTracks() const
{
    const auto& song = std::as_const (main->getProject());
    std::vector<int> shown;
    for (const auto index : song.getActiveTabTrackIndices())
        if (index >= 0 && index < (int) song.tracks.size())
            shown.push_back (index);
    return shown;
}

int EffectsWorkspaceComponent::getCardCount() const
{
    const auto& song = std::as_const (main->getProject());
    if (showMaster)
        return 2 + (int) song.masterFxChain.size();
    return 4 + (hasValidTrack() ? (int) song.tracks[(size_t) main->getSelectedTrack()].fxChain.size() : 0);
}

EffectsWorkspaceComponent::EffectsLayout EffectsWorkspaceComponent::getLayout() const
{
    auto c = getLocalBounds().reduced (8);
    c.setSize (juce::jmax (0, c.getWidth()), juce::jmax (0, c.getHeight()));
    EffectsLayout layout;
    // Where the page's built-in cards would not show whole beside a full track column and "Add
    // Effect" card (the lower panel of a main window at its default size), those two give up width:
    // the "Add Effect" card down to a card's width, then the column down to 128 px.
    const int builtInCards = showMaster ? 2 : 4;
    const int cardsNeed = 8 + builtInCards * cardPitch - (cardPitch - cardWidth) + 12 + 8;
    const int shortfall = juce::jmax (0, 176 + 142 - (c.getWidth() - cardsNeed));
    const int addWidth = 142 - juce::jmin (shortfall, 142 - cardWidth);
    const int listWidth = 176 - juce::jlimit (0, 176 - 128, shortfall - (142 - addWidth));
    layout.listArea = c.removeFromLeft (juce::jmin (listWidth, c.getWidth()));
    c.removeFromLeft (juce::jmin (8, c.getWidth()));
    const auto add = c.removeFromRight (juce::jmin (addWidth, c.getWidth()));
    layout.addCardArea = { add.getX(), c.getY() + 6, add.getWidth(), 74 };
    c.removeFromRight (juce::jmin (8, c.getWidth()));

    const int x0 = c.getX(), w = c.getWidth(), h = c.getHeight();
    layout.horizontalBarArea = { x0, c.getBottom() - juce::jmin (8, h), w, juce::jmin (8, h) };
    layout.verticalBarArea = { x0 + w - juce::jmin (8, w), c.getY(), juce::jmin (8, w), juce::jmax (0, h - 12) };
    layout.viewport = { x0, c.getY(), juce::jmax (0, w - 12), juce::jmax (0, h - 12) };

    const int n = getCardCount();
    const int cardsWidth = n * cardPitch < 585 ? 592 : n * cardPitch + 4;
    layout.content = { layout.viewport.getX(), layout.viewport.getY(), juce::jmax (layout.viewport.getWidth(), cardsWidth),
                       juce::jmax (layout.viewport.getHeight(), showMaster ? 128 : 96) };
    return layout;
}

juce::Rectangle<int> EffectsWorkspaceComponent::getCardBounds (int index) const
{
    const auto content = getLayout().content;
    return { content.getX() + index * cardPitch - scrollX, content.getY() + 6 - scrollY, cardWidth, cardHeight };
}

int EffectsWorkspaceComponent::hitTestCardPart (juce::Rectangle<int> card, juce::Point<int> p, bool isInsert)
{
    if (! card.contains (p))
        return 0;
    const auto local = p - card.getPosition();
    if (isInsert && local.x >= 84 && local.x < 110 && local.y >= 2 && local.y < 28)
        return 2;
    if (local.x >= 48 && local.x < 110 && local.y >= 34 && local.y < 74)
        return 1;
    return 3;
}

juce::String EffectsWorkspaceComponent::getInsertCardTitle (const FxSlot& slot)
{
    return slot.pluginName.isNotEmpty() ? slot.pluginName : slot.pluginId;
}

bool EffectsWorkspaceComponent::isInsertLoaded (int slot) const
{
    if (main->isRebuildPending())
        return true;
    auto& engine = main->getAudioEngine();
    if (showMaster)
        return engine.getMasterInserts().getInsertEffectPlugin (slot) != nullptr;
    auto* processor = hasValidTrack() ? engine.getTrackProcessor (main->getSelectedTrack()) : nullptr;
    return processor != nullptr && processor->getInsertEffectPlugin (slot) != nullptr;
}

int EffectsWorkspaceComponent::findCard (juce::Point<int> p, int* part) const
{
    const int builtIns = showMaster ? 2 : 4;
    const auto layout = getLayout();
    if (part != nullptr)
        *part = 0;
    if (! layout.viewport.contains (p))
        return -1;
    const int index = (p.x - layout.content.getX() + scrollX) / cardPitch;
    if (index < 0 || index >= getCardCount())
        return -1;
    const int hit = hitTestCardPart (getCardBounds (index), p, index >= builtIns);
    if (hit == 0)
        return -1;
    if (part != nullptr)
        *part = hit;
    return index;
}

void EffectsWorkspaceComponent::updateScrollBars()
{
    const auto layout = getLayout();
    const int maxX = juce::jmax (0, layout.content.getWidth() - layout.viewport.getWidth());
    const int maxY = juce::jmax (0, layout.content.getHeight() - layout.viewport.getHeight());
    scrollX = juce::jlimit (0, maxX, scrollX);
    scrollY = juce::jlimit (0, maxY, scrollY);

    horizontalBar.setBounds (layout.horizontalBarArea);
    horizontalBar.setRangeLimits (0.0, (double) juce::jmax (layout.content.getWidth(), layout.viewport.getWidth()), juce::dontSendNotification);
    horizontalBar.setCurrentRange ((double) scrollX, (double) layout.viewport.getWidth(), juce::dontSendNotification);
    horizontalBar.setVisible (layout.content.getWidth() > layout.viewport.getWidth());

    verticalBar.setBounds (layout.verticalBarArea);
    verticalBar.setRangeLimits (0.0, (double) juce::jmax (layout.content.getHeight(), layout.viewport.getHeight()), juce::dontSendNotification);
    verticalBar.setCurrentRange ((double) scrollY, (double) layout.viewport.getHeight(), juce::dontSendNotification);
    verticalBar.setVisible (layout.content.getHeight() > layout.viewport.getHeight());
}

void EffectsWorkspaceComponent::revealCard (int index)
{
    const auto layout = getLayout();
    const auto reveal = [] (int& offset, int start, int end, int visible)
    {
        if (start < offset || visible <= 0)
            offset = start;
        else if (end > offset + visible)
            offset = end - visible;
    };
    reveal (scrollX, index * cardPitch, index * cardPitch + cardWidth, layout.viewport.getWidth());
    reveal (scrollY, 6, 6 + cardHeight, layout.viewport.getHeight());
    updateScrollBars();
    repaint();
}

void EffectsWorkspaceComponent::revealInsertCard (bool master, int trackIndex, int slot)
{
    if (master != showMaster || (! master && (! hasValidTrack() || main->getSelectedTrack() != trackIndex)))
        return;
    revealCard ((master ? 2 : 4) + slot);
}

void EffectsWorkspaceComponent::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    (bar == &horizontalBar ? scrollX : scrollY) = juce::roundToInt (newRangeStart);
    repaint();
}

void EffectsWorkspaceComponent::resized() { updateScrollBars(); }

//==============================================================================
void EffectsWorkspaceComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto layout = getLayout();
    const auto p = e.getPosition();
    const bool overAdd = layout.addCardArea.contains (p);
    int part = 0;
    const int card = overAdd ? -1 : findCard (p, &part);
    if (overAdd != addCardHovered || card != hoveredCard || part != hoveredPart)
    {
        addCardHovered = overAdd;
        hoveredCard = card;
        hoveredPart = part;
        repaint();
    }
    const bool pointing = overAdd || card >= 0 || layout.listArea.contains (p);
    setMouseCursor (pointing ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void EffectsWorkspaceComponent::mouseExit (const juce::MouseEvent&)
{
    if (hoveredCard != -1 || hoveredPart != 0 || addCardHovered)
    {
        hoveredCard = -1;
        hoveredPart = 0;
        addCardHovered = false;
        repaint();
    }
}

void EffectsWorkspaceComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto layout = getLayout();
    const auto p = e.getPosition();
    if (layout.listArea.contains (p))
    {
        const int row = (p.y - layout.listArea.getY() - 8) / rowPitch;
        if (row == 0)
        {
            showMaster = true;
        }
        else if (row >= 1)
        {
            const auto shown = getShownTracks();
            if ((int) shown.size() >= row)
            {
                showMaster = false;
                main->selectTrack (shown[(size_t) row - 1]);
            }
        }
        updateScrollBars();
        repaint();
        return;
    }

    auto* inspector = main->getInspector();
    if (layout.addCardArea.contains (p))
    {
        if (inspector != nullptr)
        {
            if (showMaster)
                inspector->showMasterInsertEffectMenu();
            else
                inspector->showTrackInsertEffectMenu();
        }
        return;
    }

    if (! layout.viewport.contains (p))
        return;
    const int card = findCard (p);
    if (card < 0)
        return;
    const auto area = getCardBounds (card);
    if (showMaster)
    {
        if (card < 2)
            handleMasterBuiltInCardClick (masterCardIds[card], area, p);
        else
            handleMasterInsertCardClick (card - 2, area, p);
    }
    else
    {
        if (card < 4)
            handleBuiltInCardClick (trackCardIds[card], area, p);
        else
            handleInsertCardClick (card - 4, area, p);
    }
}

void EffectsWorkspaceComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto layout = getLayout();
    if (! layout.viewport.contains (e.getPosition()) && ! layout.addCardArea.contains (e.getPosition()))
        return;
    const int maxX = juce::jmax (0, layout.content.getWidth() - layout.viewport.getWidth());
    const int maxY = juce::jmax (0, layout.content.getHeight() - layout.viewport.getHeight());
    if (maxX > 0 && (maxY == 0 || e.mods.isShiftDown() || std::abs (wheel.deltaX) > std::abs (wheel.deltaY)))
    {
        const float delta = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
        scrollX = juce::jlimit (0, maxX, scrollX - juce::roundToInt (delta * 180.0f));
    }
    else
    {
        scrollY = juce::jlimit (0, maxY, scrollY - juce::roundToInt (wheel.deltaY * 180.0f));
    }
    updateScrollBars();
    repaint();
}

//==============================================================================
void EffectsWorkspaceComponent::handleBuiltInCardClick (const juce::String& id, juce::Rectangle<int> cardArea, juce::Point<int> point)
{
    if (hitTestCardPart (cardArea, point, false) == 1)
    {
        if (! hasValidTrack())
            return;
        auto& song = main->getProject();
        song.beginDefaultUndoableEdit();
        auto& track = song.tracks[(size_t) main->getSelectedTrack()];
        if (id == "eq")
            track.eq.eqEnabled = ! track.eq.eqEnabled;
        else if (id == "compressor" || id == "comp")
            track.comp.enabled = ! track.comp.enabled;
        else if (id == "reverb")
            track.reverb.enabled = ! track.reverb.enabled;
        else if (id == "delay")
            track.delay.enabled = ! track.delay.enabled;
        main->projectChanged (true);
        return;
    }
    auto* inspector = main->getInspector();
    if (inspector == nullptr)
        return;
    if (id == "eq")
        inspector->openTrackEqWindow();
    else if (id == "comp" || id == "compressor")
        inspector->openTrackCompressorWindow();
    else if (id == "reverb")
        inspector->openTrackReverbWindow();
    else if (id == "delay")
        inspector->openTrackDelayWindow();
}

void EffectsWorkspaceComponent::handleMasterBuiltInCardClick (const juce::String& id, juce::Rectangle<int> cardArea, juce::Point<int> point)
{
    if (hitTestCardPart (cardArea, point, false) == 1)
    {
        auto& song = main->getProject();
        song.beginDefaultUndoableEdit();
        if (id == "master_eq")
            song.masterEq.eqEnabled = ! song.masterEq.eqEnabled;
        else if (id == "master_compressor")
            song.masterComp.enabled = ! song.masterComp.enabled;
        main->projectChanged (true);
        return;
    }
    auto* inspector = main->getInspector();
    if (inspector == nullptr)
        return;
    if (id == "master_eq")
        inspector->openMasterEqWindow();
    else if (id == "master_compressor")
        inspector->openMasterCompressorWindow();
}

void EffectsWorkspaceComponent::handleInsertCardClick (int slot, juce::Rectangle<int> cardArea, juce::Point<int> point)
{
    if (main->getInspector() == nullptr)
        return;
    switch (hitTestCardPart (cardArea, point, true))
    {
        case 2: main->removeTrackInsertEffect (slot); main->repaintEffectsWorkspace(); break;
        case 1: main->toggleTrackInsertBypass (slot); main->repaintEffectsWorkspace(); break;
        case 3: main->openTrackInsertEffectEditor (slot); break;
        default: break;
    }
}

void EffectsWorkspaceComponent::handleMasterInsertCardClick (int slot, juce::Rectangle<int> cardArea, juce::Point<int> point)
{
    if (main->getInspector() == nullptr)
        return;
    switch (hitTestCardPart (cardArea, point, true))
    {
        case 2: main->removeMasterInsertEffect (slot); main->repaintEffectsWorkspace(); break;
        case 1: main->toggleMasterInsertBypass (slot); main->repaintEffectsWorkspace(); break;
        case 3: main->openMasterInsertEffectEditor (slot); break;
        default: break;
    }
}

//==============================================================================
void EffectsWorkspaceComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff151517));
    const auto layout = getLayout();
    updateScrollBars();
    drawTrackList (g, layout.listArea);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (layout.viewport);
        const auto content = layout.content.translated (-scrollX, -scrollY);
        if (showMaster)
            drawMasterCards (g, content);
        else
            drawCards (g, content);
    }
    drawAddEffectCard (g, layout.addCardArea);
}

void EffectsWorkspaceComponent::drawTrackList (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;
    g.setColour (juce::Colour (0xff101012));
    g.fillRoundedRectangle (area.toFloat(), 5.0f);
    g.setColour (juce::Colour (0xff96969b).withAlpha (0.72f));
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 5.0f, 1.0f);

    const auto& song = std::as_const (main->getProject());
    auto drawRow = [&] (juce::Rectangle<int> row, const juce::String& text, bool selected, juce::Colour fill, juce::Colour outline)
    {
        auto button = juce::Rectangle<int> (row.getX() + 8, row.getY() + 4, juce::jmax (0, row.getWidth() - 16), juce::jmin (26, juce::jmax (0, row.getHeight() - 4)));
        g.setColour (selected ? fill.withAlpha (0.24f) : juce::Colour (0xff1b1b1e));
        g.fillRoundedRectangle (button.toFloat(), 4.0f);
        g.setColour (selected ? outline.withAlpha (0.92f) : juce::Colour (0xff2b2b2f));
        g.drawRoundedRectangle (button.toFloat().reduced (0.5f), 4.0f, 1.0f);
        g.setColour (juce::Colours::white);
        g.setFont (themeFont (12.5f, selected ? juce::Font::bold : juce::Font::plain));
        g.drawText (text, button.reduced (10, 0), juce::Justification::centredLeft, true);
    };

    auto rows = area;
    auto nextRow = [&rows] { return rows.removeFromTop (juce::jmin (rowPitch, rows.getHeight())); };
    drawRow (nextRow(), uiText ("Master", "マスター"), showMaster, juce::Colour (0xff96969b), juce::Colour (0xffc9c9cd));
    for (const auto index : getShownTracks())
    {
        if (rows.isEmpty())
            break;
        const auto& track = song.tracks[(size_t) index];
        const bool selected = ! showMaster && index == main->getSelectedTrack();
        const auto colour = trackColour (track, index);
        drawRow (nextRow(), track.name, selected, colour, colour);
    }
}

void EffectsWorkspaceComponent::drawCards (juce::Graphics& g, juce::Rectangle<int> content)
{
    if (! hasValidTrack())
    {
        g.setColour (juce::Colour (0xffcfcfd5));
        g.setFont (themeFont (14.0f));
        Theme::drawWholeText (g, uiText ("Select a track to edit effects.", nullptr), content, juce::Justification::centred, 2);
        return;
    }
    const auto& track = std::as_const (main->getProject()).tracks[(size_t) main->getSelectedTrack()];
    auto card = [&content] (int i) { return juce::Rectangle<int> (content.getX() + i * cardPitch, content.getY() + 6, cardWidth, cardHeight); };
    drawBuiltInCard (g, card (0), "EQ", track.eq.eqEnabled, 0);
    drawBuiltInCard (g, card (1), uiText ("Compressor", "コンプレッサー"), track.comp.enabled, 1);
    drawBuiltInCard (g, card (2), uiText ("Reverb", "リバーブ"), track.reverb.enabled, 2);
    drawBuiltInCard (g, card (3), uiText ("Delay", "ディレイ"), track.delay.enabled, 3);
    for (size_t i = 0; i < track.fxChain.size(); ++i)
        drawInsertCard (g, card (4 + (int) i), track.fxChain[i], 4 + (int) i);
}

void EffectsWorkspaceComponent::drawMasterCards (juce::Graphics& g, juce::Rectangle<int> content)
{
    const auto& song = std::as_const (main->getProject());
    auto card = [&content] (int i) { return juce::Rectangle<int> (content.getX() + i * cardPitch, content.getY() + 6, cardWidth, cardHeight); };
    drawBuiltInCard (g, card (0), uiText ("Master EQ", "マスター EQ"), song.masterEq.eqEnabled, 0);
    drawBuiltInCard (g, card (1), uiText ("Master Comp", "マスターコンプ"), song.masterComp.enabled, 1);
    for (size_t i = 0; i < song.masterFxChain.size(); ++i)
        drawInsertCard (g, card (2 + (int) i), song.masterFxChain[i], 2 + (int) i);
    g.setColour (juce::Colour (0xffe4e4e7));
    g.setFont (themeFont (12.0f));
    Theme::drawWholeText (g, uiText ("Master effects are applied after all tracks are mixed.", nullptr),
                          juce::Rectangle<int> (content.getX() + 4, content.getY() + 90, content.getWidth() - 8, 56),
                          juce::Justification::centredLeft, 3);
}

void EffectsWorkspaceComponent::drawBuiltInCard (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title, bool on, int index)
{
    const bool hovered = hoveredCard == index;
    if (hovered)
        drawHoverRing (g, area);
    auto fill = juce::Colour (on ? 0xff1a1a1c : 0xff1b1b1e);
    g.setColour (hovered ? fill.brighter (0.1f) : fill);
    g.fillRoundedRectangle (area.toFloat(), 5.0f);
    g.setColour (on ? juce::Colour (0xffe2a55e).withAlpha (hovered ? 0.78f : 0.62f)
                    : juce::Colour (0xff2b2b2f).withAlpha (hovered ? 0.95f : 0.7f));
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 5.0f, 1.0f);

    g.setColour (on ? juce::Colours::white : juce::Colour (0xfff2f2f3));
    g.setFont (themeFont (13.0f, juce::Font::bold));
    // Whole in every language: a longer name breaks between words onto a second line, or is drawn smaller.
    Theme::drawWholeText (g, title, { area.getX() + 10, area.getY() + 4, area.getWidth() - 20, 34 }, juce::Justification::centredLeft, 2);
    drawOnOffSwitch (g, { area.getX() + switchX, area.getY() + 42, 46, 24 }, on, hovered && hoveredPart == 1);
    g.setColour (juce::Colour (0xffe4e4e7));
    g.setFont (themeFont (12.0f));
    Theme::drawWholeText (g, on ? uiText ("ON", "オン") : uiText ("OFF", "オフ"),
                          { area.getX() + stateTextX, area.getY() + 48, stateTextWidth, 18 }, juce::Justification::centredLeft, 1);
}

void EffectsWorkspaceComponent::drawInsertCard (juce::Graphics& g, juce::Rectangle<int> area, const FxSlot& slot, int index)
{
    const bool on = ! slot.bypass;
    // A slot without a live instance (its plug-in missing or failed) is never drawn lit: it makes
    // no sound whatever its switch says.
    const bool loaded = isInsertLoaded (index - (showMaster ? 2 : 4));
    const bool lit = on && loaded;
    const bool hovered = hoveredCard == index;
    const bool bodyHovered = hovered && hoveredPart == 3;
    if (hovered)
        drawHoverRing (g, area);
    auto fill = juce::Colour (lit ? 0xff1a1a1c : 0xff1b1b1e);
    g.setColour (bodyHovered ? fill.brighter (0.1f) : fill);
    g.fillRoundedRectangle (area.toFloat(), 5.0f);
    g.setColour (lit ? juce::Colour (0xffe2a55e).withAlpha (hovered ? 0.78f : 0.62f)
                     : juce::Colour (0xff2b2b2f).withAlpha (hovered ? 0.95f : 0.7f));
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 5.0f, 1.0f);

    const auto title = getInsertCardTitle (slot);
    g.setColour (lit ? juce::Colours::white : juce::Colour (0xfff2f2f3));
    g.setFont (themeFont (12.5f, juce::Font::bold));
    g.drawText (title, area.getX() + 10, area.getY() + 8, area.getWidth() - 40, 20, juce::Justification::centredLeft, true);

    const juce::Rectangle<int> remove (area.getRight() - 24, area.getY() + 6, 18, 18);
    const bool removeHovered = hovered && hoveredPart == 2;
    if (removeHovered)
    {
        g.setColour (juce::Colour (0xffef4444).brighter (0.22f));
        g.fillRoundedRectangle (remove.toFloat(), 4.0f);
    }
    g.setColour (removeHovered ? juce::Colour (0xffef4444) : juce::Colour (0xffcfcfd5));
    g.setFont (themeFont (13.0f, juce::Font::bold));
    g.drawText (juce::String::fromUTF8 ("\xc3\x97"), remove, juce::Justification::centred, false);

    drawOnOffSwitch (g, { area.getX() + switchX, area.getY() + 42, 46, 24 }, lit, hovered && hoveredPart == 1);
    if (! loaded)
    {
        g.setColour (juce::Colour (0xfff87171));
        g.setFont (themeFont (11.5f, juce::Font::bold));
        Theme::drawWholeText (g, uiText ("Not loaded", "未読み込み"), { area.getX() + 10, area.getY() + 27, area.getWidth() - 20, 14 },
                              juce::Justification::centredLeft, 1);
        return;
    }
    g.setColour (bodyHovered ? juce::Colours::white : juce::Colour (0xffe4e4e7));
    g.setFont (themeFont (12.0f));
    Theme::drawWholeText (g, uiText ("Open", "開く"), { area.getX() + stateTextX, area.getY() + 48, stateTextWidth, 18 },
                          juce::Justification::centredLeft, 1);
}

void EffectsWorkspaceComponent::drawAddEffectCard (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;
    if (addCardHovered)
        drawHoverRing (g, area);
    g.setColour (addCardHovered ? juce::Colour (0xff1b1b1e).brighter (0.12f) : juce::Colour (0xff1b1b1e));
    g.fillRoundedRectangle (area.toFloat(), 5.0f);
    g.setColour (juce::Colour (0xff96969b).withAlpha (addCardHovered ? 0.95f : 0.72f));
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 5.0f, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (themeFont (22.0f, juce::Font::bold));
    g.drawText ("+", area.withHeight (juce::jmin (42, area.getHeight())), juce::Justification::centred, false);
    g.setColour (juce::Colour (0xfff2f2f3));
    g.setFont (themeFont (12.5f, juce::Font::bold));
    Theme::drawWholeText (g, uiText ("Add Effect", "エフェクトを追加"),
                          { area.getX() + 6, area.getY() + 40, area.getWidth() - 12, area.getHeight() - 40 }, juce::Justification::centred, 2);
}

void EffectsWorkspaceComponent::drawOnOffSwitch (juce::Graphics& g, juce::Rectangle<int> area, bool on, bool hovered)
{
    const auto pill = juce::Rectangle<float> (40.0f, 20.0f).withCentre (area.toFloat().getCentre());
    if (on)
        g.setColour (juce::Colour (0xffe2a55e).withAlpha (hovered ? 1.0f : 0.86f));
    else
        g.setColour (hovered ? juce::Colour (0xff2b2b2f).brighter (0.18f) : juce::Colour (0xff2b2b2f));
    g.fillRoundedRectangle (pill, 10.0f);
    g.setColour (juce::Colours::white.withAlpha (hovered ? 0.3f : on ? 0.22f : 0.1f));
    g.drawRoundedRectangle (pill.reduced (0.5f), 10.0f, 1.0f);
    const float knobX = on ? pill.getRight() - 2.0f - 16.0f : pill.getX() + 2.0f;
    const juce::Rectangle<float> knob (knobX, pill.getY() + 2.0f, 16.0f, 16.0f);
    g.setColour (juce::Colour (0xfff4f6f8));
    g.fillEllipse (knob);
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.drawEllipse (knob, 1.0f);
}
