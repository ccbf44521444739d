#include "editors/PianoRollComponent.h"

#include "audio/AudioEngine.h"
#include "audio/TransportState.h"
#include "core/ControllerLaneName.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editor/midi/StepInput.h"
#include "editors/pianoroll/NoteGridComponent.h"
#include "editors/pianoroll/NoteToolStripComponent.h"
#include "editors/pianoroll/PianoKeyboardComponent.h"
#include "editors/pianoroll/QuantizeGrid.h"
#include "editors/pianoroll/QuantizeSettingsPanel.h"
#include "editors/pianoroll/VelocityLaneComponent.h"
#include "model/MusicProject.h"
#include "ui/MenuTextAndScrollBars.h"
#include "ui/Theme.h"
#include "ui/ThemeLookAndFeel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
constexpr int rollToolStripHeight = 28;
constexpr int rollHeaderHeight = 28;
constexpr int rollRulerHeight = 24;
constexpr int rollLaneHeight = 46;
constexpr int rollBarThickness = 7;
constexpr int rollKeyboardWidth = 40;
constexpr int rollLaneLabelWidth = 40;

constexpr std::array<int, 11> controllerLaneCycle { -1, 64, 66, 67, 1, 11, 7, 10, 2, 74, 128 };

// Grid choices in the order setGridTicks tries them.
constexpr std::array<int, 7> gridChoiceOrder { 1, 5, 2, 6, 3, 7, 4 };

bool rollUsesJapanese() { return currentUiLanguage() == UiLanguage::Japanese; }

bool rollHasClip (const MusicProject& p, int track, int clip)
{
    return track >= 0 && track < (int) p.tracks.size() && clip >= 0
           && clip < (int) p.tracks[(size_t) track].clips.size();
}

// True when the track's MIDI clips hold a three-byte event of the lane (CC number or 128 bend).
bool rollTrackUsesLane (const MusicProject& p, int trackIndex, int lane)
{
    if (trackIndex < 0 || trackIndex >= (int) p.tracks.size())
        return false;
    for (const auto& clip : p.tracks[(size_t) trackIndex].clips)
        for (const auto& event : clip.midiEvents)
        {
            if (event.data.getSize() != 3)
                continue;
            const int status = event.data[0] & 0xf0;
            if ((lane == 128 && status == 0xe0) || (lane < 128 && status == 0xb0 && event.data[1] == lane))
                return true;
        }
    return false;
}
} // namespace

