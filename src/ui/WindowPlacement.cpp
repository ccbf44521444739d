#include "ui/WindowPlacement.h"

namespace WindowPlacement
{
namespace
{
// The frame the window manager puts around the window: its own once it is on the desktop and the
// window manager said so, else that of another window shown with a title bar of the same kind
// (known before the window has one), else none.
juce::BorderSize<int> frameOf (const juce::Component& window)
{
    if (auto* peer = window.getPeer())
        if (const auto size = peer->getFrameSizeIfPresent())
            return *size;
    const auto* topLevel = dynamic_cast<const juce::TopLevelWindow*> (&window);
    if (topLevel == nullptr || ! topLevel->isUsingNativeTitleBar())
        return {};
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* other = juce::TopLevelWindow::getTopLevelWindow (i); other != &window && other->isUsingNativeTitleBar())
            if (auto* peer = other->getPeer())
                if (const auto size = peer->getFrameSizeIfPresent())
                    return *size;
    return {};
}
} // namespace

juce::Rectangle<int> centredOnScreen (juce::Point<int> size, juce::Rectangle<int> over, juce::Rectangle<int> workArea,
                                      juce::BorderSize<int> frame)
{
    const auto centre = over.getCentre();
    if (workArea.isEmpty()) // no screen known: centred only
        return { centre.x - size.x / 2, centre.y - size.y / 2, size.x, size.y };
    const int width = juce::jmax (0, juce::jmin (size.x, workArea.getWidth() - frame.getLeftAndRight()));
    const int height = juce::jmax (0, juce::jmin (size.y, workArea.getHeight() - frame.getTopAndBottom()));
    auto framed = frame.addedTo (juce::Rectangle<int> (centre.x - width / 2, centre.y - height / 2, width, height));
    framed.setPosition (juce::jmax (workArea.getX(), juce::jmin (framed.getX(), workArea.getRight() - framed.getWidth())),
                        juce::jmax (workArea.getY(), juce::jmin (framed.getY(), workArea.getBottom() - framed.getHeight())));
    return frame.subtractedFrom (framed);
}

juce::Component* windowToOpenOver (const juce::Component& window, const juce::Component* requester)
{
    if (requester != nullptr)
    {
        auto* top = requester->getTopLevelComponent();
        return top != &window && top->isShowing() ? top : nullptr;
    }
    if (auto* active = juce::TopLevelWindow::getActiveTopLevelWindow(); active != nullptr && active != &window && active->isShowing())
        return active;
    juce::Component* largest = nullptr;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* other = juce::TopLevelWindow::getTopLevelWindow (i); other != &window && other->isShowing())
            if (largest == nullptr || other->getWidth() * other->getHeight() > largest->getWidth() * largest->getHeight())
                largest = other;
    return largest;
}

void placeOverRequester (juce::Component& window, const juce::Component* requester)
{
    // Placed before it shows, a window keeps the bounds it gets here: no later layout of JUCE's
    // centres it again over the requester itself.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* over = windowToOpenOver (window, requester);
    const auto overArea = over != nullptr ? over->getScreenBounds() : juce::Rectangle<int>();
    const auto* display = over != nullptr ? displays.getDisplayForRect (overArea) : displays.getPrimaryDisplay();
    if (display == nullptr)
        return;
    const auto workArea = display->userArea;
    window.setBounds (centredOnScreen ({ window.getWidth(), window.getHeight() }, over != nullptr ? overArea : workArea, workArea,
                                       frameOf (window)));
}

void centreOnMainScreen (juce::Component& window, int width, int height)
{
    if (window.getParentComponent() != nullptr || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        window.centreWithSize (width, height);
    else
        window.setSize (width, height);
}
} // namespace WindowPlacement
