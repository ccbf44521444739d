// The inspector picture check: what each layout must show comes from its rules, so a layout that
// stops early, hides, misplaces or blanks one of those controls fails by name, while the sound
// layouts pass in both forms.
#include "../editor/EditorTestSupport.h"

#include "model/MusicProject.h"
#include "panels/InspectorComponent.h"
#include "panels/InspectorVolumeFaders.h"
#include "selftest/InspectorPicture.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test
{
namespace
{
struct Layout
{
    const char* name;
    int width, height;
    std::vector<juce::String> mustShow;
};

const std::vector<juce::String> stackedRows { "track name", "Change Instrument", "MIDI input", "audio output", "M", "S", "I",
                                              "faders", "Delete Track" };
const std::vector<juce::String> cards { "EQ card", "Compressor card", "Reverb card", "Delay card", "+ Add Effect" };

std::vector<juce::String> joined (std::vector<juce::String> a, const std::vector<juce::String>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

const auto sideBySide = joined ({ "TRACK heading", "track name", "role", "M", "S", "faders", "Change Instrument" }, cards);

const Layout layouts[] = {
    { "stacked, tall", 250, 778, joined (stackedRows, cards) },
    { "stacked, short", 250, 600, stackedRows },
    { "side by side", 960, 360, sideBySide },
    { "side by side from 380 wide", 380, 300, sideBySide },
};

class InspectorPictureTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        song().clear();
        Track track;
        track.id = createProjectId();
        track.name = "Lead";
        track.role = "melody";
        song().tracks.push_back (track);
        song().normaliseTabs();
        editor->selectTrack (0);
        inspector = std::make_unique<InspectorComponent> (*editor);
    }

    void TearDown() override { inspector.reset(); }

    void layOut (const Layout& layout)
    {
        inspector->setSize (layout.width, layout.height);
        inspector->refreshFromSelection();
    }

    // The picture as the self-tests write it, checked.
    juce::String pictureFaults (const juce::String& name)
    {
        const auto file = appData.folder().getChildFile (name + ".png");
        return saveInspectorPicture (*inspector, file, 2.0f) ? juce::String() : describeInspectorPicture (file, *inspector);
    }

    std::unique_ptr<InspectorComponent> inspector;
};

TEST_F (InspectorPictureTest, EachLayoutListsItsControlsAndItsPicturePasses)
{
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        layOut (layout);
        std::vector<juce::String> listed;
        for (const auto& item : inspectorControlsToShow (*inspector))
            listed.push_back (item.name);
        EXPECT_EQ (listed, layout.mustShow);
        EXPECT_EQ (pictureFaults (juce::String (layout.name).replaceCharacters (" ,", "--")), "");
    }

    inspector->setCollapsed (true);
    EXPECT_TRUE (inspectorControlsToShow (*inspector).empty());
}

// Each fault is done to the laid-out inspector before its picture is taken.
TEST_F (InspectorPictureTest, AControlTheLayoutMustShowFailsByName)
{
    const struct
    {
        const char* fault;
        int layout;
        std::function<void (InspectorComponent&)> apply;
        std::vector<juce::String> expected;
    } cases[] = {
        { "laid out only to the M/S/I row", 0,
          [] (InspectorComponent& in)
          {
              for (juce::Component* c : { (juce::Component*) in.faders.get(), (juce::Component*) &in.eqCard, (juce::Component*) &in.compCard,
                                          (juce::Component*) &in.reverbCard, (juce::Component*) &in.delayCard,
                                          (juce::Component*) &in.addEffectButton, (juce::Component*) &in.deleteTrackButton })
                  c->setBounds ({});
          },
          { "'faders' is not placed (0,0 0x0)", "'EQ card' is not placed", "'Compressor card' is not placed",
            "'Reverb card' is not placed", "'Delay card' is not placed", "'+ Add Effect' is not placed",
            "'Delete Track' is not placed" } },
        { "Delete Track hidden", 1, [] (InspectorComponent& in) { in.deleteTrackButton.setVisible (false); }, { "'Delete Track' is hidden" } },
        { "+ Add Effect below the picture", 0, [] (InspectorComponent& in) { in.addEffectButton.setTopLeftPosition (20, 790); },
          { "'+ Add Effect' (20,790 210x32) lies outside the picture (0,0 250x778)" } },
        { "two cards on one place", 3, [] (InspectorComponent& in) { in.reverbCard.setBounds (in.eqCard.getBounds()); },
          { "'EQ card'", "overlaps 'Reverb card'" } },
        { "a card drawn with no ink", 3, [] (InspectorComponent& in) { in.compCard.setAlpha (0.0f); }, { "'Compressor card'", "is blank" } },
        { "faders drawn with no ink", 1, [] (InspectorComponent& in) { in.faders->setAlpha (0.0f); }, { "'faders'", "is blank" } },
        { "side by side without its heading", 3, [] (InspectorComponent& in) { in.trackHeading.setVisible (false); }, { "'TRACK heading' is hidden" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        inspector = std::make_unique<InspectorComponent> (*editor);
        layOut (layouts[c.layout]);
        c.apply (*inspector);
        const auto faults = pictureFaults ("fault");
        for (const auto& part : c.expected)
            EXPECT_TRUE (faults.contains (part)) << faults;
    }
}
} // namespace
} // namespace velmora::test
