// The instrument browser over the fixture synth and gain: its default, GM and favourite lists,
// search, activation, status rows, refresh, drag, the free-instrument menu and destruction during
// a sound job.

#include "../editor/EditorTestSupport.h"

#include "core/InstrumentThumbnails.h"
#include "model/RecentInstrumentStore.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSounds.h"
#include "settings/InstrumentBrowserComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace velmora::test;
using Browser = InstrumentBrowserComponent;

namespace
{
const juce::StringArray synthPrograms {
    "Warm Sine",   "Bright Square", "Soft Pad",     "Hollow Lead",  "Glass Bell",
    "Deep Bass",   "Pulse Keys",    "Quiet Flute",  "Buzz Organ",   "Round Pluck",
    "Clear Tone",  "Reed Square",   "Velvet Sine",  "Sharp Square", "Calm Drone",
    "Hard Square", "Pure Sine",     "Chip Lead",    "Still Pad",    "Last Square",
};

juce::PluginDescription fixtureDescription (const char* bundle)
{
   #ifdef VELMORA_FIXTURE_VST3_DIR
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile (bundle).getFullPathName());
    if (found.size() == 1)
        return *found[0];
   #endif
    juce::ignoreUnused (bundle);
    return {};
}

// Row descriptions joined with "|", as shown() gives them.
juce::String strings (std::initializer_list<juce::String> items)
{
    juce::StringArray out;
    for (const auto& item : items)
        out.add (item);
    return out.joinIntoString ("|");
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, int clicks = 1, std::optional<juce::Point<int>> down = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, down.value_or (p).toFloat(), now, clicks, false);
}

// A sound query that holds the pool thread until released or cancelled.
struct HeldQuery
{
    std::mutex lock;
    std::condition_variable changed;
    bool released = false, entered = false, sawCancel = false;
    PluginSoundList result;

    Browser::SoundQuery make()
    {
        return [this] (const juce::PluginDescription&, const std::function<bool()>& shouldCancel, bool)
        {
            std::unique_lock<std::mutex> l (lock);
            entered = true;
            changed.notify_all();
            while (! released && ! shouldCancel())
                changed.wait_for (l, std::chrono::milliseconds (10));
            sawCancel = shouldCancel();
            return result;
        };
    }

    void release()
    {
        std::lock_guard<std::mutex> l (lock);
        released = true;
        changed.notify_all();
    }
};
} // namespace

class InstrumentBrowser : public EditorTest
{
protected:
    void SetUp() override
    {
        synth = fixtureDescription ("Velmora Test Synth.vst3");
        gain = fixtureDescription ("Velmora Test Gain.vst3");
        if (synth.name.isEmpty() || gain.name.isEmpty())
            GTEST_SKIP() << "fixture plug-ins not built";
        host = std::make_unique<PluginHost> (false);
        host->knownPlugins.addType (synth);
        host->knownPlugins.addType (gain);
        cacheSounds (synthPrograms);
    }

    void TearDown() override
    {
        browser.reset();
        container.reset();
        editor.reset();
        host.reset();
    }

    void cacheSounds (const juce::StringArray& names)
    {
        PluginSoundList list;
        list.available = true;
        list.names = names;
        ASSERT_TRUE (writeSoundCacheEntry (getSoundCacheFile(), synth, list, computeFileFingerprint (synth.fileOrIdentifier)));
    }

    Browser& open (int width = 420)
    {
        browser = std::make_unique<Browser> (*host);
        browser->setSize (width, 700);
        browser->refreshList();
        return *browser;
    }

    Browser& openWithOwner()
    {
        makeEditor();
        EXPECT_TRUE (waitForIdle()); // the rebuild's overlay is modal until it ends
        editor->getPluginHost().knownPlugins.addType (synth);
        editor->getPluginHost().knownPlugins.addType (gain);
        browser = std::make_unique<Browser> (*editor);
        browser->setSize (420, 700);
        browser->refreshList();
        return *browser;
    }

    const Browser::Row& row (int index) { return browser->getRows()[(size_t) index]; }
    const Browser::Entry& entryOf (const Browser::Row& r) { return browser->getGroups()[(size_t) r.group].entries[(size_t) r.entry]; }

