// The song a compose request is made against.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/conversation/AIConversationText.h"
#include "ai/service/models/SendGateRules.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"

std::unique_ptr<MusicProject> AIPanelComponent::prepareComposeSource (bool useExistingSong)
{
    const auto& live = owner.getProject();
    auto copy = makeSingleTabProject (live, validActiveTabTrackIndices (live));
    if (useExistingSong)
    {
        const auto name = copy->tabs.empty() ? juce::String ("?") : copy->tabs.front().name;
        appendMessage ("system", isJapaneseUiLanguage() ? juce::String::fromUTF8 ("「") + name + juce::String::fromUTF8 ("」をアレンジします。")
                                                        : "Arranging \"" + name + "\".");
        return copy;
    }
    appendMessage ("system", uiText ("Creating a new song.", "新しい曲を作成します。"));
    // Tempo, meter, key, tabs and master settings stay; the tracks go.
    copy->tracks = std::vector<Track>();
    for (auto& tab : copy->tabs)
        tab.trackIndices.clear();
    return copy;
}
