#pragma once

#include "../editor_tracks/TrackTestSupport.h"

#include "editor/dialogs/InstrumentDialogs.h"
#include "model/InstrumentTemplateStore.h"
#include "plugins/PluginScanWorker.h"

namespace velmora::test
{
// The editor fixture plus access to the dialog windows it launches; every dialog still open
// is deleted before the editor goes.
class DialogTest : public TrackTest
{
protected:
    // The picker starts a discovery pass; its worker must not be this test program.
    DialogTest() { setScanWorkerExecutable (juce::File ("/bin/false")); }

    ~DialogTest() override { closeAllDialogs(); }

    // The editor gets a peer: the loading overlay it shows during a rebuild enters a modal state
    // above the open dialog, and JUCE's bringing of modal windows to the front recurses without
    // end when the topmost modal component has no peer.
    void makeEditor (bool scripted = true)
    {
        TrackTest::makeEditor (scripted);
        editor->setSize (1200, 800);
        editor->addToDesktop (0);
    }

    static juce::DialogWindow* findWindowWith (const std::function<bool (juce::Component*)>& match)
    {
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (match (window->getContentComponent()))
                    return window;
        return nullptr;
    }

    template <typename Probe>
    static Probe* findDialog()
    {
        auto* window = findWindowWith ([] (juce::Component* c) { return dynamic_cast<Probe*> (c) != nullptr; });
        return window != nullptr ? dynamic_cast<Probe*> (window->getContentComponent()) : nullptr;
    }

    template <typename Probe>
    static juce::DialogWindow* windowOf()
    {
        return findWindowWith ([] (juce::Component* c) { return dynamic_cast<Probe*> (c) != nullptr; });
    }

    template <typename Probe>
    Probe* waitForDialog()
    {
        Probe* found = nullptr;
        pumpUntil ([&] { return (found = findDialog<Probe>()) != nullptr; }, 3000);
        return found;
    }

    template <typename Probe>
    bool waitForDialogGone()
    {
        return pumpUntil ([] { return findDialog<Probe>() == nullptr; }, 3000);
    }

    static void closeAllDialogs()
    {
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                delete window;
    }

    InstrumentTemplateStore& presets() { return editor->getInstrumentTemplates(); }

    static InstrumentTemplate preset (const char* name, const char* format, const char* category = "other")
    {
        InstrumentTemplate t;
        t.name = name;
        t.pluginFormat = format;
        t.category = category;
        if (juce::String (format) == "vst3")
            t.pluginId = juce::String ("VST3-") + name;
        return t;
    }

    // Adds tracks until there are `count`, in the active tab.
    void ensureTracks (int count)
    {
        while ((int) song().tracks.size() < count)
            editor->addNewTrack ("Extra", "melody", "Built-in Synth");
        ASSERT_TRUE (waitForIdle());
    }
};
} // namespace velmora::test
