#include "platform/X11WindowState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstring>

// Xlib last: its macros (None, Bool, Status...) must not reach the JUCE headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/X11ErrorTrap.h"

namespace velmora::platform
{
namespace
{
// The longest property read: desktop name lists and client lists are far shorter.
constexpr long maxPropertyLongs = 1 << 16;

// One property of a window as read whole: its type, format and items (32-bit items as longs).
struct Property
{
    ::Atom type = None;
    int format = 0;
    std::vector<unsigned char> bytes;
    unsigned long items = 0;

    std::vector<unsigned long> longs() const
    {
        std::vector<unsigned long> values (format == 32 ? items : 0);
        if (! values.empty())
            std::memcpy (values.data(), bytes.data(), values.size() * sizeof (unsigned long));
        return values;
    }
};

std::optional<Property> readProperty (::Display* display, ::Window window, ::Atom name)
{
    if (display == nullptr || name == None)
        return std::nullopt;

    ::Atom type = None;
    int format = 0;
    unsigned long items = 0, bytesAfter = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (display, window, name, 0, maxPropertyLongs, False, AnyPropertyType, &type, &format,
                            &items, &bytesAfter, &data) != Success)
        return std::nullopt;

    std::optional<Property> result;
    if (type != None)
    {
        Property p;
        p.type = type;
        p.format = format;
        p.items = items;
        const size_t unit = format == 8 ? 1 : format == 16 ? sizeof (short) : sizeof (long);
        if (data != nullptr)
            p.bytes.assign (data, data + (size_t) items * unit);
        result = std::move (p);
    }
    if (data != nullptr)
        XFree (data);
    return result;
}
} // namespace

struct X11WindowState::Impl
{
    ::Display* display = nullptr;
    ::Window root = 0;

    Impl()
    {
        display = XOpenDisplay (nullptr);
        if (display != nullptr)
            root = DefaultRootWindow (display);
    }

    ~Impl()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    ::Atom atom (const char* name) const { return XInternAtom (display, name, True); }

    std::optional<Property> property (::Window window, const char* name) const
    {
        return readProperty (display, window, atom (name));
    }

    // _NET_WM_STATE holds the named state; missing without the property.
    std::optional<bool> hasNetState (::Window window, const char* state) const
    {
        const auto p = property (window, "_NET_WM_STATE");
        if (! p)
            return std::nullopt;
        const auto values = p->longs();
        const auto wanted = atom (state);
        return wanted != None && std::find (values.begin(), values.end(), (unsigned long) wanted) != values.end();
    }
};

X11WindowState::X11WindowState() : impl (std::make_unique<Impl>()) {}

X11WindowState::~X11WindowState() = default;

bool X11WindowState::isOpen() const noexcept
{
    return impl->display != nullptr;
}

juce::String X11WindowState::currentDesktopName() const
{
    if (! isOpen())
        return {};
    const ScopedX11ErrorTrap trap (impl->display);

    const auto current = impl->property (impl->root, "_NET_CURRENT_DESKTOP");
    const auto names = impl->property (impl->root, "_NET_DESKTOP_NAMES");
    if (! current || ! names || names->format != 8 || current->longs().empty())
        return {};

    // The names follow each other, each ended by a NUL (the last one may lack it).
    const auto index = current->longs().front();
    unsigned long entry = 0;
    size_t start = 0;
    const auto& bytes = names->bytes;
    for (size_t i = 0; i <= bytes.size(); ++i)
    {
        if (i < bytes.size() && bytes[i] != 0)
            continue;
        if (entry == index)
            return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes.data() + start), (int) (i - start));
        ++entry;
        start = i + 1;
    }
    return {};
}

std::optional<bool> X11WindowState::isVisible (WindowId window) const
{
    if (! isOpen())
        return std::nullopt;
    const ScopedX11ErrorTrap trap (impl->display);

    XWindowAttributes attributes {};
    if (XGetWindowAttributes (impl->display, (::Window) window, &attributes) == 0)
        return std::nullopt;
    if (attributes.map_state != IsViewable)
        return false;
    // A window manager that keeps no _NET_WM_STATE hides nothing this way.
    return ! impl->hasNetState ((::Window) window, "_NET_WM_STATE_HIDDEN").value_or (false);
}