    // "H:title", "E:name", "S:sound" or "status:<height>" for every row.
    juce::StringArray describeRows()
    {
        juce::StringArray out;
        for (const auto& r : browser->getRows())
        {
            const auto& group = browser->getGroups()[(size_t) r.group];
            if (r.kind == Browser::header)
                out.add ("H:" + group.title);
            else if (r.kind == Browser::entryRow)
                out.add ("E:" + group.entries[(size_t) r.entry].name);
            else if (r.sound >= 0)
                out.add ("S:" + group.entries[(size_t) r.entry].soundNames[r.sound]);
            else
                out.add ("status:" + juce::String (r.height));
        }
        return out;
    }

    juce::String shown() { return describeRows().joinIntoString ("|"); }

    int findRow (const juce::String& description)
    {
        return describeRows().indexOf (description);
    }

    juce::Point<int> middleOf (int rowIndex, int x = 200)
    {
        return { x, row (rowIndex).y + row (rowIndex).height / 2 };
    }

    // The search box reports its change through the message queue.
    void search (const juce::String& text)
    {
        browser->searchBox.setText (text, true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    void expandSynth()
    {
        const int index = findRow ("E:" + synth.name);
        ASSERT_GE (index, 0);
        browser->listContent.mouseDown (mouseAt (browser->listContent, middleOf (index, 10)));
        browser->listContent.mouseUp (mouseAt (browser->listContent, middleOf (index, 10)));
    }

    struct Choice { MusicInstrument instrument; bool openEditor; };
    std::vector<Choice> choices;
    void recordChoices() { browser->onInstrumentChosen = [this] (const MusicInstrument& i, bool e) { choices.push_back ({ i, e }); }; }

    void doubleClick (int rowIndex, int x = 200)
    {
        auto& list = browser->listContent;
        list.mouseDown (mouseAt (list, middleOf (rowIndex, x)));
        list.mouseUp (mouseAt (list, middleOf (rowIndex, x)));
        list.mouseDoubleClick (mouseAt (list, middleOf (rowIndex, x), 2));
    }

    juce::PluginDescription synth, gain;
    std::unique_ptr<PluginHost> host;
    std::unique_ptr<juce::Component> container;
    std::unique_ptr<Browser> browser;
};

TEST_F (InstrumentBrowser, DefaultGmAndFavoriteLists)
{
    auto& b = open();
    EXPECT_EQ (shown(), strings ({ "E:" + synth.name })) << "one row, no header, the gain absent";
    EXPECT_EQ (row (0).height, 56);
    EXPECT_EQ (b.listContent.getHeight(), 56 + 8);
    EXPECT_FALSE (b.emptyHintLabel.isVisible());
    EXPECT_EQ (entryOf (row (0)).instrument.kind, "vst3");
    EXPECT_EQ (entryOf (row (0)).instrument.pluginId, synth.createIdentifierString());
    EXPECT_EQ (entryOf (row (0)).soundState, (int) Browser::listed) << "the cached list is read without the plug-in";
    EXPECT_EQ (entryOf (row (0)).soundNames, synthPrograms);

    b.showGmToggle.setToggleState (true, juce::sendNotificationSync);
    juce::StringArray headers;
    for (const auto& r : b.getRows())
        if (r.kind == Browser::header)
            headers.add (b.getGroups()[(size_t) r.group].title);
    EXPECT_EQ (headers.joinIntoString ("|"), strings ({ "Drums", "Piano", "Chromatic Percussion", "Organ", "Guitar", "Bass",
                                             "Strings", "Ensemble", "Brass", "Reed", "Pipe", "Synth Lead", "Synth Pad",
                                             "Synth Effects", "Ethnic", "Percussive", "Sound Effects" }));
    ASSERT_EQ (b.getGroups().size(), 18u);
    const auto& drums = b.getGroups()[1].entries.at (0);
    EXPECT_EQ (drums.instrument.midiChannel, 10);
    EXPECT_EQ (drums.name, "GM Drums");
    const auto& organ = b.getGroups()[4].entries.at (0);
    EXPECT_EQ (organ.instrument.gmProgram, 16);
    EXPECT_EQ (organ.name, juce::MidiMessage::getGMInstrumentName (16));
    // Groups that existed keep their expansion; new ones with a header start collapsed.
    EXPECT_TRUE (b.getGroups()[1].expanded == false && b.getGroups()[2].expanded == false);

    auto& withOwner = openWithOwner();
    EXPECT_EQ (shown(), strings ({ "E:" + synth.name }));
    MusicInstrument favourite = MusicInstrument::builtinSynth (0);
    favourite.preset = "Acoustic Grand Piano";
    editor->getRecentInstruments().setFavorite (favourite, true);
    withOwner.refreshList();
    EXPECT_EQ (shown(), strings ({ "H:Favorites", "E:Acoustic Grand Piano", "E:" + synth.name }));
    EXPECT_EQ (row (0).height, 38);

    // The star of the synth makes it a favourite too; the store is saved.
    const int synthRow = findRow ("E:" + synth.name);
    const auto star = withOwner.starBounds (synthRow).getCentre();
    withOwner.listContent.mouseDown (mouseAt (withOwner.listContent, star));
    // The store lists the newest favourite first.
    EXPECT_EQ (shown(), strings ({ "H:Favorites", "E:" + synth.name, "E:Acoustic Grand Piano", "E:" + synth.name }));
    RecentInstrumentStore reread;
    ASSERT_TRUE (reread.load());
    EXPECT_EQ (reread.getFavorites().size(), 2u);
    EXPECT_TRUE (choices.empty());
}

TEST_F (InstrumentBrowser, SearchShowsMatchingSoundsOrTheEmptyHint)
{
    auto& b = open();
    search ("Pad");
    EXPECT_EQ (shown(), strings ({ "E:" + synth.name, "S:Soft Pad", "S:Still Pad" })) << "also while collapsed";
    expandSynth();
    search ("Pad");
    EXPECT_EQ (shown(), strings ({ "E:" + synth.name, "S:Soft Pad", "S:Still Pad" }));
    expandSynth(); // collapse again

    search ("Velmora Test");
    EXPECT_EQ (shown(), strings ({ "E:" + synth.name })) << "a product match does not open its sounds";

    search ("zzz");
    EXPECT_TRUE (describeRows().isEmpty());
    EXPECT_TRUE (b.emptyHintLabel.isVisible());
    EXPECT_EQ (b.emptyHintLabel.getText(), "No matching instruments");
    EXPECT_TRUE (b.clearSearchButton.isVisible());
    EXPECT_EQ (b.clearSearchButton.getButtonText(), "Clear search");

    b.clearSearchButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (shown(), strings ({ "E:" + synth.name }));
    EXPECT_FALSE (b.clearSearchButton.isVisible());

    // With no instruments at all the hint tells where to add a folder.
    host->knownPlugins.clear();
    b.refreshList();
    EXPECT_TRUE (b.emptyHintLabel.isVisible());
    EXPECT_EQ (b.emptyHintLabel.getText(), "No VST instruments found.\nAdd a scan folder in Plugins.");
    EXPECT_FALSE (b.clearSearchButton.isVisible());
}

TEST_F (InstrumentBrowser, ClicksSelectAndDoubleClicksActivate)
{
    auto& b = open();
    recordChoices();
    expandSynth();
    ASSERT_EQ (describeRows().size(), 21);

    b.listContent.mouseDown (mouseAt (b.listContent, middleOf (0)));
    b.listContent.mouseUp (mouseAt (b.listContent, middleOf (0)));
    EXPECT_TRUE (choices.empty()) << "a single click only selects";
    EXPECT_EQ (b.getSelectedEntry(), 0);
    EXPECT_EQ (b.getSelectedSound(), -1);

    doubleClick (0);
    ASSERT_EQ (choices.size(), 1u);
    EXPECT_TRUE (choices[0].openEditor);
    EXPECT_EQ (choices[0].instrument.pluginId, synth.createIdentifierString());
    EXPECT_TRUE (choices[0].instrument.pluginProgramName.isEmpty());

    const int warm = findRow ("S:Warm Sine");
    doubleClick (warm);
    ASSERT_EQ (choices.size(), 2u);
    EXPECT_EQ (choices[1].instrument.pluginProgramName, "Warm Sine");
    EXPECT_EQ (choices[1].instrument.pluginProgramIndex, -1);
    EXPECT_FALSE (choices[1].openEditor);
    EXPECT_EQ (b.getSelectedSound(), 0);

    // A double-click on the expander or the star activates nothing.
    doubleClick (0, 10);
    doubleClick (0, b.starBounds (0).getCentreX());
    EXPECT_EQ (choices.size(), 2u);

    // Tooltips of the entry's parts.
    EXPECT_EQ (b.listContent.tooltipAt (middleOf (0, 10)), "Show sounds exposed by this VST");
    EXPECT_EQ (b.listContent.tooltipAt (middleOf (0)), synth.name + " (VST3)\nDouble-click to load and open this VST. Drag onto a track to assign.");
    EXPECT_EQ (b.listContent.tooltipAt (middleOf (warm)), "");
}

TEST_F (InstrumentBrowser, StatusRows)
{
    // A cached empty list: the 120-px row whose "Open editor" activates the plug-in.
    cacheSounds ({});
    auto& b = open();
    recordChoices();
    expandSynth();
    ASSERT_EQ (shown(), strings ({ "E:" + synth.name, "status:120" }));
    const auto openEditor = b.statusButtonBounds (1);
    EXPECT_EQ (openEditor, juce::Rectangle<int> (b.listContent.getWidth() - 184, row (1).y + 80, 160, 32));
    b.listContent.mouseDown (mouseAt (b.listContent, openEditor.getCentre()));
    b.listContent.mouseUp (mouseAt (b.listContent, openEditor.getCentre()));
    ASSERT_EQ (choices.size(), 1u);
    EXPECT_TRUE (choices[0].openEditor);

    // No cache: expanding starts a read; the loading row keeps the arrow and cannot be activated.
    getSoundCacheFile().deleteFile();
    HeldQuery held;
    held.result.available = false;
    browser.reset();
    auto& fresh = open();
    fresh.querySounds = held.make();
    recordChoices();
    choices.clear();
    expandSynth();
    ASSERT_EQ (shown(), strings ({ "E:" + synth.name, "status:48" }));
    EXPECT_EQ (entryOf (row (1)).soundState, (int) Browser::loading);
    fresh.listContent.mouseMove (mouseAt (fresh.listContent, middleOf (1)));
    EXPECT_EQ (fresh.listContent.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    fresh.listContent.mouseMove (mouseAt (fresh.listContent, middleOf (0)));
    EXPECT_EQ (fresh.listContent.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    doubleClick (1);
    EXPECT_TRUE (choices.empty());

    // The read fails: a 76-px row whose "Retry" lies within y + 34 .. y + 66 and reads again.
    held.release();
    ASSERT_TRUE (pumpUntil ([&] { return entryOf (row (1)).soundState == Browser::failed; }));
    ASSERT_EQ (shown(), strings ({ "E:" + synth.name, "status:76" }));
    const auto retry = fresh.statusButtonBounds (1);
    EXPECT_EQ (retry.getY(), row (1).y + 34);
    EXPECT_EQ (retry.getBottom(), row (1).y + 66);
    EXPECT_LE (retry.getBottom(), row (1).y + row (1).height);
    EXPECT_GE (retry.getY(), row (1).y + 4 + 26) << "below the one-line failure text";

    HeldQuery second;
    second.result.available = true;
    second.result.names = { "Only Sound" };
    second.release();
    fresh.querySounds = second.make();
    fresh.listContent.mouseDown (mouseAt (fresh.listContent, retry.getCentre()));
    fresh.listContent.mouseUp (mouseAt (fresh.listContent, retry.getCentre()));
    ASSERT_TRUE (pumpUntil ([&] { return describeRows().contains ("S:Only Sound"); }));

    savePng (fresh.createComponentSnapshot (fresh.getLocalBounds()), "instrument-browser-retried.png");
}

TEST_F (InstrumentBrowser, RefreshKeepsSelectionBehindFavorites)
{
    auto& b = openWithOwner();
    MusicInstrument favourite = MusicInstrument::builtinSynth (4);
    favourite.preset = "Electric Piano 1";
    editor->getRecentInstruments().setFavorite (favourite, true);
    b.refreshList();
    expandSynth();

    const int still = findRow ("S:Still Pad");
    ASSERT_GE (still, 0);
    b.listContent.mouseDown (mouseAt (b.listContent, middleOf (still)));
    b.listContent.mouseUp (mouseAt (b.listContent, middleOf (still)));
    const int group = b.getSelectedGroup();
    ASSERT_EQ (b.getGroups()[(size_t) group].entries[(size_t) b.getSelectedEntry()].name, synth.name);
    EXPECT_EQ (b.getSelectedSound(), 18);

    b.refreshList();
    EXPECT_EQ (b.getSelectedGroup(), group);
    EXPECT_EQ (b.getGroups()[(size_t) b.getSelectedGroup()].entries[(size_t) b.getSelectedEntry()].name, synth.name);
    EXPECT_EQ (b.getSelectedSound(), 18);
    EXPECT_TRUE (describeRows().contains ("S:Still Pad")) << "the expanded sounds survive the refresh";
    EXPECT_EQ (b.getGroups().front().title, "Favorites");
}

TEST_F (InstrumentBrowser, DragFillsTheMainWindowSlot)
{
    openWithOwner();
    browser.reset();

    struct DragHost final : public juce::Component, public juce::DragAndDropContainer {};
    auto* dragHost = new DragHost();
    container.reset (dragHost);
    browser = std::make_unique<Browser> (*editor);
    dragHost->setSize (420, 700);
    browser->setBounds (dragHost->getLocalBounds());
    dragHost->addAndMakeVisible (*browser);
    dragHost->addToDesktop (0);
    dragHost->setVisible (true);
    browser->refreshList();
    expandSynth();

    const int soft = findRow ("S:Soft Pad");
    ASSERT_GE (soft, 0);
    auto* peer = dragHost->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto start = dragHost->getLocalPoint (&browser->listContent, middleOf (soft)).toFloat();
    const auto press = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    auto t = juce::Time::currentTimeMillis();
    // The pointer is moved too: the X peer reads its position back from the server.
    const auto send = [&] (juce::Point<float> at, juce::ModifierKeys mods)
    {
        juce::Desktop::setMousePosition (dragHost->localPointToGlobal (at.roundToInt()));
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, mods.isAnyMouseButtonDown() ? 1.0f : 0.0f, 0.0f, t += 10);
    };
    send (start, {});
    send (start, press);
    send (start + juce::Point<float> (4.0f, 0.0f), press);
    EXPECT_FALSE (dragHost->isDragAndDropActive()) << "4 px is not a drag";
    send (start + juce::Point<float> (6.0f, 0.0f), press);

    EXPECT_TRUE (dragHost->isDragAndDropActive());
    EXPECT_EQ (dragHost->getCurrentDragDescription().toString(), "instrument-drag");
    auto expected = entryOf (row (soft)).instrument;
    expected.pluginProgramName = "Soft Pad";
    expected.pluginProgramIndex = -1;
    EXPECT_TRUE (editor->getDraggedInstrument() == expected);
    EXPECT_EQ (editor->getDraggedInstrument().pluginProgramName, "Soft Pad");

    send (start + juce::Point<float> (6.0f, 0.0f), {});
    // The drag image flies back before the display may close.
    EXPECT_TRUE (pumpUntil ([&] { return ! dragHost->isDragAndDropActive()
                                         && ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 3000));
    browser.reset();
}

TEST_F (InstrumentBrowser, FreeInstrumentMenuAndNarrowWidths)
{
    // Spare width beside "Plugin Manager" = width - 20 - 126 - 6.
    auto& b = open (20 + 126 + 6 + 280);
    EXPECT_TRUE (b.freeVstsButton.isVisible());
    EXPECT_EQ (b.freeVstsButton.getWidth(), 112);
    EXPECT_EQ (b.searchBox.getRight(), b.freeVstsButton.getX() - 8);
    b.setSize (20 + 126 + 6 + 279, 700);
    EXPECT_FALSE (b.freeVstsButton.isVisible());
    EXPECT_EQ (b.searchBox.getRight(), b.pluginManagerButton.getX() - 6);

    const auto menu = b.createFreeInstrumentMenu();
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            items.add (juce::String (it.getItem().itemID) + " " + it.getItem().text + (it.getItem().isEnabled ? "" : " (off)"));
    ASSERT_EQ (items.size(), 13);
    EXPECT_EQ (items[0], juce::String::fromUTF8 ("1 Surge XT  \xe2\x80\x94  Surge Synth Team  (synth)"));
    EXPECT_EQ (items[12], "10000 Downloads open in your web browser. (off)");

    juce::StringArray opened;
    b.launchBrowser = [&] (const juce::URL& url) { opened.add (url.toString (false)); return true; };
    b.openFreeInstrument (1);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_TRUE (opened[0].startsWith ("https://"));
    for (int id = 1; id <= 12; ++id)
        EXPECT_TRUE (Browser::freeInstrumentAddress (id).startsWith ("https://")) << id;
    b.openFreeInstrument (10000);
    EXPECT_EQ (opened.size(), 1);
}

TEST_F (InstrumentBrowser, DestroyingDuringASoundJobReturnsWithoutACallback)
{
    getSoundCacheFile().deleteFile();
    auto& b = open();
    HeldQuery held;
    held.result.available = true;
    held.result.names = { "Late Sound" };
    b.querySounds = held.make();
    expandSynth();
    {
        std::unique_lock<std::mutex> l (held.lock);
        ASSERT_TRUE (held.changed.wait_for (l, std::chrono::seconds (5), [&] { return held.entered; }));
    }

    const auto before = juce::Time::getMillisecondCounterHiRes();
    browser.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 5000.0);
    EXPECT_TRUE (held.sawCancel) << "the running job saw the cancel flag";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // a posted result would crash here
}

TEST_F (InstrumentBrowser, SnapshotsInEnglishAndJapanese)
{
    for (const auto language : { UiLanguage::English, UiLanguage::Japanese })
    {
        setLanguage (language);
        auto& b = open();
        b.showGmToggle.setToggleState (true, juce::sendNotificationSync);
        expandSynth();
        const auto suffix = language == UiLanguage::English ? "en" : "ja";
        savePng (b.createComponentSnapshot (b.getLocalBounds()), juce::String ("instrument-browser-") + suffix + ".png");
        search ("zzz");
        savePng (b.createComponentSnapshot (b.getLocalBounds()), juce::String ("instrument-browser-empty-") + suffix + ".png");
        browser.reset();
    }
    setLanguage (UiLanguage::English);
}

TEST_F (InstrumentBrowser, ScrollBarNarrowsTheListInTheSameRebuild)
{
    auto& b = open();
    b.setSize (420, 260);
    EXPECT_EQ (b.listContent.getWidth(), b.viewport.getWidth()) << "one row: no scroll bar";
    expandSynth();
    EXPECT_GT (b.listContent.getHeight(), b.viewport.getHeight());
    EXPECT_EQ (b.listContent.getWidth(), b.viewport.getWidth() - 8);
    EXPECT_EQ (b.listContent.getHeight(), 56 + 20 * 40 + 8);
}

TEST_F (InstrumentBrowser, ListChangesRefreshOnceAndThumbnailsLoadForVisibleRows)
{
    auto& b = open();
    const int before = b.refreshCount;
    host->knownPlugins.removeType (gain);
    host->knownPlugins.addType (gain);
    ASSERT_TRUE (pumpUntil ([&] { return b.refreshCount > before; }, 3000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    EXPECT_EQ (b.refreshCount, before + 1) << "several list changes lead to one refresh";

    // Thumbnails are looked up only while the browser is showing.
    const auto& instrument = entryOf (row (0)).instrument;
    const auto file = instrumentThumbnailFile (instrument.preset, instrument.pluginId);
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    juce::Image picture (juce::Image::RGB, 40, 30, true);
    picture.clear (picture.getBounds(), juce::Colours::orange);
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    b.timerCallback();
    EXPECT_FALSE (entryOf (row (0)).thumbnail.isValid());

    b.addToDesktop (0);
    b.setVisible (true);
    b.timerCallback();
    EXPECT_TRUE (entryOf (row (0)).thumbnail.isValid());
    EXPECT_EQ (entryOf (row (0)).thumbnailTime, file.getLastModificationTime().toMilliseconds());
    const auto image = b.listContent.createComponentSnapshot ({ 0, 0, 100, 56 });
    EXPECT_EQ (image.getPixelAt (50, 28).withAlpha (1.0f), juce::Colours::orange);

    // An undecodable file keeps the picture; a missing one clears it.
    file.replaceWithText ("not a picture");
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    b.timerCallback();
    EXPECT_TRUE (entryOf (row (0)).thumbnail.isValid());
    file.deleteFile();
    b.timerCallback();
    EXPECT_FALSE (entryOf (row (0)).thumbnail.isValid());
    EXPECT_EQ (entryOf (row (0)).thumbnailTime, 0);
    b.removeFromDesktop();
}

// A thumbnail path at which stands what is no readable picture file: the visible rows' refresh
// returns at once on the message thread (a pipe is not waited on, a device or a 1 TiB file not
// read) and the row keeps the picture it showed.
TEST_F (InstrumentBrowser, ThumbnailThatIsNoRegularFileIsNotWaitedOnOrRead)
{
    auto& b = open();
    const auto& instrument = entryOf (row (0)).instrument;
    const auto file = instrumentThumbnailFile (instrument.preset, instrument.pluginId);
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    juce::Image picture (juce::Image::RGB, 40, 30, true);
    picture.clear (picture.getBounds(), juce::Colours::orange);
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    // An hour old, so that each thing put in its place later is seen as a changed thumbnail.
    ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    b.addToDesktop (0);
    b.setVisible (true);
    b.timerCallback();
    ASSERT_TRUE (entryOf (row (0)).thumbnail.isValid());
    const auto shownTime = entryOf (row (0)).thumbnailTime;

    const auto path = file.getFullPathName().toStdString();
    const std::pair<const char*, std::function<bool()>> kinds[] = {
        { "named pipe", [&] { return ::mkfifo (path.c_str(), 0600) == 0; } },
        { "link to /dev/zero", [&] { return ::symlink ("/dev/zero", path.c_str()) == 0; } },
        { "sparse 1 TiB file", [&] { return file.create().wasOk() && ::truncate (path.c_str(), (off_t) 1 << 40) == 0; } },
    };
    for (const auto& [name, make] : kinds)
    {
        SCOPED_TRACE (name);
        ::unlink (path.c_str());
        ASSERT_TRUE (make());
        // A writer after two seconds: a refresh that waits in the pipe ends then, and fails on time.
        std::atomic<bool> stop { false };
        std::thread writer ([&]
        {
            const auto from = std::chrono::steady_clock::now() + std::chrono::seconds (2);
            while (! stop)
            {
                if (std::chrono::steady_clock::now() >= from)
                    if (const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                        ::close (fd);
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        });
        const auto started = std::chrono::steady_clock::now();
        b.timerCallback();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        stop = true;
        writer.join();
        EXPECT_LT (seconds, 1.0);
        EXPECT_NE (file.getLastModificationTime().toMilliseconds(), shownTime) << "the refresh did not look at it";
        EXPECT_TRUE (entryOf (row (0)).thumbnail.isValid());
    }
    ::unlink (path.c_str());
    b.removeFromDesktop();
}

TEST_F (InstrumentBrowser, OwnerAppliesTheChosenInstrumentToTheSelectedTrack)
{
    auto& b = openWithOwner();
    b.showGmToggle.setToggleState (true, juce::sendNotificationSync);
    ASSERT_GE (editor->getSelectedTrack(), 0);
    const int selected = editor->getSelectedTrack();
    const int tracks = (int) song().tracks.size();

    // New header groups start collapsed after the first build: a press on the header opens one.
    const int header = findRow ("H:Piano");
    ASSERT_GE (header, 0);
    EXPECT_EQ (findRow (juce::String ("E:") + juce::MidiMessage::getGMInstrumentName (1)), -1);
    b.listContent.mouseDown (mouseAt (b.listContent, middleOf (header)));
    b.listContent.mouseUp (mouseAt (b.listContent, middleOf (header)));
    const int piano = findRow (juce::String ("E:") + juce::MidiMessage::getGMInstrumentName (1));
    ASSERT_GE (piano, 0);
    doubleClick (piano);
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ ((int) song().tracks.size(), tracks);
    EXPECT_EQ (std::as_const (song().tracks)[(size_t) selected].instrument.gmProgram, 1);
}
