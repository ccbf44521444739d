// The file choosers and the File menu in German and Russian, opened by the menu's own commands: the
// chooser's title, JUCE's own buttons and labels ("file:", "Open", "Cancel", "New Folder"), the file
// list's size and date, the new-folder and overwrite questions, and the menu's key hints in a column
// of their own. Every expected text is the table file's cell (src/i18n/ui-texts.tsv as read from the
// file), and each is found among the drawn glyphs, so a text that is set but never painted fails.
// Pictures: ui-snapshots/chooser-<language>-*.png.
#include "../editor/EditorTestSupport.h"
#include "../i18n_ui/DrawnGlyphs.h"

#include "ai/panel/AIPanelComponent.h"
#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "editor/StatusBarComponent.h"
#include "model/VstCollectionStore.h"
#include "panels/InspectorComponent.h"
#include "core/RememberedFolder.h"
#include "editors/ArrangementComponent.h"
#include "export/dialog/ExportDialogComponent.h"
#include "editors/PianoRollComponent.h"
#include "editors/TimelineComponent.h"
#include "score/ui/ScoreViewComponent.h"
#include "i18n/tools/UiTextTableFile.h"
#include "panels/ToolbarComponent.h"
#include "panels/ToolbarMenus.h"

#include <map>
#include <regex>
#include <set>
#include <typeinfo>

using namespace velmora::test;

namespace
{
// The table file's cells by English key; the first row of a key wins, as in the build.
std::string tableCell (const std::string& english, UiLanguage language)
{
    static const auto rows = []
    {
        std::map<std::string, velmora::i18n::tablefile::Row> byKey;
        for (auto& row : velmora::i18n::tablefile::readTable (VELMORA_SOURCE_DIR "/src/i18n/ui-texts.tsv"))
            byKey.emplace (*row[0], row);
        return byKey;
    }();
    const auto found = rows.find (english);
    if (found == rows.end() || ! found->second[(size_t) language - 1].has_value())
    {
        ADD_FAILURE() << "the table file has no " << velmora::i18n::tablefile::columnNames[(size_t) language - 1]
                      << " cell for \"" << english << "\"";
        return english;
    }
    return *found->second[(size_t) language - 1];
}

juce::String expected (const char* english, UiLanguage language)
{
    return juce::String::fromUTF8 (tableCell (english, language).c_str());
}

// The texts a window's buttons and labels hold.
juce::StringArray controlTexts (juce::Component& window)
{
    juce::StringArray texts;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (! c.isVisible())
            return;
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            texts.add (button->getButtonText());
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            texts.add (label->getText());
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (window);
    return texts;
}

juce::Button* buttonWithText (juce::Component& window, const juce::String& text)
{
    juce::Button* found = nullptr;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (auto* button = dynamic_cast<juce::Button*> (&c); button != nullptr && button->getButtonText() == text)
            found = button;
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (window);
    return found;
}

// Steps run against the modal window while a modal loop (the program's own chooser call) holds the
// message thread: each waits until the window on top is of its kind, looks at it and acts. A script
// that stalls for a minute (a hang, not a speed bound) cancels every modal window so the call returns.
class ModalScript final : private juce::Timer
{
public:
    struct Step
    {
        juce::String name;
        std::function<bool (juce::Component&)> isIt;
        std::function<void (juce::Component&)> run;
    };

    explicit ModalScript (std::vector<Step> s) : steps (std::move (s))
    {
        lastProgress = juce::Time::getMillisecondCounterHiRes();
        startTimer (20);
    }

    ~ModalScript() override { stopTimer(); }

    bool finished() const { return next == steps.size(); }
    juce::String stalledAt() const { return finished() ? juce::String() : steps[next].name; }

private:
    void timerCallback() override
    {
        if (finished())
            return stopTimer();
        auto* modal = juce::Component::getCurrentlyModalComponent();
        if (modal != nullptr && modal->isShowing() && steps[next].isIt (*modal))
        {
            lastProgress = juce::Time::getMillisecondCounterHiRes();
            steps[next++].run (*modal);
            return;
        }
        if (juce::Time::getMillisecondCounterHiRes() - lastProgress > 60000.0)
        {
            stopTimer();
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        }
    }

