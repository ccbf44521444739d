#include "panels/MixerWorkspaceComponent.h"

#include "audio/AudioEngine.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "model/ProjectUndoManager.h"
#include "ui/Theme.h"

namespace
{
constexpr int pitch = 144;
constexpr int stripWidth = 136;
constexpr int maxTracksForAdd = 8;
} // namespace

MixerWorkspaceComponent::MixerWorkspaceComponent (MainComponent& owner) : main (owner), meterDemo (commandLineWantsMeterDemo())
{
    setName ("MixerWorkspaceComponent");
    scrollBar.setAutoHide (false);
    scrollBar.setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    scrollBar.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xffcfcfd5).withAlpha (0.55f));
    scrollBar.addListener (this);
    addAndMakeVisible (scrollBar);
    startTimerHz (24);
}

MixerWorkspaceComponent::~MixerWorkspaceComponent()
{
    scrollBar.removeListener (this);
    stopTimer();
}

std::vector<int> MixerWorkspaceComponent::getShownTrackIndices() const
{
    const auto& song = std::as_const (main.getProject());
    std::vector<int> shown;
    for (const auto index : song.getActiveTabTrackIndices())
        if (index >= 0 && index < (int) song.tracks.size())
            shown.push_back (index);
    return shown;
}

MixerWorkspaceComponent::MixerLayout MixerWorkspaceComponent::getLayout() const
{
    auto c = getLocalBounds().reduced (10);
    c.setSize (std::max (c.getWidth(), 0), std::max (c.getHeight(), 0));
    MixerLayout layout;
    const auto h = c.getHeight() - std::min (6, c.getHeight());
    const auto masterWidth = std::min (144, c.getWidth());
    layout.masterArea = { c.getRight() - masterWidth, c.getY(), masterWidth, h };
    layout.stripsArea = { c.getX(), c.getY(), std::max (0, c.getWidth() - 144 - 32), h };
    layout.stripPitch = pitch;
    layout.slotCount = (int) getShownTrackIndices().size() + 1;
    return layout;
}

int MixerWorkspaceComponent::contentWidth() const { return getLayout().slotCount * pitch; }

juce::Rectangle<int> MixerWorkspaceComponent::getStripBounds (int strip) const
{
    const auto layout = getLayout();
    if (strip == -1)
        return layout.masterArea;
    const auto shown = getShownTrackIndices();
    const auto it = std::find (shown.begin(), shown.end(), strip);
    if (it == shown.end())
        return {};
    const auto k = (int) (it - shown.begin());
    return { layout.stripsArea.getX() + k * pitch - scrollX, layout.stripsArea.getY(), stripWidth, layout.stripsArea.getHeight() };
}

int MixerWorkspaceComponent::hitTestStrip (juce::Point<int> p, juce::Rectangle<int>* stripBounds) const
{
    const auto shown = getShownTrackIndices();
    if (shown.empty())
        return -2;
    const auto layout = getLayout();
    if (layout.masterArea.contains (p))
    {
        if (stripBounds != nullptr)
            *stripBounds = layout.masterArea;
        return -1;
    }
    for (size_t k = 0; k < shown.size(); ++k)
    {
        const juce::Rectangle<int> r (layout.stripsArea.getX() + (int) k * pitch - scrollX, layout.stripsArea.getY(),
                                      stripWidth, layout.stripsArea.getHeight());
        if (r.contains (p))
        {
            if (stripBounds != nullptr)
                *stripBounds = r;
            return shown[k];
        }
    }
    return -2;
}

juce::Rectangle<int> MixerWorkspaceComponent::getMuteButtonBounds (juce::Rectangle<int> s)
{
    if (s.getHeight() < 210)
        return { s.getX() + s.getWidth() - 86, s.getY() + 7, 36, 22 };
    const auto t = s.getHeight() >= 250 ? juce::jlimit (108, 195, juce::roundToInt (s.getHeight() * 0.257)) : 112;
    const auto w2 = std::max (0, s.getWidth() - 28);
    const auto b = std::min (w2, (w2 - 6) / 2);
    return { s.getX() + 14, s.getY() + t, b, 24 };
}

