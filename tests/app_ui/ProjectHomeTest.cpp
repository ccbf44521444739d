#include "HomeTestSupport.h"

#include "app/ui/ProjectHomeComponent.h"
#include "ui/Theme.h"

#include <functional>

using velmora::test::ShellUiTest;
namespace P = Theme::Palette;

namespace
{
class ProjectHomeTest : public ShellUiTest
{
protected:
    std::vector<RecentProjectEntry> availableEntries (int count)
    {
        std::vector<RecentProjectEntry> entries;
        for (int i = 0; i < count; ++i)
            entries.push_back (makeRecentProjectEntry (makeFile ("songs/Song " + juce::String (i + 1) + ".vlmx")));
        return entries;
    }

    static juce::MouseEvent eventOn (juce::Component& component)
    {
        const juce::Point<float> position (10.0f, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                                 now, position, now, 1, false);
    }

    static juce::MouseWheelDetails wheel (float deltaX, float deltaY)
    {
        juce::MouseWheelDetails details;
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        return details;
    }
};
} // namespace

TEST_F (ProjectHomeTest, LayoutScalesWithTheWidth)
{
    struct Case
    {
        int width, height;
        float k;
        juce::Rectangle<int> resume, newProject, viewport, toggle;
    };

    const Case cases[] = {
        // 1000 / 1280 = 0.78 is clamped up to 0.85.
        { 1000, 700, 0.85f, { 70, 117, 425, 96 }, { 505, 117, 425, 96 }, { 70, 283, 860, 325 }, { 70, 636, 860, 27 } },
        { 1280, 800, 1.0f, { 134, 138, 500, 113 }, { 646, 138, 500, 113 }, { 134, 333, 1012, 359 }, { 134, 725, 1012, 32 } },
        // Narrow windows: the column is width - 48 and the list keeps its 74 px minimum.
        { 600, 420, 0.85f, { 24, 117, 271, 96 }, { 305, 117, 271, 96 }, { 24, 283, 552, 74 }, { 24, 356, 552, 27 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        ProjectHomeComponent home;
        home.setSize (c.width, c.height);

        EXPECT_FLOAT_EQ (home.getStyle().scale, c.k);
        EXPECT_FLOAT_EQ (home.getResumeButton().scale, c.k);
        EXPECT_EQ (home.getResumeButton().getBounds(), c.resume);
        EXPECT_EQ (home.getNewProjectButton().getBounds(), c.newProject);
        EXPECT_EQ (home.getRecentViewport().getBounds(), c.viewport);
        EXPECT_EQ (home.getAutoResumeToggle().getBounds(), c.toggle);
        EXPECT_LE (home.getRecentViewport().getWidth(), c.width - 48);

        // The close button ends n(44) from the right edge; open file ends with the column, above the list.
        const auto n = [&c] (float v) { return juce::roundToInt (v * c.k); };
        EXPECT_EQ (home.getCloseButton().getRight(), c.width - n (44.0f));
        EXPECT_EQ (home.getCloseButton().getY(), n (12.0f));
        EXPECT_GE (home.getCloseButton().getWidth(), n (122.0f));
        EXPECT_EQ (home.getOpenFileButton().getRight(), c.viewport.getRight());
        EXPECT_EQ (home.getOpenFileButton().getY(), n (333.0f) - n (48.0f));
        EXPECT_GE (home.getOpenFileButton().getWidth(), n (142.0f));
    }

    // Wide windows stop growing at 1.25; the column is n(1012) = 1265, centred.
    ProjectHomeComponent wide;
    wide.setSize (2000, 1000);
    EXPECT_FLOAT_EQ (wide.getStyle().scale, 1.25f);
    EXPECT_EQ (wide.getRecentViewport().getBounds().getHorizontalRange(), juce::Range<int> (367, 367 + 1265));
    EXPECT_FLOAT_EQ (ProjectHomeComponent::scaleForWidth (1600), 1.25f);
    EXPECT_FLOAT_EQ (ProjectHomeComponent::scaleForWidth (1408), 1.1f);
}

TEST_F (ProjectHomeTest, RowsStackAndTheListNarrowsForTheScrollBar)
{
    struct Case
    {
        int rows, listWidth, listHeight;
    };

    // At 1280 x 800 the viewport is 359 high: five rows fit, twenty need the 12 px scroll bar.
    for (auto c : { Case { 0, 1012, 0 }, Case { 5, 1012, 340 }, Case { 20, 1000, 1360 } })
    {
        SCOPED_TRACE (c.rows);
        ProjectHomeComponent home;
        home.setSize (1280, 800);
        home.update (availableEntries (c.rows), {}, false);

        ASSERT_EQ ((int) home.getRecentRows().size(), c.rows);
        EXPECT_EQ (home.getRecentList().getWidth(), c.listWidth);
        EXPECT_EQ (home.getRecentList().getHeight(), c.listHeight);
        for (int i = 0; i < c.rows; ++i)
        {
            const auto& row = *home.getRecentRows()[(size_t) i];
            EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (0, i * 68, c.listWidth, 68)) << i;
            EXPECT_EQ (row.getParentComponent(), &home.getRecentList());
            EXPECT_EQ (row.getName(), "Song " + juce::String (i + 1));
            EXPECT_TRUE (row.isRecentRow);
        }
    }

    // A refill replaces the rows instead of adding to them.
    ProjectHomeComponent home;
    home.setSize (1280, 800);
    home.update (availableEntries (4), {}, false);
    home.update (availableEntries (2), {}, false);
    EXPECT_EQ (home.getRecentRows().size(), 2u);
    EXPECT_EQ (home.getRecentList().getNumChildComponents(), 2);
}

TEST_F (ProjectHomeTest, EntriesDescribeTheirFile)
{
    const auto normal = makeFile ("songs/Ballad.vlmx");
    const auto recovered = makeFile ("recovered-projects/Ballad (recovered).vlmx");
    const auto missing = scratch.getChildFile ("gone/Lost.vlmx");
    const auto folder = scratch.getChildFile ("songs");

    struct Case
    {
        juce::File file;
        juce::String name, caption, modified;
        bool available;
    };

    const Case cases[] = {
        { normal, "Ballad", normal.getParentDirectory().getFullPathName(), "2026/01/02 03:04", true },
        { recovered, "Ballad (recovered)", "Recovered from autosave", "2026/01/02 03:04", true },
        { missing, "Lost", missing.getParentDirectory().getFullPathName(), "File unavailable", false },
        // A folder is no project file.
        { folder, "songs", scratch.getFullPathName(), "File unavailable", false },
    };

    for (const auto& c : cases)
    {
        const auto entry = makeRecentProjectEntry (c.file);
        EXPECT_EQ (entry.file, c.file);
        EXPECT_EQ (entry.name, c.name);
        EXPECT_EQ (entry.caption, c.caption) << c.name;
        EXPECT_EQ (entry.modified, c.modified) << c.name;
        EXPECT_EQ (entry.available, c.available) << c.name;
    }

    setLanguage (UiLanguage::Japanese);
    EXPECT_EQ (makeRecentProjectEntry (recovered).caption, juce::String (juce::CharPointer_UTF8 ("自動保存から復元")));
    EXPECT_EQ (makeRecentProjectEntry (missing).modified, juce::String (juce::CharPointer_UTF8 ("ファイルが見つかりません")));
}

TEST_F (ProjectHomeTest, ResumeButtonFollowsTheLastProject)
{
    const auto song = makeFile ("songs/Nocturne.vlmx", juce::Time (2026, 4, 6, 7, 8));
    const auto recovered = makeFile ("recovered-projects/autosave-1.vlmx");

    ProjectHomeComponent home;
    home.setSize (1280, 800);
    auto& resume = home.getResumeButton();

    // No last project.
    home.update ({}, {}, false);
    EXPECT_EQ (resume.subtitle, "No previous project");
    EXPECT_EQ (resume.detail, "");
    EXPECT_FALSE (resume.isEnabled());

    // A last project not in the list: its own name and time.
    home.update ({}, song, false);
    EXPECT_EQ (resume.subtitle, "Nocturne");
    EXPECT_EQ (resume.detail, "2026/05/06 07:08");
    EXPECT_TRUE (resume.isEnabled());

    // The crash-recovery entry first, with its file as the last project: the entry's texts win.
    RecentProjectEntry recovery { recovered, "Nocturne (unsaved changes)", "Recovered from autosave", "2026/10/07 21:15", true };
    home.update ({ recovery, makeRecentProjectEntry (song) }, recovered, true);
    EXPECT_EQ (resume.subtitle, "Nocturne (unsaved changes)");
    EXPECT_EQ (resume.detail, "2026/10/07 21:15");
    EXPECT_TRUE (home.getRecentRows()[0]->isCurrent);
    EXPECT_FALSE (home.getRecentRows()[1]->isCurrent);
    EXPECT_TRUE (home.getAutoResumeToggle().getToggleState());

    // A last project that has disappeared since: disabled, and a click does nothing.
    const auto gone = scratch.getChildFile ("songs/Gone.vlmx");
    int opened = 0;
    home.onOpenProject = [&] (const juce::File&) { ++opened; };
    home.update ({}, gone, false);
    EXPECT_EQ (resume.subtitle, "No previous project");
    EXPECT_FALSE (resume.isEnabled());
    resume.triggerClick();
    pumpMessages();
    EXPECT_EQ (opened, 0);
    EXPECT_EQ (home.getLastProjectFile(), gone);
}

TEST_F (ProjectHomeTest, EveryControlCallsItsCallback)
{
    const auto song = makeFile ("songs/Etude.vlmx");
    const auto other = makeFile ("songs/Sketch.vlmx");
    const auto missing = scratch.getChildFile ("songs/Missing.vlmx");

    ProjectHomeComponent home;
    home.setSize (1280, 800);
    home.update ({ makeRecentProjectEntry (other), makeRecentProjectEntry (missing) }, song, false);

    juce::StringArray calls;
    home.onNewProject = [&] { calls.add ("new"); };
    home.onOpenFile = [&] { calls.add ("open"); };
    home.onClose = [&] { calls.add ("close"); };
    home.onOpenProject = [&] (const juce::File& f) { calls.add ("project " + f.getFileName()); };
    home.onAutoResumeChanged = [&] (bool on) { calls.add (on ? "autoResume on" : "autoResume off"); };

    struct Case
    {
        juce::Component* control;
        const char* expected; // "" = no call
    };

    const auto byId = [&home] (const char* id) { return home.findChildWithID (id); };
    const Case cases[] = {
        { byId ("resume"), "project Etude.vlmx" },
        { byId ("new"), "new" },
        { byId ("browse"), "open" },
        { byId ("close"), "close" },
        { byId ("autoResume"), "autoResume on" },
        { byId ("autoResume"), "autoResume off" },
        { home.getRecentRows()[0].get(), "project Sketch.vlmx" },
        // The unavailable row is disabled.
        { home.getRecentRows()[1].get(), "" },
    };

    for (const auto& c : cases)
    {
        ASSERT_NE (c.control, nullptr);
        auto* button = dynamic_cast<juce::Button*> (c.control);
        ASSERT_NE (button, nullptr);
        calls.clear();
        button->triggerClick();
        pumpMessages();
        EXPECT_EQ (calls.joinIntoString ("|"), c.expected) << c.control->getComponentID();
    }

    EXPECT_FALSE (home.getRecentRows()[1]->isEnabled());
    EXPECT_EQ (home.getRecentRows()[1]->detail, "File unavailable");
    EXPECT_EQ (home.getRecentRows()[1]->getTooltip(), missing.getFullPathName());
    EXPECT_EQ (byId ("recentProjects"), &home.getRecentViewport());

    // Refilling the toggle does not report a change.
    calls.clear();
    home.update ({}, song, true);
    EXPECT_TRUE (calls.isEmpty());
}

TEST_F (ProjectHomeTest, EscapeClosesAndOtherKeysPassOn)
{
    ProjectHomeComponent home;
    int closes = 0;

    EXPECT_TRUE (home.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); // no callback yet: still used

    home.onClose = [&] { ++closes; };
    EXPECT_TRUE (home.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);

    for (auto key : { juce::KeyPress ('a'), juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::spaceKey) })
        EXPECT_FALSE (home.keyPressed (key)) << key.getTextDescription();
    EXPECT_EQ (closes, 1);
}