//==============================================================================
PianoRollComponent::PianoRollComponent (MainComponent& o) : owner (o)
{
    setName ("PianoRollComponent");

    // 1. Children, given the initial view.
    toolStrip = std::make_unique<NoteToolStripComponent> (owner);
    keyboard = std::make_unique<PianoKeyboardComponent>();
    noteGrid = std::make_unique<NoteGridComponent> (owner);
    noteGrid->gridTicks = 120;
    noteGrid->pixelsPerTick = pixelsPerTick;
    noteGrid->showOtherTracks = true;
    noteGrid->tool = NoteEditTool::Select;
    noteGrid->quantizeStrength = 100;
    lane = std::make_unique<VelocityLaneComponent> (owner, noteGrid.get());
    lane->setLane (-1);
    lane->pixelsPerTick = pixelsPerTick;

    toolStrip->onToolChanged = [this] (NoteEditTool tool)
    {
        noteGrid->tool = tool;
        noteGrid->repaint();
    };
    noteGrid->onSelectionChanged = [this] { lane->repaint(); };

    addAndMakeVisible (*toolStrip);
    addAndMakeVisible (*keyboard);
    addAndMakeVisible (*noteGrid);
    addAndMakeVisible (*lane);

    // 2. Component ids; the header look only outside Japanese.
    trackSelector.setComponentID ("midiTrackSelector");
    verticalButton.setComponentID ("midiVerticalView");
    otherTracksToggle.setComponentID ("midiOtherTracks");
    stepInputToggle.setComponentID ("midiStepInput");
    quantizeGridBox.setComponentID ("midiQuantizeGrid");

    if (! rollUsesJapanese())
    {
        // Default colours, with the interface fonts at the exact heights the default look asks for.
        class HeaderLookAndFeel final : public Theme::LookAndFeel
        {
        public:
            HeaderLookAndFeel()
            {
                auto& d = juce::LookAndFeel::getDefaultLookAndFeel();
                for (int id : { (int) juce::TextButton::buttonColourId, (int) juce::TextButton::buttonOnColourId,
                                (int) juce::TextButton::textColourOffId, (int) juce::TextButton::textColourOnId,
                                (int) juce::ComboBox::backgroundColourId, (int) juce::ComboBox::textColourId,
                                (int) juce::ComboBox::outlineColourId, (int) juce::ComboBox::arrowColourId,
                                (int) juce::ComboBox::focusedOutlineColourId, (int) juce::ComboBox::buttonColourId })
                    setColour (id, d.findColour (id));
            }

            juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override
            {
                const auto f = juce::LookAndFeel::getDefaultLookAndFeel().getTextButtonFont (button, buttonHeight);
                return uiFontExactHeight (f.getHeight(), f.getStyleFlags());
            }

            juce::Font getComboBoxFont (juce::ComboBox& box) override
            {
                const auto f = juce::LookAndFeel::getDefaultLookAndFeel().getComboBoxFont (box);
                return uiFontExactHeight (f.getHeight(), f.getStyleFlags());
            }

            void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                       bool highlighted, bool down) override
            {
                juce::LookAndFeel::getDefaultLookAndFeel().drawButtonBackground (g, button, background, highlighted, down);
            }

            void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                               int buttonW, int buttonH, juce::ComboBox& box) override
            {
                juce::LookAndFeel::getDefaultLookAndFeel().drawComboBox (g, width, height, isButtonDown, buttonX, buttonY,
                                                                         buttonW, buttonH, box);
            }
        };

        // Made on first use, kept until exit: every piano roll shares it.
        static HeaderLookAndFeel headerLook;
        for (juce::Component* c : { (juce::Component*) &trackSelector, (juce::Component*) &quantizeGridBox,
                                    (juce::Component*) &verticalButton, (juce::Component*) &otherTracksToggle,
                                    (juce::Component*) &stepInputToggle })
            c->setLookAndFeel (&headerLook);
    }

    // 3. Texts, tooltips, colours and actions.
    trackSelector.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff1b1b1e));
    trackSelector.setColour (juce::ComboBox::textColourId, juce::Colour (0xfff2f2f3));
    trackSelector.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff3a3a3e));
    trackSelector.onChange = [this]
    {
        const int id = trackSelector.getSelectedId();
        if (id < 1)
            return;
        owner.selectTrack (id - 1);
        lastTrackIndex = -999;
        refreshFromProject();
    };

    verticalButton.setButtonText (uiText ("Vertical", "縦表示"));
    verticalButton.setTooltip (uiText ("Open the selected clip in the vertical piano roll", "縦型ピアノロールで開く"));
    verticalButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff232326));
    verticalButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff2f2f3));
    // The vertical (falling-notes) window arrives with its own work.
    verticalButton.onClick = [this] { owner.showResponsivePianoRoll(); };

    otherTracksToggle.setButtonText (uiText ("Others", "他トラック"));
    otherTracksToggle.setTooltip (uiText ("Show other tracks as dimmed, read-only notes", "他のトラックのノートを薄く表示(編集不可)"));
    otherTracksToggle.setClickingTogglesState (true);
    otherTracksToggle.setToggleState (true, juce::dontSendNotification);
    otherTracksToggle.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1b1c20));
    otherTracksToggle.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2c3a4a));
    otherTracksToggle.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe4e4e7));
    otherTracksToggle.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
    otherTracksToggle.onClick = [this]
    {
        noteGrid->showOtherTracks = otherTracksToggle.getToggleState();
        noteGrid->repaint();
        lane->repaint();
    };

    stepInputToggle.setButtonText (uiText ("Step input", "ステップ入力"));
    stepInputToggle.setTooltip (uiText (
        "Write notes from the MIDI keyboard one step at a time at the playhead, whatever your timing (transport "
        "stopped). Step and length = the grid. Keys held together make a chord. Right arrow: rest, Left: back a "
        "step, Backspace: remove the last step, Esc: finish.",
        "MIDIキーボードで弾いた音を、タイミングに関係なく再生位置へ1ステップずつ置いていきます（停止中）。"
        "1ステップ＝グリッドの長さ。同時に押すと和音。→：休符、←：1つ戻る、Backspace：直前のステップを消す、Esc：終了。"));
    stepInputToggle.setClickingTogglesState (true);
    stepInputToggle.setToggleState (false, juce::dontSendNotification);
    stepInputToggle.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1b1c20));
    stepInputToggle.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff4a3820));
    stepInputToggle.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe4e4e7));
    stepInputToggle.setColour (juce::TextButton::textColourOnId, juce::Colour (0xfff3c489));
    stepInputToggle.onClick = [this]
    {
        const bool on = stepInputToggle.getToggleState();
        owner.getStepInput().stepLength = juce::jmax (1, noteGrid->gridTicks);
        owner.setStepInputEnabled (on);
        if (on)
            noteGrid->grabKeyboardFocus();
    };

    fillQuantizeGridChoices (quantizeGridBox);
    quantizeGridBox.setSelectedId (3, juce::dontSendNotification);
    quantizeGridBox.setTooltip (uiText (
        "Choose the note spacing. A 1/16 triplet fits three equal notes in the time of one eighth note.",
        "ノートの間隔を選びます。「16分3連」は、8分音符1つ分の長さに3音を均等に入れるリズムです。"));
    quantizeGridBox.onChange = [this] { applyQuantizeGridChoice(); };

    quantizeButton.setButtonText (uiText ("Quantize", "クオンタイズ"));
    quantizeButton.setTooltip (uiText ("Open quantize settings", "クオンタイズ設定を開く"));
    quantizeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1b1b1e));
    quantizeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe4e4e7));
    quantizeButton.setLookAndFeel (&quantizeControlLookAndFeel());
    quantizeButton.onClick = [this] { toggleQuantizePanel(); };

    addAndMakeVisible (trackSelector);
    addAndMakeVisible (verticalButton);
    addAndMakeVisible (otherTracksToggle);
    addAndMakeVisible (stepInputToggle);
    addAndMakeVisible (quantizeGridBox);
    addAndMakeVisible (quantizeButton);

    // 4. Scroll bars.
    for (auto* bar : { &horizontalBar, &verticalBar })
    {
        bar->setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0x00000000));
        bar->setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xffb8b8c0).withAlpha (0.72f));
        bar->setLookAndFeel (&thinScrollBarLookAndFeel());
        bar->addListener (this);
        addAndMakeVisible (*bar);
    }

    // 5. Pitch 60 180 px below the top.
    scrollY = juce::jmax (0, pianoRollKeyHeight * 67 - 180);
    applyScroll();
}

