#pragma once

#include "../ai_panel_send/SendTestSupport.h"

#include "model/MusicProject.h"

namespace velmora::test
{
// A windowless editor's panel whose compose-tool and Quor workers are waited for at the end.
class MultiStepPanelTest : public SendPanelTest
{
protected:
    ~MultiStepPanelTest() override
    {
        if (panel != nullptr && panel->requestCancelFlag != nullptr)
            panel->requestCancelFlag->store (true);
        pumpUntil ([] { return AIPanelComponent::getLiveMultiStepWorkerCount() == 0; }, 15000);
        pump (30);
    }

    bool waitUntilDone (int timeoutMs = 20000)
    {
        const bool done = pumpUntil ([this] { return ! panel->generating.load()
                                                     && AIPanelComponent::getLiveMultiStepWorkerCount() == 0
                                                     && AIPanelComponent::getLiveRequestWorkerCount() == 0; }, timeoutMs);
        pump (50);
        return done;
    }

    // Tracks "t0".."t<n-1>" named "Track<i>"; tabs of the given names and track indices.
    void makeSong (int trackCount, const std::vector<std::pair<juce::String, std::vector<int>>>& tabs, int activeTab)
    {
        auto& project = editor->getProject();
        project.tracks = std::vector<Track>();
        for (int i = 0; i < trackCount; ++i)
        {
            Track track;
            track.id = "t" + juce::String (i);
            track.name = "Track" + juce::String (i);
            project.tracks.push_back (track);
        }
        project.tabs.clear();
        for (size_t i = 0; i < tabs.size(); ++i)
            project.tabs.push_back (ProjectTab { "tab" + juce::String ((int) i), tabs[i].first, tabs[i].second, {} });
        project.activeTabIndex = activeTab;
        editor->projectChanged (true);
        pumpUntil ([this] { return ! editor->isRebuildPending(); });
    }

    static juce::var composeArgs (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        return ai::object (members);
    }

    // The user message a chat request carried (the last "user" entry of its messages).
    static juce::String lastUserContent (const ai::LoggedRequest& request)
    {
        const auto body = JsonReader::parse (request.body).value;
        juce::String found;
        if (const auto* messages = body["messages"].getArray())
            for (const auto& message : *messages)
                if (message["role"].toString() == "user")
                    found = message["content"].toString();
        return found;
    }
};
} // namespace velmora::test
