#include "editors/drums/DrumSequencerComponent.h"

#include "audio/TransportState.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editors/drums/DrumPatternEdits.h"
#include "model/MusicProject.h"
#include "ui/ThemeLookAndFeel.h"

#include <cmath>

namespace
{
constexpr int drumHeaderHeight = 36, drumRowPitch = 34, drumGridLeft = 80;

juce::Font drumPlainFont (float size) { return juce::Font (size); }
juce::Font drumBoldFont (float size) { return juce::Font (size, juce::Font::bold); }

// A row's name as shown: the default pattern's names in the interface language, others as stored.
juce::String drumRowDisplayName (const juce::String& name)
{
    static const std::pair<const char*, const char*> defaults[] = {
        { "Kick", "キック" }, { "Snare", "スネア" }, { "Hi-Hat", "ハイハット" }, { "Open HH", "オープンHH" },
        { "Crash", "クラッシュ" }, { "Ride", "ライド" }, { "Low Tom", "ロータム" }, { "Mid Tom", "ミッドタム" },
    };
    for (const auto& [english, japanese] : defaults)
        if (name == english)
            return uiText (english, japanese);
    return name;
}
} // namespace

DrumSequencerComponent::DrumSequencerComponent (MainComponent& ownerToUse, int index)
    : owner (ownerToUse), trackIndex (index)
{
    const auto& tracks = owner.getProject().tracks;
    if (index >= 0 && index < (int) tracks.size())
        trackId = tracks[(size_t) index].id;

    stepsBox.addItem (uiText ("16 steps", "16ステップ"), 16);
    stepsBox.addItem (uiText ("32 steps", "32ステップ"), 32);
    stepsBox.onChange = [this]
    {
        const int id = stepsBox.getSelectedId();
        if (id == 16 || id == 32)
            setStepCount (id);
    };
    addAndMakeVisible (stepsBox);

    swingLabel.setText (uiText ("Swing", "スウィング"), juce::dontSendNotification);
    swingLabel.setFont (drumPlainFont (12.0f));
    swingLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe4e4e7));
    addAndMakeVisible (swingLabel);

    swingSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    swingSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    swingSlider.setRange (0.0, 0.66, 0.01);
    swingSlider.setValue (0.0, juce::dontSendNotification);
    swingSlider.setTooltip (uiText ("Swing amount (0 = straight, 0.66 = max swing)", "スウィング量（0 = ストレート、0.66 = 最大）"));
    swingSlider.onValueChange = [this] { commitPattern(); };
    addAndMakeVisible (swingSlider);

    clearButton.setButtonText (uiText ("Clear", "クリア"));
    clearButton.onClick = [this] { clearSteps(); };
    addAndMakeVisible (clearButton);

    fillButton.setButtonText (uiText ("Fill", "生成"));
    fillButton.onClick = [this] { fillRandom(); };
    addAndMakeVisible (fillButton);

    ensurePattern();
    syncStepsBox();

    setSize (700, 316);
    startTimerHz (24);
}

DrumSequencerComponent::~DrumSequencerComponent()
{
    stopTimer();
}

int DrumSequencerComponent::getTrackIndex() const
{
    if (trackId.isEmpty())
        return -1;

    const auto& tracks = std::as_const (owner.getProject()).tracks;
    // The remembered index first: tracks rarely move while the sequencer is open.
    if (trackIndex >= 0 && trackIndex < (int) tracks.size() && tracks[(size_t) trackIndex].id == trackId)
        return trackIndex;

    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == trackId)
            return (int) i;
    return -1;
}

Track* DrumSequencerComponent::track() const
{
    const int index = getTrackIndex();
    return index < 0 ? nullptr : &owner.getProject().tracks[(size_t) index];
}

const DrumPattern* DrumSequencerComponent::pattern() const
{
    const int index = getTrackIndex();
    if (index < 0)
        return nullptr;
    const auto& t = std::as_const (owner.getProject()).tracks[(size_t) index];
    return t.hasDrumPattern ? &t.drumPattern : nullptr;
}

void DrumSequencerComponent::syncStepsBox()
{
    const auto* p = pattern();
    const int n = p != nullptr ? p->numSteps : 0;
    stepsBox.setSelectedId (n == 16 || n == 32 ? n : 0, juce::dontSendNotification);
}

