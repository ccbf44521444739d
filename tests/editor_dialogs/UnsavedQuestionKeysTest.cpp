#include "../editor/EditorTestSupport.h"

#include "app/ui/MainWindow.h"
#include "app/ui/ProjectHomeComponent.h"
#include "editor/ImportedAudioFile.h"
#include "export/ui/UnsavedChangesDialog.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::test
{
namespace
{
UnsavedChangesDialog* findQuestion (juce::Component& window)
{
    for (auto* child : window.getChildren())
        if (auto* dialog = dynamic_cast<UnsavedChangesDialog*> (child); dialog != nullptr && dialog->isCurrentlyModal())
            return dialog;
    return nullptr;
}

// The editor in the program's main window, its song saved and then changed, and the real
// "Unsaved Changes" question (no test answer). Keys reach the question through the window's peer,
// the entry that X key events take.
class UnsavedQuestionKeysTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        editor->askUnsavedChanges = nullptr;
        main = editor.get();
        window = std::make_unique<MainWindow> ("Velmora", nullptr, true);
        window->setContentNonOwned (editor.get(), false);
        window->quitApplication = [this] { ++quits; };
        ASSERT_TRUE (pumpUntil ([this] { return window->getPeer() != nullptr && window->isShowing(); }));

        songFile = appData.folder().getChildFile ("song.vlmx");
        otherFile = appData.folder().getChildFile ("other.vlmx");
        ASSERT_TRUE (songFile.replaceWithText (main->getProject().toJsonText()));
        main->getProjectManager().currentFile = songFile;
        ASSERT_TRUE (main->saveProject());
        MusicProject other;
        ASSERT_TRUE (otherFile.replaceWithText (other.toJsonText()));

        // The unsaved change: a new track.
        main->addNewTrack ("Unsaved", "melody", "Built-in Synth");
        ASSERT_TRUE (pumpUntil ([this] { return ! main->isRebuildPending(); }));
        main->hideProjectHome();
        ASSERT_TRUE (main->hasUnsavedChanges());
    }

    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = {};
        window->clearContentComponent();
        window.reset();
    }

    // Posts the key for the question: it is typed once the question is up (for the questions that
    // block, from inside their modal loop). A question that ignores the key is cancelled by its
    // button instead, so that a failing case ends; `ignored` records it.
    void answerWhenAsked (int keyCode, juce::ModifierKeys heldAsTheProgramKnows)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000;
        pendingAnswer = [this, keyCode, heldAsTheProgramKnows, deadline]
        {
            auto* dialog = findQuestion (*window);
            if (dialog == nullptr)
            {
                if (juce::Time::getMillisecondCounterHiRes() < deadline)
                    juce::MessageManager::callAsync ([this] { pendingAnswer(); });
                return;
            }
            ++asked;
            juce::ModifierKeys::currentModifiers = heldAsTheProgramKnows;
            window->getPeer()->handleKeyPress (keyCode, 0);
            juce::ModifierKeys::currentModifiers = {};
            // A focused button answers with a posted click: looked at after the messages so far.
            juce::MessageManager::callAsync ([this, safe = juce::Component::SafePointer<UnsavedChangesDialog> (dialog)]
            {
                ++checked;
                if (safe != nullptr && safe == findQuestion (*window))
                {
                    ++ignored;
                    safe->getCancelButton().triggerClick();
                }
            });
        };
        juce::MessageManager::callAsync ([this] { pendingAnswer(); });
    }

public:
    std::unique_ptr<MainWindow> window;
    MainComponent* main = nullptr;
    juce::File songFile, otherFile;
    std::function<void()> pendingAnswer;
    int quits = 0, asked = 0, checked = 0, ignored = 0;
};
} // namespace

