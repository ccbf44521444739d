#include "platform/X11Clipboard.h"

#include <cerrno>
#include <poll.h>

// Xlib last: its macros (None, Bool, Status...) must not reach the JUCE headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/X11ErrorTrap.h"

namespace velmora::platform
{
namespace
{
// A hostile or broken owner must not make the reader hold unbounded memory.
constexpr size_t maxTransferBytes = (size_t) 256 * 1024 * 1024;
constexpr long chunkLongs = 1 << 20; // property read size, in 32-bit units
} // namespace

struct X11Clipboard::Impl
{
    ::Display* display = nullptr;
    ::Window window = 0;
    ::Atom clipboard = 0, targets = 0, incr = 0, property = 0;
    int waitMs = 2000;

    explicit Impl (int wait) : waitMs (juce::jmax (1, wait))
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        // Property changes announce every chunk of an INCR transfer.
        XSelectInput (display, window, PropertyChangeMask);

        clipboard = XInternAtom (display, "CLIPBOARD", False);
        targets = XInternAtom (display, "TARGETS", False);
        incr = XInternAtom (display, "INCR", False);
        property = XInternAtom (display, "VELMORA_CLIPBOARD_DATA", False);
    }

    ~Impl()
    {
        if (display == nullptr)
            return;

        if (window != 0)
            XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    // Waits for the next event that satisfies the predicate, consuming the others; false on time-out.
    template <typename Predicate>
    bool waitFor (Predicate&& matches, XEvent& event)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + waitMs;

        for (;;)
        {
            while (XPending (display) > 0)
            {
                XNextEvent (display, &event);
                if (matches (event))
                    return true;
            }

            const auto remaining = (int) (deadline - juce::Time::getMillisecondCounterHiRes());
            if (remaining <= 0)
                return false;

            pollfd fd { ConnectionNumber (display), POLLIN, 0 };
            if (::poll (&fd, 1, remaining) < 0 && errno != EINTR)
                return false;
        }
    }

    // Reads and deletes the whole property; type receives its type (None when absent).
    bool takeProperty (::Atom& type, int& format, juce::MemoryBlock& out)
    {
        type = None;
        long offset = 0;

        for (;;)
        {
            ::Atom actualType = None;
            int actualFormat = 0;
            unsigned long items = 0, bytesAfter = 0;
            unsigned char* data = nullptr;

            if (XGetWindowProperty (display, window, property, offset, chunkLongs, False, AnyPropertyType,
                                    &actualType, &actualFormat, &items, &bytesAfter, &data) != Success)
                return false;

            if (actualType == None)
            {
                if (data != nullptr)
                    XFree (data);
                return false;
            }

            // Xlib hands out 32-bit items as longs.
            const size_t unit = actualFormat == 8 ? 1 : actualFormat == 16 ? sizeof (short) : sizeof (long);
            const size_t bytes = (size_t) items * unit;
            const bool tooLarge = out.getSize() + bytes > maxTransferBytes;

            if (! tooLarge && bytes > 0)
                out.append (data, bytes);
            if (data != nullptr)
                XFree (data);
            if (tooLarge)
                return false;

            type = actualType;
            format = actualFormat;
            if (bytesAfter == 0)
                break;

            offset += (long) (((size_t) items * (size_t) actualFormat / 8) / 4);
        }

        XDeleteProperty (display, window, property);
        XFlush (display);
        return true;
    }

