#pragma once

#include "PanelTestSupport.h"

#include "ai/service/sessions/ChatSessionStore.h"

namespace velmora::test
{
// A windowless editor and its panel on a fixed wall clock; every panel it makes uses the clock.
class SessionsTest : public PanelTest
{
protected:
    static constexpr juce::int64 now = 1'800'000'000'000;
    static constexpr juce::int64 day = 86'400'000;

    SessionsTest()
    {
        setClock (panel);
        editor->makeAiPanel = [this]
        {
            auto made = std::make_unique<AIPanelComponent> (*editor);
            setClock (made.get());
            return made;
        };
    }

    ~SessionsTest() override
    {
        for (auto* p : editor->getAiPanels())
            p->generating = false;
    }

    static void setClock (AIPanelComponent* p) { p->wallClockMs = [] { return now; }; }

    ChatSessionStore& store() { return ChatSessionStore::instance(); }

    // A session with these turns (role, text pairs), last changed at updatedMs.
    juce::String addSession (const juce::String& title, juce::int64 updatedMs,
                             std::initializer_list<std::pair<const char*, juce::String>> turns)
    {
        const auto id = store().createSession (title);
        auto* s = store().findSession (id);
        for (const auto& [role, text] : turns)
            s->turns.push_back ({ role, text });
        s->updatedMs = updatedMs;
        return id;
    }
};
} // namespace velmora::test
