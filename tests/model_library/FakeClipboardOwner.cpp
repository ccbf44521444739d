#include "FakeClipboardOwner.h"

#include <atomic>
#include <thread>
#include <vector>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace velmora::test
{
struct FakeClipboardOwner::Impl
{
    std::map<std::string, juce::MemoryBlock> offered;
    bool bogus = false;
    ::Display* display = nullptr;
    ::Window window = 0;
    std::atomic<bool> stop { false }, owning { false };
    std::thread thread;

    void run()
    {
        const auto clipboard = XInternAtom (display, "CLIPBOARD", False);
        const auto targets = XInternAtom (display, "TARGETS", False);

        XSetSelectionOwner (display, clipboard, window, CurrentTime);
        XSync (display, False);
        owning = XGetSelectionOwner (display, clipboard) == window;

        while (! stop)
        {
            if (XPending (display) == 0)
            {
                pollfd fd { ConnectionNumber (display), POLLIN, 0 };
                ::poll (&fd, 1, 20);
                continue;
            }

            XEvent event;
            XNextEvent (display, &event);
            if (event.type != SelectionRequest)
                continue;

            const auto& request = event.xselectionrequest;
            XSelectionEvent reply {};
            reply.type = SelectionNotify;
            reply.display = display;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target = request.target;
            reply.time = request.time;
            reply.property = None;

            char* name = XGetAtomName (display, request.target);
            const std::string target = name != nullptr ? name : "";
            if (name != nullptr)
                XFree (name);

            if (request.target == targets)
            {
                std::vector<long> atoms { (long) targets };
                for (const auto& entry : offered)
                    atoms.push_back ((long) XInternAtom (display, entry.first.c_str(), False));
                if (bogus)
                    atoms.insert (atoms.begin(), 0x1ffffff0L);

                XChangeProperty (display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                                 reinterpret_cast<const unsigned char*> (atoms.data()), (int) atoms.size());
                reply.property = request.property;
            }
            else if (auto found = offered.find (target); found != offered.end())
            {
                XChangeProperty (display, request.requestor, request.property, request.target, 8, PropModeReplace,
                                 static_cast<const unsigned char*> (found->second.getData()),
                                 (int) found->second.getSize());
                reply.property = request.property;
            }

            XSendEvent (display, request.requestor, False, 0, reinterpret_cast<XEvent*> (&reply));
            XFlush (display);
        }
    }
};

FakeClipboardOwner::FakeClipboardOwner (std::map<std::string, juce::MemoryBlock> offered, bool withBogusTarget)
    : impl (std::make_unique<Impl>())
{
    impl->offered = std::move (offered);
    impl->bogus = withBogusTarget;
    impl->display = XOpenDisplay (nullptr);
    if (impl->display == nullptr)
        return;

    impl->window = XCreateSimpleWindow (impl->display, DefaultRootWindow (impl->display), 0, 0, 1, 1, 0, 0, 0);
    auto* raw = impl.get();
    impl->thread = std::thread ([raw] { raw->run(); });

    for (int i = 0; i < 200 && ! impl->owning; ++i)
        juce::Thread::sleep (5);
}

FakeClipboardOwner::~FakeClipboardOwner()
{
    impl->stop = true;
    if (impl->thread.joinable())
        impl->thread.join();

    if (impl->display != nullptr)
    {
        XDestroyWindow (impl->display, impl->window);
        XCloseDisplay (impl->display);
    }
}

bool FakeClipboardOwner::owns() const
{
    return impl->owning;
}
} // namespace velmora::test