void DrumSequencerComponent::refreshFromProject()
{
    // Only a repaint: recreating a pattern here would turn its undo into a new step at once.
    syncStepsBox();
    repaint();
}

void DrumSequencerComponent::render (Track& t)
{
    auto& project = owner.getProject();

    if (t.clips.empty())
    {
        MidiClip clip;
        clip.id = createProjectId();
        clip.name = "Drums";
        clip.startTick = 0;
        clip.lengthTick = 4 * project.ppq;
        t.clips.push_back (clip);
    }

    auto& first = t.clips[0];
    t.drumPattern.renderToClip (first, project.ppq, (float) swingSlider.getValue());
    first.name = t.drumPattern.name;
}

void DrumSequencerComponent::edit (const std::function<bool (Track&)>& change)
{
    if (track() == nullptr)
        return;

    // The snapshot comes first so that its undo returns the state before the change.
    auto& project = owner.getProject();
    project.beginUndoableEdit ("drum pattern");

    auto* t = track();
    if (! change (*t))
        return;

    render (*t);
    owner.projectChanged (true);
    syncStepsBox();
    repaint();
}

void DrumSequencerComponent::ensurePattern()
{
    const auto* t = track();
    if (t == nullptr || t->hasDrumPattern)
        return;

    const int selected = stepsBox.getSelectedId();
    const int n = selected == 16 || selected == 32 ? selected : 16;
    const int index = getTrackIndex();

    edit ([this, n, index] (Track& target)
    {
        // The pattern owns the first clip. Notes already there are kept: the pattern gets a
        // new first clip of its own at the first free place instead.
        const bool firstClipHasNotes = ! target.clips.empty() && ! target.clips[0].notes.empty();
        if (firstClipHasNotes)
        {
            const int ppq = owner.getProject().ppq;
            MidiClip clip;
            clip.id = createProjectId();
            clip.name = "Drums";
            clip.startTick = target.findFreeClipStart (0, 8 * ppq);
            clip.lengthTick = 4 * ppq;
            target.clips.insert (target.clips.begin(), clip);

            if (owner.getSelectedTrack() == index && owner.getSelectedClip() >= 0)
                owner.selectClip (owner.getSelectedClip() + 1);
        }

        target.drumPattern = makeDefaultDrumPattern (n);
        target.hasDrumPattern = true;
        return true;
    });
}

bool DrumSequencerComponent::isEditableStep (int row, int step) const
{
    const auto* p = pattern();
    return p != nullptr && row >= 0 && row < (int) p->rows.size() && step >= 0 && step < DrumRow::maxSteps;
}

void DrumSequencerComponent::commitPattern()
{
    const auto* t = track();
    if (t == nullptr || ! t->hasDrumPattern)
        return;
    edit ([] (Track&) { return true; });
}

void DrumSequencerComponent::toggleStep (int row, int step)
{
    if (! isEditableStep (row, step))
        return;
    edit ([row, step] (Track& t) { return drumedit::toggleStep (t.drumPattern, row, step); });
}

void DrumSequencerComponent::setStepVelocity (int row, int step, int velocity)
{
    if (! isEditableStep (row, step))
        return;
    edit ([row, step, velocity] (Track& t) { return drumedit::setStepVelocity (t.drumPattern, row, step, velocity); });
}

void DrumSequencerComponent::setStepCount (int n)
{
    edit ([n] (Track& t)
    {
        if (t.hasDrumPattern)
        {
            drumedit::setStepCount (t.drumPattern, n);
        }
        else
        {
            t.drumPattern = makeDefaultDrumPattern (n);
            t.hasDrumPattern = true;
        }
        return true;
    });
}

void DrumSequencerComponent::clearSteps()
{
    if (pattern() == nullptr)
        return;
    edit ([] (Track& t) { drumedit::clearSteps (t.drumPattern); return true; });
}

void DrumSequencerComponent::fillRandom()
{
    if (pattern() == nullptr)
        return;
    edit ([] (Track& t)
    {
        juce::Random random (juce::Time::currentTimeMillis());
        drumedit::fillRandom (t.drumPattern, random);
        return true;
    });
}

int DrumSequencerComponent::stepWidth() const
{
    if (getTrackIndex() < 0)
        return 20;
    const auto* p = pattern();
    const int steps = p != nullptr ? p->numSteps : 16;
    return juce::jmax (20, (getWidth() - 128) / juce::jmax (1, steps));
}

