#pragma once

#include "model/MusicProject.h"

#include <functional>
#include <vector>

// One recently used instrument (with its plug-in state).
struct RecentInstrument
{
    MusicInstrument instrument;
    juce::int64 usedAt = 0;   // milliseconds since 1970, UTC
    int useCount = 1;         // 1..1000000
    bool favorite = false;

    juce::var toVar() const;
    static RecentInstrument fromVar (const juce::var& value);

    // pluginId when set, else kind + ":" + preset (e.g. "builtin_synth:Piano"); compared exactly.
    static juce::String keyOf (const MusicInstrument& instrument);
};

// recent-instruments.json in the application-data folder: {"version": 1, "recents": [...]},
// most recent first, at most 30 entries that are not favourites (favourites are never dropped).
// One instance per component, no locks; the changing operations do not save.
class RecentInstrumentStore final
{
public:
    static constexpr int maxEntries = 30;

    std::vector<RecentInstrument> entries;

    static juce::File defaultFile();

    bool load();        // false (list unchanged) when the file is missing or malformed
    bool save() const;  // the atomic write's success

    void recordUse (const MusicInstrument& instrument);
    void setFavorite (const MusicInstrument& instrument, bool favorite);
    bool isFavorite (const MusicInstrument& instrument) const;
    std::vector<RecentInstrument> getFavorites() const;

    // Injectable clock (milliseconds since 1970); defaults to juce::Time::currentTimeMillis.
    std::function<juce::int64()> clock;

private:
    int indexOf (const juce::String& key) const;
    juce::int64 now() const;
    void trim();
};
