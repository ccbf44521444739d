// PluginHost's editor windows: one in-process editor window at a time, the generic editor as the
// fallback for plug-ins without an editor or whose editor faults, placement beside the control
// that asked, and the delayed thumbnail picture for the instrument browser.

#include "plugins/ui/PluginEditorWindows.h"

#include "core/InstrumentThumbnails.h"
#include "model/AtomicFile.h"
#include "plugins/PluginFaultGuards.h"
#include "plugins/PluginIsolationBridge.h"
#include "platform/X11WindowState.h"

#include <algorithm>
#include <exception>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>

 #include <fcntl.h>
 #include <sys/resource.h>
 #include <unistd.h>
#endif

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

constexpr int thumbnailDelayMs = 2500;
constexpr int thumbnailWidth = 320;
constexpr float minimumThumbnailBrightness = 0.02f;

juce::String identifierOf (juce::AudioProcessor& processor)
{
    if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&processor))
        return instance->getPluginDescription().createIdentifierString();
    return processor.getName();
}

// Descriptors on the host's event loop now that were not in before.
std::vector<int> descriptorsAddedSince (const std::vector<int>& before)
{
    std::vector<int> added;
    for (const auto descriptor : HostedPlugin::eventLoopDescriptors())
        if (std::find (before.begin(), before.end(), descriptor) == before.end())
            added.push_back (descriptor);
    return added;
}

// The layouts an open editor window makes on its own (a size change the X server sent, a changed
// limit) call the plug-in's view and run here, last in an event-loop round. The loop calls the
// round's ready descriptors in numeric order from a list made before the first of them, so a fault
// caught in a host callback early in the round would still be followed by the editor's own
// callbacks (its paint) made ready in that round, though its descriptors came off the loop. This
// descriptor sits near the process's limit (at most 1016), above those a plug-in's editor opens:
// when the call faults, no callback of the editor is left in the round, and the next round no
// longer polls them.
class LastInRound
{
public:
    static LastInRound& get()
    {
        static LastInRound instance;
        return instance;
    }

    // False when there is no such descriptor: the caller runs fn now.
    bool post (std::function<void()> fn)
    {
        if (readEnd < 0)
            return false;
        ensureRegistered();
        pending.push_back (std::move (fn));
       #if JUCE_LINUX || JUCE_BSD
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (writeEnd, &byte, 1);
       #endif
        return true;
    }

private:
    LastInRound()
    {
       #if JUCE_LINUX || JUCE_BSD
        int ends[2];
        if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        rlimit limit {};
        const auto soft = ::getrlimit (RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : (rlim_t) 1024;
        const int high = (int) std::min<rlim_t> (soft, 1024) - 8;
        readEnd = high > ends[0] ? ::fcntl (ends[0], F_DUPFD_CLOEXEC, high) : ends[0];
        if (readEnd != ends[0])
            ::close (ends[0]);
        if (readEnd < 0)
        {
            ::close (ends[1]);
            return;
        }
        writeEnd = ends[1];
       #endif
    }

    // The loop's registrations end with the message manager that made them (more than one may come
    // and go in a process): registered again where it is missing.
    void ensureRegistered()
    {
       #if JUCE_LINUX || JUCE_BSD
        const auto registered = juce::LinuxEventLoopInternal::getRegisteredFds();
        if (std::find (registered.begin(), registered.end(), readEnd) == registered.end())
            juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { run(); });
       #endif
    }

    void run()
    {
       #if JUCE_LINUX || JUCE_BSD
        char bytes[64];
        while (::read (readEnd, bytes, sizeof (bytes)) > 0)
        {
        }
       #endif
        auto now = std::move (pending);
        pending.clear();
        for (auto& fn : now)
            fn();
    }

    int readEnd = -1, writeEnd = -1;
    std::vector<std::function<void()>> pending;
};

juce::int64 overlapArea (juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    const auto overlap = a.getIntersection (b);
    return (juce::int64) overlap.getWidth() * (juce::int64) overlap.getHeight();
}
} // namespace

// --- The window ---------------------------------------------------------------------------------

PluginHost::PluginEditorWindow::PluginEditorWindow (const juce::String& title, juce::AudioProcessor& p,
                                                    juce::Component* ownedEditor)
    : juce::DocumentWindow (title, juce::Colour (0xff1a1a1c), juce::DocumentWindow::closeButton, true),
      processor (&p), loopBefore (HostedPlugin::eventLoopDescriptors())
{
    setUsingNativeTitleBar (true);
    setContentOwned (ownedEditor, true);
    setResizable (true, false);
    setAlwaysOnTop (true);

    if (auto* peer = getPeer())
    {
        const auto index = peer->getAvailableRenderingEngines().indexOf ("Software Renderer");
        if (index >= 0)
            peer->setCurrentRenderingEngine (index);
    }
}

