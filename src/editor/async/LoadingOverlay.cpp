#include "editor/async/LoadingOverlay.h"

#include "core/Localisation.h"

LoadingOverlay::LoadingOverlay()
{
    setName ("LoadingOverlay");
    setInterceptsMouseClicks (true, false);
    setWantsKeyboardFocus (false);
}

void LoadingOverlay::show (juce::Component* owner)
{
    if (owner == nullptr)
        return;
    // Already covering this owner (the rebuild that follows a read): it stays as it is, its picture
    // of the window beneath included, instead of fading in again over the views being refreshed.
    if (getParentComponent() == owner && isVisible() && isTimerRunning())
    {
        toFront (false);
        if (juce::Component::getCurrentlyModalComponent() != this)
            enterModalState (false, nullptr, false);
        return;
    }
    shownOver = owner;
    setBounds (owner->getLocalBounds());
    owner->addAndMakeVisible (this, -1);
    toFront (false);
    dropBackdrop();
    tick = 0;
    shownAtMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (100);
    if (juce::Component::getCurrentlyModalComponent() != this)
        enterModalState (false, nullptr, false);
}

void LoadingOverlay::setText (const juce::String& newText)
{
    if (newText == text)
        return;
    text = newText;
    // Only the text's band: the veil over the rest is unchanged, and a full repaint paints the
    // whole window beneath. Painted at once when a step may hold the loop, at most every 50 ms.
    repaint (textBand());
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (now - lastImmediatePaintMs >= 50.0)
        if (auto* peer = getPeer())
        {
            lastImmediatePaintMs = now;
            peer->performAnyPendingRepaintsNow();
        }
}

juce::Rectangle<int> LoadingOverlay::textBand() const
{
    auto area = getLocalBounds().reduced (24);
    return area.withSizeKeepingCentre (juce::jmax (0, area.getWidth()), juce::jmin (juce::jmax (0, area.getHeight()), 40));
}

void LoadingOverlay::hide()
{
    stopTimer();
    dropBackdrop();
    if (isCurrentlyModal (false))
        exitModalState (0);
    text.clear();
    setVisible (false);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    giveKeysBackToTheOwner();
}

void LoadingOverlay::giveKeysBackToTheOwner()
{
    // While the overlay was modal, a window manager's activation of the window (the first one at
    // start, behind a song's open) could only give the focus to the window's frame: the content was
    // blocked. Keys reach the content's commands only from the content or a component inside it.
    auto* owner = shownOver.getComponent();
    if (owner == nullptr || ! owner->isShowing() || ! owner->getWantsKeyboardFocus() || owner->isCurrentlyBlockedByAnotherModalComponent())
        return;
    auto* top = owner->getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;
    if (peer == nullptr || ! peer->isFocused())
        return;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || focused == top || focused == this)
        owner->grabKeyboardFocus();
}

void LoadingOverlay::refreshBeneath (juce::Rectangle<int> areaInOwner)
{
    auto* parent = getParentComponent();
    if (parent == nullptr || ! isVisible())
        return;
    const auto area = getLocalArea (parent, areaInOwner).getIntersection (getLocalBounds());
    if (area.isEmpty())
        return;
    // Until the picture is taken the window beneath shows through as it is.
    if (backdrop.isValid())
    {
        const auto scale = (float) backdrop.getWidth() / (float) juce::jmax (1, getWidth());
        juce::Image part;
        {
            // Opaque, this overlay would keep its siblings beneath out of the snapshot.
            const juce::ScopedValueSetter<bool> capture (capturingBackdrop, true);
            setOpaque (false);
            part = parent->createComponentSnapshot (parent->getLocalArea (this, area), false, scale);
            setOpaque (true);
        }
        juce::Graphics g (backdrop);
        g.drawImageAt (part, juce::roundToInt ((float) area.getX() * scale), juce::roundToInt ((float) area.getY() * scale));
    }
    repaint (area);
}