    std::vector<Step> steps;
    size_t next = 0;
    double lastProgress = 0;
};

bool isChooser (juce::Component& c) { return dynamic_cast<juce::FileChooserDialogBox*> (&c) != nullptr; }

bool isAlert (juce::Component& c) { return dynamic_cast<juce::AlertWindow*> (&c) != nullptr; }

const char* const monthKeys[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

class ChooserTexts : public EditorTest
{
protected:
    void openEditorInWindow()
    {
        makeEditor (false);
        ASSERT_TRUE (pumpUntil ([this] { return ! editor->isRebuildPending(); }, 60000));
        window = std::make_unique<juce::DocumentWindow> ("Velmora", juce::Colours::black, 0);
        window->setContentNonOwned (editor.get(), false);
        window->setBounds (0, 0, 1400, 900);
        window->setVisible (true);
    }

    ~ChooserTexts() override
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
    }

    // Every text must be in the window's controls (when `inControls`) and drawn.
    void expectShown (juce::Component& window, const juce::String& windowName, const std::vector<std::pair<juce::String, juce::String>>& texts,
                      bool inControls = true)
    {
        const auto held = controlTexts (window);
        const auto drawn = paintRecorded (window);
        for (const auto& [what, text] : texts)
        {
            if (inControls)
                EXPECT_TRUE (held.contains (text) || window.getName() == text)
                    << windowName << ": the " << what << " is not \"" << text << "\"; the controls hold: "
                    << held.joinIntoString (" | ");
            EXPECT_TRUE (findDrawn (drawn, text).has_value()) << windowName << ": the " << what << " \"" << text << "\" is not drawn";
        }
    }

    // Runs `check` in German and in Russian, each with the editor opened anew in a window that is
    // closed after.
    void inGermanAndRussian (const std::function<void (UiLanguage, const char* name)>& check)
    {
        for (const auto& [language, name] : { std::pair { UiLanguage::German, "de" }, std::pair { UiLanguage::Russian, "ru" } })
        {
            SCOPED_TRACE (name);
            setLanguage (language);
            openEditorInWindow();
            check (language, name);
            window.reset();
            editor.reset();
        }
    }

    // The pop-up menu on the desktop, once one shows (20 s, a hang-only limit); null when none did.
    static juce::Component* shownMenu()
    {
        juce::Component* menu = nullptr;
        pumpUntil ([&menu]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* top = juce::Desktop::getInstance().getComponent (i); top->getName() == "menu" && top->isShowing())
                    menu = top;
            return menu != nullptr;
        }, 20000);
        return menu;
    }

    // What the menu shown by `show` draws, once it holds `last` (drawn last); closed again after.
    static std::vector<DrawnGlyph> drawnMenu (const std::function<void()>& show, const juce::String& last, const juce::String& picture)
    {
        show();
        auto* menu = shownMenu();
        EXPECT_NE (menu, nullptr) << "no menu opened";
        if (menu == nullptr)
            return {};
        pumpUntil ([menu, last] { return findDrawn (paintRecorded (*menu), last).has_value(); }, 20000);
        auto drawn = paintRecorded (*menu);
        savePng (menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f), picture);
        juce::PopupMenu::dismissAllActiveMenus();
        pumpUntil ([] { return false; }, 300);
        return drawn;
    }

    std::unique_ptr<juce::DocumentWindow> window;
};