PianoRollComponent::~PianoRollComponent()
{
    quantizeButton.setLookAndFeel (nullptr);
    for (auto* bar : { &horizontalBar, &verticalBar })
    {
        bar->removeListener (this);
        bar->setLookAndFeel (nullptr);
    }
    for (juce::Component* c : { (juce::Component*) &trackSelector, (juce::Component*) &quantizeGridBox,
                                (juce::Component*) &verticalButton, (juce::Component*) &otherTracksToggle,
                                (juce::Component*) &stepInputToggle })
        c->setLookAndFeel (nullptr);
    quantizePanel.reset();
}

const MusicProject& PianoRollComponent::project() const { return owner.getProject(); }

//==============================================================================
int PianoRollComponent::contentWidth() const
{
    const auto& p = project();
    juce::int64 end = 64 * (juce::int64) p.ppq;
    for (const auto& track : p.tracks)
        for (const auto& clip : track.clips)
            end = std::max (end, (juce::int64) clip.startTick + clip.lengthTick);
    return (int) std::min ((double) end * pixelsPerTick, (double) std::numeric_limits<int>::max());
}

int PianoRollComponent::contentHeight() const { return 128 * pianoRollKeyHeight; }

juce::Rectangle<int> PianoRollComponent::laneLabelBounds() const
{
    return { 0, lane->getY(), rollLaneLabelWidth, lane->getHeight() };
}

int PianoRollComponent::rulerLeft() const
{
    // 40 until the first layout has placed the grid.
    return noteGrid->getX() > 0 ? noteGrid->getX() : rollKeyboardWidth;
}

int PianoRollComponent::rulerWidth() const
{
    const int w = noteGrid->getWidth();
    return w > 0 ? w : juce::jmax (0, getWidth() - rulerLeft() - 12);
}

