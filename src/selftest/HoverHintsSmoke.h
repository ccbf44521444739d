#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

class HoverHintsRouter;
class MainComponent;

// The hover-hint and cursor run, the second half of "--inspector-undo-smoke": the inspector's M, S
// and I buttons (height, font, hint, hand cursor) and its described buttons with a picture of the
// M/S/I row per language (Japanese, then English, which stays set), the hints and cursors of both
// tool strips, the clickable-cursor rule on nested, disabled and custom-cursor buttons, and the
// shared tooltip window routed into a detached surface (pictured when it is drawn there), kept
// out of a surface with a tooltip window of its own and routed back to the main component.
// Pictures: "MSI-<Language>.png" and "detached-hover-hint.png" in folder. Each check goes to
// record (label, passed); nothing stops the run. Message thread; no waits.
namespace HoverHintsSmoke
{
using CheckRecorder = std::function<void (const juce::String& label, bool passed)>;

void runWithRecorder (MainComponent& main, juce::TooltipWindow& tooltipWindow, HoverHintsRouter& router,
                      const juce::File& folder, const CheckRecorder& record);

// Any callable taking (label, passed) records the checks, for example the caller's form C writer.
template <typename Recorder>
void run (MainComponent& main, juce::TooltipWindow& tooltipWindow, HoverHintsRouter& router, const juce::File& folder,
          Recorder&& record)
{
    runWithRecorder (main, tooltipWindow, router, folder,
                     [&record] (const juce::String& label, bool passed) { record (label, passed); });
}
} // namespace HoverHintsSmoke
