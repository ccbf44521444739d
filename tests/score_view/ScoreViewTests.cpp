#include "ExternalTools.h"
#include "../score_engrave/EngraveTestSupport.h"
#include "MessagePump.h"
#include "MidoReader.h"
#include "TestAppData.h"

#include "model/MusicProject.h"
#include "score/MusicXmlReader.h"
#include "score/MusicXmlWriter.h"
#include "score/ProjectScore.h"
#include "score/ScoreEngraver.h"
#include "score/ScoreFileWriters.h"
#include "score/ui/ScoreViewComponent.h"
#include "ui/ThemeLookAndFeel.h"

#include <JuceHeader.h>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <X11/Xlib.h>
#undef KeyPress // an X11 event macro that hides juce::KeyPress

using velmora::test::runCommand;

namespace
{
using velmora::test::quarterScore;

Score::Document namedScore (const juce::String& title, juce::StringArray partNames, int measures)
{
    auto doc = quarterScore (partNames.size(), measures);
    doc.title = title;
    for (int i = 0; i < partNames.size(); ++i)
        doc.parts[(size_t) i].name = partNames[i];
    return doc;
}

// What the view asked of the song: builder calls with their options, seeks and the transport.
struct FakeOwner
{
    std::vector<Score::ProjectScoreOptions> builds;
    juce::Result nextResult = juce::Result::ok();
    Score::Document nextDocument = namedScore ("Song", { "Piano" }, 4);
    std::vector<double> seeks;
    double playhead = 0.0;
    bool playing = false;

    ScoreViewCallbacks callbacks (bool withSeek = true)
    {
        ScoreViewCallbacks c;
        c.buildScore = [this] (const Score::ProjectScoreOptions& o, Score::Document& d)
        {
            builds.push_back (o);
            if (nextResult.wasOk())
                d = nextDocument;
            return nextResult;
        };
        c.songTitle = [] { return juce::String ("My Song"); };
        c.playheadQuarters = [this] { return playhead; };
        c.isPlaying = [this] { return playing; };
        if (withSeek)
            c.seekToQuarters = [this] (double q) { seeks.push_back (q); };
        return c;
    }
};

struct DialogLog
{
    std::vector<ScoreFileDialogRequest> requests;
    std::function<void (const juce::File&)> answer;

