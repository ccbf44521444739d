// The track header column at the left of the clip area: rows with name, instrument, mute, solo
// and volume, the Add Track band, the track menu, the rename dialog and the colour picker.
#include "editors/ArrangementComponent.h"

#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editors/TimelineComponent.h"
#include "editors/TimelinePrompts.h"
#include "editors/TrackColours.h"
#include "panels/MixerDrawing.h"
#include "ui/MenuTextAndScrollBars.h"
#include "ui/Theme.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cmath>
#include <utility>

namespace
{
constexpr int headerBandHeight = 48;
constexpr int headerSliderX = 78, headerSliderWidth = 76;
const float headerSliderMaxDb = 20.0f * std::log10 (2.0f);

bool headerValidTrack (const MusicProject& p, int t) { return t >= 0 && t < (int) p.tracks.size(); }

// Whether index t still holds the track that had id when a menu or dialog opened.
bool headerSameTrack (const MusicProject& p, int t, const juce::String& id)
{
    return headerValidTrack (p, t) && p.tracks[(size_t) t].id == id;
}

// "Track", "Track 12" and blanks say nothing about the track.
bool isGenericTrackTitle (const juce::String& title)
{
    if (title.isEmpty())
        return true;
    if (! title.startsWith ("Track "))
        return false;
    const auto rest = title.substring (6).trim();
    return rest.isEmpty() || rest.containsOnly ("0123456789");
}

juce::Rectangle<int> headerNameArea (int top, int h) { return { 12, top + 6, 148, juce::jmin (h - 32, 34) }; }

float headerSliderPositionAtX (int x) { return juce::jlimit (0.0f, 1.0f, (float) (x - headerSliderX) / (float) headerSliderWidth); }
} // namespace

float volumeToSliderPosition (float volume)
{
    if (volume <= 0.0f)
        return 0.0f;
    const float db = juce::jlimit (-30.0f, headerSliderMaxDb, 20.0f * std::log10 (volume));
    return (db + 30.0f) / (headerSliderMaxDb + 30.0f);
}

float sliderPositionToVolume (float position)
{
    const float p = juce::jlimit (0.0f, 1.0f, position);
    if (p <= 0.015f)
        return 0.0f;
    const float db = (headerSliderMaxDb + 30.0f) * p - 30.0f;
    return juce::jlimit (0.0f, 2.0f, std::pow (10.0f, db / 20.0f));
}

//==============================================================================
int ArrangementComponent::headerPartAt (int track, juce::Point<int> p) const
{
    const auto rows = validActiveTabTrackIndices (std::as_const (owner.getProject()));
    const auto it = std::find (rows.begin(), rows.end(), track);
    if (it == rows.end())
        return 0;
    const int h = timelineTrackHeight;
    const int top = rowTop ((int) (it - rows.begin())), bottom = top + h;
    const bool buttonRow = p.y >= bottom - 25 && p.y < bottom - 7;
    if (buttonRow && p.x > 13 && p.x < 39)
        return 1;
    if (buttonRow && p.x > 43 && p.x < 69)
        return 2;
    if (p.x > 11 && p.x < 160 && p.y >= top + 6 && p.y < top + 6 + juce::jmin (h - 32, 34))
        return 3;
    return 0;
}