std::optional<bool> X11WindowState::isMinimised (WindowId window) const
{
    if (! isOpen())
        return std::nullopt;
    const ScopedX11ErrorTrap trap (impl->display);

    const auto p = impl->property ((::Window) window, "WM_STATE");
    if (! p || p->longs().empty())
        return std::nullopt;
    return p->longs().front() == IconicState;
}

std::optional<bool> X11WindowState::isAlwaysOnTop (WindowId window) const
{
    if (! isOpen())
        return std::nullopt;
    const ScopedX11ErrorTrap trap (impl->display);
    return impl->hasNetState ((::Window) window, "_NET_WM_STATE_ABOVE");
}

std::vector<X11WindowState::WindowId> X11WindowState::stackingFromTop() const
{
    if (! isOpen())
        return {};
    const ScopedX11ErrorTrap trap (impl->display);

    const auto p = impl->property (impl->root, "_NET_CLIENT_LIST_STACKING");
    if (! p)
        return {};
    const auto values = p->longs();
    return { values.rbegin(), values.rend() };
}

std::optional<int> X11WindowState::heldKeyModifiers() const
{
    if (! isOpen())
        return std::nullopt;
    const ScopedX11ErrorTrap trap (impl->display);

    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // False only says the pointer is on another screen: the mask holds the keyboard's state anyway.
    XQueryPointer (impl->display, impl->root, &root, &child, &rootX, &rootY, &x, &y, &mask);
    int flags = 0;
    if ((mask & ShiftMask) != 0)
        flags |= juce::ModifierKeys::shiftModifier;
    if ((mask & ControlMask) != 0)
        flags |= juce::ModifierKeys::ctrlModifier;
    if ((mask & Mod1Mask) != 0)
        flags |= juce::ModifierKeys::altModifier;
    return flags;
}

bool X11WindowState::keepAbove (WindowId window)
{
    if (! isOpen())
        return false;
    auto* display = impl->display;
    const auto id = (::Window) window;
    const auto state = XInternAtom (display, "_NET_WM_STATE", False);
    const auto above = XInternAtom (display, "_NET_WM_STATE_ABOVE", False);

    bool sent = false;
    {
        const ScopedX11ErrorTrap trap (display);
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, id, &attributes) == 0)
            return false;

        if (attributes.map_state == IsUnmapped)
        {
            // The window manager erases the states when it lets go of the unmapped window: wait
            // for that first (WM_STATE gone or withdrawn), so that it cannot erase the new one.
            const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0;
            for (;;)
            {
                const auto wmState = impl->property (id, "WM_STATE");
                const auto values = wmState ? wmState->longs() : std::vector<unsigned long> {};
                if (values.empty() || values.front() == WithdrawnState || juce::Time::getMillisecondCounterHiRes() > end)
                    break;
                juce::Thread::sleep (10);
            }
            auto values = impl->property (id, "_NET_WM_STATE").value_or (Property {}).longs();
            if (std::find (values.begin(), values.end(), (unsigned long) above) == values.end())
                values.push_back ((unsigned long) above);
            XChangeProperty (display, id, state, XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (values.data()), (int) values.size());
        }
        else
        {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = id;
            event.xclient.message_type = state;
            event.xclient.format = 32;
            event.xclient.data.l[0] = 1; // _NET_WM_STATE_ADD
            event.xclient.data.l[1] = (long) above;
            event.xclient.data.l[3] = 1; // from an application
            XSendEvent (display, impl->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        }
        sent = true;
    } // the trap's sync has the server hold the change before the caller maps the window
    return sent;
}

