#include "selftest/InstrumentBrowserSmoke.h"

#include "core/InstrumentThumbnails.h"
#include "core/Localisation.h"
#include "editor/InstrumentAssignment.h"
#include "model/MusicProject.h"
#include "plugins/PluginHost.h"
#include "selftest/InstrumentBrowserSmokeAccess.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/SelfTestSupport.h"
#include "selftest/fixtures/TestInstruments.h"
#include "settings/InstrumentBrowserComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
using Access = InstrumentBrowserSmokeAccess;
using Browser = InstrumentBrowserComponent;

juce::PluginDescription fixtureDescription (int i, const char* name, const char* maker)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.uniqueId = i + 1;
    d.pluginFormatName = "VST3";
    d.isInstrument = true;
    d.fileOrIdentifier = "windowless-fixture-" + juce::String (i);
    return d;
}

// A left-button event of the main mouse source on the list content.
juce::MouseEvent listMouseEvent (Browser& browser, juce::Point<float> position, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    auto& list = browser.listContent;
    return { juce::Desktop::getInstance().getMainMouseSource(), position,
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &list, &list, now, position, now, clicks, false };
}

void click (Browser& browser, juce::Point<float> at)
{
    const auto e = listMouseEvent (browser, at, 1);
    browser.listContent.mouseDown (e);
    browser.listContent.mouseUp (e);
}

void doubleClick (Browser& browser, juce::Point<float> at)
{
    const auto e = listMouseEvent (browser, at, 2);
    browser.listContent.mouseDown (e);
    browser.listContent.mouseDoubleClick (e);
    browser.listContent.mouseUp (e);
}

bool hasNativeWindow (juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (c->getPeer() != nullptr || c->isOnDesktop())
            return true;
    return false;
}

juce::Image renderThumbnail (juce::AudioProcessor& processor)
{
    juce::GenericAudioProcessorEditor editor (processor);
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}
} // namespace