juce::Rectangle<int> MixerWorkspaceComponent::getSoloButtonBounds (juce::Rectangle<int> s)
{
    if (s.getHeight() < 210)
        return { s.getX() + s.getWidth() - 46, s.getY() + 7, 36, 22 };
    const auto mute = getMuteButtonBounds (s);
    const auto w2 = std::max (0, s.getWidth() - 28);
    const auto e = std::min (w2, mute.getWidth() + 6);
    return { s.getX() + 14 + e, mute.getY(), w2 - e, 24 };
}

juce::Rectangle<int> MixerWorkspaceComponent::getFaderBounds (juce::Rectangle<int> s)
{
    const auto centre = s.getX() + s.getWidth() / 2;
    if (s.getHeight() >= 210)
    {
        const auto t = getMuteButtonBounds (s).getY() - s.getY();
        const auto bottom = s.getY() + s.getHeight() - 28;
        const auto top = std::min (bottom - 24, s.getY() + t + 32);
        return { centre - 4, top, 8, std::max (24, bottom - top) };
    }
    if (s.getHeight() <= 141)
        return {};
    const auto bottom = s.getY() + s.getHeight() - 38;
    const auto top = std::min (bottom - 34, s.getY() + 108);
    return { centre - 4, top, 8, std::max (34, bottom - top) };
}

juce::Rectangle<int> MixerWorkspaceComponent::getOutputPillBounds (juce::Rectangle<int> s)
{
    return { s.getX() + 12, s.getY() + (s.getHeight() >= 210 ? 76 : 70), s.getWidth() - 24, 23 };
}

void MixerWorkspaceComponent::updateScrollBar()
{
    const auto w = getLayout().stripsArea.getWidth();
    const auto content = contentWidth();
    scrollX = juce::jlimit (0, std::max (0, content - w), scrollX);
    scrollBar.setVisible (content > w);
    scrollBar.setRangeLimits (0.0, (double) std::max (content, w), juce::dontSendNotification);
    scrollBar.setCurrentRange ((double) scrollX, (double) w, juce::dontSendNotification);
}

void MixerWorkspaceComponent::resized()
{
    auto c = getLocalBounds().reduced (10);
    c.setSize (std::max (c.getWidth(), 0), std::max (c.getHeight(), 0));
    scrollBar.setBounds (c.removeFromBottom (std::min (6, c.getHeight())));
    updateScrollBar();
}

void MixerWorkspaceComponent::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    scrollX = juce::roundToInt (newRangeStart);
    repaint();
}

void MixerWorkspaceComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto delta = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
    if (delta == 0.0f)
        return;
    scrollBar.setCurrentRangeStart (scrollBar.getCurrentRangeStart() - (double) delta * 240.0, juce::sendNotificationAsync);
}

void MixerWorkspaceComponent::mouseMove (const juce::MouseEvent& event)
{
    juce::Rectangle<int> bounds;
    const auto strip = hitTestStrip (event.getPosition(), &bounds);
    int button = 0;
    if (strip >= 0)
    {
        if (getMuteButtonBounds (bounds).contains (event.getPosition()))
            button = 1;
        else if (getSoloButtonBounds (bounds).contains (event.getPosition()))
            button = 2;
    }
    hoveredStrip = strip;
    hoveredButton = button;
    setMouseCursor (button != 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void MixerWorkspaceComponent::mouseExit (const juce::MouseEvent&)
{
    hoveredStrip = -2;
    hoveredButton = 0;
}

void MixerWorkspaceComponent::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown() || event.mods.isPopupMenu())
        return;
    handleFaderMouse (event, true);
}

void MixerWorkspaceComponent::mouseDrag (const juce::MouseEvent& event) { handleFaderMouse (event, false); }

