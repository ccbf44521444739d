#include "panels/LowerPanelComponent.h"

#include "editors/PianoRollComponent.h"
#include "panels/StandInPanel.h"

namespace
{
class StandInPage final : public juce::Component
{
public:
    explicit StandInPage (const char* memberName) : member (memberName) {}
    void paint (juce::Graphics& g) override { paintStandIn (g, *this, member); }

private:
    const char* member;
};
} // namespace

LowerPanelComponent::LowerPanelComponent (MainComponent& o)
    : owner (o),
      pianoRoll (std::make_unique<PianoRollComponent> (o)),
      mixerPage (std::make_unique<StandInPage> ("LowerPanelComponent mixer page")),
      effectsPage (std::make_unique<StandInPage> ("LowerPanelComponent effects page"))
{
    setName ("LowerPanelComponent");
    addAndMakeVisible (*pianoRoll);
    addChildComponent (*mixerPage);
    addChildComponent (*effectsPage);
}

LowerPanelComponent::~LowerPanelComponent() = default;

juce::Component& LowerPanelComponent::getPageComponent (int index) noexcept
{
    return index == 1 ? *mixerPage : index == 2 ? *effectsPage : static_cast<juce::Component&> (*pianoRoll);
}

void LowerPanelComponent::showPage (int newPage)
{
    page = juce::jlimit (0, 2, newPage);
    for (int i = 0; i < 3; ++i)
        getPageComponent (i).setVisible (i == page);
    pianoRoll->refreshFromProject();
    mixerPage->repaint();
    effectsPage->repaint();
    repaint();
}

void LowerPanelComponent::resized()
{
    for (int i = 0; i < 3; ++i)
        getPageComponent (i).setBounds (getLocalBounds());
}