//==============================================================================
void PianoRollComponent::resized()
{
    auto area = getLocalBounds();
    const int width = getWidth();

    toolStrip->setBounds (area.removeFromTop (juce::jmin (area.getHeight(), rollToolStripHeight)));

    // Header row: the right block (grid box, Quantize), then the left part from the left edge.
    const auto header = area.removeFromTop (juce::jmin (area.getHeight(), rollHeaderHeight));
    const int top = header.getY() + 4;
    constexpr int h = 20;
    const int g = juce::jmax (0, width - 16);
    const bool compact = g < 620;

    // The grid box is wider than its usual 76 or 92 px where a language's choices need it: the
    // widest choice at the smallest size its label may draw it (three quarters of the box's font),
    // plus the label's insets (8 + 5 left, 5 + 26 right) and 2 px.
    float widestChoice = 0.0f;
    const auto choiceFont = quantizeGridBox.getLookAndFeel().getComboBoxFont (quantizeGridBox);
    for (int i = 0; i < quantizeGridBox.getNumItems(); ++i)
        widestChoice = juce::jmax (widestChoice, choiceFont.getStringWidthFloat (quantizeGridBox.getItemText (i)));
    const int gridBoxWidth = juce::jmax (compact ? 76 : 92, (int) std::ceil (widestChoice * 0.75f) + 46);
    const int rb = juce::jmin (g, (compact ? 184 : 214) + gridBoxWidth - (compact ? 76 : 92));
    const int quantizeWidth = juce::jmin (rb, compact ? 98 : 110);
    quantizeButton.setBounds (width - 8 - quantizeWidth, top, quantizeWidth, h);
    const int boxWidth = juce::jmin (rb - juce::jmin (rb, 6), gridBoxWidth);
    quantizeGridBox.setBounds (quantizeButton.getX() - 6 - boxWidth, top, boxWidth, h);

    int left = g - rb;
    left -= juce::jmin (left, 8);
    int x = 8;
    const int vw = compact ? 78 : 92;
    const bool verticalVisible = left >= vw + 96;

    const int s = juce::jmin (left, verticalVisible ? juce::jlimit (100, 170, left - vw - 8) : juce::jmax (left, 0));
    trackSelector.setBounds (x, top, juce::jmax (0, s), h);
    x += s;
    left -= s;

    auto place = [&] (juce::Component& c, bool visible, int gap, int w)
    {
        c.setVisible (visible);
        if (! visible)
        {
            c.setBounds ({});
            return;
        }
        c.setBounds (x + gap, top, juce::jmax (0, w), h);
        x += gap + w;
        left -= gap + w;
    };

    const int verticalGap = juce::jmin (left, 8);
    place (verticalButton, verticalVisible, verticalGap, juce::jmin (left - verticalGap, vw));
    place (otherTracksToggle, left >= 84, 8, juce::jmin (left - 8, 72));
    place (stepInputToggle, left >= 104, 8, juce::jmin (left - 8, 92));

    area.removeFromTop (juce::jmin (area.getHeight(), rollRulerHeight)); // the painted ruler

    horizontalBar.setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), rollBarThickness))
                                 .withWidth (juce::jmax (0, width - rollBarThickness)));
    const auto laneArea = area.removeFromBottom (juce::jmin (area.getHeight(), rollLaneHeight));
    auto body = area;

    verticalBar.setBounds (body.removeFromRight (juce::jmin (body.getWidth(), rollBarThickness)));
    keyboard->setBounds (body.removeFromLeft (juce::jlimit (0, rollKeyboardWidth, width - rollBarThickness)));
    noteGrid->setBounds (body);

    const int laneX = juce::jmin (width, rollLaneLabelWidth);
    lane->setBounds (laneX, laneArea.getY(), juce::jmax (0, width - rollLaneLabelWidth - rollBarThickness), laneArea.getHeight());

    updateScrollBars();
    if (quantizePanel != nullptr)
        quantizePanel->setBounds (getLocalBounds());
}

//==============================================================================
juce::String PianoRollComponent::laneShortName (int laneNumber)
{
    // The velocity lane's code is a word; the controller codes are MIDI's own names.
    if (laneNumber == -1)
        return uiText ("VEL", "ベロ");
    return controllerLaneShortCode (laneNumber);
}

void PianoRollComponent::paint (juce::Graphics& g)
{
    const int width = getWidth();
    g.fillAll (juce::Colour (0xff1d1d1f));

    g.setColour (juce::Colour (0xff232326));
    g.fillRect (0, 28, width, 28);
    g.setColour (juce::Colour (0xffb8b8c0).withAlpha (0.1f));
    g.drawHorizontalLine (55, 0.0f, (float) width);
    g.setColour (juce::Colour (0xff151517).withAlpha (0.72f));
    g.fillRect (0, 56, width, 24);
    g.setColour (juce::Colour (0xffb8b8c0).withAlpha (0.18f));
    g.drawHorizontalLine (79, 0.0f, (float) width);

    // Ruler: four beats per bar whatever the metre; only the visible beats are visited.
    const int left = rulerLeft();
    const int w = rulerWidth();
    const int ppq = juce::jmax (1, project().ppq);
    const double ppt = pixelsPerTick;
    const double beatWidth = ppq * ppt;
    const double lastTick = 4.0 * ppq + scrollX / ppt + w / ppt;
    const juce::int64 firstBeat = juce::jmax ((juce::int64) 0, (juce::int64) std::floor ((scrollX - 2) / beatWidth) - 1);
    g.setFont (uiFontExactHeight (12.0f));
    for (juce::int64 beat = firstBeat; (double) (beat * ppq) <= lastTick; ++beat)
    {
        const double t = (double) (beat * ppq);
        const float x = (float) (t * ppt + left - scrollX);
        if (x < (float) left - 1.0f)
            continue;
        if (x > (float) (left + w) + 1.0f)
            break;

        if (beat % 4 == 0)
        {
            g.setColour (juce::Colour (0xffe4e4e7));
            g.drawLine (x, 60.0f, x, 79.0f);
            g.drawText (juce::String (beat / 4 + 1), juce::Rectangle<float> (x + 3.0f, 60.0f, 28.0f, 14.0f),
                        juce::Justification::centredLeft, false);
        }
        else
        {
            g.setColour (juce::Colour (0xffcfcfd5));
            g.drawLine (x, 70.0f, x, 79.0f);
            if (beatWidth > 20.0)
                g.drawText (juce::String (beat % 4 + 1), juce::Rectangle<float> (x + 2.0f, 66.0f, 20.0f, 12.0f),
                            juce::Justification::centredLeft, false);
        }
    }

    // Lane label strip; the triangle marks it as a menu.
    const auto strip = laneLabelBounds();
    if (! strip.isEmpty())
    {
        const float y = (float) strip.getY();
        g.setColour (juce::Colour (0xff151517));
        g.fillRect (strip);
        g.setColour (juce::Colour (0xffb8b8c0).withAlpha (0.3f));
        g.drawHorizontalLine (strip.getY(), 0.0f, (float) rollLaneLabelWidth);
        g.setColour (juce::Colours::white);
        g.setFont (uiFontExactHeight (11.0f, juce::Font::bold));
        g.drawText (laneShortName (lane->lane), juce::Rectangle<float> (2.0f, y + 4.0f, 36.0f, 14.0f),
                    juce::Justification::centred, false);
        juce::Path triangle;
        triangle.addTriangle (16.0f, y + 24.0f, 24.0f, y + 24.0f, 20.0f, y + 28.5f);
        g.setColour (juce::Colour (0xffcfcfd5));
        g.fillPath (triangle);
    }

    // Playhead in the ruler.
    const int position = owner.getTransport().positionTicks.load();
    if (position >= 0)
    {
        const float x = (float) (position * ppt + left - scrollX);
        if (x >= (float) left && x <= (float) (left + w))
        {
            g.setColour (juce::Colour (0xfff3c489).withAlpha (0.9f));
            g.drawLine (x, 56.0f, x, 80.0f);
            juce::Path head;
            head.addTriangle (x - 4.0f, 56.0f, x + 4.0f, 56.0f, x, 62.0f);
            g.setColour (juce::Colour (0xffe2a55e));
            g.fillPath (head);
        }
    }
}