void PluginHost::PluginEditorWindow::closeButtonPressed()
{
    // Hiding tells the plug-in's view (its size, its onSize).
    if (! faulted && ! callPluginUnderSehGuard ([this] { setVisible (false); }))
        faultedOnItsOwn ("closing the editor window");
}

void PluginHost::PluginEditorWindow::resized()
{
    if (faulted || layoutPending)
        return;
    if (deferred)
    {
        layoutPending = LastInRound::get().post ([safe = juce::Component::SafePointer<PluginEditorWindow> (this)]
                                                 {
                                                     if (auto* window = safe.getComponent())
                                                     {
                                                         window->layoutPending = false;
                                                         window->layOutNow();
                                                     }
                                                 });
        if (layoutPending)
            return;
    }
    layOutNow();
}

void PluginHost::PluginEditorWindow::layOutNow()
{
    // The content's bounds size the plug-in's view (its onSize).
    if (! faulted && ! callPluginUnderSehGuard ([this] { juce::DocumentWindow::resized(); }))
        faultedOnItsOwn ("resizing the editor window");
}

void PluginHost::PluginEditorWindow::stopPluginCode (const juce::String& what)
{
    const bool first = ! faulted;
    faulted = true;
    HostedPlugin::markFaulted (PluginIdentity (processor));
    if (first)
        log ("PluginHost::showPluginEditor: " + what + " crashed (SEH); the plug-in is kept and never called again.");
    // Taken off the loop here; noted too, for the window's keeping.
    auto added = descriptorsAddedSince (loopBefore);
   #if JUCE_LINUX || JUCE_BSD
    for (const auto descriptor : added)
        juce::LinuxEventLoop::unregisterFdCallback (descriptor);
   #endif
    HostedPlugin::noteEditorDescriptors (PluginIdentity (processor), std::move (added));
    if (auto* peer = getPeer())
        callPluginUnderSehGuard ([peer] { peer->setVisible (false); });
}

void PluginHost::PluginEditorWindow::faultedOnItsOwn (const juce::String& what)
{
    stopPluginCode (what);
    // The host keeps it (nothing is deleted, so this is safe inside the window's own event).
    if (onFault != nullptr)
        onFault (*this);
}

bool PluginHost::PluginEditorWindow::keyPressed (const juce::KeyPress& key)
{
    return unusedKeys != nullptr && unusedKeys (key);
}

// --- Placement ----------------------------------------------------------------------------------

juce::Rectangle<int> placeEditorWindowInArea (juce::Rectangle<int> bounds, juce::Rectangle<int> anchor,
                                              juce::Rectangle<int> area)
{
    const int w = juce::jmin (bounds.getWidth(), area.getWidth());
    const int h = juce::jmin (bounds.getHeight(), area.getHeight());

    const auto clamped = [&] (int x, int y) {
        return juce::Rectangle<int> (juce::jlimit (area.getX(), area.getRight() - w, x),
                                     juce::jlimit (area.getY(), area.getBottom() - h, y), w, h);
    };

    const auto centred = clamped (area.getCentreX() - w / 2, area.getCentreY() - h / 2);
    if (anchor.getWidth() < 1 || anchor.getHeight() < 1)
        return centred;

    const juce::Rectangle<int> candidates[] {
        clamped (anchor.getRight() + 12, anchor.getY() + 64),
        clamped (anchor.getX() - w - 12, anchor.getY() + 64),
        clamped (anchor.getCentreX() - w / 2, anchor.getBottom() + 12),
        clamped (anchor.getCentreX() - w / 2, anchor.getY() - h - 12),
    };

    for (const auto& candidate : candidates)
        if (! candidate.intersects (anchor))
            return candidate;

    auto best = centred;
    auto bestOverlap = overlapArea (centred, anchor);
    for (const auto& candidate : candidates)
    {
        const auto overlap = overlapArea (candidate, anchor);
        if (overlap < bestOverlap)
        {
            best = candidate;
            bestOverlap = overlap;
        }
    }
    return best;
}

juce::Rectangle<int> placeEditorWindow (juce::Rectangle<int> bounds, juce::Rectangle<int> anchor)
{
    juce::Rectangle<int> area (0, 0, 1920, 1080);
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const bool usableAnchor = anchor.getWidth() > 0 && anchor.getHeight() > 0;
    const auto* display = usableAnchor ? displays.getDisplayForRect (anchor) : displays.getPrimaryDisplay();
    if (display != nullptr)
        area = display->userArea;
    return placeEditorWindowInArea (bounds, anchor, area);
}