void ArrangementComponent::drawTrackHeaderRow (juce::Graphics& g, const Track& track, int index, int top, bool selected) const
{
    const int h = timelineTrackHeight, bottom = top + h;
    if (bottom < 0 || top > getHeight())
        return;

    const bool hovered = hoverTrack == index;
    const juce::Colour c (displayTrackColour (track.colour, index));

    auto background = juce::Colour (selected ? 0xff232326 : 0xff1a1a1c);
    if (hovered)
        background = background.brighter (0.1f);
    g.setColour (background);
    g.fillRect (0, top, timelineHeaderWidth, h);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawHorizontalLine (bottom - 1, 0.0f, (float) timelineHeaderWidth);

    g.setColour (c.withAlpha (selected || hovered ? 0.98f : 0.8f));
    g.fillRect (0, top, selected ? 4 : 3, h);
    if (selected)
    {
        g.setColour (c.withAlpha (0.85f));
        g.drawRect (0, top, timelineHeaderWidth - 1, h, 1);
    }

    // Texts: a generic name gives way to the instrument.
    auto title = track.name.trim();
    auto subtitle = instrumentDisplayName (track.instrument);
    if (isGenericTrackTitle (title) && subtitle.isNotEmpty())
    {
        title = subtitle;
        subtitle = {};
    }
    if (subtitle == title || timelineTrackHeight < 62)
        subtitle = {};
    g.setColour (juce::Colours::white);
    g.setFont (localizedUiFont (12.5f));
    if (subtitle.isNotEmpty())
    {
        g.drawText (title, 14, top + 6, 152, 16, juce::Justification::centredLeft, true);
        g.setColour (juce::Colour (0xffe4e4e7));
        g.setFont (localizedUiFont (12.0f));
        g.drawText (subtitle, 14, top + 23, 152, 14, juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawText (title, 14, top + 10, 152, 20, juce::Justification::centredLeft, true);
    }

    if (hovered && hoverHeaderPart == 3)
    {
        const auto area = headerNameArea (top, h).toFloat();
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.fillRoundedRectangle (area, 3.0f);
        g.setColour (c.withAlpha (0.6f));
        g.drawHorizontalLine ((int) area.getBottom() - 2, area.getX() + 2.0f, area.getX() + 90.0f);
    }

    drawMuteSoloButton (g, { 14, bottom - 25, 25, 18 }, track.muted, juce::Colour (0xffef4444), false,
                        hovered && hoverHeaderPart == 1);
    drawMuteSoloButton (g, { 44, bottom - 25, 25, 18 }, track.solo, juce::Colour (0xffe2a55e), true,
                        hovered && hoverHeaderPart == 2);

    // Volume slider.
    const int y = bottom - 15;
    const float p = volumeToSliderPosition (track.volume);
    g.setColour (juce::Colour (0xff30373d).withAlpha (0.7f));
    g.fillRoundedRectangle ((float) headerSliderX, (float) y, (float) headerSliderWidth, 2.0f, 1.0f);
    const int unity = juce::roundToInt (volumeToSliderPosition (1.0f) * (float) headerSliderWidth);
    g.setColour (juce::Colours::white.withAlpha (0.3f));
    g.drawVerticalLine (headerSliderX + unity, (float) (y - 2), (float) (y + 4));
    const int w = juce::jmax (juce::roundToInt (p * (float) headerSliderWidth), 2);
    g.setColour (c.withAlpha (hovered ? 0.98f : (selected ? 0.92f : 0.82f)));
    g.fillRoundedRectangle ((float) headerSliderX, (float) y, (float) w, 2.0f, 1.0f);

    const auto m = lastMousePosition;
    const bool overKnob = hovered && m.x >= headerSliderX && m.x <= 153 && m.y >= bottom - 18 && m.y < bottom - 10;
    const float radius = overKnob ? 4.2f : 3.0f, alpha = overKnob ? 1.0f : 0.85f;
    const juce::Rectangle<float> knob ((float) (headerSliderX + w) - radius, (float) (y + 1) - radius, radius * 2.0f, radius * 2.0f);
    g.setColour (juce::Colour (0xffb0b0b6).withAlpha (alpha));
    g.fillEllipse (knob);
    g.setColour (juce::Colours::black.withAlpha (0.32f));
    g.drawEllipse (knob, 1.0f);
}

void ArrangementComponent::drawAddTrackBand (juce::Graphics& g) const
{
    const int height = getHeight();
    const juce::Rectangle<int> band (0, height - headerBandHeight, timelineHeaderWidth, headerBandHeight);
    g.setColour (juce::Colour (0xff151517));
    g.fillRect (band);
    if (hoverAddTrack)
    {
        g.setColour (juce::Colours::white.withAlpha (0.035f));
        g.fillRect (band);
    }
    g.setColour (juce::Colour (0xffb8b8c0).withAlpha (0.23f));
    g.drawHorizontalLine (height - headerBandHeight, 0.0f, (float) timelineHeaderWidth);

    const juce::Colour k (hoverAddTrack ? 0xffefeff1 : 0xffffffff);
    drawSymbolGlyph (g, { 22.0f, (float) (height - headerBandHeight), 20.0f, (float) headerBandHeight }, 0xE710, 13.0f, k);
    g.setColour (k);
    g.setFont (localizedUiFont (12.8f, juce::Font::bold));
    g.drawText (uiText ("Add Track", "トラックを追加"), 50, height - headerBandHeight, 100, headerBandHeight,
                juce::Justification::centredLeft, false);
}

//==============================================================================
// Mouse

bool ArrangementComponent::updateHeaderHover (const juce::MouseEvent& e)
{
    // Whether the mouse is on a row's slider knob zone (the knob grows there).
    const auto onKnobZone = [this] (juce::Point<int> m)
    {
        const int t = trackIndexAtY (m.y);
        if (t < 0 || m.x < headerSliderX || m.x > 153)
            return -1;
        const int bottom = (((m.y + verticalScroll) / timelineTrackHeight) + 1) * timelineTrackHeight - verticalScroll;
        return m.y >= bottom - 18 && m.y < bottom - 10 ? t : -1;
    };
    const int knobBefore = onKnobZone (lastMousePosition);
    lastMousePosition = e.getPosition();

    int part = 0;
    if (e.y < getHeight() - headerBandHeight && e.x <= timelineHeaderWidth - 1)
        part = headerPartAt (trackIndexAtY (e.y), e.getPosition());
    const bool changed = part != hoverHeaderPart || knobBefore != onKnobZone (lastMousePosition);
    hoverHeaderPart = part;

    const bool overBand = e.x >= 0 && e.x < timelineHeaderWidth && e.y >= getHeight() - headerBandHeight && e.y < getHeight();
    const bool hand = overBand || part != 0;
    if (hand)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
    else if (headerHandCursor && ! (owner.getEditTool() == 0 && e.x >= timelineHeaderWidth))
    {
        // Back to the edit tool's cursor (the lanes set their own for the Select tool).
        if (auto* timeline = owner.getTimeline())
            timeline->updateToolCursor();
        else
            setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    headerHandCursor = hand;
    return changed;
}

void ArrangementComponent::headerMouseDown (const juce::MouseEvent& e, int t)
{
    auto& project = owner.getProject();
    if (! headerValidTrack (project, t))
        return;
    const int part = headerPartAt (t, e.getPosition());
    const bool leftClick = e.mods.isLeftButtonDown() && ! replayingRightClick;

    if (! (leftClick && (part == 1 || part == 2)))
        owner.selectTrack (t);

    if (replayingRightClick)
    {
        showTrackMenu (t);
        return;
    }
    if (! leftClick)
        return;

    if (part == 1 || part == 2)
    {
        owner.toggleTrackSoloMute (t, part == 2);
        return;
    }
    if (part == 3)
    {
        const auto& instrument = std::as_const (project).tracks[(size_t) t].instrument;
        if (instrument.pluginId.isNotEmpty() && (instrument.kind == "vst" || instrument.kind == "vst3"))
            owner.openPluginEditorForTrack (t, true, true);
        else
            owner.showChangeInstrumentDialog (t, false);
        return;
    }

    const auto rows = validActiveTabTrackIndices (std::as_const (project));
    const int row = (int) (std::find (rows.begin(), rows.end(), t) - rows.begin());
    const int bottom = rowTop (row) + timelineTrackHeight;
    if (e.x >= headerSliderX && e.x < headerSliderX + headerSliderWidth && e.y >= bottom - 18 && e.y < bottom - 10)
    {
        volumeDragTrack = t;
        volumeDragTrackId = std::as_const (project).tracks[(size_t) t].id;
        volumeBeforeDrag = std::as_const (project).tracks[(size_t) t].volume;
        owner.setTrackVolume (t, sliderPositionToVolume (headerSliderPositionAtX (e.x)));
        repaint();
    }
}

bool ArrangementComponent::headerMouseDrag (const juce::MouseEvent& e)
{
    if (volumeDragTrack < 0)
        return false;
    if (headerSameTrack (owner.getProject(), volumeDragTrack, volumeDragTrackId))
        owner.setTrackVolume (volumeDragTrack, sliderPositionToVolume (headerSliderPositionAtX (e.x)));
    repaint();
    return true;
}

bool ArrangementComponent::headerMouseUp()
{
    if (volumeDragTrack < 0)
        return false;
    const int t = std::exchange (volumeDragTrack, -1);
    auto& project = owner.getProject();
    if (headerSameTrack (project, t, volumeDragTrackId))
    {
        project.performTrackVolumeChange (t, volumeBeforeDrag, std::as_const (project).tracks[(size_t) t].volume);
        owner.trackMixChanged();
    }
    repaint();
    return true;
}

void ArrangementComponent::headerDoubleClick (const juce::MouseEvent& e)
{
    const auto& project = std::as_const (owner.getProject());
    const int tool = owner.getEditTool();
    if (project.tracks.empty() || e.y >= getHeight() - headerBandHeight)
        return;
    const int t = trackIndexAtY (e.y);
    if (t < 0 || tool == 1 || tool == 3 || tool == 4 || tool == 5)
        return;
    const auto rows = validActiveTabTrackIndices (project);
    const int top = rowTop ((int) (std::find (rows.begin(), rows.end(), t) - rows.begin()));
    if (e.x >= 60 && e.x <= 163 && e.y >= top + 21 && e.y < top + 41)
        showRenameTrackDialog (t);
}

//==============================================================================
// Menu, rename, volume, colour

juce::PopupMenu ArrangementComponent::buildTrackMenu (int t) const
{
    const auto& project = std::as_const (owner.getProject());
    if (! headerValidTrack (project, t))
        return {};
    const auto& track = project.tracks[(size_t) t];
    const bool clipSelected = owner.getSelectedClip() >= 0;

    juce::PopupMenu menu;
    menu.addItem (1, uiTextWithoutEllipsis ("Add Track", "トラック追加"));
    menu.addSeparator();
    menu.addItem (2, uiTextWithoutEllipsis ("Change Instrument", "音源を変更"));
    menu.addItem (8, uiTextWithoutEllipsis ("Add to Collection...", "コレクションに追加..."));
    menu.addItem (9, uiTextWithoutEllipsis ("Save as Instrument Preset", "音源プリセットに保存"));
    menu.addItem (3, uiTextWithoutEllipsis ("Rename Track", "トラック名を変更"));
    menu.addItem (7, uiTextWithoutEllipsis ("Change Track Colour...", "トラック色を変更..."));
    menu.addItem (4, uiTextWithoutEllipsis ("Delete Track", "トラック削除"));
    menu.addSeparator();
    menu.addItem (5, uiTextWithoutEllipsis ("Mute Track", "トラックをミュート"), true, track.muted);
    menu.addItem (6, uiTextWithoutEllipsis ("Solo Track", "トラックをソロ"), true, track.solo);
    menu.addSeparator();
    menu.addItem (40, uiTextWithoutEllipsis ("Open Drum Sequencer...", "ドラムシーケンサーを開く..."), track.role == "drums");
    menu.addSeparator();
    menu.addItem (30, uiTextWithoutEllipsis ("Copy Clip", "クリップをコピー"), clipSelected || clipClipboardFilled);
    menu.addItem (31, uiTextWithoutEllipsis ("Paste Clip", "クリップを貼り付け"), clipClipboardFilled);
    menu.addItem (32, uiTextWithoutEllipsis ("Delete Clip", "クリップを削除"), owner.getSelectedTrack() == t && clipSelected);
    juce::PopupMenu volume;
    const char* const labels[] = { "0%", "25%", "50%", "75%", "100%" };
    for (int i = 0; i < 5; ++i)
        volume.addItem (21 + i, labels[i]);
    menu.addSubMenu (uiText ("Track Volume", "トラック音量"), volume);
    return menu;
}

void ArrangementComponent::showTrackMenu (int t)
{
    const auto& project = std::as_const (owner.getProject());
    if (! headerValidTrack (project, t))
        return;
    const auto& track = project.tracks[(size_t) t];
    auto menu = buildTrackMenu (t);

    juce::Component::SafePointer<ArrangementComponent> safe (this);
    showTimelineMenu (owner, menu, juce::PopupMenu::Options(), [safe, t, id = track.id] (int result)
    {
        if (safe != nullptr && result != 0)
            safe->applyTrackMenuResult (result, t, id);
    });
}

void ArrangementComponent::applyTrackMenuResult (int result, int t, const juce::String& trackId)
{
    auto& project = owner.getProject();
    // Edits may have run while the menu was open: act only on the track it was opened for.
    if (! headerSameTrack (project, t, trackId))
        return;

    switch (result)
    {
        case 1: owner.requestAddTrack(); break;
        case 2: owner.showChangeInstrumentDialog (t, false); break;
        case 8: owner.showAddToCollectionMenu (t); break;
        case 9: owner.saveTrackInstrumentAsPreset (t); break;
        case 3: showRenameTrackDialog (t); break;
        case 7: showTrackColourPicker (t); break;
        case 4:
            project.beginPluginReplacingEdit ("edit");
            if (! project.removeTrack (t))
                break;
            if (owner.getSelectedTrack() >= (int) std::as_const (project).tracks.size())
                owner.selectTrack (juce::jmax ((int) std::as_const (project).tracks.size() - 1, 0));
            owner.projectChanged (true);
            break;
        case 5:
            project.beginDefaultUndoableEdit();
            project.tracks[(size_t) t].muted = ! std::as_const (project).tracks[(size_t) t].muted;
            owner.projectChanged (true);
            break;
        case 6:
        {
            project.beginDefaultUndoableEdit();
            const bool wasSolo = std::as_const (project).tracks[(size_t) t].solo;
            for (size_t i = 0; i < std::as_const (project).tracks.size(); ++i)
                if (std::as_const (project).tracks[i].solo)
                    project.tracks[i].solo = false;
            project.tracks[(size_t) t].solo = ! wasSolo;
            owner.projectChanged (true);
            break;
        }
        case 40: owner.showDrumSequencer (t); break;
        case 30: copySelectedClip(); break;
        case 31: pasteClip(); break;
        case 32: deleteSelectedClips(); break;
        case 21: case 22: case 23: case 24: case 25:
            setTrackVolumeFromMenu (t, 0.25f * (float) (result - 21));
            break;
        default: break;
    }
}

void ArrangementComponent::setTrackVolumeFromMenu (int t, float value)
{
    auto& project = owner.getProject();
    if (! headerValidTrack (project, t))
        return;
    project.beginDefaultUndoableEdit();
    project.tracks[(size_t) t].volume = juce::jlimit (0.0f, 1.0f, value);
    owner.projectChanged (true);
}

void ArrangementComponent::showRenameTrackDialog (int t)
{
    if (! headerValidTrack (owner.getProject(), t))
        return;
    const auto id = std::as_const (owner.getProject()).tracks[(size_t) t].id;
    auto text = std::as_const (owner.getProject()).tracks[(size_t) t].name;

    TimelineTextPrompt prompt;
    prompt.title = uiText ("Rename Track", "トラック名を変更");
    prompt.message = uiText ("Enter new name:", "新しい名前を入力:");
    prompt.withKeys = true; // Return applies the name, Escape cancels
    juce::Component::SafePointer<ArrangementComponent> safe (this);
    if (! runTimelineTextPrompt (owner, prompt, text) || safe == nullptr)
        return;

    // The modal loop lets other edits run: the index must still hold the same track.
    auto& project = owner.getProject();
    if (! headerSameTrack (project, t, id))
        return;
    project.beginDefaultUndoableEdit();
    project.tracks[(size_t) t].name = text;
    owner.projectChanged (true);
}

void ArrangementComponent::showTrackColourPicker (int t)
{
    const auto& project = std::as_const (owner.getProject());
    if (! headerValidTrack (project, t))
        return;
    const auto rows = validActiveTabTrackIndices (project);
    const auto it = std::find (rows.begin(), rows.end(), t);
    const int top = it == rows.end() ? 0 : rowTop ((int) (it - rows.begin()));

    auto selector = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop
                                                                | juce::ColourSelector::showSliders
                                                                | juce::ColourSelector::showColourspace,
                                                            4, 7);
    selector->setName ("TrackColourSelector");
    selector->setSize (300, 280);
    // Asynchronous: a synchronous one lets the red slider's callback rebuild the colour from the
    // green and blue sliders before they were set.
    selector->setCurrentColour (juce::Colour (project.tracks[(size_t) t].colour), juce::sendNotificationAsync);
    colourListener.setTarget (this, t);
    selector->addChangeListener (&colourListener);

    auto* parent = getParentComponent();
    const juce::Rectangle<int> area (getX(), getY() + top, timelineHeaderWidth, timelineTrackHeight);
    colourSelector = selector.get();
    juce::CallOutBox::launchAsynchronously (std::move (selector), area, parent);
}