bool X11WindowState::setTransientFor (WindowId window, WindowId owner)
{
    if (! isOpen())
        return false;
    auto* display = impl->display;
    const ScopedX11ErrorTrap trap (display);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, (::Window) window, &attributes) == 0
        || XGetWindowAttributes (display, (::Window) owner, &attributes) == 0)
        return false;
    XSetTransientForHint (display, (::Window) window, (::Window) owner);
    return true; // the trap's sync has the server hold it before the caller maps the window
}

bool X11WindowState::hasWindowManager() const
{
    if (! isOpen())
        return false;
    const ScopedX11ErrorTrap trap (impl->display);
    const auto p = impl->property (impl->root, "_NET_SUPPORTING_WM_CHECK");
    if (! p || p->longs().empty())
        return false;
    XWindowAttributes attributes {};
    return XGetWindowAttributes (impl->display, (::Window) p->longs().front(), &attributes) != 0;
}

bool X11WindowState::isManaged (WindowId window) const
{
    if (! isOpen())
        return false;
    const ScopedX11ErrorTrap trap (impl->display);
    const auto p = impl->property ((::Window) window, "WM_STATE");
    const auto values = p ? p->longs() : std::vector<unsigned long> {};
    return ! values.empty() && (values.front() == NormalState || values.front() == IconicState);
}

bool X11WindowState::setSizeLimits (WindowId window, int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    if (! isOpen())
        return false;
    auto* display = impl->display;
    const ScopedX11ErrorTrap trap (display);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, (::Window) window, &attributes) == 0)
        return false;
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return false;
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = minWidth;
    hints->min_height = minHeight;
    hints->max_width = std::max (minWidth, maxWidth);
    hints->max_height = std::max (minHeight, maxHeight);
    XSetWMNormalHints (display, (::Window) window, hints);
    XFree (hints);
    return true;
}

bool X11WindowState::askNoDecoration (WindowId window)
{
    if (! isOpen())
        return false;
    auto* display = impl->display;
    const ScopedX11ErrorTrap trap (display);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, (::Window) window, &attributes) == 0)
        return false;
    const auto hints = XInternAtom (display, "_MOTIF_WM_HINTS", False);
    // flags, functions, decorations, input mode, status: the decorations alone, none of them.
    const unsigned long motif[5] = { 2, 0, 0, 0, 0 };
    XChangeProperty (display, (::Window) window, hints, hints, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (motif), 5);
    XFlush (display);
    return true;
}

bool X11WindowState::isFramed (WindowId window) const
{
    if (! isOpen())
        return false;
    const ScopedX11ErrorTrap trap (impl->display);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (impl->display, (::Window) window, &root, &parent, &children, &count) == 0)
        return false;
    if (children != nullptr)
        XFree (children);
    return parent != 0 && parent != root;
}

std::optional<std::array<int, 4>> X11WindowState::frameExtents (WindowId window) const
{
    if (! isOpen())
        return std::nullopt;
    const ScopedX11ErrorTrap trap (impl->display);
    const auto p = impl->property ((::Window) window, "_NET_FRAME_EXTENTS");
    const auto values = p ? p->longs() : std::vector<unsigned long> {};
    if (values.size() < 4)
        return std::nullopt;
    return std::array<int, 4> { (int) values[0], (int) values[1], (int) values[2], (int) values[3] };
}

std::optional<std::array<int, 4>> X11WindowState::screenGeometry (WindowId window) const
{
    if (! isOpen())
        return std::nullopt;
    auto* display = impl->display;
    const ScopedX11ErrorTrap trap (display);
    ::Window root = 0, child = 0;
    int x = 0, y = 0, rootX = 0, rootY = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry (display, (::Window) window, &root, &x, &y, &width, &height, &border, &depth) == 0
        || XTranslateCoordinates (display, (::Window) window, root, 0, 0, &rootX, &rootY, &child) == 0)
        return std::nullopt;
    return std::array<int, 4> { rootX, rootY, (int) width, (int) height };
}

