#pragma once

#include "../ai_context/ContextTestSupport.h"
#include "../ai_panel/PanelTestSupport.h"

namespace velmora::test
{
// The panel of a windowless editor whose song has two tracks ("Lead" with one clip, "Bass") in the
// active tab "Alpha" and a third ("Hidden") in a second tab "Beta".
class ContextPanelTest : public PanelTest
{
protected:
    ContextPanelTest()
    {
        waitForRebuild();
        auto& project = editor->getProject();
        project.tracks = std::vector<Track>();
        auto lead = context::makeTrack ("t0", "Lead");
        lead.clips.push_back (context::makeClip ("c0", 0, 1920, { 80, 93 }));
        project.tracks.push_back (lead);
        project.tracks.push_back (context::makeTrack ("t1", "Bass"));
        project.tracks.push_back (context::makeTrack ("t2", "Hidden"));
        project.tabs = { ProjectTab { "alpha", "Alpha", { 0, 1 }, {} }, ProjectTab { "beta", "Beta", { 2 }, {} } };
        project.activeTabIndex = 0;
        editor->projectChanged (true);
        waitForRebuild();
    }

    void waitForRebuild() { pumpUntil ([this] { return ! editor->isRebuildPending(); }); }
};
} // namespace velmora::test