juce::Rectangle<int> DrumSequencerComponent::cellBounds (int row, int step) const
{
    const int w = stepWidth();
    return { drumGridLeft + step * w, 39 + drumRowPitch * row, w - 2, 28 };
}

juce::Rectangle<int> DrumSequencerComponent::rowLabelBounds (int row) const
{
    return { 0, drumHeaderHeight + drumRowPitch * row, drumGridLeft, drumRowPitch };
}

std::pair<int, int> DrumSequencerComponent::cellAt (juce::Point<int> point) const
{
    const auto* p = pattern();
    if (p == nullptr)
        return { -1, -1 };

    const int steps = juce::jmin (p->numSteps, DrumRow::maxSteps);
    for (int r = 0; r < (int) p->rows.size(); ++r)
        for (int s = 0; s < steps; ++s)
            if (cellBounds (r, s).contains (point))
                return { r, s };
    return { -1, -1 };
}

void DrumSequencerComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto [row, step] = cellAt (e.getPosition());
    if (row != hoverRow || step != hoverStep)
    {
        hoverRow = row;
        hoverStep = step;
        repaint();
    }
}

void DrumSequencerComponent::mouseDown (const juce::MouseEvent& e)
{
    class VelItem : public juce::PopupMenu::CustomComponent
    {
    public:
        int velocity = 100;
        std::function<void (int)> onChange;

        void mouseDown (const juce::MouseEvent& me) override
        {
            const int w = getWidth();
            const int x = me.getPosition().x, y = me.getPosition().y;
            if (x < 4 || x >= w - 4 || y < 22 || y >= 34)
                return;

            const double fraction = juce::jlimit (0.0, 1.0, (double) (x - 4) / (double) juce::jmax (1, w - 8));
            velocity = 1 + (int) (fraction * 126.0);
            repaint();
            if (onChange)
                onChange (velocity);
            triggerMenuItem();
        }

        void paint (juce::Graphics& g) override
        {
            const int w = getWidth();
            g.fillAll (juce::Colour (0xff2a3441));
            g.setColour (juce::Colour (0xffcccccc));
            g.setFont (drumPlainFont (11.0f));
            Theme::drawWholeText (g, uiText ("Velocity: ", "ベロシティ: ") + juce::String (velocity),
                                  juce::Rectangle<int> (4, 2, w - 8, 16), juce::Justification::centredLeft, 1);
            g.setColour (juce::Colour (0xff323d4b));
            g.fillRoundedRectangle (juce::Rectangle<float> (4.0f, 22.0f, (float) (w - 8), 12.0f), 4.0f);
            g.setColour (juce::Colour (0xffc9c9cd));
            const int fill = (int) ((double) (velocity - 1) / 126.0 * (double) (w - 10));
            g.fillRoundedRectangle (juce::Rectangle<float> (5.0f, 23.0f, (float) fill, 10.0f), 3.0f);
        }

        void getIdealSize (int& idealWidth, int& idealHeight) override
        {
            idealWidth = 180;
            idealHeight = 40;
        }
    };

    const auto* p = pattern();
    const auto [row, step] = cellAt (e.getPosition());
    if (p == nullptr || row < 0 || row >= (int) p->rows.size() || step < 0 || step >= p->numSteps)
        return;

    if (e.mods.isPopupMenu())
    {
        auto item = std::make_unique<VelItem>();
        item->velocity = p->rows[(size_t) row].steps[(size_t) step].velocity;
        item->onChange = [safe = juce::Component::SafePointer<DrumSequencerComponent> (this), row = row, step = step] (int velocity)
        {
            if (safe != nullptr)
                safe->setStepVelocity (row, step, velocity);
        };

        juce::PopupMenu menu;
        menu.addCustomItem (1, std::move (item));
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
        return;
    }

    if (step <= 31)
        toggleStep (row, step);
}

void DrumSequencerComponent::mouseUp (const juce::MouseEvent&) {}

void DrumSequencerComponent::timerCallback()
{
    int next = -1;
    const auto* p = pattern();
    auto& transport = owner.getTransport();
    const int stepTicks = owner.getProject().ppq / 4;

    if (transport.playState.load() == 1 && p != nullptr && p->numSteps > 0 && stepTicks > 0)
        next = (transport.positionTicks.load() / stepTicks) % p->numSteps;

    if (next != playStep)
    {
        playStep = next;
        repaint();
    }
}