bool X11WindowState::announceGeometry (WindowId window)
{
    const auto geometry = screenGeometry (window);
    if (! geometry)
        return false;
    auto* display = impl->display;
    const ScopedX11ErrorTrap trap (display);
    XEvent event {};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.display = display;
    event.xconfigure.event = (::Window) window;
    event.xconfigure.window = (::Window) window;
    event.xconfigure.x = (*geometry)[0];
    event.xconfigure.y = (*geometry)[1];
    event.xconfigure.width = (*geometry)[2];
    event.xconfigure.height = (*geometry)[3];
    event.xconfigure.above = None;
    event.xconfigure.override_redirect = False;
    return XSendEvent (display, (::Window) window, False, StructureNotifyMask, &event) != 0;
}

namespace
{
X11WindowState::WindowId idOf (juce::ComponentPeer& peer)
{
    return (X11WindowState::WindowId) (juce::pointer_sized_uint) peer.getNativeHandle();
}

// A resizable window with a native title bar whose peer goes without its size limits from its map
// until the window manager has taken it in; then the peer has them again and the window manager is
// told them (the toolkit would only on the window's next configure event). Deletes itself.
class PlacementHold final : private juce::Timer
{
public:
    static void start (juce::ResizableWindow& window)
    {
        auto* peer = window.getPeer();
        if (peer == nullptr || window.getConstrainer() == nullptr)
            return;
        peer->setConstrainer (nullptr);
        new PlacementHold (window, *peer);
    }

private:
    PlacementHold (juce::ResizableWindow& w, juce::ComponentPeer& p) : window (&w), id (idOf (p))
    {
        startTimer (10);
    }

    void timerCallback() override
    {
        auto* peer = window != nullptr ? window->getPeer() : nullptr;
        if (peer == nullptr || idOf (*peer) != id)
        {
            delete this; // the window or its peer is gone: a new peer has no hold
            return;
        }
        if (! state.isManaged (id) && juce::Time::getMillisecondCounter() < deadline)
            return;

        auto* limits = window->getConstrainer();
        if (limits != nullptr)
        {
            peer->setConstrainer (limits);
            // As the toolkit names them: the limits count the frame, the hints do not.
            int frameWidth = 0, frameHeight = 0;
            if (const auto frame = state.frameExtents (id))
            {
                frameWidth = (*frame)[0] + (*frame)[1];
                frameHeight = (*frame)[2] + (*frame)[3];
            }
            const auto scale = peer->getPlatformScaleFactor();
            state.setSizeLimits (id, std::max (1, (int) (scale * limits->getMinimumWidth()) - frameWidth),
                                 std::max (1, (int) (scale * limits->getMinimumHeight()) - frameHeight),
                                 std::max (1, (int) (scale * limits->getMaximumWidth()) - frameWidth),
                                 std::max (1, (int) (scale * limits->getMaximumHeight()) - frameHeight));
        }
        delete this;
    }

    juce::Component::SafePointer<juce::ResizableWindow> window;
    const X11WindowState::WindowId id;
    const juce::uint32 deadline = juce::Time::getMillisecondCounter() + 3000;
    X11WindowState state;
};
// While the window manager takes a new window in, the toolkit can read the window's place at a
// passing moment (the window in its new frame, the frame not yet moved into place) and then keep
// that place as the window's own, though the window shows where it was asked to be: menus and
// pop-ups it opens would then stand at the screen's corner. Until the window has been managed for
// a while, a place the toolkit holds that the server does not show is read again, by a configure
// event sent to the window, as the window manager's own would be. Nothing moves the window.
// Deletes itself.
class PlaceFollower final : private juce::Timer
{
public:
    static void start (juce::TopLevelWindow& window)
    {
        if (auto* peer = window.getPeer())
            new PlaceFollower (window, *peer);
    }

private:
    PlaceFollower (juce::TopLevelWindow& w, juce::ComponentPeer& p) : window (&w), id (idOf (p)) { startTimer (10); }

