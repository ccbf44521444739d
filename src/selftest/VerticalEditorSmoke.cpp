#include "selftest/VerticalEditorSmoke.h"

#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "editors/TrackColours.h"
#include "editors/practice/ResponsivePianoRollComponent.h"
#include "model/MusicProject.h"
#include "selftest/PictureContent.h"
#include "selftest/RepaintRecorder.h"
#include "selftest/SmokeHarness.h"

#include <initializer_list>
#include <iostream>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

// The view's state that the checks read or set and that has no public road.
struct VerticalEditorSmokeAccess
{
    static std::set<int>& heldKeys (ResponsivePianoRollComponent& view) { return view.heldKeys; }
    static int keyboardHeight (const ResponsivePianoRollComponent& view) { return view.keyboardHeight; }

    static void scrollTo (ResponsivePianoRollComponent& view, int tick)
    {
        view.following = false;
        view.scrollTick = tick;
    }

    static void follow (ResponsivePianoRollComponent& view) { view.following = true; }

    // Every track of the shown song visible, or none.
    static void setAllTracksVisible (ResponsivePianoRollComponent& view, bool visible) { view.showAllTracks (visible); }
};

namespace
{
using VerticalAccess = VerticalEditorSmokeAccess;

constexpr int verticalSidebarWidth = 160, verticalStripHeight = 48;
constexpr int verticalLitTick = 240;

void addVerticalFixtureTrack (MusicProject& project, const juce::String& name, juce::uint32 colour,
                              std::initializer_list<int> basePitches)
{
    Track track;
    track.id = name;
    track.name = name;
    track.colour = colour;

    for (const auto& [id, start] : { std::pair<juce::String, int> { name, 0 }, { name + "-later", 3840 } })
    {
        MidiClip clip;
        clip.id = id;
        clip.name = "Phrase";
        clip.startTick = start;
        clip.lengthTick = 3840;
        for (int pitch : basePitches)
            for (const auto& [offset, from, length] : { std::tuple { 0, 0, 960 }, std::tuple { 2, 1440, 720 } })
            {
                Note note;
                note.pitch = pitch + offset;
                note.startTick = from;
                note.durationTick = length;
                note.velocity = 105;
                clip.notes.push_back (note);
            }
        track.clips.push_back (clip);
    }
    project.tracks.push_back (track);
}

void buildVerticalFixtureSong (MusicProject& project)
{
    project.clear();
    project.version = "1.0.0";
    project.ppq = 480;
    project.tempoBpm = 120.0f;
    project.numerator = 4;
    project.denominator = 4;

    addVerticalFixtureTrack (project, "Piano", 0xff55c9ed, { 60, 64, 67 });
    addVerticalFixtureTrack (project, "Strings", 0xffb69afa, { 61, 69 });
    addVerticalFixtureTrack (project, "Bass", 0xfff5b45a, { 36 });
    addVerticalFixtureTrack (project, "Other song", 0xffef6690, { 80 });
    project.tracks[3].clips[1].startTick = 15360;

    ProjectTab first, second;
    first.id = "song-one";
    first.name = "Song";
    first.trackIndices = { 0, 1, 2 };
    second.id = "song-two";
    second.name = "Song";
    second.trackIndices = { 3 };
    project.tabs = { first, second };
    project.activeTabIndex = 0;
}

// The middle of key p's top part, 10 px below the top of the keyboard strip.
juce::Point<int> verticalKeyCentre (const ResponsivePianoRollComponent& view, int pitch)
{
    const int keyWidth = (view.getWidth() - verticalSidebarWidth) / view.getKeyCount();
    return { view.xForPitch (pitch) + keyWidth / 2, view.getHeight() - VerticalAccess::keyboardHeight (view) - 38 };
}

class VerticalEditorRun
{
public:
    VerticalEditorRun (MainComponent& editorToUse, const juce::File& folderToUse,
                       const std::function<void (MusicProject&)>& hook)
        : editor (editorToUse), folder (folderToUse), afterSidebarClicks (hook)
    {
    }