//==============================================================================
void PianoRollComponent::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (laneLabelBounds().contains (e.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                                 : juce::MouseCursor::NormalCursor);
}

void PianoRollComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.getEventRelativeTo (this).getPosition();
    if (laneLabelBounds().contains (pos))
    {
        showLaneMenu();
        return;
    }

    const int left = rulerLeft();
    const int right = noteGrid->getWidth() > 0 ? left + noteGrid->getWidth() : getWidth();
    if (pos.y >= 56 && pos.y <= 79 && pos.x >= left && pos.x <= right && ! e.mods.isMiddleButtonDown())
    {
        scrubbing = true;
        owner.getTransport().scrubbing.store (true);
        owner.getAudioEngine().requestHardReset();
        seekFromRulerX (pos.x);
    }
}

void PianoRollComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (scrubbing)
        seekFromRulerX (e.getEventRelativeTo (this).getPosition().x);
}

void PianoRollComponent::mouseUp (const juce::MouseEvent&)
{
    if (! scrubbing)
        return;
    scrubbing = false;
    owner.getTransport().scrubbing.store (false);
}

void PianoRollComponent::seekFromRulerX (int x)
{
    const int left = rulerLeft();
    if (x < left)
        return;
    const int tick = juce::jmax (0, (int) ((x + scrollX - left) / pixelsPerTick));
    owner.getTransport().setPositionTicks (tick);
    owner.refreshPlayheadViews();
}

//==============================================================================
void PianoRollComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto at = e.getEventRelativeTo (noteGrid.get()).getPosition();
    const auto& mods = e.mods;
    const bool ctrl = mods.isCommandDown();

    if (ctrl && mods.isShiftDown())
    {
        // Row height around the pointer.
        const float amount = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;
        if (amount == 0.0f)
            return;
        const int oldHeight = pianoRollKeyHeight;
        const int newHeight = juce::jlimit (8, 32, oldHeight + (amount > 0.0f ? 1 : -1));
        if (newHeight == oldHeight)
            return;
        scrollY = juce::jmax (0, (int) std::lround ((double) newHeight * (at.y + scrollY) / oldHeight) - at.y);
        scrollY = juce::jmin (scrollY, juce::jmax (0, 128 * newHeight - noteGrid->getHeight()));
        pianoRollKeyHeight = newHeight;
    }
    else if (! ctrl && ! mods.isAltDown())
    {
        int dx, dy;
        if (mods.isShiftDown())
        {
            dx = (int) (wheel.deltaX * -300.0f) + (int) (wheel.deltaY * -300.0f);
            dy = 0;
        }
        else
        {
            dx = (int) (wheel.deltaX * -300.0f);
            dy = (int) (wheel.deltaY * -120.0f);
        }
        scrollX += dx;
        scrollY += dy;
        if (dx != 0 && owner.getTransport().playState.load() == 1)
            userScrolledWhilePlaying = true;
        applyScroll();
        updateScrollBars();
        return;
    }
    else
    {
        // Horizontal zoom keeping the tick under the pointer in place.
        if (wheel.deltaY == 0.0f)
            return;
        const double factor = wheel.deltaY > 0.0f ? 1.12 : 0.89285713;
        const float newZoom = (float) juce::jlimit (0.01, 2.0, pixelsPerTick * factor);
        scrollX = juce::jmax (0, (int) std::lround ((double) newZoom * (at.x + scrollX) / pixelsPerTick) - at.x);
        pixelsPerTick = newZoom;
        noteGrid->pixelsPerTick = newZoom;
        lane->pixelsPerTick = newZoom;
        noteGrid->repaint();
        lane->repaint();
    }

    applyScroll();
    updateScrollBars();
    repaint();
}