// --- Thumbnails ---------------------------------------------------------------------------------

float editorImageBrightness (const juce::Image& image)
{
    if (! image.isValid())
        return 0.0f;

    const int w = image.getWidth(), h = image.getHeight();
    const int stepX = juce::jmax (1, w / 16), stepY = juce::jmax (1, h / 16);
    double sum = 0.0;
    int count = 0;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; y += stepY)
        for (int x = 0; x < w; x += stepX)
        {
            const auto c = pixels.getPixelColour (x, y);
            sum += juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) / 255.0;
            ++count;
        }
    return count > 0 ? (float) (sum / count) : 0.0f;
}

bool saveEditorThumbnail (juce::Component* window, const juce::String& thumbnailName, const juce::String& identifier)
{
    if (window == nullptr || ! window->isVisible() || thumbnailName.isEmpty())
        return false;

    // The component tree is rendered; an editor drawn by the plug-in in its own native child
    // window does not show up in it and reads as black, which is what the brightness test skips.
    const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    if (! image.isValid() || image.getWidth() < 32 || image.getHeight() < 32)
        return false;
    if (editorImageBrightness (image) < minimumThumbnailBrightness)
        return false;

    const int height = juce::jmax (1, image.getHeight() * thumbnailWidth / image.getWidth());
    const auto scaled = image.rescaled (thumbnailWidth, height, juce::Graphics::mediumResamplingQuality);

    const auto target = instrumentThumbnailFile (thumbnailName, identifier);
    if (! target.getParentDirectory().createDirectory())
        return false;

    juce::String reason;
    return writeStreamFileAtomically (target, [&scaled] (juce::OutputStream& out, juce::String&)
    {
        juce::PNGImageFormat png;
        return png.writeImageToStream (scaled, out);
    }, reason);
}

void scheduleEditorThumbnail (juce::Component* window, const juce::String& thumbnailName, const juce::String& identifier)
{
    if (thumbnailName.isEmpty() || window == nullptr)
        return;

    juce::Component::SafePointer<juce::Component> safe (window);
    juce::Timer::callAfterDelay (thumbnailDelayMs, [safe, thumbnailName, identifier] {
        saveEditorThumbnail (safe.getComponent(), thumbnailName, identifier);
    });
}

// --- PluginHost's editor members ----------------------------------------------------------------

