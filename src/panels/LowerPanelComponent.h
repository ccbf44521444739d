#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MainComponent;
class PianoRollComponent;

// Stand-in of the lower editor panel: page 0 is its own docked piano roll, pages 1 and 2 are
// empty until the workspaces issue fills them.
class LowerPanelComponent final : public juce::Component
{
public:
    explicit LowerPanelComponent (MainComponent& owner);
    ~LowerPanelComponent() override;

    // Shows page clamp(page, 0, 2), refreshes the piano roll and repaints.
    void showPage (int page);
    int getPage() const noexcept { return page; }

    PianoRollComponent& getPianoRoll() noexcept { return *pianoRoll; }
    juce::Component& getPageComponent (int index) noexcept;

    // The pop-out button's action (the main window toggles its dock window).
    std::function<void()> onPopOut;

    void resized() override;

private:
    [[maybe_unused]] MainComponent& owner;
    std::unique_ptr<PianoRollComponent> pianoRoll;
    std::unique_ptr<juce::Component> mixerPage, effectsPage;
    int page = 0;
};