    ScoreFileDialog hook()
    {
        return [this] (const ScoreFileDialogRequest& r, std::function<void (const juce::File&)> done)
        {
            requests.push_back (r);
            answer = std::move (done);
        };
    }
};

class ScoreView : public velmora::test::AppDataTest
{
protected:
    ScoreView()
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        EXPECT_TRUE (folder.createDirectory());
    }
    ~ScoreView() override
    {
        folder.deleteRecursively();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    Theme::LookAndFeel theme;
    FakeOwner owner;
    juce::File folder = appData().getChildFile ("score-files");
};

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST_F (ScoreView, NotatesTheSongSendsRhythmCodesAndKeepsPartsOnFailure)
{
    ScoreViewComponent view (owner.callbacks());
    EXPECT_EQ (view.getWidth(), 1100);
    EXPECT_EQ (view.getHeight(), 820);
    EXPECT_EQ (view.getStatusText(), "Press \"Refresh\" to notate the song, or \"Open\" for a MusicXML file.");
    EXPECT_FALSE (view.getExportButton().isEnabled());

    juce::StringArray titles;
    view.onTitleChanged = [&] (const juce::String& t) { titles.add (t); };
    view.refreshFromSong();
    ASSERT_TRUE (view.waitForEngraving (20000));
    EXPECT_TRUE (view.getStatusText().startsWith ("Current song  |  1 part, 4 bars, 16 notes, 1 page")) << view.getStatusText();
    EXPECT_TRUE (view.getStatusText().endsWith ("  |  Click a bar to move the playhead"));
    EXPECT_TRUE (view.getExportButton().isEnabled());
    EXPECT_EQ (titles, juce::StringArray ("Song"));
    ASSERT_EQ (owner.builds.size(), 1u);
    EXPECT_EQ (owner.builds[0].rhythm, 0);
    EXPECT_TRUE (owner.builds[0].closeGaps && owner.builds[0].activeTabOnly);
    EXPECT_EQ (owner.builds[0].title, "My Song");
    EXPECT_EQ (view.getPartCombo().getNumItems(), 2);
    EXPECT_EQ (view.getPartCombo().getItemText (1), "Part: Piano");

    // Button order and builder codes differ: the table maps them.
    const int codes[] = { 0, 3, 2, 1, 4, 5 };
    for (int button = 1; button <= 6; ++button)
    {
        view.getRhythmButton (button).triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        ASSERT_EQ (owner.builds.size(), (size_t) button + 1);
        EXPECT_EQ (owner.builds.back().rhythm, codes[button - 1]) << "button " << button;
        for (int k = 1; k <= 6; ++k)
            EXPECT_EQ (view.getRhythmButton (k).getToggleState(), k == button);
    }
    ASSERT_TRUE (view.waitForEngraving (20000));

    // A builder failure clears the pages but keeps the part entries.
    owner.nextResult = juce::Result::fail ("The current song has no MIDI notes to notate.");
    view.refreshFromSong();
    EXPECT_FALSE (view.isEngraving());
    EXPECT_TRUE (view.getPages().empty());
    EXPECT_EQ (view.getStatusText(), "Nothing to notate: The current song has no MIDI notes to notate.");
    EXPECT_EQ (view.getPartCombo().getNumItems(), 2);
    EXPECT_FALSE (view.getExportButton().isEnabled());
}

TEST_F (ScoreView, OpensFilesAndChoosesRhythmAndPartByName)
{
    ScoreViewComponent view (owner.callbacks());
    int displays = 0;
    view.onTitleChanged = [&] (const juce::String&) { ++displays; };
    const auto file = folder.getChildFile ("etude.musicxml");
    ASSERT_TRUE (file.replaceWithText (MusicXmlWriter::write (namedScore ("Untitled", { "Violin", "Piano" }, 3))));
    view.openScoreFile (file);
    ASSERT_TRUE (view.waitForEngraving (20000));
    EXPECT_EQ (view.getDocument().title, "etude");
    EXPECT_TRUE (view.getStatusText().startsWith ("etude.musicxml  |  2 parts, 3 bars, ")) << view.getStatusText();

    // The rhythm does not apply to an opened score.
    view.getRhythmButton (3).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (owner.builds.empty());
    EXPECT_EQ (view.getStatusText(), "Rhythm applies when notating the current song; press \"Refresh\".");
    EXPECT_EQ (view.getRhythmIndex(), 3);

    struct Case { const char* name; bool ok; int index; };
    const Case cases[] = { { " EIGHTH ", true, 3 }, { "", true, 1 }, { "1/32", true, 5 }, { "8th triplet", true, 6 },
                           { "half", false, 6 }, { "Quarter", true, 2 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (view.setRhythmByName (c.name), c.ok) << c.name;
        EXPECT_EQ (view.getRhythmIndex(), c.index) << c.name;
    }
    EXPECT_TRUE (owner.builds.empty());

    // The part is chosen after the caller returns, and its engraving follows.
    const int before = displays;
    EXPECT_TRUE (view.selectPartByName ("PIANO"));
    EXPECT_EQ (view.getPartCombo().getSelectedId(), 3);
    EXPECT_FALSE (view.isEngraving());
    ASSERT_TRUE (velmora::test::pumpUntil ([&] { return displays == before + 1; }));
    EXPECT_EQ (view.getPages().size(), 1u);
    EXPECT_FALSE (view.selectPartByName ("Tuba"));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (view.getPartCombo().getSelectedId(), 3);
    EXPECT_TRUE (view.selectPartByName ("  "));
    EXPECT_EQ (view.getPartCombo().getSelectedId(), 1);
    ASSERT_TRUE (velmora::test::pumpUntil ([&] { return displays == before + 2; }));

    // A file that is not a score leaves the shown one.
    const auto bad = folder.getChildFile ("bad.xml");
    ASSERT_TRUE (bad.replaceWithText ("<html/>"));
    view.openScoreFile (bad);
    EXPECT_TRUE (view.getStatusText().startsWith ("Could not open: ")) << view.getStatusText();
    EXPECT_EQ (view.getDocument().title, "etude");
    EXPECT_FALSE (view.getPages().empty());

    // The open dialog answers through the hook; a cancel changes nothing.
    DialogLog dialogs;
    view.fileDialog = dialogs.hook();
    view.getViewport().setVisible (true);
    view.setVisible (true);
    juce::Component::SafePointer<juce::Button> open (dynamic_cast<juce::Button*> (view.getChildComponent (1)));
    ASSERT_NE (open, nullptr);
    open->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "Open MusicXML");
    EXPECT_EQ (dialogs.requests[0].patterns, "*.musicxml;*.xml;*.mxl");
    EXPECT_FALSE (dialogs.requests[0].save);
    dialogs.answer (juce::File());
    EXPECT_EQ (view.getDocument().title, "etude");

    // Snapshot of the whole window, looked at by hand.
    auto snapshotFolder = juce::File (VELMORA_BINARY_DIR).getChildFile ("score-snapshots");
    snapshotFolder.createDirectory();
    const auto image = view.createComponentSnapshot (view.getLocalBounds());
    juce::FileOutputStream out (snapshotFolder.getChildFile ("score-view.png"));
    out.setPosition (0);
    out.truncate();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

TEST_F (ScoreView, OnlyTheNewestEngravingIsShown)
{
    ScoreViewComponent view (owner.callbacks());
    juce::StringArray titles;
    view.onTitleChanged = [&] (const juce::String& t) { titles.add (t); };

    view.setScoreDocument (namedScore ("First", { "A", "B", "C" }, 40), "first");
    view.setScoreDocument (namedScore ("Second", { "Solo" }, 2), "second");
    EXPECT_TRUE (view.isEngraving());
    EXPECT_FALSE (view.waitForEngraving (0));
    EXPECT_FALSE (view.waitForEngraving (-5));
    ASSERT_TRUE (view.waitForEngraving (20000));
    // Let the first job finish too: its result must still be dropped.
    juce::Thread::sleep (300);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (titles, juce::StringArray ("Second"));
    EXPECT_TRUE (view.getStatusText().startsWith ("second  |  1 part, 2 bars, 8 notes, 1 page")) << view.getStatusText();
    EXPECT_EQ (view.getPages().size(), engraveScore (view.getDocument(), {}).size());

    // A view deleted while its job runs: the late result finds no view.
    auto doomed = std::make_unique<ScoreViewComponent> (owner.callbacks());
    int doomedDisplays = 0;
    doomed->onTitleChanged = [&] (const juce::String&) { ++doomedDisplays; };
    doomed->setScoreDocument (namedScore ("Doomed", { "A", "B" }, 30), "doomed");
    ASSERT_TRUE (doomed->isEngraving());
    doomed.reset();
    juce::Thread::sleep (500);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (doomedDisplays, 0);
}

TEST_F (ScoreView, TimelineSeeksIntoThePassNearestThePlayhead)
{
    // Bar lengths: a pickup of 240 ticks, then 6/8 bars.
    {
        ScoreViewComponent view (owner.callbacks());
        auto doc = namedScore ("Six", { "Flute" }, 3);
        for (auto& m : doc.measureInfo)
        {
            m.beats = 6;
            m.beatType = 8;
        }
        doc.measureInfo[0].actualLength = 240;
        view.setScoreDocument (std::move (doc), "six");
        ASSERT_TRUE (view.waitForEngraving (20000));
        EXPECT_EQ (view.getBarStartTicks(), (std::vector<int> { 0, 240, 1680, 3120 }));
    }

    auto doc = namedScore ("Repeat", { "Piano" }, 5);
    doc.measureInfo[3].repeatBackward = true;
    ScoreViewComponent view (owner.callbacks());
    view.setVisible (true);
    view.setScoreDocument (std::move (doc), "repeat");
    ASSERT_TRUE (view.waitForEngraving (20000));
    ASSERT_EQ (view.getMeasureSequence(), (std::vector<int> { 0, 1, 2, 3, 0, 1, 2, 3, 4 }));
    const auto& ticks = view.getBarStartTicks();
    ASSERT_EQ (ticks.size(), 10u);
    EXPECT_EQ (ticks.back(), 9 * 1920);

    const auto& system = view.getPages().at (0).systems.at (0);
    const auto& second = system.measures.at (1);
    ASSERT_EQ (second.measure, 1);
    const juce::Point<float> inBar2 { (second.left + second.right) / 2.0f, (system.top + system.bottom) / 2.0f };

    owner.playhead = ticks[6] / 480.0 + 0.5; // in the second pass
    view.barClicked (0, inBar2);
    ASSERT_EQ (owner.seeks.size(), 1u);
    EXPECT_GE (owner.seeks[0] * 480.0, ticks[5]);
    EXPECT_LT (owner.seeks[0] * 480.0, ticks[6]);
    owner.playhead = 0.0; // first pass
    view.barClicked (0, inBar2);
    ASSERT_EQ (owner.seeks.size(), 2u);
    EXPECT_GE (owner.seeks[1] * 480.0, ticks[1]);
    EXPECT_LT (owner.seeks[1] * 480.0, ticks[2]);

    // Misses: left of the system, above the top system.
    const auto& first = system.measures.front();
    EXPECT_EQ (view.tickAtPagePoint (0, { first.left - 25.0f, inBar2.y }), -1.0);
    EXPECT_EQ (view.tickAtPagePoint (0, { inBar2.x, system.top - 61.0f }), -1.0);
    EXPECT_GE (view.tickAtPagePoint (0, { inBar2.x, system.top - 59.0f }), 0.0);
    EXPECT_EQ (view.tickAtPagePoint (1, inBar2), -1.0);
    view.barClicked (0, { first.left - 25.0f, inBar2.y });
    EXPECT_EQ (owner.seeks.size(), 2u);

    // The playhead: inside the bar while the transport is in it, nothing at the very end.
    const auto pos = view.locateTick (ticks[5] + 480.0);
    EXPECT_EQ (pos.page, 0);
    EXPECT_EQ (pos.barLeft, second.left);
    EXPECT_GT (pos.x, second.left);
    EXPECT_LT (pos.x, second.right);
    EXPECT_EQ (view.locateTick (ticks.back()).page, -1);
    EXPECT_EQ (view.locateTick (-1.0).page, -1);
    owner.playhead = ticks[5] / 480.0 + 1.0;
    // The view follows on its timer: on a busy machine a tick may come late.
    velmora::test::pumpUntil ([&] { return view.getPageView().getPosition() == pos; }, 5000);
    EXPECT_EQ (view.getPageView().getPosition(), pos);

    // Without the seek hook clicks do nothing and the summary has no hint.
    FakeOwner quiet;
    ScoreViewComponent noSeek (quiet.callbacks (false));
    noSeek.setScoreDocument (namedScore ("Quiet", { "Piano" }, 2), "quiet");
    ASSERT_TRUE (noSeek.waitForEngraving (20000));
    EXPECT_FALSE (noSeek.getStatusText().contains ("Click a bar")) << noSeek.getStatusText();
    const auto& bar = noSeek.getPages().at (0).systems.at (0).measures.at (0);
    EXPECT_GE (noSeek.tickAtPagePoint (0, { (bar.left + bar.right) / 2.0f, noSeek.getPages()[0].systems[0].top }), 0.0);
    noSeek.barClicked (0, { (bar.left + bar.right) / 2.0f, noSeek.getPages()[0].systems[0].top });
    EXPECT_TRUE (quiet.seeks.empty());
}

TEST_F (ScoreView, PageViewGeometryAndClicks)
{
    ScoreViewComponent::PageView view;
    std::vector<Score::Page> none;
    view.setPages (&none, 1.0f);
    EXPECT_EQ (view.getHeight(), 24);
    EXPECT_EQ (view.getWidth(), 48);

    std::vector<Score::Page> pages (2);
    view.setPages (&pages, 1.0f);
    EXPECT_EQ (view.pageBounds (0), juce::Rectangle<int> (24, 24, 794, 1123));
    EXPECT_EQ (view.pageBounds (1), juce::Rectangle<int> (24, 24 + 1123 + 24, 794, 1123));
    EXPECT_EQ (view.getHeight(), 24 + 2 * (1123 + 24));
    EXPECT_TRUE (view.pageBounds (2).isEmpty());
    std::vector<Score::Page> one (1);
    view.setPages (&one, 1.0f);
    EXPECT_EQ (view.getHeight(), 1171);
    EXPECT_EQ (view.getWidth(), 842);
    view.setPages (&pages, 0.5f);
    EXPECT_EQ (view.pageBounds (0).getWidth(), 397); // 396.85 rounded
    view.setPages (&pages, 1.0f);

    std::vector<std::pair<int, juce::Point<float>>> clicks;
    view.onBarClicked = [&] (int page, juce::Point<float> p) { clicks.emplace_back (page, p); };
    const auto p2 = view.pageBounds (1).getTopLeft().toFloat();
    view.mouseDown (mouseAt (view, p2, juce::ModifierKeys::rightButtonModifier));
    view.mouseDown (mouseAt (view, p2 - juce::Point<float> (0.0f, 10.0f), juce::ModifierKeys::leftButtonModifier)); // the gap
    view.mouseDown (mouseAt (view, p2, juce::ModifierKeys::leftButtonModifier));
    view.mouseDown (mouseAt (view, p2 + juce::Point<float> (40.0f, 80.0f), juce::ModifierKeys::leftButtonModifier));
    ASSERT_EQ (clicks.size(), 2u);
    EXPECT_EQ (clicks[0].first, 1);
    EXPECT_EQ (clicks[0].second, juce::Point<float> (0.0f, 0.0f));
    EXPECT_FLOAT_EQ (clicks[1].second.x, 30.0f);
    EXPECT_FLOAT_EQ (clicks[1].second.y, 60.0f);

    // The highlight covers bar and playhead with 3 pixels to spare.
    ScorePlayheadPosition pos;
    pos.page = 0;
    pos.x = 150.0f;
    pos.top = 72.0f;
    pos.bottom = 144.0f;
    pos.barLeft = 90.0f;
    pos.barRight = 180.0f;
    view.setPosition (pos, true);
    EXPECT_EQ (view.highlightBounds(), juce::Rectangle<int> (24 + 120 - 3, 24 + 96, 240 - 120 + 6, 96));
    pos.page = -1;
    view.setPosition (pos, false);
    EXPECT_TRUE (view.highlightBounds().isEmpty());
}

TEST_F (ScoreView, ExportsProposeNamesAndWriteValidFiles)
{
    ScoreViewComponent view (owner.callbacks());
    DialogLog dialogs;
    view.fileDialog = dialogs.hook();
    EXPECT_FALSE (view.exportScoreAs ("pdf")); // no parts yet

    view.setScoreDocument (namedScore ("My Song", { "Violin", "Cello" }, 3), "my song");
    EXPECT_TRUE (view.exportScoreAs ("midi"));
    EXPECT_TRUE (view.exportScoreAs (" PDF ")); // replaces the queued MIDI
    EXPECT_EQ (view.getPendingExportFormat(), "pdf");
    EXPECT_TRUE (dialogs.requests.empty());
    ASSERT_TRUE (view.waitForEngraving (20000));
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "Save PDF");
    EXPECT_TRUE (dialogs.requests[0].save);
    EXPECT_TRUE (view.getPendingExportFormat().isEmpty());

    EXPECT_TRUE (view.exportScoreAs ("  MIDI "));
    EXPECT_EQ (dialogs.requests.back().title, "Save MIDI");
    EXPECT_EQ (dialogs.requests.back().patterns, "*.mid");
    EXPECT_FALSE (view.exportScoreAs ("wav"));
    EXPECT_EQ (dialogs.requests.size(), 2u);

    const auto docs = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    int displays = 0;
    view.onTitleChanged = [&] (const juce::String&) { ++displays; };
    ASSERT_TRUE (view.selectPartByName ("violin"));
    ASSERT_TRUE (velmora::test::pumpUntil ([&] { return displays == 1; }));
    ASSERT_TRUE (view.exportScoreAs ("pdf"));
    EXPECT_EQ (dialogs.requests.back().initialFile, docs.getChildFile ("My Song - Violin.pdf"));
    ASSERT_TRUE (view.exportScoreAs ("xml"));
    EXPECT_EQ (dialogs.requests.back().title, "Save MusicXML");
    EXPECT_EQ (dialogs.requests.back().initialFile, docs.getChildFile ("My Song.musicxml"));

    // "out.xml" is saved as "out.musicxml", with both parts whatever the part choice.
    dialogs.answer (folder.getChildFile ("out.xml"));
    const auto xml = folder.getChildFile ("out.musicxml");
    EXPECT_EQ (view.getStatusText(), "Saved: " + xml.getFullPathName());
    EXPECT_FALSE (folder.getChildFile ("out.xml").exists());
    const auto text = xml.loadFileAsString();
    EXPECT_TRUE (text.contains ("Violin") && text.contains ("Cello"));
    EXPECT_FALSE (text.contains ("\r"));
    const auto schema = juce::File (VELMORA_TEST_DATA_DIR).getChildFile ("musicxml-4.0-schema/musicxml.xsd");
    const auto lint = runCommand ({ "xmllint", "--noout", "--nonet", "--schema", schema.getFullPathName(), xml.getFullPathName() });
    ASSERT_TRUE (lint.started) << "xmllint is missing (libxml2-utils)";
    EXPECT_EQ (lint.exitCode, 0) << lint.output;

    // The PDF of the chosen part.
    const auto pdf = folder.getChildFile ("violin.pdf");
    ASSERT_TRUE (view.exportPdf (pdf));
    const auto check = runCommand ({ "qpdf", "--check", pdf.getFullPathName() });
    ASSERT_TRUE (check.started) << "qpdf is missing";
    EXPECT_EQ (check.exitCode, 0) << check.output;

    // MIDI: ".midi" becomes ".mid", a type 1 file with a track per part.
    ASSERT_TRUE (view.exportScoreAs ("mid"));
    dialogs.answer (folder.getChildFile ("song.midi"));
    const auto mid = folder.getChildFile ("song.mid");
    EXPECT_EQ (view.getStatusText(), "Saved: " + mid.getFullPathName());
    const auto read = velmora::test::readMidiFileWithMido (mid);
    EXPECT_EQ ((int) read["type"], 1);
    EXPECT_GE (read["tracks"].size(), 2);

    // A write that fails reports the path and the system's reason, and leaves the old file.
    const auto blocked = folder.getChildFile ("blocked");
    ASSERT_TRUE (blocked.createDirectory());
    ASSERT_TRUE (view.exportScoreAs ("pdf"));
    dialogs.answer (blocked.getChildFile ("missing-dir/x.pdf"));
    EXPECT_EQ (view.getStatusText(), "Could not save: " + blocked.getChildFile ("missing-dir/x.pdf").getFullPathName() + " ("
                                         + juce::String (std::strerror (ENOENT)) + ")");
    const auto taken = blocked.getChildFile ("taken.musicxml");
    ASSERT_TRUE (taken.createDirectory());
    ASSERT_TRUE (view.exportScoreAs ("musicxml"));
    dialogs.answer (taken);
    EXPECT_EQ (view.getStatusText(), "Could not save: " + taken.getFullPathName() + " (" + juce::String (std::strerror (EISDIR)) + ")");
    EXPECT_TRUE (taken.isDirectory());

    // A deleted view writes nothing when the dialog answers late.
    ASSERT_TRUE (view.exportScoreAs ("pdf"));
    auto late = dialogs.answer;
    {
        ScoreViewComponent other (owner.callbacks());
        other.fileDialog = dialogs.hook();
        other.setScoreDocument (namedScore ("Gone", { "Oboe" }, 1), "gone");
        ASSERT_TRUE (other.waitForEngraving (20000));
        ASSERT_TRUE (other.exportScoreAs ("pdf"));
        late = dialogs.answer;
    }
    late (folder.getChildFile ("late.pdf"));
    EXPECT_FALSE (folder.getChildFile ("late.pdf").exists());
}

TEST_F (ScoreView, ProposedNamesAreLegalShortAndNeverOnlyAnExtension)
{
    ScoreViewComponent view (owner.callbacks());
    DialogLog dialogs;
    view.fileDialog = dialogs.hook();
    const auto docs = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    struct Case { juce::String title; juce::String expected; };
    const Case cases[] = { { "", "Untitled.mid" },
                           { "What? A: Song", "What A Song.mid" },
                           { juce::String::repeatedString ("a", 100), juce::String::repeatedString ("a", 80) + ".mid" } };
    for (const auto& c : cases)
    {
        view.setScoreDocument (namedScore (c.title, { "Piano" }, 1), "t");
        ASSERT_TRUE (view.waitForEngraving (20000));
        ASSERT_TRUE (view.exportScoreAs ("midi"));
        EXPECT_EQ (dialogs.requests.back().initialFile, docs.getChildFile (c.expected)) << c.title;
    }

    // No pages: the PDF is refused and an existing file stays as it was.
    view.setScoreDocument (Score::Document(), "none");
    const auto existing = folder.getChildFile ("keep.pdf");
    ASSERT_TRUE (existing.replaceWithText ("old"));
    EXPECT_FALSE (view.exportPdf (existing));
    EXPECT_EQ (existing.loadFileAsString(), "old");
}

TEST_F (ScoreView, FollowsThePlayheadUntilTheUserScrolls)
{
    ScoreViewComponent view (owner.callbacks());
    view.setVisible (true);
    view.setScoreDocument (namedScore ("Long", { "Piano", "Bass" }, 80), "long");
    ASSERT_TRUE (view.waitForEngraving (20000));
    ASSERT_GE (view.getPages().size(), 2u);

    const auto& ticks = view.getBarStartTicks();
    const int lastBar = (int) view.getMeasureSequence().size() - 1;
    owner.playhead = (ticks[(size_t) lastBar] + 240) / 480.0;
    auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (120); };