bool PluginHost::showPluginEditor (juce::AudioProcessor* processor, const juce::String& title,
                                   juce::Rectangle<int> anchorBounds, const juce::String& thumbnailName)
{
    if (processor == nullptr)
        return false;
    if (HostedPlugin::isFaulted (PluginIdentity (processor)))
    {
        log ("PluginHost::showPluginEditor: the plug-in faulted before; it is not called again.");
        return false;
    }

    if (PluginIsolationBridge::isIsolated (PluginIdentity (processor)))
    {
        PluginIsolationBridge::closeAllEditors();
        closeEditorWindows();
        return PluginIsolationBridge::openEditor (processor);
    }

    for (auto* existing : editorWindows)
    {
        auto* window = dynamic_cast<PluginEditorWindow*> (existing);
        if (window == nullptr || window->getProcessor() != processor)
            continue;

        closeEditorWindows (window);

        bool faulted = false;
        setVisibleUnderSehGuard (*window, faulted);
        if (faulted || window->hasFaulted() || ! callPluginUnderSehGuard ([window] { window->toFront (true); }))
        {
            log ("PluginHost::showPluginEditor: setVisible crashed (SEH).");
            window->stopPluginCode ("showing the editor window");
            closeEditorWindows();
            return false;
        }
        scheduleEditorThumbnail (window, thumbnailName, identifierOf (*processor));
        return true;
    }

    closeEditorWindows();

    // JUCE's VST3 host makes a view to answer hasEditor, so it is plug-in code like the editor's
    // creation, and so is the generic editor (it reads every parameter). A fault in any of them
    // marks the instance faulted: nothing of it is called again, not even a generic editor.
    std::unique_ptr<juce::Component> editor;
    const auto faultedWhile = [processor] (const char* what)
    {
        log ("PluginHost::showPluginEditor: " + juce::String (what) + " caused SEH crash; the plug-in is kept and never called again.");
        HostedPlugin::markFaulted (PluginIdentity (processor));
        return false;
    };
    try
    {
        bool hasEditor = false;
        if (! callPluginUnderSehGuard ([&] { hasEditor = processor->hasEditor(); }))
            return faultedWhile ("hasEditor()");
        if (! hasEditor)
        {
            log ("PluginHost::showPluginEditor: plugin has no custom editor, using generic editor.");
            if (! callPluginUnderSehGuard ([&] { editor = std::make_unique<juce::GenericAudioProcessorEditor> (*processor); }))
                return faultedWhile ("the generic editor");
        }
        else
        {
            bool faulted = false;
            editor.reset (createEditorUnderSehGuard (*processor, faulted));
            if (faulted)
                return faultedWhile ("createEditor()");
        }
    }
    catch (const std::exception& e)
    {
        log ("PluginHost::showPluginEditor: createEditor() threw: " + juce::String (e.what()));
        return false;
    }
    catch (...)
    {
        log ("PluginHost::showPluginEditor: createEditor() threw an unknown exception.");
        return false;
    }

    if (editor == nullptr)
    {
        log ("PluginHost::showPluginEditor: createEditor() returned null.");
        return false;
    }

    std::unique_ptr<PluginEditorWindow> window;
    try
    {
        // JUCE gives every window at least 1 x 1 pixels, so an editor that never sized itself is
        // recognised before it goes into the window.
        const bool editorSized = editor->getWidth() >= 1 && editor->getHeight() >= 1;
        // Taking the editor in and sizing the window size the plug-in's view (its onSize).
        const auto build = [&]
        {
            window = std::make_unique<PluginEditorWindow> (title, *processor, editor.release());
            window->onFault = [this] (PluginEditorWindow& faultedWindow)
            {
                if (editorWindows.contains (&faultedWindow))
                    HostedPlugin::keepWindow (std::unique_ptr<juce::Component> (editorWindows.removeAndReturn (editorWindows.indexOf (&faultedWindow))),
                                              PluginIdentity (faultedWindow.getProcessor()));
            };
            window->unusedKeys = [this] (const juce::KeyPress& key) { return editorWindowKeys != nullptr && editorWindowKeys (key); };

            auto bounds = window->getBounds();
            if (! editorSized || bounds.getWidth() < 1 || bounds.getHeight() < 1)
                bounds = { 0, 0, 800, 600 };
            window->setBounds (placeEditorWindow (bounds, anchorBounds));
        };
        if (! callPluginUnderSehGuard (build) || (window != nullptr && window->hasFaulted()))
        {
            log ("PluginHost::showPluginEditor: sizing the editor window crashed (SEH).");
            if (window != nullptr)
                window->stopPluginCode ("sizing the editor window");
            HostedPlugin::keepWindow (std::move (window), PluginIdentity (processor));
            return false;
        }
        if (editorWindowOwner != nullptr)
            velmora::platform::keepAboveOwner (*window, *editorWindowOwner);

        bool faulted = false;
        setVisibleUnderSehGuard (*window, faulted);
        if (! faulted)
            faulted = ! callPluginUnderSehGuard ([&] { window->setAlwaysOnTop (true); window->toFront (true); });
        if (faulted || window->hasFaulted())
        {
            // Left half built by the plug-in's view (its attach, its onSize): hidden and kept with the
            // faulted instance, never deleted (that would call the view again).
            log ("PluginHost::showPluginEditor: setVisible crashed (SEH).");
            window->stopPluginCode ("showing the editor window");
            HostedPlugin::keepWindow (std::move (window), PluginIdentity (processor));
            return false;
        }
        auto* shown = window.get();
        // What the attached editor put on the host's event loop, for a keeping after a fault elsewhere.
        HostedPlugin::noteEditorDescriptors (PluginIdentity (processor), descriptorsAddedSince (window->loopBeforeEditor()));
        window->deferred = true;
        editorWindows.add (window.release());
        scheduleEditorThumbnail (shown, thumbnailName, identifierOf (*processor));
        return true;
    }
    catch (const std::exception& e)
    {
        log ("PluginHost::showPluginEditor: window creation threw: " + juce::String (e.what()));
    }
    catch (...)
    {
        log ("PluginHost::showPluginEditor: window creation threw unknown exception.");
    }
    if (window != nullptr)
    {
        editorWindows.add (window.release());
        closeEditorWindows();
    }
    return false;
}

void PluginHost::closeAllEditors()
{
    PluginIsolationBridge::closeAllEditors();
    closeEditorWindows();
}

bool PluginHost::isAnyEditorOpen() const
{
    if (PluginIsolationBridge::findProxyWithOpenEditor())
        return true;
    for (auto* window : editorWindows)
        if (window->isVisible())
            return true;
    return false;
}

PluginIdentity PluginHost::getPluginWithOpenEditor() const
{
    if (const auto proxy = PluginIsolationBridge::findProxyWithOpenEditor())
        return proxy;
    for (auto* window : editorWindows)
        if (auto* editorWindow = dynamic_cast<PluginEditorWindow*> (window); editorWindow != nullptr && window->isVisible())
            return PluginIdentity (editorWindow->getProcessor());
    return {};
}
