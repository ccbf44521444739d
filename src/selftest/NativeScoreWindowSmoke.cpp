#include "selftest/NativeScoreWindowSmoke.h"

#include "editor/MainComponent.h"
#include "platform/X11WindowState.h"
#include "selftest/SmokeHarness.h"
#include "ui/WindowPlacement.h"

#include <functional>
#include <memory>

namespace
{
using velmora::platform::X11WindowState;
using WindowId = X11WindowState::WindowId;

void pumpScoreWindows()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (120);
}

WindowId nativeHandle (juce::Component* window)
{
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    return peer != nullptr ? (WindowId) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

// The window manager answers in its own time: after the step's pump, a check whose answer is not
// yet the awaited one keeps the message loop running for up to 3 s more before it is judged.
bool settles (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 3000.0;
    while (! condition() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return condition();
}

// The checks on the window manager's answers: a missing answer fails.
bool answeredYes (std::optional<bool> answer) { return answer.value_or (false); }
bool answeredNo (std::optional<bool> answer) { return answer.has_value() && ! *answer; }
} // namespace

bool runNativeScoreWindowSmoke (const juce::File& folder)
{
    X11WindowState windows;
    if (! windows.currentDesktopName().startsWith ("VelmoraSmoke-"))
        return false;

    auto editor = std::make_unique<MainComponent> (false);
    auto fixture = std::make_unique<juce::DocumentWindow> ("Native score fixture", juce::Colour (0xff000000),
                                                           juce::DocumentWindow::allButtons, true);
    fixture->setUsingNativeTitleBar (true);
    fixture->setContentNonOwned (editor.get(), false);
    WindowPlacement::centreOnMainScreen (*fixture, 900, 650);
    fixture->setVisible (true);

    juce::StringArray lines;
    bool allPassed = true;
    const auto check = [&lines, &allPassed] (const juce::String& label, bool passed)
    {
        lines.add ((passed ? "PASS " : "FAIL ") + label);
        allPassed = allPassed && passed;
    };

    auto* first = editor->showScoreWindow();
    pumpScoreWindows();
    auto* scoreWindow = editor->getScoreWindow();
    const auto score = nativeHandle (scoreWindow);
    check ("real score window is visible and topmost",
           first != nullptr && score != 0
               && settles ([&] { return answeredYes (windows.isVisible (score)) && answeredYes (windows.isAlwaysOnTop (score)); }));

    if (scoreWindow != nullptr)
        scoreWindow->setMinimised (true);
    pumpScoreWindows();
    check ("native score window can be minimised", score != 0 && settles ([&] { return answeredYes (windows.isMinimised (score)); }));

    auto* second = editor->showScoreWindow();
    check ("reopening reuses the same score view", second != nullptr && second == first);
    pumpScoreWindows();
    check ("reopening restores native minimised state",
           score != 0 && settles ([&] { return answeredNo (windows.isMinimised (score)) && answeredYes (windows.isVisible (score)); }));

    fixture->toFront (true);
    pumpScoreWindows();
    const auto main = nativeHandle (fixture.get());
    // From the top of the stacking order down to the first of the two windows met.
    const auto scoreAbove = [&]
    {
        for (auto window : windows.stackingFromTop())
            if (window == score || window == main)
                return window == score && score != 0;
        return false;
    };
    check ("raising the main window leaves the score above it",
           settles ([&] { return scoreAbove() && answeredYes (windows.isAlwaysOnTop (score)); }));

    if (auto* window = editor->getScoreWindow())
        window->setVisible (false);
    pumpScoreWindows();
    editor->showScoreWindow();
    pumpScoreWindows();
    check ("hidden score window is restored with native topmost state",
           score != 0 && settles ([&] { return answeredYes (windows.isVisible (score)) && answeredYes (windows.isAlwaysOnTop (score)); }));

    editor->takeScoreWindow().reset();
    fixture->setVisible (false);
    fixture->clearContentComponent();
    folder.createDirectory();
    writeSmokeTextFile (folder.getChildFile ("native-score-window-report.txt"), lines.joinIntoString ("\n") + "\n");
    fixture.reset();
    editor.reset();
    return allPassed;
}