void MixerWorkspaceComponent::handleFaderMouse (const juce::MouseEvent& event, bool isMouseDown)
{
    const auto p = event.getPosition();
    auto& song = main.getProject();

    if (isMouseDown)
    {
        juce::Rectangle<int> s;
        const auto strip = hitTestStrip (p, &s);
        if (strip == -2)
        {
            const auto layout = getLayout();
            const auto shown = getShownTrackIndices();
            const juce::Rectangle<int> addStrip (layout.stripsArea.getX() + (int) shown.size() * pitch - scrollX,
                                                 layout.stripsArea.getY(), stripWidth, layout.stripsArea.getHeight());
            if (! shown.empty() && layout.stripsArea.contains (p) && (int) shown.size() < maxTracksForAdd && addStrip.contains (p))
                main.showAddTrackDialog();
            return;
        }

        if (strip >= 0)
        {
            if (getMuteButtonBounds (s).contains (p) || getSoloButtonBounds (s).contains (p))
            {
                main.toggleTrackSoloMute (strip, getSoloButtonBounds (s).contains (p));
                return;
            }
            main.selectTrack (strip);
            if (getFxPillBounds (s).contains (p))
            {
                main.showLowerPanelPage (2);
                return;
            }
        }

        if (getOutputPillBounds (s).contains (p))
        {
            showOutputMenu (getOutputPillBounds (s), strip == -1);
            return;
        }

        const auto hitArea = getFaderBounds (s).expanded (54, 24).getIntersection (
            { s.getX() + 4, s.getY() + 100, s.getWidth() - 8, s.getHeight() - 104 });
        if (! hitArea.contains (p))
            return;
        dragStartVolume = strip == -1 ? std::as_const (song).masterVolume : std::as_const (song).tracks[(size_t) strip].volume;
        draggedStrip = strip;
    }

    if (draggedStrip == -2)
        return;
    if (draggedStrip >= (int) song.tracks.size())
        return;
    const auto s = getStripBounds (draggedStrip);
    if (s.isEmpty())
        return;
    const auto f = getFaderBounds (s);
    const auto gain = faderPositionToGain (1.0f - (event.position.y - (float) f.getY()) / (float) std::max (1, f.getHeight()));
    if (draggedStrip == -1)
        applyMasterVolumeLive (main, gain);
    else
        applyTrackVolumeLive (main, draggedStrip, gain);
    repaint (s);
}

void MixerWorkspaceComponent::mouseUp (const juce::MouseEvent&)
{
    if (draggedStrip == -2)
        return;
    const auto strip = draggedStrip;
    draggedStrip = -2;
    const auto& song = std::as_const (main.getProject());
    const auto finalVolume = strip == -1 ? song.masterVolume
                                         : (strip < (int) song.tracks.size() ? song.tracks[(size_t) strip].volume : dragStartVolume);
    // Counts the change and records the "volume" step (none for a vanished track or without history).
    main.getProject().performTrackVolumeChange (strip, dragStartVolume, finalVolume);
    main.trackMixChanged();
}

void MixerWorkspaceComponent::showOutputMenu (juce::Rectangle<int> pillArea, bool isMaster)
{
    juce::PopupMenu menu;
    if (! isMaster)
        menu.addItem (1, uiText ("Master Output", "マスター出力"), false, true);
    menu.addSectionHeader (uiText ("Audio Device", "オーディオデバイス"));
    auto* device = main.getAudioEngine().getDeviceManager().getCurrentAudioDevice();
    menu.addItem (2, device != nullptr ? device->getName() : uiText ("No output device", "出力デバイスなし"), false, true);
    menu.addSeparator();
    menu.addItem (3, uiText ("Choose Output Device...", "出力デバイスを選択..."));

    juce::Component::SafePointer<MixerWorkspaceComponent> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (pillArea)),
                        [safe] (int result)
                        {
                            if (safe != nullptr && result == 3)
                                safe->main.showSettingsDialog (0, nullptr);
                        });
}

void MixerWorkspaceComponent::timerCallback()
{
    if (! isShowing() && ! meterDemo)
        return;

    auto& engine = main.getAudioEngine();
    const auto& song = std::as_const (main.getProject());
    const auto count = song.tracks.size();
    if (trackMeters.size() != count)
        trackMeters.assign (count, {});
    const auto threshold = song.masterLimiter.targetLufs;

    for (size_t i = 0; i < count; ++i)
    {
        auto& m = trackMeters[i];
        if (meterDemo)
        {
            m.step (i % 3 == 0 ? 0.72f : (i % 3 == 1 ? 0.0f : 0.96f));
            m.hot = i % 3 == 2;
        }
        else
        {
            m.step (gainToMeterFraction (engine.getTrackRmsLevel ((int) i)));
            m.hot = engine.getTrackLoudnessLufs ((int) i) >= threshold;
        }
    }
    masterMeter.step (meterDemo ? 0.72f : gainToMeterFraction (engine.getMasterLevel()));
    masterMeter.hot = ! meterDemo && engine.getMasterLoudnessLufs() >= threshold;

    const auto layout = getLayout();
    if (scrollBar.getMaximumRangeLimit() != (double) std::max (layout.stripsArea.getWidth(), contentWidth()))
        updateScrollBar();

    for (const auto& area : getMeterRepaintAreas())
        repaint (area);
}