bool PianoRollComponent::keyPressed (const juce::KeyPress& key)
{
    if (owner.handleStepInputKey (key))
        return true;

    const auto mods = key.getModifiers();
    if (! mods.isCommandDown())
        return false;

    const int code = key.getKeyCode();
    if (mods.isShiftDown() && (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey))
    {
        cycleControllerLane (code == juce::KeyPress::upKey ? -1 : 1);
        return true;
    }
    if (code == 'Q' || code == 'q')
    {
        toggleQuantizePanel();
        return true;
    }
    return false;
}

//==============================================================================
void PianoRollComponent::applyScroll()
{
    scrollX = juce::jmax (0, scrollX);
    scrollY = juce::jmax (0, scrollY);
    keyboard->scrollY = scrollY;
    noteGrid->scrollX = scrollX;
    noteGrid->scrollY = scrollY;
    lane->scrollX = scrollX;
    keyboard->repaint();
    noteGrid->repaint();
    lane->repaint();
    repaint();
}

void PianoRollComponent::updateScrollBars()
{
    const juce::ScopedValueSetter<bool> guard (updatingScrollBars, true);
    horizontalBar.setRangeLimits (0.0, (double) contentWidth(), juce::sendNotificationAsync);
    horizontalBar.setCurrentRange ((double) scrollX, (double) noteGrid->getWidth(), juce::sendNotificationAsync);
    lastProgramScrollX = (int) horizontalBar.getCurrentRangeStart();
    verticalBar.setRangeLimits (0.0, (double) contentHeight(), juce::sendNotificationAsync);
    verticalBar.setCurrentRange ((double) scrollY, (double) noteGrid->getHeight(), juce::sendNotificationAsync);
}

void PianoRollComponent::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (updatingScrollBars)
        return;

    if (bar == &horizontalBar)
    {
        scrollX = (int) newRangeStart;
        // An echo of our own update carries lastProgramScrollX; anything else is the user.
        if (scrollX != lastProgramScrollX && owner.getTransport().playState.load() == 1)
            userScrolledWhilePlaying = true;
    }
    else if (bar == &verticalBar)
    {
        scrollY = (int) newRangeStart;
    }
    applyScroll();
}

void PianoRollComponent::scrollBy (int dx, int dy)
{
    if (dx != 0 && owner.getTransport().playState.load() == 1)
        userScrolledWhilePlaying = true;
    scrollX = juce::jmax (0, scrollX + dx);
    scrollY = juce::jmax (0, scrollY + dy);
    applyScroll();
    updateScrollBars();
}

void PianoRollComponent::followPlayhead()
{
    auto& transport = owner.getTransport();
    if (transport.playState.load() == 1)
    {
        if (! followingPlayback)
            userScrolledWhilePlaying = false; // a new playback
        followingPlayback = true;

        const int w = noteGrid->getWidth();
        if (! userScrolledWhilePlaying && ! scrubbing && w > 0)
        {
            const int margin = juce::jmin (w / 6, 80);
            const int d = (int) (transport.positionTicks.load() * pixelsPerTick) - scrollX;
            int newScrollX = scrollX;
            if (d > w - margin)
                newScrollX = scrollX + d - margin;
            else if (d < 0)
                newScrollX = juce::jmax (0, scrollX + d - margin);

            if (newScrollX != scrollX)
            {
                scrollX = newScrollX;
                applyScroll();
                updateScrollBars();
            }
        }
    }
    else
    {
        userScrolledWhilePlaying = false;
        followingPlayback = false;
    }

    repaint();
    noteGrid->repaint();
    lane->repaint();
}

//==============================================================================
int PianoRollComponent::viewedClipIndex() const
{
    const auto& p = project();
    const int t = owner.getSelectedTrack(), c = owner.getSelectedClip();
    if (rollHasClip (p, t, c))
        return c;
    if (t < 0 || t >= (int) p.tracks.size())
        return -1;
    const auto& clips = p.tracks[(size_t) t].clips;
    int first = -1;
    for (int i = 0; i < (int) clips.size(); ++i)
        if (first < 0 || clips[(size_t) i].startTick < clips[(size_t) first].startTick)
            first = i;
    return first;
}

int PianoRollComponent::selectedClipStartTick() const
{
    const auto& p = project();
    const int t = owner.getSelectedTrack(), c = viewedClipIndex();
    if (! rollHasClip (p, t, c))
        return 0;
    return juce::jmax (0, p.tracks[(size_t) t].clips[(size_t) c].startTick);
}