    pump(); // stopped: no following
    EXPECT_EQ (view.getViewport().getViewPositionY(), 0);
    EXPECT_EQ (view.getPageView().getPosition().page, (int) view.getPages().size() - 1);

    // The view follows on its timer: on a busy machine a tick may come late.
    owner.playing = true;
    velmora::test::pumpUntil ([&] { return view.getViewport().getViewPositionY() > 0; }, 5000);
    const auto pos = view.getPageView().getPosition();
    const auto page = view.getPageView().pageBounds (pos.page);
    const float s = 96.0f / 72.0f;
    const int sysTop = page.getY() + juce::roundToInt (s * pos.top);
    const auto area = view.getViewport().getViewArea();
    EXPECT_GT (area.getY(), 0);
    EXPECT_EQ (area.getY(), juce::jmax (0, sysTop - juce::jmin (area.getHeight() / 8, 60)));
    EXPECT_TRUE (view.getPageView().getLastPaintedPlaying() || view.getPageView().isPlaying());

    // A scroll by hand stops the following until playback starts again.
    view.getViewport().setViewPosition (0, 0);
    pump();
    EXPECT_EQ (view.getViewport().getViewPositionY(), 0);
    owner.playing = false;
    velmora::test::pumpUntil ([&] { return ! view.getPageView().isPlaying(); }, 5000);
    owner.playing = true;
    velmora::test::pumpUntil ([&] { return view.getViewport().getViewPositionY() == area.getY(); }, 5000);
    EXPECT_EQ (view.getViewport().getViewPositionY(), area.getY());