std::vector<juce::Rectangle<int>> MixerWorkspaceComponent::getMeterRepaintAreas() const
{
    std::vector<juce::Rectangle<int>> areas;
    const auto layout = getLayout();
    if (layout.stripsArea.getHeight() > 141)
    {
        const auto shown = getShownTrackIndices();
        for (size_t k = 0; k < shown.size(); ++k)
        {
            const juce::Rectangle<int> s (layout.stripsArea.getX() + (int) k * pitch - scrollX, layout.stripsArea.getY(),
                                          stripWidth, layout.stripsArea.getHeight());
            const auto column = getFaderBounds (s).expanded (2).getIntersection (layout.stripsArea);
            if (! column.isEmpty())
                areas.push_back (column);
        }
    }
    if (const auto masterFader = getFaderBounds (layout.masterArea); ! masterFader.isEmpty())
        areas.push_back (masterFader.expanded (2));
    return areas;
}

void MixerWorkspaceComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff111214));
    const auto shown = getShownTrackIndices();
    auto c = getLocalBounds().reduced (10);
    if (shown.empty())
    {
        g.setColour (juce::Colour (0xffcfcfd5));
        g.setFont (juce::Font (14.0f));
        g.drawText (uiText ("This tab has no tracks. Use + to add one.", "このタブにはトラックがありません。+ で追加してください。"),
                    c, juce::Justification::centred, true);
        return;
    }

    const auto layout = getLayout();
    scrollX = juce::jlimit (0, std::max (0, contentWidth() - layout.stripsArea.getWidth()), scrollX);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (layout.stripsArea);
        const auto clip = g.getClipBounds();
        for (size_t k = 0; k <= shown.size(); ++k)
        {
            const juce::Rectangle<int> s (layout.stripsArea.getX() + (int) k * pitch - scrollX, layout.stripsArea.getY(),
                                          stripWidth, layout.stripsArea.getHeight());
            if (! s.intersects (clip))
                continue;
            if (k < shown.size())
                drawTrackStrip (g, s, shown[k]);
            else
                drawAddTrackStrip (g, s);
        }
    }

    const auto gapWidth = std::min (32, std::max (0, layout.masterArea.getX() - c.getX()));
    const auto dividerX = layout.masterArea.getX() - gapWidth / 2 - 1;
    g.setColour (juce::Colours::white.withAlpha (0.085f));
    g.fillRect (dividerX, c.getY() + 6, 1, std::max (0, layout.masterArea.getHeight() - 12));

    if (layout.masterArea.intersects (g.getClipBounds()))
        drawMasterStrip (g, layout.masterArea);
}

void MixerWorkspaceComponent::drawVolumeText (juce::Graphics& g, juce::Rectangle<int> s, float gain, bool master)
{
    const auto f = getFaderBounds (s);
    const juce::Rectangle<int> area (s.getX() + 14, f.isEmpty() ? s.getBottom() - 38 : f.getBottom() + 3, s.getWidth() - 28, 16);
    if (s.getHeight() >= 210)
    {
        g.setColour (master ? juce::Colour (0xffe4e4e7) : juce::Colours::white);
        g.setFont (themeFont (master ? 12.0f : 12.5f));
        g.drawText (gainToDecibelText (gain), area, juce::Justification::centred, false);
    }
    else
    {
        g.setColour (juce::Colours::white);
        g.setFont (themeFont (12.0f, juce::Font::bold));
        g.drawText (gainToDecibelText (gain) + " dB", area, juce::Justification::centred, false);
    }
}

