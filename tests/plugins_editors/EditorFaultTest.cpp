// Real instrument bundles whose editor faults while it opens (in IEditController::createView, which
// JUCE's host also makes for hasEditor, and in IPlugView::onSize): the editor road answers false,
// the instance is marked faulted and kept, its half-built window is hidden and never deleted, and
// the instance gets no call after its fault (the fixture logs every call it receives).

#include "HostedCalls.h"
#include "LogCapture.h"
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "TestAppData.h"

#include "plugins/HostedPlugin.h"
#include "plugins/PluginHost.h"

#include <X11/Xlib.h>

using namespace velmora::test;

namespace
{
struct XErrorsIgnored
{
    XErrorsIgnored() { XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; }); }
};

juce::PluginDescription describeOwnerFixture (const juce::String& product)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (VELMORA_OWNER_FIXTURE_VST3_DIR).getChildFile (product + ".vst3").getFullPathName());
    EXPECT_EQ (found.size(), 1) << product;
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

// Windows of that title on the screen: mapped, as the X server answers (a kept window leaves the
// screen without its components being told, so its component may still read as visible).
int visibleWindowsTitled (const juce::String& title)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return -1;
    int n = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DocumentWindow*> (juce::Desktop::getInstance().getComponent (i));
            window != nullptr && window->getName() == title && window->isVisible() && window->getPeer() != nullptr)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, (Window) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle(), &attributes) != 0
                && attributes.map_state != IsUnmapped)
                ++n;
        }
    XCloseDisplay (display);
    return n;
}

class EditorFaults : public AppDataTest
{
protected:
    XErrorsIgnored xErrorsIgnored;
    juce::ScopedJuceInitialiser_GUI messageThread;

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
};
} // namespace

TEST_F (EditorFaults, AnEditorThatFaultsWhileOpeningLeavesItsInstanceKeptAndNeverCalledAgain)
{
    struct Row
    {
        const char* product;
        const char* faultLine; // the fixture's own line for the call that faulted
    };
    const Row rows[] = {
        { "Velmora Test Fault In Create View", "createView fault" },
        { "Velmora Test Fault In Editor Size", "onSize fault" },
    };

    PluginHost host (false);
    const auto synth = describeOwnerFixture ("Velmora Test Synth Fault In State Write"); // a neighbour whose editor works
    host.knownPlugins.addType (synth);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.product);
        const auto calls = appData().getChildFile (juce::String (row.product).removeCharacters (" ") + ".calls");
        const ScopedEnv callLog ("VELMORA_FIXTURE_CALL_LOG", calls.getFullPathName().toRawUTF8());
        const auto description = describeOwnerFixture (row.product);
        host.knownPlugins.addType (description);
        juce::String error;
        auto instance = takeInstance (host.loadPlugin (description, 48000.0, 512, error));
        ASSERT_NE (instance, nullptr) << error;
        instance->prepareToPlay (48000.0, 512);
        auto* raw = instance.get();
        const juce::String title = "Track 1 - " + juce::String (row.product);

        LogCapture log;
        EXPECT_FALSE (host.showPluginEditor (raw, title, { 10, 10, 100, 30 }, {}));
        pump (200);
        auto lines = juce::StringArray::fromLines (calls.loadFileAsString().trim());
        ASSERT_TRUE (lines.contains (row.faultLine)) << "the fixture did not fault where it should: " << lines.joinIntoString (", ").toStdString();
        EXPECT_EQ (lines[lines.size() - 1], row.faultLine) << "called after its fault: " << lines.joinIntoString (", ").toStdString();
        EXPECT_TRUE (HostedPlugin::isFaulted (PluginIdentity (raw)));
        EXPECT_EQ (visibleWindowsTitled (title), 0) << "a half-built window still shows";

        // Every road after the fault answers without calling in: the editor asked again, the
        // windows closed, a state restore, a state read, the destruction.
        EXPECT_FALSE (host.showPluginEditor (raw, title, {}, {}));
        host.closeAllEditors();
        const juce::MemoryBlock state ("owner", 5);
        EXPECT_EQ (PluginHost::restorePluginState (*raw, state), HostedPlugin::Restore::faulted);
        HostedPlugin owner (std::move (instance));
        juce::MemoryBlock read;
        EXPECT_FALSE (owner.readState (read));
        EXPECT_FALSE (owner.prepare (48000.0, 512));
        EXPECT_FALSE (owner.release());
        {
            const auto gone = std::move (owner); // destroyed at the end of the scope: kept instead
        }
        pump (100);
        const auto after = juce::StringArray::fromLines (calls.loadFileAsString().trim());
        EXPECT_EQ (after, lines) << "called after its fault: " << after.joinIntoString (", ").toStdString();
        std::printf ("%s: calls %s; log:\n%s\n", row.product, after.joinIntoString (", ").toRawUTF8(),
                     log.lines().joinIntoString ("\n").toRawUTF8());

        // The next editor opens as usual.
        auto next = takeInstance (host.loadPlugin (synth, 48000.0, 512, error));
        ASSERT_NE (next, nullptr) << error;
        EXPECT_TRUE (host.showPluginEditor (next.get(), "Next", {}, {}));
        pump (200);
        EXPECT_EQ (visibleWindowsTitled ("Next"), 1);
        host.closeAllEditors();
    }
}