void DrumSequencerComponent::resized()
{
    // The English layout (label 40 wide, buttons 50), wider where a language's words need it.
    stepsBox.setBounds (4, 6, 90, 24);
    const int labelWidth = juce::jmax (40, (int) std::ceil (swingLabel.getFont().getStringWidthFloat (swingLabel.getText()))
                                               + swingLabel.getBorderSize().getLeftAndRight() + 2);
    swingLabel.setBounds (100, 8, labelWidth, 20);
    swingSlider.setBounds (swingLabel.getRight() + 4, 8, 120, 20);
    clearButton.setBounds (swingSlider.getRight() + 8, 6, juce::jmax (50, clearButton.getBestWidthForHeight (24)), 24);
    fillButton.setBounds (clearButton.getRight() + 6, 6, juce::jmax (50, fillButton.getBestWidthForHeight (24)), 24);
}

void DrumSequencerComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1a1a1c));

    if (getTrackIndex() < 0)
    {
        g.setColour (juce::Colour (0xffe4e4e7));
        Theme::drawWholeText (g, uiText ("No drum track selected.", "ドラムトラックが選択されていません。"), getLocalBounds().reduced (8),
                              juce::Justification::centred, 3);
        return;
    }

    const auto* p = pattern();
    if (p == nullptr)
        return;

    const int width = getWidth();
    g.setColour (juce::Colour (0xff131315));
    g.fillRect (0, 0, width, drumHeaderHeight);

    for (int r = 0; r < (int) p->rows.size(); ++r)
    {
        g.setColour (juce::Colour (r % 2 == 0 ? 0xff18181a : 0xff1d1d1f));
        g.fillRect (0, drumHeaderHeight + drumRowPitch * r, width, drumRowPitch);
        g.setColour (juce::Colour (0xfff2f2f3));
        g.setFont (drumBoldFont (12.0f));
        // Two lines where a language's name is longer than the column.
        Theme::drawWholeText (g, drumRowDisplayName (p->rows[(size_t) r].name),
                              juce::Rectangle<int> (4, drumHeaderHeight + drumRowPitch * r, 72, drumRowPitch), juce::Justification::centredLeft, 2);
    }

    const int steps = juce::jmin (p->numSteps, DrumRow::maxSteps);
    for (int r = 0; r < (int) p->rows.size(); ++r)
    {
        const auto& row = p->rows[(size_t) r];
        for (int s = 0; s < steps; ++s)
        {
            const auto cell = cellBounds (r, s);
            const auto cellF = cell.toFloat();
            const auto& st = row.steps[(size_t) s];
            const bool onPlayStep = s == playStep;

            juce::Colour fill;
            if (st.active)
            {
                fill = juce::Colour (onPlayStep ? 0xffefeff1 : 0xff96969b);
            }
            else
            {
                fill = juce::Colour ((s / 4) % 2 == 0 ? 0xff232326 : 0xff1b1b1d);
                if (onPlayStep)
                    fill = fill.brighter (0.15f);
                if (r == hoverRow && s == hoverStep)
                    fill = fill.brighter (0.08f);
            }
            g.setColour (fill);
            g.fillRoundedRectangle (cellF, 3.0f);

            if (st.active)
            {
                const int h = 2 + ((st.velocity - 1) * 5) / 126;
                g.setColour (juce::Colour (0xffc9c9cd).withAlpha (0.9f));
                g.fillRect (cell.getX(), cell.getY() + 28 - h, cell.getWidth(), h);
            }

            g.setColour (juce::Colour (0xff151517));
            g.drawRoundedRectangle (cellF, 3.0f, 1.0f);

            if (r == 0 && s % 4 == 0)
            {
                g.setColour (juce::Colour (0xffdbdbdf));
                g.setFont (drumPlainFont (12.0f));
                g.drawText (juce::String (s + 1), juce::Rectangle<int> (cell.getX(), 27, cell.getWidth(), 12),
                            juce::Justification::centred);
            }
        }
    }

    g.setColour (juce::Colour (0xff151517));
    g.drawHorizontalLine (35, 0.0f, (float) width);
}