// Every text JUCE's file browser, chooser dialog box, file name box, alert windows, combo boxes and
// text editor menus pass to TRANS (read from JUCE's own sources) comes back from juce::translate as
// the table file's cell, in all ten languages (English: unchanged).
TEST_F (ChooserTexts, JuceOwnTextsFollowTheLanguage)
{
    const char* const sources[] = {
        "juce_gui_basics/filebrowser/juce_FileBrowserComponent.cpp", "juce_gui_basics/filebrowser/juce_FileChooserDialogBox.cpp",
        "juce_gui_basics/filebrowser/juce_FileListComponent.cpp",    "juce_gui_basics/filebrowser/juce_FilenameComponent.cpp",
        "juce_gui_basics/filebrowser/juce_FileChooser.cpp",          "juce_gui_basics/windows/juce_AlertWindow.cpp",
        "juce_gui_basics/widgets/juce_ComboBox.cpp",                 "juce_gui_basics/widgets/juce_TextEditor.cpp",
        "juce_gui_basics/native/juce_linux_FileChooser.cpp",         "juce_gui_basics/native/juce_linux_Windowing.cpp",
    };
    std::set<juce::String> texts;
    for (const auto* source : sources)
    {
        const auto file = juce::File (VELMORA_JUCE_MODULES_DIR).getChildFile (source);
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        const auto code = file.loadFileAsString().toStdString();
        static const std::regex trans (R"re(TRANS\s*\(\s*"([^"]*)"\s*\))re");
        for (std::sregex_iterator it (code.begin(), code.end(), trans), end; it != end; ++it)
            texts.insert (juce::String::fromUTF8 ((*it)[1].str().c_str()));
    }
    ASSERT_GE (texts.size(), 20u) << "JUCE's sources no longer read as expected";
    for (const juce::String must : { "file:", "Open", "Save", "Cancel", "New Folder", "File already exists", "Overwrite", "OK", "Copy" })
        EXPECT_EQ (texts.count (must), 1u) << "not found in JUCE's sources: " << must;

    for (int value = (int) UiLanguage::English; value <= (int) UiLanguage::ChineseTraditional; ++value)
    {
        const auto language = (UiLanguage) value;
        setLanguage (language);
        for (const auto& text : texts)
        {
            const auto want = language == UiLanguage::English ? text : expected (text.toRawUTF8(), language);
            EXPECT_EQ (juce::translate (text), want) << uiLanguageName (language) << ": JUCE's \"" << text << "\"";
        }
    }
    setLanguage (UiLanguage::English);
}

// File › MIDI Import... in German and Russian: the chooser's title, its buttons and label, and a
// file's size and date in the list, all in the table file's words.
TEST_F (ChooserTexts, ImportMidiChooserSpeaksTheLanguage)
{
    inGermanAndRussian ([&] (const UiLanguage language, const char* const name)
    {

        const auto folder = appData.folder().getChildFile ("midi-" + juce::String (name));
        folder.createDirectory();
        const auto song = folder.getChildFile ("song.mid");
        song.replaceWithData ("MThd\0\0\0\6\0\0\0\1\1\xe0MTrk\0\0\0\4\0\xff\x2f\0", 26); // 26 bytes
        saveRememberedFolder ("midi.lastImportDir", folder);
        const int month = song.getLastModificationTime().getMonth();

        int chooserVisits = 0;
        ModalScript script ({
            { "the chooser", isChooser, [&] (juce::Component& chooser)
              {
                  ++chooserVisits;
                  auto* list = findDescendant<juce::FileListComponent> (chooser);
                  EXPECT_NE (list, nullptr);
                  EXPECT_TRUE (list != nullptr && pumpUntil ([list] { return static_cast<juce::ListBox*> (list)->getModel()->getNumRows() > 0; }, 20000))
                      << "the list never showed song.mid";
                  chooser.setSize (900, 600); // wide enough for the list's size and date columns
                  EXPECT_TRUE (pumpUntil ([&chooser] { return findDrawn (paintRecorded (chooser), "song.mid").has_value(); }, 20000))
                      << "the list never drew song.mid";
                  expectShown (chooser, "MIDI import chooser", {
                      { "title", expected ("Import MIDI File", language) },
                      { "file name label", expected ("file:", language) },
                      { "open button", expected ("Open", language) },
                      { "cancel button", expected ("Cancel", language) },
                  });
                  expectShown (chooser, "MIDI import chooser's list", {
                      { "file size", "26 " + expected ("bytes", language) },
                      { "file date's month", expected (monthKeys[month], language) },
                  }, false);
                  savePng (chooser.createComponentSnapshot (chooser.getLocalBounds(), true, 1.0f),
                           juce::String ("chooser-") + name + "-import-midi.png");
                  chooser.exitModalState (0);
              } },
        });

        editor->getToolbar()->handleFileMenuResult (8); // File › MIDI Import...: returns when the chooser closes
        EXPECT_TRUE (script.finished()) << "stalled at " << script.stalledAt();
        EXPECT_EQ (chooserVisits, 1);
    });
}

// File › Save As... in German and Russian: the save chooser's buttons, its New Folder question, and
// the overwrite question when the chosen file exists (answered Cancel: the file stays as it was).
TEST_F (ChooserTexts, SaveChooserAndItsQuestionsSpeakTheLanguage)
{
    inGermanAndRussian ([&] (const UiLanguage language, const char* const name)
    {

        // Folder names with hyphens on a path longer than the question is wide.
        const auto folder = appData.folder().getChildFile ("save-" + juce::String (name))
                                .getChildFile ("meine-liebsten-lieder-aus-dem-sommer").getChildFile ("noch-ein-ordner-mit-bindestrichen");
        folder.createDirectory();
        const auto existing = folder.getChildFile ("Existing.vlmx");
        existing.replaceWithText ("not a project");

        int folderQuestions = 0, overwriteQuestions = 0;
        ModalScript script ({
            { "the save chooser", isChooser, [&] (juce::Component& chooser)
              {
                  auto* browser = findDescendant<juce::FileBrowserComponent> (chooser);
                  EXPECT_NE (browser, nullptr);
                  if (browser != nullptr)
                      browser->setRoot (folder);
                  expectShown (chooser, "Save As chooser", {
                      { "title", expected ("Save Project", language) },
                      { "file name label", expected ("file:", language) },
                      { "save button", expected ("Save", language) },
                      { "cancel button", expected ("Cancel", language) },
                      { "new folder button", expected ("New Folder", language) },
                  });
                  savePng (chooser.createComponentSnapshot (chooser.getLocalBounds(), true, 1.0f),
                           juce::String ("chooser-") + name + "-save.png");
                  if (auto* newFolder = buttonWithText (chooser, expected ("New Folder", language)))
                      newFolder->triggerClick();
                  else
                      chooser.exitModalState (0);
              } },
            { "the new folder question", isAlert, [&] (juce::Component& alert)
              {
                  ++folderQuestions;
                  expectShown (alert, "New Folder question", {
                      { "title", expected ("New Folder", language) },
                      { "create button", expected ("Create Folder", language) },
                      { "cancel button", expected ("Cancel", language) },
                  });
                  expectShown (alert, "New Folder question", { { "message", expected ("Please enter the name for the folder", language) } },
                               false);
                  savePng (alert.createComponentSnapshot (alert.getLocalBounds(), true, 1.0f),
                           juce::String ("chooser-") + name + "-new-folder.png");
                  alert.exitModalState (0);
              } },
            { "the save chooser, to save onto the existing file", isChooser, [&] (juce::Component& chooser)
              {
                  if (auto* browser = findDescendant<juce::FileBrowserComponent> (chooser))
                      browser->setFileName (existing.getFileName());
                  if (auto* save = buttonWithText (chooser, expected ("Save", language)))
                      save->triggerClick();
                  else
                      chooser.exitModalState (0);
              } },
            { "the overwrite question", isAlert, [&] (juce::Component& alert)
              {
                  ++overwriteQuestions;
                  expectShown (alert, "overwrite question", {
                      { "title", expected ("File already exists", language) },
                      { "overwrite button", expected ("Overwrite", language) },
                      { "cancel button", expected ("Cancel", language) },
                  });
                  const auto message = expected ("There's already a file called: FLNM", language).upToFirstOccurrenceOf ("FLNM", false, false);
                  expectShown (alert, "overwrite question", {
                      { "message", message },
                      { "question", expected ("Are you sure you want to overwrite it?", language) },
                  }, false);
                  // The file's full path, whole and inside the window (a path is one long word).
                  const auto drawn = paintRecorded (alert);
                  const auto path = findDrawn (drawn, existing.getFullPathName());
                  EXPECT_TRUE (path.has_value()) << "overwrite question: the path " << existing.getFullPathName() << " is not drawn";
                  if (path.has_value())
                  {
                      for (auto i = path->first; i <= path->second; ++i)
                          EXPECT_TRUE (alert.getLocalBounds().toFloat().reduced (2.0f).contains (drawn[i].placedInk))
                              << "overwrite question: the path runs out of the window at glyph " << (i - path->first);
                      // Broken only after a separator: a glyph that starts a line left of the one before.
                      const auto pathText = existing.getFullPathName();
                      int breaks = 0;
                      for (auto i = path->first; i < path->second; ++i)
                          if (drawn[i + 1].placedInk.getX() < drawn[i].placedInk.getX())
                          {
                              ++breaks;
                              EXPECT_EQ (pathText[(int) (i - path->first)], '/')
                                  << "overwrite question: the path breaks after \"" << pathText.substring (0, (int) (i - path->first) + 1) << "\"";
                          }
                      EXPECT_GT (breaks, 0) << "overwrite question: the long path " << pathText << " is drawn on one line";
                  }
                  savePng (alert.createComponentSnapshot (alert.getLocalBounds(), true, 1.0f),
                           juce::String ("chooser-") + name + "-overwrite.png");
                  alert.exitModalState (0); // Cancel: the chooser stays
              } },
            { "the save chooser, to cancel", isChooser, [&] (juce::Component& chooser) { chooser.exitModalState (0); } },
        });

        editor->getToolbar()->handleFileMenuResult (4); // File › Save As...: returns when the chooser closes
        EXPECT_TRUE (script.finished()) << "stalled at " << script.stalledAt();
        EXPECT_EQ (folderQuestions, 1);
        EXPECT_EQ (overwriteQuestions, 1);
        EXPECT_EQ (existing.loadFileAsString(), "not a project") << "the existing file was written";
    });
}

// The other chooser roads in Russian, modal (open project, audio and video import) or launched
// without blocking (MusicXML score, audio and MIDI export): each chooser's title and its buttons
// are the table file's cells.
TEST_F (ChooserTexts, FileMenuChoosersAreTitledInTheLanguage)
{
    const auto language = UiLanguage::Russian;
    setLanguage (language);
    openEditorInWindow();
    struct Road
    {
        int menuId;
        const char* title;
    };
    for (const auto& road : { Road { 2, "Open Project" }, Road { 13, "Import Audio File" }, Road { 14, "Import Video File" },
                              Road { 18, "Open MusicXML score" } })
    {
        SCOPED_TRACE (road.title);
        juce::String shownTitle;
        juce::StringArray shownControls;
        ModalScript script ({ { "the chooser", isChooser, [&] (juce::Component& chooser)
                                {
                                    shownTitle = chooser.getName();
                                    shownControls = controlTexts (chooser);
                                    chooser.exitModalState (0);
                                } } });
        editor->selectTrack (0);
        editor->getToolbar()->handleFileMenuResult (road.menuId);
        EXPECT_TRUE (pumpUntil ([&script] { return script.finished(); }, 60000)) << "stalled at " << script.stalledAt();
        EXPECT_EQ (shownTitle, expected (road.title, language));
        for (const auto* button : { "Open", "Cancel" })
            EXPECT_TRUE (shownControls.contains (expected (button, language)))
                << road.title << ": no button \"" << expected (button, language) << "\"; the controls hold: "
                << shownControls.joinIntoString (" | ");
    }

    // File › Audio Export... and MIDI Export..., then the export panel's Export button.
    for (const auto& road : { Road { 11, "Export Audio" }, Road { 10, "Export MIDI" } })
    {
        SCOPED_TRACE (road.title);
        juce::String shownTitle;
        juce::StringArray shownControls;
        ModalScript script ({ { "the chooser", isChooser, [&] (juce::Component& chooser)
                                {
                                    shownTitle = chooser.getName();
                                    shownControls = controlTexts (chooser);
                                    chooser.exitModalState (0);
                                } } });
        editor->getToolbar()->handleFileMenuResult (road.menuId);
        ExportDialogComponent::chooseExportOutputFile (editor->getExportDialogComponent());
        EXPECT_TRUE (pumpUntil ([&script] { return script.finished(); }, 60000)) << "stalled at " << script.stalledAt();
        EXPECT_EQ (shownTitle, expected (road.title, language));
        for (const auto* button : { "Save", "Cancel" })
            EXPECT_TRUE (shownControls.contains (expected (button, language)))
                << road.title << ": no button \"" << expected (button, language) << "\"; the controls hold: "
                << shownControls.joinIntoString (" | ");
    }
}

// The export's save chooser, opened by the export panel's Export button: its keyboard focus starts
// in the file name field, so a name typed at once (keys through the X server) and Return write the
// file under that name.
TEST_F (ChooserTexts, SaveChooserTakesATypedName)
{
    if (std::system ("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    openEditorInWindow();
    const juce::String typedName = "typed-name-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    juce::File folder;
    juce::String focusedWhenShown, fieldText;
    ModalScript script ({ { "the chooser with the keyboard focus",
                            [] (juce::Component& c)
                            {
                                auto* focused = juce::Component::getCurrentlyFocusedComponent();
                                return isChooser (c) && c.getPeer() != nullptr && c.getPeer()->isFocused() && focused != nullptr
                                       && c.isParentOf (focused);
                            },
                            [&] (juce::Component& chooser)
                            {
                                auto* focused = juce::Component::getCurrentlyFocusedComponent();
                                focusedWhenShown = typeid (*focused).name();
                                if (auto* field = dynamic_cast<juce::TextEditor*> (focused))
                                    fieldText = field->getText();
                                std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
                                {
                                    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&c))
                                        folder = browser->getRoot();
                                    for (auto* child : c.getChildren())
                                        walk (*child);
                                };
                                walk (chooser);
                                // Typed while the chooser waits; the keys arrive as the loop runs on.
                                EXPECT_EQ (std::system (("xdotool type --delay 20 '" + typedName + "' && xdotool key Return").toRawUTF8()), 0);
                            } } });
    editor->getToolbar()->handleFileMenuResult (10); // File > MIDI Export...
    ExportDialogComponent::chooseExportOutputFile (editor->getExportDialogComponent());
    ASSERT_TRUE (pumpUntil ([&script] { return script.finished(); }, 60000)) << "stalled at " << script.stalledAt();
    // The name field holds the proposed name; the path box, also editable text, holds a folder.
    EXPECT_TRUE (fieldText.endsWith (".mid")) << "the focus started in " << focusedWhenShown << " \"" << fieldText << "\"";

    const auto written = folder.getChildFile (typedName + ".mid");
    EXPECT_TRUE (pumpUntil ([&] { return written.existsAsFile(); }, 30000)) << written.getFullPathName();
    written.deleteFile();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
}

// The scattered texts in German and Russian, each where the program shows it: the Rename Track
// prompt (the arrangement's own call, a real alert window), the score window's Triplet button and
// its tooltip, the velocity lane's label, a new chat's name.
TEST_F (ChooserTexts, ScatteredTextsSpeakTheLanguage)
{
    inGermanAndRussian ([&] (const UiLanguage language, const char*)
    {

        ModalScript script ({ { "the Rename Track prompt", isAlert, [&] (juce::Component& prompt)
                                {
                                    expectShown (prompt, "Rename Track prompt", { { "title", expected ("Rename Track", language) },
                                                                                  { "OK button", expected ("OK", language) },
                                                                                  { "cancel button", expected ("Cancel", language) } });
                                    expectShown (prompt, "Rename Track prompt", { { "message", expected ("Enter new name:", language) } }, false);
                                    prompt.exitModalState (0);
                                } } });
        editor->getTimeline()->getArrangement().showRenameTrackDialog (0);
        EXPECT_TRUE (script.finished()) << "stalled at " << script.stalledAt();

        auto* score = editor->showScoreWindow();
        ASSERT_NE (score, nullptr);
        auto* triplet = buttonWithText (*score, expected ("Triplet", language));
        EXPECT_NE (triplet, nullptr) << "score window: no rhythm button \"" << expected ("Triplet", language) << "\"";
        if (triplet != nullptr)
            EXPECT_EQ (triplet->getTooltip(), expected ("Snap every beat to 8th-note triplets (shuffle, 6/8 feel).", language))
                << "score window: the Triplet button's tooltip";

        EXPECT_EQ (PianoRollComponent::laneShortName (-1), expected ("VEL", language)) << "piano roll: the velocity lane's label";
        EXPECT_EQ (defaultChatTitle (0), expected ("Chat %1", language).replace ("%1", "1")) << "AI panel: a new chat's name";

        // The track header's Add to Collection: the collection the program made itself goes by its
        // name in the language, and the built-in synth's entry is named in it too.
        ASSERT_FALSE (editor->getCollections().collections.empty());
        const auto defaultName = expected ("Default", language);
        const auto inMenu = drawnMenu ([&] { editor->showAddToCollectionMenu (0); }, defaultName,
                                       juce::String ("texts-") + (language == UiLanguage::German ? "de" : "ru") + "-add-to-collection.png");
        EXPECT_TRUE (findDrawn (inMenu, defaultName).has_value()) << "Add to Collection: the collection \"" << defaultName << "\" is not drawn";
        EXPECT_FALSE (findDrawn (inMenu, "Default").has_value()) << "Add to Collection: the collection is named in English";
        // A track of the built-in synth as Add Track makes it.
        editor->getProject().tracks[0].instrument.kind = "builtin_synth";
        editor->getProject().tracks[0].instrument.preset = "Built-in Synth";
        editor->chooseCollection = [] (const juce::StringArray&, std::function<void (int)> add) { add (1); };
        editor->showAddToCollectionMenu (0);
        editor->chooseCollection = nullptr;
        const auto& entries = editor->getCollections().collections.front().entries;
        ASSERT_FALSE (entries.empty()) << "Add to Collection added nothing";
        EXPECT_EQ (entries.back().label, expected ("Built-in Synth", language)) << "Add to Collection: the built-in synth's entry label";

        // The AI panel's access menu: full access runs with the user's own permissions, named
        // for no other system than this one.
        auto* panel = editor->getAiPanel();
        ASSERT_NE (panel, nullptr);
        const auto note = expected ("Full access runs with your user permissions.", language);
        const auto accessMenu = drawnMenu ([panel] { panel->showAgentAccessMenu(); }, note,
                                           juce::String ("texts-") + (language == UiLanguage::German ? "de" : "ru") + "-agent-access.png");
        EXPECT_TRUE (findDrawn (accessMenu, note).has_value()) << "access menu: \"" << note << "\" is not drawn";
        EXPECT_FALSE (findDrawn (accessMenu, "Windows").has_value()) << "access menu: it names another system's permissions";

    });
}

// The File and Edit menus in German and Russian, opened from the toolbar: each key hint is the
// item's shortcut (not part of its text), and the hints are drawn right-aligned in one column right
// of every item's text.
TEST_F (ChooserTexts, MenuKeyHintsStandInTheirOwnColumn)
{
    struct Hint
    {
        const char* item;
        const char* keys;
    };
    const Hint hints[] = { { "New Project", "Ctrl+N" }, { "Open...", "Ctrl+O" }, { "MIDI Import...", "Ctrl+I" },
                           { "Save", "Ctrl+S" }, { "Save As...", "Ctrl+Shift+S" }, { "Quick Export", "Ctrl+E" } };

    inGermanAndRussian ([&] (const UiLanguage language, const char* const name)
    {

        // The items as the menu holds them.
        std::map<juce::String, juce::String> shortcutOf;
        const auto fileMenu = ToolbarMenus::toPopupMenu (ToolbarMenus::fileMenu());
        for (juce::PopupMenu::MenuItemIterator items (fileMenu); items.next();)
            shortcutOf[items.getItem().text] = items.getItem().shortcutKeyDescription;
        for (const auto& hint : hints)
        {
            const auto text = expected (hint.item, language);
            EXPECT_EQ (shortcutOf.count (text), 1u) << "File menu: no item \"" << text << "\" (with nothing after it)";
            if (shortcutOf.count (text) == 1)
                EXPECT_EQ (shortcutOf[text], hint.keys) << "File menu: the item \"" << text << "\" has no key hint of its own";
        }

        // The menu as drawn.
        editor->getToolbar()->showFileMenu();
        juce::Component* menu = nullptr;
        ASSERT_TRUE (pumpUntil ([&menu]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* top = juce::Desktop::getInstance().getComponent (i); top->getName() == "menu" && top->isShowing())
                    menu = top;
            return menu != nullptr;
        })) << "the File menu did not open";
        EXPECT_TRUE (pumpUntil ([menu] { return findDrawn (paintRecorded (*menu), "Ctrl+E").has_value(); }, 20000))
            << "the File menu never drew its last hint";
        const auto drawn = paintRecorded (*menu);
        savePng (menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f), juce::String ("chooser-") + name + "-file-menu.png");
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (pumpUntil ([]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* top = juce::Desktop::getInstance().getComponent (i); top->getName() == "menu" && top->isShowing())
                    return false;
            return true;
        }, 20000)) << "the File menu did not close";

        float textRight = 0, hintLeft = 1.0e9f;
        juce::Array<float> hintRights;
        for (const auto& hint : hints)
        {
            const auto text = expected (hint.item, language);
            const auto item = findDrawn (drawn, text);
            const auto keys = findDrawn (drawn, hint.keys);
            ASSERT_TRUE (item.has_value()) << "File menu: \"" << text << "\" is not drawn";
            ASSERT_TRUE (keys.has_value()) << "File menu: the hint " << hint.keys << " is not drawn";
            textRight = juce::jmax (textRight, drawn[item->second].placedInk.getRight());
            hintLeft = juce::jmin (hintLeft, drawn[keys->first].placedInk.getX());
            hintRights.add (drawn[keys->second].placedInk.getRight());
            EXPECT_NEAR (drawn[keys->first].placedInk.getCentreY(), drawn[item->first].placedInk.getCentreY(), 4.0f)
                << "File menu: " << hint.keys << " is not on the line of \"" << text << "\"";
        }
        for (const auto right : hintRights)
            EXPECT_NEAR (right, hintRights.getFirst(), 2.0f) << "File menu: the key hints do not end in one column";
        EXPECT_GT (hintLeft, textRight) << "File menu: a key hint starts before an item's text ends";
    });
}
// The audio output's name in every language: the status bar's audio line holds the very name the
// inspector's output button shows (one wording for one output), both as drawn.
TEST_F (ChooserTexts, TheOutputGoesByOneNameInTheStatusBarAndTheInspector)
{
    for (int l = 1; l <= 10; ++l)
    {
        const auto language = (UiLanguage) l;
        SCOPED_TRACE (velmora::i18n::tablefile::columnNames[(size_t) language - 1]);
        if (language == UiLanguage::Japanese)
            continue; // its texts stand at the call site
        setLanguage (language);
        openEditorInWindow();
        // A machine whose only output is the headless device, as a server without a sound card.
        editor->getAudioEngine().createDeviceTypes = []
        {
            std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
            types.push_back (std::make_unique<HeadlessAudioDeviceType>());
            return types;
        };
        editor->reopenAudioDeviceIfClosed();
        ASSERT_TRUE (editor->getAudioEngine().isOutputDeviceUsable());
        editor->getStatusBar()->update();
        editor->getInspector()->refreshFromSelection();
        const auto name = expected ("Headless output", language);
        const auto line = expected ("Audio: Headless output (no sound card)", language);
        EXPECT_TRUE (line.containsIgnoreCase (name)) << "the status bar says \"" << line << "\", the inspector \"" << name << "\"";
        ASSERT_TRUE (pumpUntil ([&] { return findDrawn (paintRecorded (*editor->getStatusBar()), line).has_value(); }, 20000))
            << "the status bar does not draw \"" << line << "\"; its audio line: \""
            << [&] { juce::String t; for (auto* c : editor->getStatusBar()->getChildren()) if (auto* label = dynamic_cast<juce::Label*> (c)) t << label->getText() << " | "; return t; }() << "\"";
        ASSERT_NE (editor->getInspector(), nullptr);
        EXPECT_TRUE (findDrawn (paintRecorded (*editor->getInspector()), name).has_value()) << "the inspector does not draw \"" << name << "\"";
        window.reset();
        editor.reset();
    }
}
} // namespace