    void timerCallback() override
    {
        auto* peer = window != nullptr ? window->getPeer() : nullptr;
        const auto now = juce::Time::getMillisecondCounter();
        if (peer == nullptr || idOf (*peer) != id || now > deadline)
        {
            delete this;
            return;
        }
        if (managedSince == 0)
        {
            if (state.isManaged (id))
                managedSince = now;
            return;
        }
        if (const auto shown = state.screenGeometry (id))
        {
            const auto onServer = juce::Desktop::getInstance().getDisplays().physicalToLogical (
                juce::Rectangle<int> ((*shown)[0], (*shown)[1], (*shown)[2], (*shown)[3]));
            if (peer->getBounds() != onServer)
                state.announceGeometry (id);
        }
        if (now > managedSince + 500)
            delete this;
    }

    juce::Component::SafePointer<juce::TopLevelWindow> window;
    const X11WindowState::WindowId id;
    const juce::uint32 deadline = juce::Time::getMillisecondCounter() + 4000;
    juce::uint32 managedSince = 0;
    X11WindowState state;
};
// A window manager that ends gives its windows back to the root window where their frames were,
// as the rules for window gravity say. The toolkit's peer keeps the frame's size it read while the
// window was framed and subtracts it from the window's place at its next placement (the first
// paint after the peer's picture was let go, a few idle seconds): the window would land one
// frame's height and width above and left of where its frame was, more at every window manager
// that comes and goes. A peer that keeps a frame its window no longer has is made anew at the
// frame's last place, with no frame to subtract until a window manager names one. Lives as long
// as the window.
class FrameLossMend final : private juce::ComponentListener,
                            private juce::Timer
{
public:
    static void start (juce::TopLevelWindow& window, const juce::Component& owner)
    {
        static const juce::Identifier mended ("velmoraFrameLossMend");
        if (window.getProperties().contains (mended))
            return;
        window.getProperties().set (mended, true);
        new FrameLossMend (window, owner);
    }

private:
    FrameLossMend (juce::TopLevelWindow& w, const juce::Component& o)
        : window (&w), owner (const_cast<juce::Component*> (o.getTopLevelComponent()))
    {
        w.addComponentListener (this);
        remember();
    }

    void componentBeingDeleted (juce::Component& component) override
    {
        component.removeComponentListener (this);
        delete this;
    }

    // A hidden window leaves its frame too (the window manager gives a withdrawn window back to
    // the root): that is no frame lost, and the place is taken anew once it is framed again.
    void componentVisibilityChanged (juce::Component& component) override
    {
        if (component.isVisible())
            return;
        framePlace.reset();
        stopTimer();
    }

    // A window that left its frame is watched for a while: the window manager names the frame
    // gone (_NET_FRAME_EXTENTS empty or removed) at its own pace. One that is only being taken
    // into a frame (a window manager starting) is framed again by then.
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool) override
    {
        if (! wasMoved || window == nullptr || ! window->isVisible() || remember())
            return;
        if (keepsAFrame())
        {
            watchUntil = juce::Time::getMillisecondCounter() + 2000;
            if (! isTimerRunning())
                startTimer (50);
        }
    }

    void timerCallback() override
    {
        if (window == nullptr || ! window->isVisible() || remember() || ! keepsAFrame()
            || juce::Time::getMillisecondCounter() > watchUntil)
        {
            stopTimer();
            return;
        }
        if (hasLostItsFrame())
        {
            stopTimer();
            mend();
        }
    }

    // The peer counts a frame around the window (it subtracts it at every placement).
    bool keepsAFrame() const
    {
        auto* peer = window != nullptr ? window->getPeer() : nullptr;
        const auto kept = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize {};
        return framePlace && kept && (kept->getLeft() != 0 || kept->getTop() != 0);
    }