    bool run()
    {
        folder.createDirectory();
        auto& transport = editor.getTransport();
        transport.stop();
        buildVerticalFixtureSong (editor.getProject());
        editor.selectTrack (0);
        editor.selectClip (0);

        view = std::make_unique<ResponsivePianoRollComponent> (editor);
        view->setSize (1200, 720);
        transport.setPositionTicks (verticalLitTick);
        transport.play();
        view->updateLitKeys (verticalLitTick);

        runChecks();

        transport.stop();
        view.reset();
        return allPassed;
    }

private:
    MusicProject& project() { return editor.getProject(); }

    bool lit (int pitch) const { return view->isKeyActive (pitch); }

    bool allLit (std::initializer_list<int> pitches) const
    {
        for (int p : pitches)
            if (! lit (p))
                return false;
        return true;
    }

    void refresh()
    {
        view->refreshFromProject();
        view->updateLitKeys (verticalLitTick);
    }

    void record (const juce::String& label, bool passed)
    {
        recordSmokeCheck (label, passed, lines, allPassed, folder.getChildFile ("report.txt"));
    }

    void clickSidebarRow (int row, juce::ModifierKeys mods)
    {
        const juce::Point<float> at (50.0f, (float) (65 + 34 * row));
        const auto now = juce::Time::getCurrentTime();
        view->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f,
                                           0.0f, 0.0f, view.get(), view.get(), now, at, now, 1, false));
    }

    // The picture is kept in image even when its file cannot be written. The row passes when the
    // file is written and shows a note at each place the song puts one of a shown track in view,
    // and none where a hidden track of the active tab has one: the lane of the note's pitch (from
    // x 160) between the heights of its end and start ticks (the lanes fall to the keyboard at the
    // playhead).
    void saveScreenshot (juce::Image& image, const juce::String& fileName)
    {
        image = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
        const auto file = folder.getChildFile (fileName);
        const bool written = writeSnapshotPng (file, image);
        const auto shown = noteAreasInView (true), hidden = noteAreasInView (false);
        juce::StringArray wrong;
        if (! shown.empty())
            wrong.add (describeBlankAreas (file, *view, shown));
        if (! hidden.empty())
            wrong.add (describeInkedAreas (file, *view, hidden));
        wrong.removeEmptyStrings();
        if (written && ! wrong.isEmpty())
            std::cout << fileName << ": " << wrong.joinIntoString ("; ") << std::endl;
        record (fileName, written && wrong.isEmpty() && ! (shown.empty() && hidden.empty()));
    }

    std::vector<PictureArea> noteAreasInView (bool ofShownTracks) const
    {
        std::vector<PictureArea> areas;
        const auto& song = std::as_const (editor.getProject());
        const juce::Rectangle<int> lanes (verticalSidebarWidth, 0, view->getWidth() - verticalSidebarWidth, view->lanesBottom());
        for (int t = 0; t < (int) song.tracks.size(); ++t)
        {
            if (view->isTrackVisible (t) != ofShownTracks || ! view->isTrackInActiveTab (t))
                continue;
            for (const auto& clip : song.tracks[(size_t) t].clips)
                for (const auto& note : clip.notes)
                {
                    const int start = clip.startTick + note.startTick;
                    const int x = view->xForPitch (note.pitch);
                    const auto box = juce::Rectangle<int>::leftTopRightBottom (x, view->yForTick (start + note.durationTick),
                                                                               x + view->laneWidth (note.pitch), view->yForTick (start))
                                         .getIntersection (lanes);
                    // The middle of what is in view, clear of the note's rounded corners and outline.
                    if (box.getHeight() >= 16)
                        areas.push_back ({ song.tracks[(size_t) t].name + " note " + juce::String (note.pitch) + " at tick "
                                               + juce::String (start),
                                           box.reduced (box.getWidth() / 3, box.getHeight() / 4) });
                }
        }
        return areas;
    }

    bool keyPixelsDiffer (const juce::Image& a, const juce::Image& b, std::initializer_list<int> pitches, bool differ) const
    {
        if (! a.isValid() || ! b.isValid())
            return false;
        for (int p : pitches)
        {
            const auto at = verticalKeyCentre (*view, p);
            if ((a.getPixelAt (at.x, at.y) != b.getPixelAt (at.x, at.y)) != differ)
                return false;
        }
        return true;
    }

    bool keyboardStripsEqual (const juce::Image& a, const juce::Image& b) const
    {
        const int w = view->getWidth(), h = view->getHeight(), kh = VerticalAccess::keyboardHeight (*view);
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds() || a.getWidth() < w || a.getHeight() < h)
            return false;
        for (int y = h - kh - verticalStripHeight; y < h - verticalStripHeight; ++y)
            for (int x = verticalSidebarWidth; x < w; ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    void runChecks()
    {
        auto& transport = editor.getTransport();

        record ("all six simultaneous white/black pitches light across three tracks", allLit ({ 36, 60, 61, 64, 67, 69 }));
        record ("other song does not light", ! lit (80));
        record ("all clips cached despite one selected clip", view->getVisibleNotes().size() == 24);

        view->updateLitKeys (4080);
        record ("later unselected clip lights", lit (61));

        saveScreenshot (playingImage, "vertical-playing.png");
        transport.pause();
        saveScreenshot (pausedImage, "vertical-paused.png");
        record ("native pixels confirm all six keys change on playback/pause",
                keyPixelsDiffer (playingImage, pausedImage, { 36, 60, 61, 64, 67, 69 }, true));
        record ("paused notes do not keep glowing", ! lit (60));

        const auto keptJson = project().toJsonText();
        const int keptSelection = editor.getSelectedTrack();
        clickSidebarRow (0, juce::ModifierKeys::leftButtonModifier);
        clickSidebarRow (1, juce::ModifierKeys::rightButtonModifier);
        if (afterSidebarClicks)
            afterSidebarClicks (project());
        record ("sidebar clicks only hide tracks, never mute/solo/edit song",
                ! view->isTrackVisible (0) && ! view->isTrackVisible (1) && project().toJsonText() == keptJson
                    && editor.getSelectedTrack() == keptSelection);

        transport.play();
        view->updateLitKeys (verticalLitTick);
        record ("hidden white and black keys stop glowing while visible keys stay lit", ! lit (60) && ! lit (61) && lit (36));
        saveScreenshot (tracksHiddenImage, "vertical-tracks-hidden.png");
        record ("native pixels confirm hidden tracks lose their keyboard effects",
                keyPixelsDiffer (tracksHiddenImage, pausedImage, { 60, 61, 64, 67, 69 }, false));
        record ("hiding preserves audible note cache and running transport",
                view->getSoundingNotes().size() == 24 && transport.playState.load() == 1 && project().toJsonText() == keptJson);

        {
            auto& bassClip = project().tracks[2].clips[0];
            auto shared = bassClip.notes[0];
            shared.pitch = 60;
            shared.startTick = 0;
            shared.durationTick = 960;
            shared.velocity = 105;
            bassClip.notes.push_back (shared);
        }
        refresh();
        const auto& bass = std::as_const (project()).tracks[2];
        record ("visible track retains a shared pitch without hidden track colour",
                lit (60) && view->keyGlow (60, verticalLitTick).first == juce::Colour (displayTrackColour (bass.colour, 2)));

        project().tracks[2].clips[0].notes.pop_back();
        VerticalAccess::setAllTracksVisible (*view, false);
        view->refreshFromProject();
        bool noneVisible = true;
        for (int t = 0; t < (int) project().tracks.size(); ++t)
            noneVisible = noneVisible && ! view->isTrackVisible (t);
        record ("hide all survives refresh", noneVisible && view->getVisibleNotes().empty());
        saveScreenshot (allHiddenImage, "vertical-all-hidden.png");
        record ("hide all removes every playback keyboard effect", keyboardStripsEqual (allHiddenImage, pausedImage));

        VerticalAccess::heldKeys (*view).insert (60);
        record ("manual key feedback still works with tracks hidden", lit (60));
        VerticalAccess::heldKeys (*view).clear();
        record ("seek duration includes hidden clips but excludes other song", view->songEndTick() == 7680);

        VerticalAccess::setAllTracksVisible (*view, true);
        view->updateLitKeys (verticalLitTick);
        record ("showing tracks restores their keyboard effects", allLit ({ 60, 61, 36 }));

        project().tracks[1].muted = true;
        refresh();
        record ("mixer mute removes sounding keys but retains displayed notes",
                ! lit (61) && lit (60) && view->getVisibleNotes().size() == 24);
        project().tracks[1].muted = false;

        project().tracks[2].solo = true;
        refresh();
        record ("mixer solo respected", lit (36) && ! lit (60));
        project().tracks[2].solo = false;

        project().tracks[1].clips[0].clipMuted = true;
        refresh();
        record ("clip mute respected", ! lit (61) && lit (60));
        view->updateLitKeys (960);
        record ("all notes turn off at note ends", ! lit (36) && ! lit (60));
        project().tracks[1].clips[0].clipMuted = false;

        project().activeTabIndex = 1;
        refresh();
        bool onlyOtherSong = view->isTrackVisible (3);
        for (int t = 0; t < 3; ++t)
            onlyOtherSong = onlyOtherSong && ! view->isTrackVisible (t);
        record ("tab switch updates displayed and sounding tracks", onlyOtherSong && lit (80) && ! lit (60));
        project().activeTabIndex = 0;
        view->refreshFromProject();

        VerticalAccess::scrollTo (*view, 3840);
        juce::Image scrolledImage;
        saveScreenshot (scrolledImage, "vertical-scrolled.png");

        {
            auto& pianoClip = project().tracks[0].clips[0];
            for (int pitch : { 0, 127 })
            {
                Note note;
                note.pitch = pitch;
                note.startTick = 0;
                note.durationTick = 960;
                note.velocity = 100;
                pianoClip.notes.push_back (note);
            }
        }
        view->refreshFromProject();
        view->setSize (600, 400);
        VerticalAccess::follow (*view);
        saveScreenshot (smallImage, "vertical-small-full-range.png");
        record ("full MIDI pitch range fits without clipping sounding extremes",
                view->getLowestPitch() == 0 && view->getKeyCount() == 128 && lit (0) && lit (127));

        {
            const int y = view->getHeight() - VerticalAccess::keyboardHeight (*view) - 38;
            const auto edge = smallImage.isValid() ? smallImage.getPixelAt (599, y) : juce::Colour();
            const auto key = smallImage.isValid() ? smallImage.getPixelAt (view->xForPitch (127) + 1, y) : juce::Colour();
            record ("rightmost sounding key fills the window edge",
                    smallImage.isValid() && edge == key && edge != juce::Colour (0xff0e0e10) && view->pitchAtX (599) == 127);
        }
        {
            // The lowest note sits in the first lane beside the sidebar. The sidebar is the same
            // picture when that note has scrolled out of view, while its lane is not.
            const int top = view->getHeight() - VerticalAccess::keyboardHeight (*view);
            const int lowestLane = view->xForPitch (0);
            const int noteY = juce::jlimit (0, top - 1, view->yForTick (480));
            VerticalAccess::scrollTo (*view, 30000);
            const auto withoutNote = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
            VerticalAccess::follow (*view);
            bool sidebarSame = smallImage.isValid() && withoutNote.isValid();
            for (int y = 0; sidebarSame && y < top; ++y)
                for (int x = 0; sidebarSame && x < verticalSidebarWidth; ++x)
                    sidebarSame = smallImage.getPixelAt (x, y) == withoutNote.getPixelAt (x, y);
            const bool laneDiffers = smallImage.isValid() && withoutNote.isValid()
                                     && smallImage.getPixelAt (lowestLane + 1, noteY) != withoutNote.getPixelAt (lowestLane + 1, noteY);
            record ("note glow stays outside the sidebar", sidebarSame && laneDiffers);
        }

        // The stop is seen by the view's next timer tick, which repaints it (a tick with nothing
        // changed does not).
        view->setVisible (true); // a hidden component's repaints go nowhere
        view->timerCallback();
        RepaintRecorder repaints (*view);
        transport.pause();
        view->timerCallback();
        const bool stopRepainted = repaints.getArea().containsRectangle (view->getLocalBounds());
        repaints.clear();
        view->timerCallback();
        record ("transport stop schedules repaint at unchanged tick", stopRepainted && repaints.getNumRepaints() == 0);
    }

    MainComponent& editor;
    const juce::File folder;
    const std::function<void (MusicProject&)>& afterSidebarClicks;
    std::unique_ptr<ResponsivePianoRollComponent> view;
    juce::StringArray lines;
    bool allPassed = true;
    juce::Image playingImage, pausedImage, tracksHiddenImage, allHiddenImage, smallImage;
};
} // namespace

bool runVerticalEditorSmoke (MainComponent& editor, const juce::File& folder,
                             const std::function<void (MusicProject&)>& afterSidebarClicks)
{
    return VerticalEditorRun (editor, folder, afterSidebarClicks).run();
}