    bool convert (::Atom target, juce::MemoryBlock& out, int& format)
    {
        out.reset();
        if (XGetSelectionOwner (display, clipboard) == None)
            return false;

        XDeleteProperty (display, window, property);
        XConvertSelection (display, clipboard, target, property, window, CurrentTime);
        XFlush (display);

        XEvent event {};
        const auto isReply = [this, target] (const XEvent& e)
        {
            return e.type == SelectionNotify && e.xselection.requestor == window
                && e.xselection.selection == clipboard && e.xselection.target == target;
        };

        if (! waitFor (isReply, event) || event.xselection.property == None)
            return false;

        ::Atom type = None;
        if (! takeProperty (type, format, out))
        {
            out.reset();
            return false;
        }

        if (type != incr)
            return true;

        // INCR: deleting the property (done above) asks for the first chunk; each chunk arrives
        // as a new value of the property, and an empty chunk ends the transfer.
        out.reset();
        const auto isNewChunk = [this] (const XEvent& e)
        {
            return e.type == PropertyNotify && e.xproperty.window == window
                && e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
        };

        for (;;)
        {
            if (! waitFor (isNewChunk, event))
                break;

            const auto before = out.getSize();
            ::Atom chunkType = None;
            if (! takeProperty (chunkType, format, out))
                break;

            if (out.getSize() == before)
                return true;
        }

        out.reset();
        return false;
    }
};

//==============================================================================
X11Clipboard::X11Clipboard (int waitMs) : impl (std::make_unique<Impl> (waitMs)) {}

X11Clipboard::~X11Clipboard() = default;

bool X11Clipboard::isOpen() const noexcept
{
    return impl->display != nullptr;
}

bool X11Clipboard::hasOwner() const
{
    return isOpen() && XGetSelectionOwner (impl->display, impl->clipboard) != None;
}

juce::StringArray X11Clipboard::getTargets()
{
    juce::StringArray names;
    if (! isOpen())
        return names;

    const ScopedX11ErrorTrap trap (impl->display);
    juce::MemoryBlock data;
    int format = 0;
    if (! impl->convert (impl->targets, data, format) || format != 32)
        return names;

    const auto* atoms = static_cast<const long*> (data.getData());
    const auto count = data.getSize() / sizeof (long);

    for (size_t i = 0; i < count; ++i)
    {
        if (atoms[i] == 0)
            continue;

        if (char* name = XGetAtomName (impl->display, (::Atom) atoms[i]))
        {
            names.add (juce::String::fromUTF8 (name));
            XFree (name);
        }
    }
    return names;
}

bool X11Clipboard::read (const juce::String& target, juce::MemoryBlock& data)
{
    data.reset();
    if (! isOpen() || target.isEmpty())
        return false;

    const ScopedX11ErrorTrap trap (impl->display);
    const auto atom = XInternAtom (impl->display, target.toRawUTF8(), False);
    int format = 0;
    return impl->convert (atom, data, format);
}

juce::StringArray X11Clipboard::parseUriList (const juce::String& uriList)
{
    // Percent escapes decode to UTF-8 bytes; an escaped NUL makes the URI unusable (empty result).
    const auto decode = [] (const juce::String& text) -> juce::String
    {
        juce::MemoryOutputStream bytes;
        const char* s = text.toRawUTF8();

        for (size_t i = 0; s[i] != 0; ++i)
        {
            const int high = s[i] == '%' ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) s[i + 1]) : -1;
            const int low = high >= 0 ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) s[i + 2]) : -1;

            if (low < 0)
            {
                bytes.writeByte (s[i]);
                continue;
            }

            const auto byte = (char) (high * 16 + low);
            if (byte == 0)
                return {};

            bytes.writeByte (byte);
            i += 2;
        }
        return bytes.toUTF8();
    };

    juce::StringArray paths;
    for (auto line : juce::StringArray::fromLines (uriList))
    {
        line = line.trim();
        if (line.isEmpty() || line.startsWithChar ('#') || ! line.startsWithIgnoreCase ("file:"))
            continue;

        auto rest = line.substring (5);
        if (rest.startsWith ("//"))
        {
            // file://host/path: only this machine's files.
            const auto slash = rest.indexOfChar (2, '/');
            if (slash < 0)
                continue;

            const auto host = rest.substring (2, slash);
            if (host.isNotEmpty() && ! host.equalsIgnoreCase ("localhost")
                && ! host.equalsIgnoreCase (juce::SystemStats::getComputerName()))
                continue;

            rest = rest.substring (slash);
        }

        const auto path = decode (rest);
        if (path.startsWithChar ('/'))
            paths.add (path);
    }
    return paths;
}
} // namespace velmora::platform
