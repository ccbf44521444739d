#include "ui/WindowPlacement.h"

#include "platform/X11WindowState.h"

#include <memory>
#include <optional>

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

namespace
{
// Where the window belongs now, for its current size and frame; missing without a screen.
std::optional<juce::Rectangle<int>> placeFor (const juce::Component& window, const juce::Component* over,
                                              juce::BorderSize<int> frame)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto overArea = over != nullptr ? over->getScreenBounds() : juce::Rectangle<int>();
    const auto* display = over != nullptr ? displays.getDisplayForRect (overArea) : displays.getPrimaryDisplay();
    if (display == nullptr)
        return std::nullopt;
    const auto workArea = display->userArea;
    return centredOnScreen ({ window.getWidth(), window.getHeight() }, over != nullptr ? overArea : workArea, workArea, frame);
}

using velmora::platform::X11WindowState;

X11WindowState::WindowId idOf (const juce::ComponentPeer& peer)
{
    return (X11WindowState::WindowId) (juce::pointer_sized_uint) peer.getNativeHandle();
}

// Keeps a placed window where it was placed until it has settled on the screen. On a busy machine
// the window manager may read the window's normal hints after the toolkit rewrote them without a
// position and then place the window itself (in the screen's corner), and the toolkit may take a
// passing place of the window being framed for its own and move it there at its first paint; a
// window whose size settles after it shows (a dialog given its content's size later) is centred
// for its old size. Each turn the window's place is worked out again, for its size and frame then,
// and a window that the server or the toolkit shows elsewhere is put there; the watch ends when
// the window has stood there, managed, for a while (nothing moves it after that: a later move is
// the user's), when it hides or after a deadline. It also keeps the window above the window it
// opened over (a peer made anew forgets that), and when the window closes and none of the
// program's windows is active (no window manager gave the focus on), that window takes the
// keyboard focus back. Lives as long as the window.
class PlacementKeeper final : private juce::ComponentListener,
                              private juce::FocusChangeListener,
                              private juce::Timer
{
public:
    static void watch (juce::Component& window, const juce::Component* requester)
    {
        static const juce::Identifier kept ("velmoraPlacementKeeper");
        auto* keeper = reinterpret_cast<PlacementKeeper*> ((juce::pointer_sized_int) (juce::int64) window.getProperties()[kept]);
        if (keeper == nullptr)
        {
            keeper = new PlacementKeeper (window);
            window.getProperties().set (kept, (juce::int64) reinterpret_cast<juce::pointer_sized_int> (keeper));
        }
        keeper->restart (requester);
    }

private:
    explicit PlacementKeeper (juce::Component& w) : window (&w)
    {
        w.addComponentListener (this);
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    ~PlacementKeeper() override { juce::Desktop::getInstance().removeFocusChangeListener (this); }

    void globalFocusChanged (juce::Component* focused) override
    {
        holdsFocus = focused != nullptr && window != nullptr && (focused == window || window->isParentOf (focused));
    }

    void restart (const juce::Component* requester)
    {
        byRequester = requester != nullptr;
        over = windowToOpenOver (*window, requester);
        shownSince = settledSince = 0;
        placedAt = juce::Time::getMillisecondCounter();
        transientFor = 0;
        keepAbove();
        startTimer (40);
    }

    void componentBeingDeleted (juce::Component& component) override
    {
        component.removeComponentListener (this);
        giveFocusBack();
        delete this;
    }

    void componentVisibilityChanged (juce::Component& component) override
    {
        if (component.isVisible())
            return;
        stopTimer();
        state.reset();
        giveFocusBack();
    }

    // Without a window manager nothing gives the keyboard focus on when a window closes: the window
    // it opened over takes it, unless another of the program's windows is active by then.
    void giveFocusBack()
    {
        // Only for a window that held the focus as it closed: another program's may hold it now.
        if (over == nullptr || ! holdsFocus)
            return;
        holdsFocus = false;
        // The closing window may still count as active or modal for a moment: only another one counts.
        juce::MessageManager::callAsync ([target = over, closing = static_cast<const void*> (window.getComponent())]
        {
            const auto* active = juce::TopLevelWindow::getActiveTopLevelWindow();
            const auto* modal = juce::Component::getCurrentlyModalComponent();
            if (target == nullptr || ! target->isShowing() || (active != nullptr && active != closing && active->isShowing())
                || (modal != nullptr && modal != closing && modal->isShowing()) || X11WindowState().hasWindowManager())
                return;
            // The focus alone: raised, the window would cover its tool windows (nothing keeps them above).
            if (auto* peer = target->getPeer())
                peer->grabFocus();
        });
    }

    // WM_TRANSIENT_FOR towards the window it opens over, once for each peer of the window.
    void keepAbove()
    {
        auto* peer = window != nullptr ? window->getPeer() : nullptr;
        if (peer == nullptr || over == nullptr || idOf (*peer) == transientFor)
            return;
        if (velmora::platform::keepAboveOwner (*window, *over))
            transientFor = idOf (*peer);
    }

    void timerCallback() override
    {
        auto* peer = window != nullptr ? window->getPeer() : nullptr;
        if (window == nullptr || (byRequester && (over == nullptr || ! over->isShowing())))
        {
            stopTimer();
            return;
        }
        const auto now = juce::Time::getMillisecondCounter();
        if (peer == nullptr || ! window->isShowing())
        {
            // Not shown yet; one placed and never shown is left alone after a while.
            if (shownSince == 0 && now > placedAt + 20000)
                stopTimer();
            return;
        }
        if (shownSince == 0)
            shownSince = now;
        if (now > shownSince + 15000)
        {
            stopTimer();
            state.reset();
            return;
        }
        keepAbove();
        if (state == nullptr)
            state = std::make_unique<X11WindowState>();

        const auto id = idOf (*peer);
        const bool managing = state->hasWindowManager();
        if (managing && ! state->isManaged (id))
            return; // the window manager has not taken it in yet: it may still place it itself
        auto frame = frameOf (*window);
        if (const auto extents = state->frameExtents (id))
            frame = juce::BorderSize<int> ((*extents)[2], (*extents)[0], (*extents)[3], (*extents)[1]);
        const auto target = placeFor (*window, over, frame);
        if (! target)
            return;

        std::optional<juce::Rectangle<int>> onServer;
        if (const auto shown = state->screenGeometry (id))
            onServer = juce::Desktop::getInstance().getDisplays().physicalToLogical (
                juce::Rectangle<int> ((*shown)[0], (*shown)[1], (*shown)[2], (*shown)[3]));
        if (window->getBounds() != *target)
        {
            settledSince = 0;
            window->setBounds (*target);
            return;
        }
        if (onServer && *onServer != *target)
        {
            // The toolkit holds the right place and the server shows another: the toolkit reads the
            // window's place again, and the next turn moves it.
            settledSince = 0;
            state->announceGeometry (id);
            return;
        }
        if (settledSince == 0)
            settledSince = now;
        else if (now > settledSince + 600)
        {
            stopTimer();
            state.reset();
        }
    }

    juce::Component::SafePointer<juce::Component> window, over;
    bool byRequester = false, holdsFocus = false;
    juce::uint32 placedAt = 0, shownSince = 0, settledSince = 0;
    X11WindowState::WindowId transientFor = 0;
    std::unique_ptr<X11WindowState> state; // open only while watching
};
// Watches whether a window manager has the window; for a while after it took the window in, a
// window whose frame leaves the work area is moved (and shrunk where it must be) into it. A window
// that draws its own title bar asks, once for each of its peers, for no decorations of the window
// manager's: one started after the window showed would otherwise put its title bar above the
// window's own. A window manager that ends hands the window back to the root window where the
// frame was, and the toolkit may keep a passing place of that moment (the screen's corner) while
// the server shows the window where the user left it: its next drag would move it there and the
// windows opened over it would centre on that corner. A place the toolkit holds that the server
// has not shown for two turns in a row is read again from the server.
class WorkAreaKeeper final : private juce::ComponentListener,
                             private juce::Timer
{
public:
    explicit WorkAreaKeeper (juce::TopLevelWindow& w) : window (&w)
    {
        w.addComponentListener (this);
        startTimer (200);
    }

private:
    void componentBeingDeleted (juce::Component& component) override
    {
        component.removeComponentListener (this);
        delete this;
    }

    void timerCallback() override
    {
        auto* peer = window != nullptr ? window->getPeer() : nullptr;
        if (peer == nullptr || ! window->isShowing() || peer->isFullScreen() || peer->isMinimised())
            return;
        if (state == nullptr)
            state = std::make_unique<X11WindowState>();
        const auto id = idOf (*peer);
        if (id != undecorated && ! window->isUsingNativeTitleBar() && state->askNoDecoration (id))
            undecorated = id;
        readPlaceAgainWhereTheServerShowsAnother (id);
        const bool managed = state->isManaged (id);
        const auto now = juce::Time::getMillisecondCounter();
        if (managed && ! wasManaged)
            keepUntil = now + 3000;
        wasManaged = managed;
        if (! managed || now > keepUntil)
            return;

        juce::BorderSize<int> frame;
        if (const auto extents = state->frameExtents (id))
            frame = juce::BorderSize<int> ((*extents)[2], (*extents)[0], (*extents)[3], (*extents)[1]);
        const auto bounds = window->getScreenBounds();
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds);
        if (display == nullptr)
            return;
        const auto area = display->userArea;
        const auto framed = frame.addedTo (bounds);
        if (area.contains (framed))
            return;
        const int width = juce::jmin (framed.getWidth(), area.getWidth()), height = juce::jmin (framed.getHeight(), area.getHeight());
        const juce::Rectangle<int> inside (juce::jlimit (area.getX(), area.getRight() - width, framed.getX()),
                                           juce::jlimit (area.getY(), area.getBottom() - height, framed.getY()), width, height);
        const auto client = frame.subtractedFrom (inside);
        juce::Logger::writeToLog ("[Windows] \"" + window->getName() + "\" kept within the work area " + area.toString() + ": "
                                  + bounds.toString() + " -> " + client.toString());
        // A peer that knows of no frame (a window without a native title bar that a window manager
        // framed all the same) asks for the window where its frame is to go.
        const auto known = peer->getFrameSizeIfPresent();
        const bool peerCountsFrame = known && (known->getLeft() != 0 || known->getTop() != 0);
        window->setBounds (peerCountsFrame ? client : client.withPosition (inside.getPosition()));
    }

    void readPlaceAgainWhereTheServerShowsAnother (X11WindowState::WindowId id)
    {
        const auto shown = state->screenGeometry (id);
        if (! shown)
            return;
        const auto onServer = juce::Desktop::getInstance().getDisplays().physicalToLogical (
            juce::Rectangle<int> ((*shown)[0], (*shown)[1], (*shown)[2], (*shown)[3])).getPosition();
        const auto held = window->getBounds().getPosition();
        // A drag moves both on each turn: only a mismatch that stands still counts.
        const bool standing = held != onServer && held == lastHeld && onServer == lastShown;
        lastHeld = held;
        lastShown = onServer;
        if (! standing)
            return;
        juce::Logger::writeToLog ("[Windows] \"" + window->getName() + "\" held at " + held.toString() + " while shown at "
                                  + onServer.toString() + ": its place read again");
        state->announceGeometry (id);
        lastHeld = {};
    }

    juce::Component::SafePointer<juce::TopLevelWindow> window;
    juce::Point<int> lastHeld, lastShown;
    bool wasManaged = false;
    juce::uint32 keepUntil = 0;
    X11WindowState::WindowId undecorated = 0; // the peer that asked for no decorations
    std::unique_ptr<X11WindowState> state;
};
} // namespace

void keepWithinWorkAreaWhenManaged (juce::TopLevelWindow& window)
{
    static const juce::Identifier kept ("velmoraWorkAreaKeeper");
    if (window.getProperties().contains (kept))
        return;
    window.getProperties().set (kept, true);
    new WorkAreaKeeper (window);
}

void placeOverRequester (juce::Component& window, const juce::Component* requester)
{
    // Placed before it shows, a window keeps the bounds it gets here: no later layout of JUCE's
    // centres it again over the requester itself.
    const auto* over = windowToOpenOver (window, requester);
    const auto target = placeFor (window, over, frameOf (window));
    if (! target)
        return;
    window.setBounds (*target);
    // Questions are kept where they belong until they settle; tool windows have their own showing
    // (and a user may drag one aside the moment it shows).
    if (dynamic_cast<juce::AlertWindow*> (&window) != nullptr || dynamic_cast<juce::DialogWindow*> (&window) != nullptr)
        PlacementKeeper::watch (window, requester);
}

void centreOnMainScreen (juce::Component& window, int width, int height)
{
    if (window.getParentComponent() != nullptr || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        window.centreWithSize (width, height);
    else
        window.setSize (width, height);
}
} // namespace WindowPlacement