TEST_F (ProjectHomeTest, WheelOverThePageScrollsTheListVertically)
{
    struct Case
    {
        const char* over;
        float deltaX, deltaY;
    };

    const Case cases[] = {
        { "row", -0.5f, 0.0f },   // horizontal trackpad swipe
        { "row", 0.0f, -0.5f },   // ordinary wheel
        { "row", 0.3f, -0.5f },   // diagonal: the vertical part only
        { "page", -0.5f, 0.0f },  // the page itself forwards to the list
        { "resume", -0.5f, 0.0f } // a large button has no viewport of its own
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.over) + " " + juce::String (c.deltaX) + "," + juce::String (c.deltaY));
        ProjectHomeComponent home;
        home.setSize (1280, 800);
        home.update (availableEntries (20), {}, false);
        auto& viewport = home.getRecentViewport();
        ASSERT_EQ (viewport.getViewPositionY(), 0);

        juce::Component* target = &home;
        if (juce::String (c.over) == "row")
            target = home.getRecentRows()[2].get();
        else if (juce::String (c.over) == "resume")
            target = &home.getResumeButton();

        target->mouseWheelMove (eventOn (*target), wheel (c.deltaX, c.deltaY));
        EXPECT_GT (viewport.getViewPositionY(), 0);
        EXPECT_EQ (viewport.getViewPositionX(), 0);
    }
}