void LoadingOverlay::timerCallback()
{
    ++tick;
    auto* parent = getParentComponent();
    if (parent != nullptr && parent->getLocalBounds() != getBounds())
    {
        dropBackdrop();
        setBounds (parent->getLocalBounds());
    }

    // Once faded in, the window beneath is kept as a picture and the overlay turns opaque: the
    // views under it are not painted again while it stays, and only the dots move. The picture is
    // taken only while the window is on screen: of a window not shown (or minimised) it would be a
    // whole painting, perhaps its first, that nobody sees.
    const bool fadedIn = juce::Time::getMillisecondCounterHiRes() - shownAtMs > delayMs + fadeMs;
    if (fadedIn && ! backdrop.isValid() && parent != nullptr && ! getBounds().isEmpty() && isShowing())
    {
        {
            const juce::ScopedValueSetter<bool> capture (capturingBackdrop, true);
            backdrop = parent->createComponentSnapshot (getBounds(), false, juce::Component::getApproximateScaleFactorForComponent (this));
        }
        setOpaque (true);
        repaint();
    }
    else
    {
        repaint (fadedIn ? textBand() : getLocalBounds());
    }
}

namespace
{
// The nearest file drop target at or above `c` that wants the files, below `stop`.
juce::Component* fileTargetFrom (juce::Component* c, const juce::Component* stop, const juce::StringArray& files)
{
    for (; c != nullptr && c != stop; c = c->getParentComponent())
        if (auto* target = dynamic_cast<juce::FileDragAndDropTarget*> (c); target != nullptr && target->isInterestedInFileDrag (files))
            return c;
    return nullptr;
}

bool anyFileTargetWithin (juce::Component& c, const juce::Component* skip, const juce::StringArray& files)
{
    if (&c == skip || ! c.isVisible())
        return false;
    if (auto* target = dynamic_cast<juce::FileDragAndDropTarget*> (&c); target != nullptr && target->isInterestedInFileDrag (files))
        return true;
    for (auto* child : c.getChildren())
        if (anyFileTargetWithin (*child, skip, files))
            return true;
    return false;
}
} // namespace

// The toolkit hands a drag to the component under the pointer, which is this one while it is up;
// the drop goes on to the view beneath, as if the overlay were not there.
bool LoadingOverlay::isInterestedInFileDrag (const juce::StringArray& files)
{
    auto* parent = shownOver.getComponent();
    if (parent == nullptr)
        return false;
    for (auto* child : parent->getChildren())
        if (anyFileTargetWithin (*child, this, files))
            return true;
    return false;
}

void LoadingOverlay::filesDropped (const juce::StringArray& files, int x, int y)
{
    // The toolkit delivers the drop later: the overlay may be down by then, the owner is still there.
    auto* parent = shownOver.getComponent();
    if (parent == nullptr)
        return;
    const auto inParent = getPosition() + juce::Point<int> (x, y);
    for (int i = parent->getNumChildComponents(); --i >= 0;)
    {
        auto* child = parent->getChildComponent (i);
        if (child == this || ! child->isVisible())
            continue;
        auto* hit = child->getComponentAt (child->getLocalPoint (parent, inParent));
        if (hit == nullptr)
            continue;
        // The topmost view under the point decides, as it would for a drop without the overlay.
        if (auto* target = fileTargetFrom (hit, parent, files))
        {
            const auto local = target->getLocalPoint (parent, inParent);
            dynamic_cast<juce::FileDragAndDropTarget*> (target)->filesDropped (files, local.x, local.y);
        }
        return;
    }
}

void LoadingOverlay::dropBackdrop()
{
    backdrop = {};
    setOpaque (false);
}

void LoadingOverlay::paint (juce::Graphics& g)
{
    if (capturingBackdrop)
        return;
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - shownAtMs - delayMs;
    if (elapsed <= 0.0)
        return;
    const float fade = backdrop.isValid() ? 1.0f : (float) juce::jlimit (0.0, 1.0, elapsed / fadeMs);
    if (backdrop.isValid())
        g.drawImage (backdrop, getLocalBounds().toFloat());
    g.fillAll (juce::Colours::black.withAlpha (0.55f * fade));
    g.setColour (juce::Colours::white.withAlpha (fade));
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    const auto shown = (text.isNotEmpty() ? text : uiText ("Loading", "読み込み中")) + juce::String::repeatedString (".", (tick / 3) % 4);
    g.drawText (shown, textBand(), juce::Justification::centred, true);
}
