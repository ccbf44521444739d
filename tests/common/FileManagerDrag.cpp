// Kept out of the unity batches: the X headers define macros (None, Status, Bool) other sources use.
#include "FileManagerDrag.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>

namespace velmora::test
{
FileManagerDrag::FileManagerDrag (unsigned long targetWindow, juce::Point<int> screenPoint, const juce::StringArray& paths)
{
    juce::String uris;
    for (const auto& path : paths)
        uris << juce::URL (juce::File (path)).toString (false) << "\r\n";
    thread = std::thread ([this, targetWindow, screenPoint, data = uris.toStdString()] { run (targetWindow, screenPoint, data); });
}

FileManagerDrag::~FileManagerDrag()
{
    stop = true;
    if (thread.joinable())
        thread.join();
}

void FileManagerDrag::run (unsigned long target, juce::Point<int> at, const std::string& data)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        failure = "no X display";
        finished = true;
        return;
    }
    const auto atom = [display] (const char* name) { return XInternAtom (display, name, False); };
    const Atom enter = atom ("XdndEnter"), position = atom ("XdndPosition"), status = atom ("XdndStatus"), drop = atom ("XdndDrop"),
               done = atom ("XdndFinished"), selection = atom ("XdndSelection"), uriList = atom ("text/uri-list"),
               copy = atom ("XdndActionCopy");

    const auto source = XCreateSimpleWindow (display, DefaultRootWindow (display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput (display, source, PropertyChangeMask);
    // A server time for the selection and the messages, from a property change of our own.
    XChangeProperty (display, source, atom ("XdndTypeList"), XA_ATOM, 32, PropModeReplace, (const unsigned char*) &uriList, 1);
    XEvent event;
    XWindowEvent (display, source, PropertyChangeMask, &event);
    const auto time = event.xproperty.time;
    XSetSelectionOwner (display, selection, source, time);

    const auto send = [&] (Atom type, long l1, long l2, long l3, long l4)
    {
        XEvent message {};
        message.xclient.type = ClientMessage;
        message.xclient.display = display;
        message.xclient.window = (Window) target;
        message.xclient.message_type = type;
        message.xclient.format = 32;
        message.xclient.data.l[0] = (long) source;
        message.xclient.data.l[1] = l1;
        message.xclient.data.l[2] = l2;
        message.xclient.data.l[3] = l3;
        message.xclient.data.l[4] = l4;
        XSendEvent (display, (Window) target, False, NoEventMask, &message);
        XFlush (display);
    };
    // The protocol version is the lower of ours (5) and the one the target's XdndAware names.
    long version = 0;
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty (display, (Window) target, atom ("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &items, &left,
                                &value) == Success && value != nullptr && items == 1 && format == 32)
            version = std::min (5L, (long) *reinterpret_cast<const unsigned long*> (value));
        if (value != nullptr)
            XFree (value);
    }
    if (version < 3)
    {
        failure = "the window does not take drops (XdndAware " + std::to_string (version) + ")";
        XCloseDisplay (display);
        finished = true;
        return;
    }
    const long where = ((long) at.x << 16) | (long) at.y;
    send (enter, version << 24, (long) uriList, None, None); // the one type is in the message
    send (position, 0, where, (long) time, (long) copy);

    int statuses = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (! stop && ! finished && juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (XPending (display) == 0)
        {
            pollfd fd { ConnectionNumber (display), POLLIN, 0 };
            ::poll (&fd, 1, 20);
            continue;
        }
        XNextEvent (display, &event);
        if (event.type == SelectionRequest)
        {
            const auto& request = event.xselectionrequest;
            XEvent reply {};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = display;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = None;
            if (request.selection == selection && request.target == uriList)
            {
                XChangeProperty (display, request.requestor, request.property, uriList, 8, PropModeReplace,
                                 (const unsigned char*) data.data(), (int) data.size());
                reply.xselection.property = request.property;
                dataSent = true;
            }
            XSendEvent (display, request.requestor, False, NoEventMask, &reply);
            XFlush (display);
        }
        else if (event.type == ClientMessage && event.xclient.message_type == status)
        {
            accepted = (event.xclient.data.l[1] & 1) != 0;
            if (++statuses == 1)
                send (position, 0, where, (long) time, (long) copy);
            else if (statuses == 2)
                send (drop, 0, (long) time, 0, 0);
        }
        else if (event.type == ClientMessage && event.xclient.message_type == done)
        {
            finished = true;
        }
    }
    if (! finished)
        failure = "the target never finished the drop (" + std::to_string (statuses) + " status answers)";
    XDestroyWindow (display, source);
    XCloseDisplay (display);
    finished = true;
}
} // namespace velmora::test