void MixerWorkspaceComponent::drawTrackStrip (juce::Graphics& g, juce::Rectangle<int> s, int track)
{
    const auto& song = std::as_const (main.getProject());
    const auto& t = song.tracks[(size_t) track];
    const bool selected = main.getSelectedTrack() == track;

    g.setColour (juce::Colour (0xff18191c));
    g.fillRoundedRectangle (s.toFloat(), 5.0f);
    g.setColour (juce::Colours::white.withAlpha (selected ? 0.15f : 0.085f));
    g.drawRoundedRectangle (s.toFloat().reduced (0.5f), 5.0f, 1.0f);

    g.setColour (selected ? juce::Colours::white : juce::Colour (0xfff2f2f3));
    g.setFont (themeFont (13.0f, juce::Font::bold));
    g.drawText (t.name, s.getX() + 10, s.getY() + 1, s.getWidth() - 20, 34, juce::Justification::centredLeft, true);

    const auto fxCount = (int) t.fxChain.size();
    drawMixerPill (g, getFxPillBounds (s), "FX  " + juce::String (fxCount), fxCount > 0, true);
    drawMixerPill (g, getOutputPillBounds (s), uiText ("Main Out", "メイン出力"), true, true);
    drawMuteSoloButton (g, getMuteButtonBounds (s), t.muted, juce::Colour (0xffef4444), false,
                        hoveredStrip == track && hoveredButton == 1);
    drawMuteSoloButton (g, getSoloButtonBounds (s), t.solo, juce::Colour (0xffe2a55e), true,
                        hoveredStrip == track && hoveredButton == 2);

    const auto f = getFaderBounds (s);
    const auto meter = (size_t) track < trackMeters.size() ? trackMeters[(size_t) track] : MeterBallistics {};
    if (! f.isEmpty())
        drawFaderWithScale (g, f, t.volume, selected || hoveredStrip == track, draggedStrip == track, meter.level,
                            meter.hot, meter.peak);
    drawVolumeText (g, s, t.volume, false);
}

void MixerWorkspaceComponent::drawMasterStrip (juce::Graphics& g, juce::Rectangle<int> s)
{
    const auto& song = std::as_const (main.getProject());
    g.setColour (juce::Colour (0xff18191c));
    g.fillRoundedRectangle (s.toFloat(), 5.0f);
    g.setColour (juce::Colours::white.withAlpha (0.085f));
    g.drawRoundedRectangle (s.toFloat().reduced (0.5f), 5.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (themeFont (13.0f, juce::Font::bold));
    g.drawText (uiText ("Master", "マスター"), s.getX() + 10, s.getY() + 1, s.getWidth() - 20, 34,
                juce::Justification::centredLeft, true);
    const auto fxCount = (int) song.masterFxChain.size();
    drawMixerPill (g, getFxPillBounds (s), "FX  " + juce::String (fxCount), fxCount > 0, true);
    drawMixerPill (g, getOutputPillBounds (s), uiText ("Output Device", "出力デバイス"), true, true);

    const auto f = getFaderBounds (s);
    if (! f.isEmpty())
        drawFaderWithScale (g, f, song.masterVolume, hoveredStrip == -1, draggedStrip == -1, masterMeter.level,
                            masterMeter.hot, masterMeter.peak);
    drawVolumeText (g, s, song.masterVolume, true);
}

void MixerWorkspaceComponent::drawAddTrackStrip (juce::Graphics& g, juce::Rectangle<int> s)
{
    g.setColour (juce::Colour (0xff151619));
    g.fillRoundedRectangle (s.toFloat(), 5.0f);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRoundedRectangle (s.toFloat().reduced (0.5f), 5.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.04f));
    g.drawRoundedRectangle (s.toFloat().reduced (5.0f), 4.0f, 1.0f);

    g.setColour (juce::Colour (0xffe4e4e7));
    g.setFont (juce::Font (21.0f));
    g.drawText ("+", s.getX() + 10, s.getY() + s.getHeight() / 2 - 31, s.getWidth() - 20, 30, juce::Justification::centred, false);
    g.setFont (themeFont (12.0f, juce::Font::bold));
    g.drawText (uiText ("Add Track", "トラックを追加"), s.getX() + 10, s.getY() + s.getHeight() / 2 - 1, s.getWidth() - 20, 32,
                juce::Justification::centred, false);
}