int PianoRollComponent::clipViewScrollX() const
{
    const auto& p = project();
    const int t = owner.getSelectedTrack(), c = viewedClipIndex();
    const int start = selectedClipStartTick();
    int tick = start;
    if (rollHasClip (p, t, c))
    {
        const auto& notes = p.tracks[(size_t) t].clips[(size_t) c].notes;
        if (! notes.empty())
        {
            int firstNote = notes.front().startTick;
            for (const auto& note : notes)
                firstNote = std::min (firstNote, note.startTick);
            // A clip whose first notes lie past the view from its start is shown from those notes.
            if ((double) std::max (0, firstNote) * pixelsPerTick > juce::jmax (0, noteGrid->getWidth() - 80))
                tick = start + firstNote;
        }
    }
    return juce::jmax (0, (int) (tick * pixelsPerTick) - 40);
}

int PianoRollComponent::clipCentredScrollY() const
{
    const auto& p = project();
    const int t = owner.getSelectedTrack(), c = viewedClipIndex();
    if (! rollHasClip (p, t, c))
        return noteGrid->allNotesCentredScrollY (noteGrid->getHeight());

    const auto& notes = p.tracks[(size_t) t].clips[(size_t) c].notes;
    int lowest = 127, highest = 0;
    for (const auto& note : notes)
    {
        lowest = std::min (lowest, note.pitch);
        highest = std::max (highest, note.pitch);
    }
    const int centre = juce::jlimit (0, 127, notes.empty() ? 60 : (lowest + highest) / 2);
    return juce::jmax (0, (127 - centre) * pianoRollKeyHeight - juce::jmax (noteGrid->getHeight(), 1) / 2);
}

namespace
{
juce::String trackIdAt (const MusicProject& p, int track)
{
    return juce::isPositiveAndBelow (track, (int) p.tracks.size()) ? p.tracks[(size_t) track].id : juce::String();
}
} // namespace

void PianoRollComponent::refreshAfterEdit()
{
    const int track = owner.getSelectedTrack();
    if (track == lastTrackIndex && trackIdAt (project(), track) == lastTrackId)
        lastClipIndex = owner.getSelectedClip();
    refreshFromProject();
}

void PianoRollComponent::refreshFromProject()
{
    noteGrid->followSelection();
    const auto& p = project();
    const int track = owner.getSelectedTrack(), clip = owner.getSelectedClip();
    const auto trackId = trackIdAt (p, track);

    if (track != lastTrackIndex || clip != lastClipIndex || trackId != lastTrackId)
    {
        scrollX = clipViewScrollX();
        scrollY = clipCentredScrollY();
        applyScroll();
        lastTrackIndex = track;
        lastClipIndex = clip;
        lastTrackId = trackId;
    }

    // The list is filled again only when the track names changed: an edit's refresh of a large
    // song then compares names instead of building a menu item per track (the box's own item
    // look-up walks its menu, so the names it lists are kept beside it).
    const int numTracks = (int) p.tracks.size();
    bool listed = trackSelectorNames.size() == numTracks && trackSelector.getNumItems() == numTracks;
    for (int i = 0; listed && i < numTracks; ++i)
        listed = trackSelectorNames.getReference (i) == p.tracks[(size_t) i].name;
    if (! listed)
    {
        trackSelector.clear (juce::dontSendNotification);
        trackSelectorNames.clearQuick();
        for (int i = 0; i < numTracks; ++i)
        {
            trackSelector.addItem (p.tracks[(size_t) i].name, i + 1);
            trackSelectorNames.add (p.tracks[(size_t) i].name);
        }
    }
    trackSelector.setSelectedId (track >= 0 && track < numTracks ? track + 1 : 0, juce::dontSendNotification);

    stepInputToggle.setToggleState (owner.isStepInputEnabled(), juce::dontSendNotification);
    noteGrid->gridTicks = juce::jmax (1, quantizeGridTicks (p.ppq, quantizeGridBox.getSelectedId()));

    updateScrollBars();
    repaint();
    keyboard->repaint();
    noteGrid->repaint();
    lane->repaint();
}

void PianoRollComponent::revealClipTick (int tickOffset)
{
    lastTrackIndex = -999;
    refreshFromProject();
    if (tickOffset < 0)
        return;
    scrollX = juce::jmax (0, (int) ((selectedClipStartTick() + tickOffset) * pixelsPerTick) - 40);
    scrollY = clipCentredScrollY();
    applyScroll();
    updateScrollBars();
}

void PianoRollComponent::refreshStepInputState()
{
    stepInputToggle.setToggleState (owner.isStepInputEnabled(), juce::dontSendNotification);
    noteGrid->repaint();
}

//==============================================================================
void PianoRollComponent::applyQuantizeGridChoice()
{
    const int ticks = juce::jmax (1, quantizeGridTicks (project().ppq, quantizeGridBox.getSelectedId()));
    noteGrid->gridTicks = ticks;
    owner.getStepInput().stepLength = ticks;
    noteGrid->repaint();
    repaint();
}