// The fault-at instrument (FaultAt.cpp) faulting once its editor is on the screen: in its attach
// (IPlugView::attached) while the editor opens, or in its onSize when the open window is resized
// through the X server. The editor's own event handling runs from the host's event loop, so
// painting after such a fault would call in again; and the track's process, through an owner made
// before the fault, must see the mark before its next block.
TEST_F (EditorFaults, AFaultOfTheAttachedEditorStopsEveryCallIntoTheInstance)
{
    struct Row
    {
        const char* point;
        bool resized; // armed once the editor shows, then the window resized through the X server
    };
    const Row rows[] = { { "attached", false }, { "onSize", true } };

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (VELMORA_FAULT_AT_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Fault At.vst3").getFullPathName());
    ASSERT_EQ (found.size(), 1);
    PluginHost host (false);
    host.knownPlugins.addType (*found[0]);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.point);
        const auto calls = appData().getChildFile (juce::String (row.point) + ".calls");
        const auto armFile = appData().getChildFile (juce::String (row.point) + ".armed");
        const ScopedEnv callLog ("VELMORA_FIXTURE_CALL_LOG", calls.getFullPathName().toRawUTF8());
        const ScopedEnv at ("VELMORA_FIXTURE_FAULT_AT", row.point);
        const ScopedEnv armedBy ("VELMORA_FIXTURE_FAULT_ARMED", armFile.getFullPathName().toRawUTF8());
        if (! row.resized)
            ASSERT_TRUE (armFile.replaceWithText ("armed"));

        juce::String error;
        auto instance = takeInstance (host.loadPlugin (*found[0], 48000.0, 512, error));
        ASSERT_NE (instance, nullptr) << error;
        auto* raw = instance.get();
        HostedPlugin owner (std::move (instance));
        ASSERT_TRUE (owner.prepare (48000.0, 512));
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        ASSERT_TRUE (owner.process (buffer, midi));

        const juce::String title = juce::String ("Fault at ") + row.point;
        const bool shown = host.showPluginEditor (raw, title, { 10, 10, 100, 30 }, {});
        EXPECT_EQ (shown, row.resized);
        pump (300);
        if (row.resized)
        {
            ASSERT_EQ (visibleWindowsTitled (title), 1) << "the editor does not show";
            ASSERT_TRUE (armFile.replaceWithText ("armed"));
            juce::DocumentWindow* window = nullptr;
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* w = dynamic_cast<juce::DocumentWindow*> (juce::Desktop::getInstance().getComponent (i)); w != nullptr && w->getName() == title)
                    window = w;
            ASSERT_NE (window, nullptr);
            auto* display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr);
            XResizeWindow (display, (Window) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle(),
                           (unsigned) window->getWidth() + 120, (unsigned) window->getHeight() + 80);
            XSync (display, False);
            XCloseDisplay (display);
            pump (500);
        }
        ASSERT_TRUE (calls.loadFileAsString().contains (" FAULT " + juce::String (row.point)))
            << "the fixture did not fault: " << calls.loadFileAsString();
        EXPECT_TRUE (HostedPlugin::isFaulted (PluginIdentity (raw)));
        EXPECT_TRUE (HostedPlugin::isFaultedNow (PluginIdentity (raw)));
        EXPECT_EQ (visibleWindowsTitled (title), 0) << "the faulted editor's window still shows";

        // The owner made before the fault learns it from the record: its process does not call in.
        EXPECT_FALSE (owner.process (buffer, midi));
        // The host's event loop runs a while (the editor's own events, a repaint); the windows close.
        pump (700);
        EXPECT_FALSE (host.showPluginEditor (raw, title, {}, {}));
        host.closeAllEditors();
        pump (200);

        const auto lines = juce::StringArray::fromLines (calls.loadFileAsString().trim());
        const auto faultAt = [&]
        {
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].contains (" FAULT "))
                    return i;
            return -1;
        }();
        ASSERT_GE (faultAt, 0);
        const auto instanceKey = lines[faultAt].upToFirstOccurrenceOf (" FAULT ", false, false) + " ";
        juce::StringArray after;
        for (int i = faultAt + 1; i < lines.size(); ++i)
            if (lines[i].startsWith (instanceKey))
                after.add (lines[i]);
        EXPECT_TRUE (after.isEmpty()) << "called after its fault: " << after.joinIntoString (", ").toStdString();
        std::printf ("%s: %s\n", row.point, lines.joinIntoString (", ").toRawUTF8());
    }
}