    // Keys go to the owner's handler.
    juce::KeyPress space (juce::KeyPress::spaceKey);
    EXPECT_FALSE (view.keyPressed (space));
    FakeOwner keyOwner;
    auto callbacks = keyOwner.callbacks();
    int keys = 0;
    callbacks.handleKeyPress = [&] (const juce::KeyPress& k) { ++keys; return k == juce::KeyPress (juce::KeyPress::spaceKey); };
    ScoreViewComponent keyed (callbacks);
    EXPECT_TRUE (keyed.keyPressed (space));
    EXPECT_FALSE (keyed.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (keys, 2);
}

namespace
{
struct DrumStroke
{
    int pitch, start, duration;
};

struct DrumSong
{
    const char* name;
    int numerator, denominator;
    std::vector<DrumStroke> strokes;  // a drum stroke sounds once, however long it is held
};

MusicProject drumProject (const DrumSong& song)
{
    MusicProject project;
    project.clear();
    project.tabs.clear();
    project.ppq = 480;
    project.numerator = song.numerator;
    project.denominator = song.denominator;
    Track track;
    track.name = "Kit";
    track.role = "drums";
    track.instrument.midiChannel = 10;
    MidiClip clip;
    for (const auto& s : song.strokes)
    {
        Note note;
        note.pitch = s.pitch;
        note.startTick = s.start;
        note.durationTick = s.duration;
        note.velocity = 90;
        clip.notes.push_back (note);
        clip.lengthTick = std::max (clip.lengthTick, s.start + s.duration);
    }
    track.clips.push_back (clip);
    project.tracks.push_back (track);
    return project;
}

// The note-ons of a MIDI file on channel 10 (mido counts channels from 0), as "tick:key" at 480
// ticks per quarter in time order.
juce::String drumHitsOf (const juce::File& midi)
{
    const auto read = velmora::test::readMidiFileWithMido (midi);
    const int perQuarter = std::max (1, (int) read["ticks_per_beat"]);
    std::vector<std::pair<int, int>> hits;
    if (const auto* tracks = read["tracks"].getArray())
        for (const auto& track : *tracks)
            if (const auto* messages = track.getArray())
                for (const auto& m : *messages)
                    if (m["type"].toString() == "note_on" && (int) m["velocity"] > 0 && (int) m["channel"] == 9)
                        hits.emplace_back ((int) ((juce::int64) (int) m["tick"] * 480 / perQuarter), (int) m["note"]);
    std::sort (hits.begin(), hits.end());
    juce::StringArray out;
    for (const auto& [tick, key] : hits)
        out.add (juce::String (tick) + ":" + juce::String (key));
    return out.joinIntoString (" ");
}

juce::String expectedHits (const DrumSong& song)
{
    std::vector<std::pair<int, int>> hits;
    for (const auto& s : song.strokes)
        hits.emplace_back (s.start, s.pitch);
    std::sort (hits.begin(), hits.end());
    juce::StringArray out;
    for (const auto& [tick, key] : hits)
        out.add (juce::String (tick) + ":" + juce::String (key));
    return out.joinIntoString (" ");
}

int noteheadsOn (const std::vector<Score::Page>& pages)
{
    int count = 0;
    for (const auto& page : pages)
        for (const auto& item : page.items)
            if (item.glyph >= 0xE0A0 && item.glyph <= 0xE0FF)  // the font's notehead range
                ++count;
    return count;
}

// Drum strokes held across beats, the bar's middle and bar lines.
const std::vector<DrumSong>& drumSongs()
{
    static const std::vector<DrumSong> songs {
        // Per bar: a kick at 0 held an eighth, a kick at 480 held a quarter (across the dotted
        // quarter's beat), a snare at 1080 held an eighth.
        { "6-8", 6, 8, { { 36, 0, 240 }, { 36, 480, 480 }, { 38, 1080, 240 },
                         { 36, 1440, 240 }, { 36, 1920, 480 }, { 38, 2520, 240 } } },
        { "4-4", 4, 4, { { 36, 0, 1000 }, { 42, 0, 100 }, { 38, 600, 1500 }, { 36, 1320, 480 }, { 49, 1800, 1920 },
                         { 36, 1920, 240 }, { 42, 2400, 160 }, { 42, 2560, 160 }, { 42, 2720, 160 }, { 38, 3000, 2000 } } },
        { "3-4", 3, 4, { { 36, 0, 720 }, { 46, 0, 1440 }, { 38, 600, 900 }, { 42, 1200, 100 }, { 49, 1440, 2880 },
                         { 38, 1800, 240 }, { 38, 2040, 240 } } },
        // A 5/8 bar ends inside a quarter beat: the snare at 960 rings on across the bar line.
        { "5-8", 5, 8, { { 36, 0, 240 }, { 38, 960, 600 } } },
        // Eighth hi-hats over kick and snare, the three struck together on the first beat.
        { "rock", 4, 4, { { 36, 0, 240 }, { 38, 0, 240 }, { 42, 0, 120 }, { 42, 240, 120 }, { 38, 480, 240 },
                          { 42, 480, 120 }, { 42, 720, 120 }, { 36, 960, 240 }, { 42, 960, 120 }, { 36, 1200, 240 },
                          { 42, 1200, 120 }, { 38, 1440, 240 }, { 42, 1440, 120 }, { 42, 1680, 120 } } },
    };
    return songs;
}
} // namespace

// A drum stroke held across a beat, the bar's middle or a bar line is still one stroke: in the
// engraved pages, the status line, the score's MIDI and the MusicXML read back.
TEST_F (ScoreView, DrumStrokesStayOneHitEachInEveryExport)
{
    const auto snapshots = juce::File (VELMORA_BINARY_DIR).getChildFile ("score-snapshots");
    ASSERT_TRUE (snapshots.createDirectory());

    for (const auto& song : drumSongs())
    {
        SCOPED_TRACE (song.name);
        const auto project = drumProject (song);
        auto callbacks = owner.callbacks();
        callbacks.buildScore = [&project] (const Score::ProjectScoreOptions& o, Score::Document& d)
        {
            return buildProjectScore (project, o, d);
        };
        ScoreViewComponent view (callbacks);
        DialogLog dialogs;
        view.fileDialog = dialogs.hook();
        view.refreshFromSong();
        ASSERT_TRUE (view.waitForEngraving (20000));

        const auto hits = expectedHits (song);
        const int count = (int) song.strokes.size();
        EXPECT_TRUE (view.getStatusText().contains (", " + juce::String (count) + " notes, ")) << view.getStatusText();
        EXPECT_EQ (noteheadsOn (view.getPages()), count);

        const auto pdf = snapshots.getChildFile (juce::String ("drums-") + song.name + ".pdf");
        ASSERT_TRUE (view.exportPdf (pdf));

        ASSERT_TRUE (view.exportScoreAs ("midi"));
        const auto mid = folder.getChildFile (juce::String (song.name) + ".mid");
        dialogs.answer (mid);
        EXPECT_EQ (drumHitsOf (mid), hits);

        ASSERT_TRUE (view.exportScoreAs ("musicxml"));
        const auto xml = folder.getChildFile (juce::String (song.name) + ".musicxml");
        dialogs.answer (xml);
        Score::Document back;
        ASSERT_TRUE (MusicXmlReader::readFile (xml, back).wasOk());
        juce::String reason;
        const auto backMid = folder.getChildFile (juce::String (song.name) + "-read.mid");
        ASSERT_TRUE (writeScoreMidiFile (back, backMid, reason)) << reason;
        EXPECT_EQ (drumHitsOf (backMid), hits);
    }
}

// MuseScore plays the MusicXML of those songs stroke for stroke, each on its drum.
TEST_F (ScoreView, DrumStrokesStayOneHitEachInMuseScore)
{
    const auto musescore = velmora::test::findTool ("mscore3");
    if (! musescore.existsAsFile())
        GTEST_SKIP() << "mscore3 (musescore3) is not installed; MuseScore's reading of the MusicXML is not checked";

    for (const auto& song : drumSongs())
    {
        SCOPED_TRACE (song.name);
        Score::Document doc;
        ASSERT_TRUE (buildProjectScore (drumProject (song), Score::ProjectScoreOptions(), doc).wasOk());
        juce::String reason;
        const auto xml = folder.getChildFile (juce::String (song.name) + ".musicxml");
        ASSERT_TRUE (writeScoreMusicXmlFile (doc, xml, reason)) << reason;
        const auto played = folder.getChildFile (juce::String (song.name) + "-musescore.mid");
        const auto run = velmora::test::convertWithMuseScore (musescore, xml, played);
        EXPECT_EQ (run.output, "");
        ASSERT_TRUE (played.existsAsFile()) << run.output;
        EXPECT_EQ (drumHitsOf (played), expectedHits (song));
    }
}