TEST_F (ProjectHomeTest, WheelNotchesThroughTheWindowNeverLoopAndScrollALongList)
{
    // Notches arrive through the window's peer, which sends each to the component under the pointer
    // (a row, the list, a button, the toggle or the bare page). A wheel the list cannot use once
    // went from the list's viewport to the page and back until the stack ran out.
    struct Spot
    {
        const char* name;
        std::function<juce::Component*(ProjectHomeComponent&)> component;
    };
    const Spot spots[] = {
        { "list", [] (ProjectHomeComponent& h) -> juce::Component*
          { return h.getRecentRows().empty() ? static_cast<juce::Component*> (&h.getRecentViewport()) : h.getRecentRows()[1].get(); } },
        { "resume", [] (ProjectHomeComponent& h) -> juce::Component* { return &h.getResumeButton(); } },
        { "new project", [] (ProjectHomeComponent& h) -> juce::Component* { return &h.getNewProjectButton(); } },
        { "open file", [] (ProjectHomeComponent& h) -> juce::Component* { return &h.getOpenFileButton(); } },
        { "close", [] (ProjectHomeComponent& h) -> juce::Component* { return &h.getCloseButton(); } },
        { "toggle", [] (ProjectHomeComponent& h) -> juce::Component* { return &h.getAutoResumeToggle(); } },
        { "page", [] (ProjectHomeComponent& h) -> juce::Component* { return &h; } },
    };

    for (const int count : { 0, 2, 30 })
    {
        ProjectHomeComponent home;
        home.setBounds (0, 0, 1280, 800);
        home.update (availableEntries (count), {}, false);
        home.addToDesktop (0);
        home.setVisible (true);
        auto* peer = home.getPeer();
        ASSERT_NE (peer, nullptr);
        auto& viewport = home.getRecentViewport();

        const auto notch = [&] (juce::Point<int> at, float deltaY)
        {
            peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), juce::Time::currentTimeMillis(),
                                    wheel (0.0f, deltaY));
        };

        for (const auto& spot : spots)
        {
            SCOPED_TRACE (juce::String (count) + " projects, over " + spot.name);
            auto* over = spot.component (home);
            // The page's own spot: its top-left corner, outside every child.
            const auto at = over == &home ? juce::Point<int> (4, 4) : home.getLocalPoint (over, over->getLocalBounds().getCentre());
            auto* hit = home.getComponentAt (at);
            // Over an empty list the page itself takes the pointer.
            const bool onSpot = hit == over || over->isParentOf (hit) || (count == 0 && over == &viewport && hit == &home);
            ASSERT_TRUE (onSpot) << "the spot lies on " << typeid (*hit).name();

            viewport.setViewPosition (0, 0);
            notch (at, 0.5f); // up, at the top already
            EXPECT_EQ (viewport.getViewPositionY(), 0);
            for (int i = 0; i < 3; ++i)
                notch (at, -0.5f);
            const int down = viewport.getViewPositionY();
            for (int i = 0; i < 6; ++i)
                notch (at, 0.5f);
            EXPECT_EQ (viewport.getViewPositionY(), 0);
            if (count == 30)
                EXPECT_GT (down, 0) << "the long list scrolls";
            else
                EXPECT_EQ (down, 0) << "a list that fits stays put";
        }
        home.removeFromDesktop();
    }
}