bool runInstrumentBrowserSmoke (const juce::File& outputFolder)
{
    SmokeReport report;
    report.allPassed = outputFolder.createDirectory().wasOk();
    auto check = [&report] (const juce::String& label, bool passed) { appendSmokeCheck (report, label, passed); };
    setCurrentUiLanguage (UiLanguage::Japanese);

    // The rule that keeps a loaded sound.
    MusicInstrument current;
    current.kind = "vst3";
    current.pluginId = "fixture-vst3";
    current.state = juce::MemoryBlock ("saved-sampler-patch", 19);
    current.pluginProgramName = "User sound";
    MusicInstrument requested;
    requested.kind = "vst3";
    requested.pluginId = "fixture-vst3";
    check ("selecting same VST product preserves loaded sound", isSameVstProductSelection (current, requested));
    requested.pluginProgramIndex = 2;
    check ("explicit VST program remains a sound change", ! isSameVstProductSelection (current, requested));
    requested.pluginProgramIndex = -1;
    requested.state = current.state;
    check ("explicit saved VST preset remains a sound change", ! isSameVstProductSelection (current, requested));
    requested.state = juce::MemoryBlock();
    requested.pluginId = "other-vst3";
    check ("different VST remains an instrument change", ! isSameVstProductSelection (current, requested));

    PluginHost host (false);
    Browser browser (host);
    browser.stopTimer();
    int applyCount = 0;
    MusicInstrument lastApplied;
    bool lastOpenEditor = false;
    browser.onInstrumentChosen = [&] (const MusicInstrument& instrument, bool openEditor)
    {
        ++applyCount;
        lastApplied = instrument;
        lastOpenEditor = openEditor;
    };
    host.knownPlugins.addType (fixtureDescription (0, "New York L 1926 Lite", "Boz Digital Labs"));
    host.knownPlugins.addType (fixtureDescription (1, "SampleTank 4", "IK Multimedia"));
    host.knownPlugins.addType (fixtureDescription (2, "BBC Symphony Orchestra", "Spitfire Audio"));
    host.knownPlugins.addType (fixtureDescription (3, "Splice INSTRUMENT", "Splice"));
    browser.refreshList();
    for (auto& group : Access::groups (browser))
        group.expanded = true;
    browser.rebuildRows();
    browser.setSize (320, 640);
    browser.statusLabel.setText (uiText ("4 VST instruments", "VST音源 4件"), juce::dontSendNotification);
    check ("default browser contains only scanned VSTs",
           Access::groups (browser).size() == 4 && ! browser.showGmToggle.getToggleState());

    auto screenshot = [&] (const juce::String& name)
    {
        const auto file = outputFolder.getChildFile (name);
        const bool written = saveComponentSnapshotPng (browser, file);
        report.allPassed = report.allPassed && written;
        if (file.existsAsFile())
            check ("render never creates a native window", ! hasNativeWindow (browser));
    };
    auto listFits = [&] { return browser.listContent.getWidth() <= browser.viewport.getMaximumVisibleWidth(); };
    auto rows = [&]() -> const std::vector<Browser::Row>& { return Access::rows (browser); };

    screenshot ("browser-list-320.png");
    for (const int width : { 260, 320, 480 })
    {
        browser.setSize (width, 640);
        for (const auto& row : rows())
            if (row.kind == Browser::entryRow)
                check ("flat product row remains readable at supported widths", row.height >= 48 && listFits());
    }
    screenshot ("browser-list-480.png");
    browser.setSize (320, 640);

    const juce::Point<float> productPoint (150.0f, (float) (rows().empty() ? 0 : rows()[0].y + 16));
    click (browser, productPoint);
    check ("single click selects without loading",
           applyCount == 0 && browser.getSelectedGroup() == 0 && browser.getSelectedEntry() == 0);
    doubleClick (browser, productPoint);
    check ("product name double-click opens that VST", applyCount == 1 && lastOpenEditor);

    // Model edits A: the first product with two listed sounds and a thumbnail, the third group's
    // product keeping its sounds in its own browser.
    PluginSoundSmoke::SoundInstrument thumbnailFixture;
    juce::File thumbnailFile;
    {
        auto& first = Access::firstEntry (browser);
        first.soundsExpanded = true;
        first.soundState = Browser::listed;
        first.soundNames = { "Warm Piano", "Bright Piano" };
        first.name = "Zerv Parameter Fixture";
        Access::groups (browser)[0].title = "Velmora Tests";
        first.thumbnail = renderThumbnail (thumbnailFixture);
        thumbnailFile = instrumentThumbnailFile (first.instrument.preset, first.instrument.pluginId);
        thumbnailFile.getParentDirectory().createDirectory();
        juce::FileOutputStream out (thumbnailFile, 16384);
        if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
            juce::PNGImageFormat().writeImageToStream (first.thumbnail, out);
        if (Access::groups (browser).size() > 2 && ! Access::groups (browser)[2].entries.empty())
        {
            auto& third = Access::groups (browser)[2].entries[0];
            third.soundsExpanded = true;
            third.soundState = Browser::ownBrowser;
        }
    }
    browser.rebuildRows();
    check ("expanded sounds reserve the newly visible scrollbar width", listFits());
    check ("VST list starts at product level", ! rows().empty() && rows()[0].kind == Browser::entryRow);
    Access::firstEntry (browser).thumbnail = renderThumbnail (thumbnailFixture);
    screenshot ("browser-sounds-320.png");

    if (rows().size() > 2)
        doubleClick (browser, { 100.0f, (float) (rows()[2].y + 16) });
    check ("specific sound applies its name without forcing editor",
           lastApplied.pluginProgramName == "Bright Piano" && ! lastOpenEditor);

    for (int r = 0; r < (int) rows().size(); ++r)
    {
        if (rows()[(size_t) r].kind != Browser::soundRow || rows()[(size_t) r].sound >= 0)
            continue;
        const auto bounds = browser.statusButtonBounds (r);
        check ("private browser has a visible editor action", bounds.getWidth() > 0 && bounds.getHeight() > 0);
        click (browser, { (float) (bounds.getX() + bounds.getWidth() / 2), (float) (bounds.getY() + bounds.getHeight() / 2) });
        check ("private sounds action opens its parent VST", lastOpenEditor && lastApplied.preset == "BBC Symphony Orchestra");
    }

    browser.searchBox.setText ("Bright Piano", juce::dontSendNotification);
    browser.rebuildRows();
    check ("host-visible sounds are searchable", rows().size() == 2 && rows().back().sound == 1);

    // Model edits B: the first product loading, the third one failed.
    browser.searchBox.clear();
    Access::firstEntry (browser).soundState = Browser::loading;
    if (Access::groups (browser).size() > 2 && ! Access::groups (browser)[2].entries.empty())
        Access::groups (browser)[2].entries[0].soundState = Browser::failed;
    browser.rebuildRows();
    screenshot ("browser-status-320.png");
    const int appliedBefore = applyCount;
    for (int r = 0; r < (int) rows().size(); ++r)
    {
        const auto bounds = browser.statusButtonBounds (r);
        if (bounds.getWidth() > 0 && bounds.getHeight() > 0)
            check ("retry stays inside the visible row", bounds.getRight() <= browser.viewport.getMaximumVisibleWidth());
        if (rows()[(size_t) r].kind == Browser::soundRow && rows()[(size_t) r].group == 0)
        {
            browser.activateRow (r);
            check ("loading status is not an apply action", applyCount == appliedBefore);
        }
    }

    browser.searchBox.setText ("NoSuchInstrument", juce::dontSendNotification);
    browser.rebuildRows();
    screenshot ("browser-empty-320.png");
    check ("empty search has clear feedback and recovery",
           browser.emptyHintLabel.isVisible() && browser.clearSearchButton.isVisible() && rows().empty());
    if (browser.clearSearchButton.onClick)
        browser.clearSearchButton.onClick();
    browser.rebuildRows();
    check ("clear search restores instruments",
           browser.searchBox.getText().isEmpty() && ! rows().empty() && ! browser.emptyHintLabel.isVisible());

    browser.showGmToggle.setToggleState (true, juce::dontSendNotification);
    Access::firstEntry (browser).soundState = Browser::listed;
    browser.startSoundLoad (0, 0, false);
    check ("cached sounds do not instantiate a plugin again",
           Access::firstEntry (browser).soundState == Browser::listed && Access::queuedSoundJobs (browser) == 0);

    Access::select (browser, 0, 0, 1);
    const auto key = Access::firstEntry (browser).instrument.pluginId;
    browser.refreshList();
    const auto& groups = Access::groups (browser);
    const int g = browser.getSelectedGroup(), e = browser.getSelectedEntry();
    const bool keptSelection = g >= 0 && g < (int) groups.size() && e >= 0 && e < (int) groups[(size_t) g].entries.size()
                               && groups[(size_t) g].entries[(size_t) e].instrument.pluginId == key;
    check ("metadata refresh preserves selected instrument and sound", keptSelection && browser.getSelectedSound() == 1);

    bool productRows56 = true;
    for (const auto& row : rows())
        if (row.kind == Browser::entryRow)
            productRows56 = productRows56 && row.height == 56;
    check ("thumbnails never enlarge rows", productRows56);

    browser.searchBox.setText ("New York L 1926 Lite", juce::dontSendNotification);
    Access::firstEntry (browser).soundsExpanded = false;
    browser.rebuildRows();
    check ("product search does not expand every cached sound", rows().size() == 1);
    check ("GM is available only after explicit opt-in", Access::groups (browser).size() == 21);

    thumbnailFile.deleteFile();
    report.text << "Result: " << (report.allPassed ? "ALL PASS" : "FAILURES PRESENT") << "\n";
    writeSmokeReportFile (outputFolder.getChildFile ("browser-smoke-report.txt"), report.text);
    return report.allPassed;
}