    // While a frame holds the window: its frame's place on the screen. False when unframed.
    bool remember()
    {
        auto* peer = window != nullptr ? window->getPeer() : nullptr;
        if (peer == nullptr)
            return false;
        const auto id = idOf (*peer);
        if (! state.isFramed (id))
            return false;
        const auto shown = state.screenGeometry (id);
        const auto frame = state.frameExtents (id);
        if (shown && frame)
            framePlace = juce::Desktop::getInstance().getDisplays().physicalToLogical (
                juce::Point<int> ((*shown)[0] - (*frame)[0], (*shown)[1] - (*frame)[2]));
        return true;
    }

    // The peer keeps a frame the server no longer shows around the window, nor names.
    bool hasLostItsFrame()
    {
        if (! keepsAFrame())
            return false;
        const auto id = idOf (*window->getPeer());
        const auto frame = state.frameExtents (id);
        return ! state.isFramed (id) && (! frame || ((*frame)[0] == 0 && (*frame)[2] == 0));
    }

    void mend()
    {
        auto& w = *window;
        const auto place = *framePlace;
        juce::Logger::writeToLog ("[Windows] \"" + w.getName() + "\" lost its frame: its peer is made anew at " + place.toString() + ".");
        w.removeFromDesktop();
        w.setTopLeftPosition (place);
        w.addToDesktop();
        if (owner != nullptr)
            keepAboveOwner (w, *owner);
        if (auto* peer = w.getPeer())
        {
            // A new peer starts without the window's size limits.
            if (auto* resizable = dynamic_cast<juce::ResizableWindow*> (&w))
                peer->setConstrainer (resizable->getConstrainer());
            peer->repaint (w.getLocalBounds());
            peer->performAnyPendingRepaintsNow();
        }
    }

    juce::Component::SafePointer<juce::TopLevelWindow> window;
    juce::Component::SafePointer<juce::Component> owner;
    std::optional<juce::Point<int>> framePlace;
    juce::uint32 watchUntil = 0;
    X11WindowState state;
};
} // namespace

bool keepAboveOwner (juce::Component& window, const juce::Component& owner)
{
    auto* peer = window.getPeer();
    auto* ownerPeer = owner.getTopLevelComponent()->getPeer();
    if (peer == nullptr || ownerPeer == nullptr || peer == ownerPeer)
        return false;
    const auto id = [] (juce::ComponentPeer* p) { return (X11WindowState::WindowId) (juce::pointer_sized_uint) p->getNativeHandle(); };
    return X11WindowState().setTransientFor (id (peer), id (ownerPeer));
}

void showToolWindow (juce::TopLevelWindow& window, const juce::Component& owner)
{
    if (! window.isOnDesktop())
        window.addToDesktop();
    keepAboveOwner (window, owner);

    // Only a resizable window with a native title bar has its hints rewritten by the toolkit, and
    // only a window manager reads them before it maps the window.
    auto* resizable = dynamic_cast<juce::ResizableWindow*> (&window);
    auto* peer = window.getPeer();
    // The toolkit's first paint of a peer, when it makes the peer's picture, places the window
    // again where the component then is. Made at once, before the map: made later, it can come
    // after the toolkit took a passing position from the window manager's taking in of the window
    // (its frame not yet moved into place, at the screen's corner) and puts the window there.
    if (peer != nullptr && ! window.isVisible())
    {
        peer->repaint (window.getLocalBounds());
        peer->performAnyPendingRepaintsNow();
    }
    constexpr int rewritten = juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable;
    const bool managed = ! window.isVisible() && X11WindowState().hasWindowManager();
    const bool hold = managed && resizable != nullptr && peer != nullptr && (peer->getStyleFlags() & rewritten) == rewritten;
    window.setVisible (true);
    if (managed && window.getPeer() == peer)
        PlaceFollower::start (window);
    // Taken after the showing (a showing window gives its peer the limits again as it moves or
    // resizes) and before the toolkit reads the configure event of the peer's placement, which
    // comes on a later turn of the message loop.
    if (hold && window.getPeer() == peer)
        PlacementHold::start (*resizable);
    if (window.getPeer() != nullptr && (window.getPeer()->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) != 0)
        FrameLossMend::start (window, owner);
}
} // namespace velmora::platform