TEST_F (ProjectHomeTest, IconsAreRecolouredFromBlack)
{
    const juce::String square = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                                R"(<rect x="2" y="2" width="20" height="20" fill="#000000"/>)"
                                R"(<rect x="8" y="8" width="8" height="8" fill="#ffffff"/></svg>)";
    ProjectHomeComponent::ProjectButton button;
    button.setIcon (square, juce::Colours::red);
    ASSERT_NE (button.icon, nullptr);

    juce::Image image (juce::Image::ARGB, 48, 48, true);
    {
        juce::Graphics g (image);
        button.icon->drawWithin (g, { 0.0f, 0.0f, 48.0f, 48.0f }, juce::RectanglePlacement::centred, 1.0f);
    }
    EXPECT_EQ (image.getPixelAt (8, 8), juce::Colour (juce::Colours::red)); // was black
    EXPECT_EQ (image.getPixelAt (24, 24), juce::Colour (juce::Colours::white)); // other colours stay

    // A new icon replaces the old one; text that is no SVG leaves no icon.
    button.setIcon ("not svg", juce::Colours::red);
    EXPECT_EQ (button.icon, nullptr);
}

TEST_F (ProjectHomeTest, PaintsBackgroundHeaderAndEmptyListNote)
{
    ProjectHomeComponent home;
    home.setSize (1000, 700);
    home.update ({}, {}, true);
    const auto image = snapshot (home);

    const int rule = juce::roundToInt (60 * 0.85f); // 51
    EXPECT_EQ (image.getPixelAt (3, 3), P::backgroundDeepest);
    EXPECT_EQ (image.getPixelAt (3, rule), P::outlineDefault);
    EXPECT_EQ (image.getPixelAt (997, rule), P::outlineDefault);
    EXPECT_EQ (image.getPixelAt (3, rule - 1), P::backgroundDeepest);
    EXPECT_EQ (image.getPixelAt (3, rule + 1), P::backgroundDeepest);

    // "Your projects will appear here", centred in the empty list area, in the subtle text colour.
    EXPECT_EQ (home.getRecentList().getHeight(), 0);
    const auto note = home.getRecentViewport().getBounds().reduced (24);
    EXPECT_GT (countNear (image, note, P::textSubtle), 10);
    EXPECT_EQ (countNear (image, note.withWidth (note.getWidth() / 4), P::textSubtle), 0); // centred: the left quarter is empty

    savePng (image, "project-home-empty-1000x700.png");

    // A status text appears at the bottom in the accent colour.
    home.statusText = "Could not open the project";
    const auto withStatus = snapshot (home);
    const auto statusArea = juce::Rectangle<int> (70, 700 - juce::roundToInt (44 * 0.85f), 860, juce::roundToInt (36 * 0.85f));
    EXPECT_EQ (countNear (image, statusArea, P::accentBase, 20), 0);
    EXPECT_GT (countNear (withStatus, statusArea, P::accentBase, 20), 10);
}