// Escape on the question, from every road to it, is Cancel: the song stays open and as it was,
// also when the program still counts Alt as held (a window manager that takes Alt+F4 for its
// close keeps the Alt release from the program).
TEST_F (UnsavedQuestionKeysTest, EscapeFromEveryRoadLeavesTheSongOpenAndUnchanged)
{
    struct Road
    {
        const char* name;
        std::function<void (UnsavedQuestionKeysTest&)> take;
    };
    const Road roads[] = {
        { "the window's close (close button, Alt+F4)", [] (UnsavedQuestionKeysTest& t) { t.window->closeButtonPressed(); } },
        { "the system's quit (the menu's Quit)", [] (UnsavedQuestionKeysTest& t) { t.window->requestClose(); } },
        { "Ctrl+N", [] (UnsavedQuestionKeysTest& t)
          { t.main->keyPressed (juce::KeyPress ('n', juce::ModifierKeys::ctrlModifier, 0)); } },
        { "Open (the chosen file)", [] (UnsavedQuestionKeysTest& t) { t.main->openProjectFile (t.otherFile, false); } },
        { "the home screen's New project", [] (UnsavedQuestionKeysTest& t)
          {
              t.main->showProjectHome();
              t.main->getProjectHome()->getNewProjectButton().triggerClick();
          } },
        { "a recent song on the home screen", [] (UnsavedQuestionKeysTest& t)
          {
              t.main->showProjectHome();
              t.main->getProjectHome()->onOpenProject (t.otherFile);
          } },
    };

    for (const auto held : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::altModifier) })
    {
        for (const auto& road : roads)
        {
            SCOPED_TRACE (juce::String (road.name) + (held.isAltDown() ? ", Alt counted as held" : ""));
            const auto before = main->getProject().toJsonText();
            asked = checked = ignored = 0;

            answerWhenAsked (juce::KeyPress::escapeKey, held);
            road.take (*this);
            ASSERT_TRUE (pumpUntil ([this] { return checked > 0 && findQuestion (*window) == nullptr; }, 10000)) << "no question";

            EXPECT_EQ (ignored, 0) << "Escape did not answer the question";
            EXPECT_EQ (quits, 0);
            EXPECT_EQ (main->getProject().toJsonText(), before);
            EXPECT_EQ (main->getProjectFile(), songFile);
            EXPECT_TRUE (main->hasUnsavedChanges());
            main->hideProjectHome();
        }
    }
}

// Only the open of another song quits at a close without asking (nothing of it is the user's yet):
// a close while a file is read into the changed song asks first, and Escape keeps it open.
TEST_F (UnsavedQuestionKeysTest, ACloseDuringAnImportIntoTheChangedSongAsks)
{
    const auto wav = appData.folder().getChildFile ("tone.wav");
    {
        juce::AudioBuffer<float> tone (1, 48000);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.25f * std::sin ((float) i * 0.05f));
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            wav.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }
    const auto before = main->getProject().toJsonText();
    bool read = false;
    ASSERT_TRUE (main->readAudioFilesForImport ({ wav }, [&read] (MainComponent&, const std::vector<ImportedAudioFile>&) { read = true; }));
    ASSERT_TRUE (main->isProjectLoadInProgress());
    EXPECT_FALSE (main->isSongOpenInProgress());

    answerWhenAsked (juce::KeyPress::escapeKey, {});
    window->closeButtonPressed();
    EXPECT_EQ (quits, 0) << "the close during an import quit without asking";
    ASSERT_TRUE (pumpUntil ([this] { return checked > 0 && findQuestion (*window) == nullptr; }, 10000)) << "no question";
    EXPECT_EQ (ignored, 0);
    EXPECT_EQ (quits, 0);
    ASSERT_TRUE (pumpUntil ([&read] { return read; }, 30000));
    EXPECT_EQ (main->getProject().toJsonText(), before);
    EXPECT_TRUE (main->hasUnsavedChanges());
}