void PianoRollComponent::setGridTicks (int ticks)
{
    const int ppq = project().ppq;
    for (const int id : gridChoiceOrder)
    {
        if (quantizeGridTicks (ppq, id) != ticks)
            continue;
        if (quantizeGridBox.getSelectedId() == id)
            applyQuantizeGridChoice(); // the box sends nothing for an unchanged choice
        else
            quantizeGridBox.setSelectedId (id, juce::sendNotificationSync);
        return;
    }
    noteGrid->gridTicks = juce::jmax (1, ticks);
    noteGrid->repaint();
}

void PianoRollComponent::cycleControllerLane (int direction)
{
    const int n = (int) controllerLaneCycle.size();
    const auto found = std::find (controllerLaneCycle.begin(), controllerLaneCycle.end(), lane->lane);
    int next;
    if (found == controllerLaneCycle.end())
        next = direction < 1 ? 128 : -1;
    else
        next = controllerLaneCycle[(size_t) ((((int) (found - controllerLaneCycle.begin()) + direction) % n + n) % n)];
    lane->setLane (next);
    repaint();
}

juce::PopupMenu PianoRollComponent::buildLaneMenu() const
{
    const auto& p = project();
    const int track = owner.getSelectedTrack();
    const int current = lane->lane;

    auto text = [&] (int laneNumber)
    {
        auto t = controllerLaneName (laneNumber);
        if (laneNumber >= 0 && rollTrackUsesLane (p, track, laneNumber))
            t << "  " << juce::String::charToString ((juce::juce_wchar) 0x25cf);
        return t;
    };
    auto add = [&] (juce::PopupMenu& m, int laneNumber)
    {
        m.addItem (laneNumber < 0 ? 999 : laneNumber + 1000, text (laneNumber), true, laneNumber == current);
    };

    juce::PopupMenu menu;
    add (menu, -1);
    menu.addSectionHeader (uiText ("Pedals", "ペダル"));
    for (int l : { 64, 66, 67 })
        add (menu, l);
    menu.addSectionHeader (uiText ("Controllers", "コントローラー"));
    for (int l : { 1, 11, 7, 10, 2, 74, 128 })
        add (menu, l);
    juce::PopupMenu other;
    for (int l = 0; l < 128; ++l)
        add (other, l);
    menu.addSubMenu (uiText ("Other CC", "その他のCC"), other);
    return menu;
}

void PianoRollComponent::handleLaneMenuResult (int id)
{
    if (id <= 0)
        return;
    lane->setLane (id - 1000);
    repaint();
}

void PianoRollComponent::showLaneMenu()
{
    juce::Component::SafePointer<PianoRollComponent> self (this);
    buildLaneMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (laneLabelBounds())),
                                   [self] (int id)
                                   {
                                       if (self != nullptr)
                                           self->handleLaneMenuResult (id);
                                   });
}

//==============================================================================
void PianoRollComponent::toggleQuantizePanel()
{
    if (quantizePanel == nullptr)
    {
        juce::Component::SafePointer<PianoRollComponent> self (this);
        // The panel reports from inside its own handlers; it is deleted in a later message.
        auto onResult = [self] (bool apply, int gridId, int amount, bool lengthsToo)
        {
            juce::MessageManager::callAsync ([self, apply, gridId, amount, lengthsToo]
            {
                if (self != nullptr)
                    self->finishQuantize (apply, gridId, amount, lengthsToo);
            });
        };
        quantizePanel = std::make_unique<QuantizeSettingsPanel> (quantizeGridBox.getSelectedId(), quantizeAmount,
                                                                 quantizeLengthsToo, ! noteGrid->selection.empty(),
                                                                 std::move (onResult));
        addAndMakeVisible (*quantizePanel);
        quantizePanel->setBounds (getLocalBounds());
    }
    quantizePanel->toFront (false);
    quantizePanel->grabKeyboardFocus();
}

void PianoRollComponent::finishQuantize (bool apply, int gridId, int amount, bool lengthsToo)
{
    quantizePanel.reset();
    repaint();
    if (! apply)
        return;

    const int id = gridId <= 0 ? 3 : gridId;
    if (quantizeGridBox.getSelectedId() == id)
        applyQuantizeGridChoice(); // unchanged choice: the box would not notify
    else
        quantizeGridBox.setSelectedId (id, juce::sendNotificationSync);

    quantizeAmount = juce::jlimit (0, 100, amount);
    quantizeLengthsToo = lengthsToo;
    noteGrid->quantizeStrength = quantizeAmount;

    if (noteGrid->selection.empty())
        owner.quantizeSelectedClip (quantizeGridTicks (project().ppq, id), quantizeAmount, quantizeLengthsToo, 0, 0);
    else
        noteGrid->quantizeSelectedNotes (quantizeAmount, quantizeLengthsToo);

    refreshFromProject();
}