TEST_F (ProjectHomeTest, SnapshotWithRecentProjects)
{
    const auto last = makeFile ("songs/Evening Theme.vlmx");
    std::vector<RecentProjectEntry> entries {
        makeRecentProjectEntry (makeFile ("recovered-projects/Evening Theme (recovered).vlmx")),
        makeRecentProjectEntry (last),
        makeRecentProjectEntry (makeFile ("songs/Piano Sketch.vlmx")),
        makeRecentProjectEntry (scratch.getChildFile ("usb-stick/Old Demo.vlmx")),
        makeRecentProjectEntry (makeFile ("songs/Drum Loop Study.vlmx")),
    };

    ProjectHomeComponent home;
    home.setSize (1280, 800);
    home.update (entries, last, true);
    const auto image = snapshot (home);
    savePng (image, "project-home-1280x800.png");

    // The current row is highlighted; the others keep the window colour.
    const auto rowY = [&] (int i) { return home.getRecentViewport().getY() + i * 68 + 34; };
    const int x = home.getRecentViewport().getX() + 60;
    EXPECT_EQ (image.getPixelAt (x, rowY (1)), P::backgroundSelected);
    EXPECT_EQ (image.getPixelAt (x, rowY (2)), P::backgroundWindow);

    // The unavailable row draws its title dimmed: no full-strength primary text in it.
    const auto titleArea = [&] (int i)
    {
        return juce::Rectangle<int> (home.getRecentViewport().getX() + 84, home.getRecentViewport().getY() + i * 68 + 11, 300, 26);
    };
    EXPECT_GT (countNear (image, titleArea (2), P::textPrimary), 5);
    EXPECT_EQ (countNear (image, titleArea (3), P::textPrimary), 0);
}
