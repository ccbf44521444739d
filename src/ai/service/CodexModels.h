#pragma once

#include "AIComposeResult.h" // LocalCliModel

#include <vector>

// Display name of a Codex model id: "Codex Default" for the bare route, the fixed name of a known
// model under "local/codex-app-server/", else the fallback. Exact comparisons.
juce::String codexModelDisplayName (const juce::String& modelId, const juce::String& fallback);

// The Codex models listed in ~/.codex/models_cache.json, in file order. The list is kept per
// process and read again only when the file's modification time changes. Any thread.
std::vector<LocalCliModel> readCodexModelCache();

// Same reader under the name the account code uses.
inline std::vector<LocalCliModel> readCodexModelsCache() { return readCodexModelCache(); }
