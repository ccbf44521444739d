#include "editors/PianoRollComponent.h"

#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "editors/pianoroll/NoteGridComponent.h"
#include "editors/pianoroll/NoteToolStripComponent.h"
#include "editors/pianoroll/PianoKeyboardComponent.h"

namespace
{
constexpr int standInStripHeight = 32;
constexpr int standInKeyboardWidth = 56;
}

PianoRollComponent::PianoRollComponent (MainComponent& o) : owner (o)
{
    setName ("PianoRollComponent");
    toolStrip = std::make_unique<NoteToolStripComponent> (owner);
    keyboard = std::make_unique<PianoKeyboardComponent>();
    grid = std::make_unique<NoteGridComponent> (owner);
    toolStrip->onToolChanged = [this] (NoteEditTool tool)
    {
        grid->tool = tool;
        grid->repaint();
    };
    addAndMakeVisible (*toolStrip);
    addAndMakeVisible (*keyboard);
    addAndMakeVisible (*grid);
}

PianoRollComponent::~PianoRollComponent() = default;

void PianoRollComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff0e0e10)); }

void PianoRollComponent::resized()
{
    auto area = getLocalBounds();
    toolStrip->setBounds (area.removeFromTop (standInStripHeight));
    keyboard->setBounds (area.removeFromLeft (standInKeyboardWidth));
    grid->setBounds (area);
    scrollBy (0, 0);
}

void PianoRollComponent::refreshFromProject()
{
    grid->repaint();
    keyboard->repaint();
}

void PianoRollComponent::followPlayhead()
{
    // The grid draws the playhead and the lit notes: repaint only when the position moved.
    const int tick = owner.getTransport().positionTicks.load();
    if (tick == lastPlayheadTick)
        return;
    lastPlayheadTick = tick;
    grid->repaint();
}

void PianoRollComponent::refreshStepInputState() { grid->repaint(); }

void PianoRollComponent::scrollBy (int dx, int dy)
{
    const int maxY = juce::jmax (0, 128 * pianoRollKeyHeight - grid->getHeight());
    grid->scrollX = juce::jmax (0, grid->scrollX + dx);
    grid->scrollY = juce::jlimit (0, maxY, grid->scrollY + dy);
    keyboard->scrollY = grid->scrollY;
    grid->repaint();
    keyboard->repaint();
}

void PianoRollComponent::setGridTicks (int ticks)
{
    grid->gridTicks = juce::jmax (1, ticks);
    grid->repaint();
}

void PianoRollComponent::cycleControllerLane (int)
{
    owner.reportNotAvailable ("PianoRollComponent::cycleControllerLane");
}
