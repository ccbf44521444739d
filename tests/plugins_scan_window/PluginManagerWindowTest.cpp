#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "TestAppData.h"
#include "../plugins_scan/ScanTestSupport.h"
#include "plugins/PluginHost.h"
#include "plugins/ui/PluginManagerWindow.h"
#include "ui/ThemeLookAndFeel.h"

#include <X11/Xlib.h>

namespace
{
juce::PluginDescription make (const juce::String& name, bool instrument, const juce::String& maker)
{
    juce::PluginDescription d;
    d.name = name;
    d.isInstrument = instrument;
    d.manufacturerName = maker;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/opt/vst3/" + name + ".vst3";
    d.uniqueId = name.hashCode();
    d.deprecatedUid = d.uniqueId;
    return d;
}

juce::File snapshotFolder()
{
    auto folder = juce::File (VELMORA_BINARY_DIR).getChildFile ("test-snapshots");
    folder.createDirectory();
    return folder;
}

void savePng (juce::Component& c, const juce::String& name)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds());
    juce::FileOutputStream out (snapshotFolder().getChildFile (name));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

class PluginManagerWindow : public velmora::test::AppDataTest
{
protected:
    PluginManagerWindow()
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        // As in the program: font metrics come from the default look-and-feel's faces.
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    }
    ~PluginManagerWindow() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    juce::ScopedJuceInitialiser_GUI gui;
    Theme::LookAndFeel theme;
    PluginHost host { false };
};
} // namespace

TEST_F (PluginManagerWindow, ListsInstrumentsBeforeEffectsAndFiltersBySearch)
{
    host.knownPlugins.addType (make ("Aardvark Delay", false, "Echo Works"));
    host.knownPlugins.addType (make ("Zither", true, "Strings Co"));
    host.knownPlugins.addType (make ("Bright Piano", true, "Keys Inc"));
    host.knownPlugins.addType (make ("Compressor", false, "Dynamics Ltd"));

    PluginManagerComponent manager (host);
    EXPECT_EQ (manager.getWidth(), 1024);
    EXPECT_EQ (manager.getHeight(), 768);

    juce::StringArray order;
    for (int row : manager.getVisibleRows())
        order.add (manager.getDescriptions()[row].name);
    EXPECT_EQ (order, juce::StringArray ({ "Bright Piano", "Zither", "Aardvark Delay", "Compressor" }));
    EXPECT_EQ ((int) manager.getFilterButton (0).getProperties()["count"], 4);
    EXPECT_EQ ((int) manager.getFilterButton (1).getProperties()["count"], 2);
    EXPECT_EQ ((int) manager.getFilterButton (2).getProperties()["count"], 2);
    EXPECT_EQ (manager.getStatusLabel().getText(), "4 plugins");
    EXPECT_TRUE (manager.getRescanButton().isVisible());
    EXPECT_FALSE (manager.getStopButton().isVisible());
    savePng (manager, "plugin-manager.png");

    // The pixel under the first row's name area is the even-row colour.
    const auto image = manager.createComponentSnapshot (manager.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (292 + 4, 224 + 2).getARGB(), 0xff1b1b1eu);

    // A manufacturer matches, ignoring case and surrounding blanks; the filter survives refreshes.
    manager.setFilterMode (2);
    manager.getSearchBox().setText ("  echo works ", true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the text-change message is posted
    ASSERT_EQ (manager.getVisibleRows().size(), 1u);
    manager.refresh();
    ASSERT_EQ (manager.getVisibleRows().size(), 1u);
    EXPECT_EQ (manager.getDescriptions()[manager.getVisibleRows()[0]].name, "Aardvark Delay");
    EXPECT_TRUE (manager.getFilterButton (2).getToggleState());

    manager.getSearchBox().setText ("no such plugin", true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (manager.getVisibleRows().empty());
    savePng (manager, "plugin-manager-no-match.png");

    // "No matching plugins" is drawn where the list was (292 + 20, 224 + 20, w - 40, 80).
    const auto noMatch = manager.createComponentSnapshot (manager.getLocalBounds());
    int inked = 0;
    for (int y = 244; y < 324; ++y)
        for (int x = 312; x < 1024 - 58; ++x)
            inked += noMatch.getPixelAt (x, y).getARGB() != 0xff141416u ? 1 : 0;
    EXPECT_GT (inked, 50);
}

TEST_F (PluginManagerWindow, EmptyListShowsTheNoMatchText)
{
    PluginManagerComponent manager (host);
    EXPECT_TRUE (manager.getVisibleRows().empty());
    EXPECT_EQ (manager.getStatusLabel().getText(), "0 plugins");
    EXPECT_EQ ((int) manager.getFilterButton (0).getProperties()["count"], 0);
}

TEST_F (PluginManagerWindow, StopDuringAScanBringsRescanBackWithTheSummaryAsTooltip)
{
    using namespace velmora::test;
    ScopedScanWorker worker (60000);
    const auto folder = appData().getChildFile ("vst3");
    folder.createDirectory();
    copyBundle ("Velmora Test Hang On Scan", folder);
    writeSetting ("plugins.vstFolders", folder.getFullPathName());

    PluginManagerComponent manager (host);
    manager.setFilterMode (2);
    host.startBackgroundScan (false);
    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    while (! host.getScanStatusText().startsWith ("Checking ") && juce::Time::getMillisecondCounterHiRes() < deadline)
        pump();

    manager.refresh();
    EXPECT_TRUE (manager.getStopButton().isVisible());
    EXPECT_FALSE (manager.getRescanButton().isVisible());
    EXPECT_TRUE (manager.getStatusLabel().getText().startsWith ("Checking 1/1"));
    savePng (manager, "plugin-manager-scanning.png");

    manager.getStopButton().triggerClick();
    while (host.isScanning())
        pump();
    for (int i = 0; i < 10; ++i) // the host's last timer tick and its change message
        pump();

    EXPECT_TRUE (manager.getRescanButton().isVisible());
    EXPECT_FALSE (manager.getStopButton().isVisible());
    EXPECT_TRUE (manager.getStatusLabel().getTooltip().startsWith ("Stopped"));
    EXPECT_EQ (manager.getStatusLabel().getText(), "0 plugins");
    EXPECT_TRUE (manager.getFilterButton (2).getToggleState());
}

TEST_F (PluginManagerWindow, ShowingTwiceKeepsOneDialog)
{
    velmora::test::ScopedEnv home ("HOME", appData().getFullPathName().toRawUTF8());
    const auto countDialogs = []
    {
        int n = 0;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                n += w->getName() == "Plugin Manager" ? 1 : 0;
        return n;
    };

    showPluginManager (host, nullptr);
    showPluginManager (host, nullptr);
    EXPECT_EQ (countDialogs(), 1);

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (w->getName() == "Plugin Manager")
            {
                EXPECT_EQ (w->getContentComponent()->getWidth(), 1024);
                EXPECT_EQ (w->getContentComponent()->getHeight(), 768);
                delete w; // the dialog must go before the host
                break;
            }
    while (host.isScanning())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (countDialogs(), 0);
}