// On every road to the question, the blocking ones (New, Open) and the window's close, Save has the
// keyboard focus as the question opens and draws its focus ring (the spec's ring colour over the
// accent face, read from the picture), and Return, typed through the window's peer, saves the song
// and goes on.
TEST_F (UnsavedQuestionKeysTest, SaveHasTheFocusAndItsRingAndReturnSavesOnEveryRoad)
{
    struct Road
    {
        const char* name;
        std::function<void (UnsavedQuestionKeysTest&)> take;
        std::function<bool (UnsavedQuestionKeysTest&)> wentOn;
    };
    const Road roads[] = {
        { "Ctrl+N (blocking)", [] (UnsavedQuestionKeysTest& t) { t.main->keyPressed (juce::KeyPress ('n', juce::ModifierKeys::ctrlModifier, 0)); },
          [] (UnsavedQuestionKeysTest& t) { return t.main->getProjectFile() == juce::File(); } },
        { "Open (blocking)", [] (UnsavedQuestionKeysTest& t) { t.main->openProjectFile (t.otherFile, false); },
          [] (UnsavedQuestionKeysTest& t) { return t.main->getProjectFile() == t.otherFile; } },
        { "the window's close (asynchronous)", [] (UnsavedQuestionKeysTest& t) { t.window->closeButtonPressed(); },
          [] (UnsavedQuestionKeysTest& t) { return t.quits == 1; } },
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        // The saved song open again, with a change of its own.
        ASSERT_TRUE (pumpUntil ([this] { return ! main->isRebuildPending() && ! main->isProjectLoadInProgress(); }, 30000));
        if (main->getProjectFile() != songFile)
            ASSERT_TRUE (main->openProjectFile (songFile, false));
        ASSERT_TRUE (pumpUntil ([this] { return main->getProjectFile() == songFile && ! main->isProjectLoadInProgress(); }, 30000));
        const auto trackName = juce::String ("Changed before ") + juce::String (road.name).upToFirstOccurrenceOf (" ", false, false);
        main->addNewTrack (trackName, "melody", "Built-in Synth");
        ASSERT_TRUE (pumpUntil ([this] { return ! main->isRebuildPending(); }));
        main->hideProjectHome();
        ASSERT_TRUE (main->hasUnsavedChanges());

        bool focused = false, looked = false;
        juce::Colour face, ring;
        std::function<void()> look;
        look = [&]
        {
            auto* dialog = findQuestion (*window);
            if (dialog == nullptr)
            {
                juce::MessageManager::callAsync ([&] { look(); });
                return;
            }
            looked = true;
            auto& save = dialog->getSaveButton();
            focused = save.hasKeyboardFocus (false);
            const auto picture = save.createComponentSnapshot (save.getLocalBounds());
            savePng (picture, "unsaved-question-save-" + juce::String ((int) (&road - roads)) + ".png");
            const int middle = save.getHeight() / 2;
            face = picture.getPixelAt (12, middle);
            ring = picture.getPixelAt (3, middle); // the ring's left side: inset 2.5 from the body at 0.75, 1.25 wide
            window->getPeer()->handleKeyPress (juce::KeyPress::returnKey, 0);
        };
        juce::MessageManager::callAsync ([&] { look(); });
        road.take (*this);
        ASSERT_TRUE (pumpUntil ([&] { return looked && findQuestion (*window) == nullptr && road.wentOn (*this); }, 30000))
            << "the question did not answer Return";

        EXPECT_TRUE (focused) << "Save does not have the keyboard focus";
        // The accent face 0xffe2a55e, and over it the ring 0xfff3c489 at alpha 0.85.
        EXPECT_LE (std::abs (face.getRed() - 0xe2) + std::abs (face.getGreen() - 0xa5) + std::abs (face.getBlue() - 0x5e), 12)
            << "face " << face.toDisplayString (true);
        EXPECT_GE (ring.getBlue() - face.getBlue(), 16) << "no focus ring: " << ring.toDisplayString (true) << " beside the face "
                                                        << face.toDisplayString (true);
        EXPECT_GE (ring.getGreen() - face.getGreen(), 10) << "no focus ring: " << ring.toDisplayString (true);
        EXPECT_TRUE (songFile.loadFileAsString().contains ("\"" + trackName + "\"")) << "Return did not save the song";
    }
}

// Return is Save: the song is written and the road goes on (here: the window's close quits).
TEST_F (UnsavedQuestionKeysTest, ReturnSavesAndGoesOn)
{
    answerWhenAsked (juce::KeyPress::returnKey, juce::ModifierKeys (juce::ModifierKeys::altModifier));
    window->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([this] { return checked > 0 && findQuestion (*window) == nullptr; }, 10000));
    EXPECT_EQ (ignored, 0);
    EXPECT_EQ (quits, 1);
    EXPECT_FALSE (main->hasUnsavedChanges());
    EXPECT_TRUE (songFile.loadFileAsString().contains ("\"Unsaved\""));
}
} // namespace velmora::test
