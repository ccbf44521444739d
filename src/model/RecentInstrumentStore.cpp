#include "model/RecentInstrumentStore.h"

#include "model/AtomicFile.h"
#include "model/ProjectJson.h"
#include "core/AppData.h"
#include "core/JsonReader.h"

namespace
{
constexpr int maxUseCount = 1000000;

bool isStorableKey (const juce::String& key)
{
    return key.isNotEmpty() && key != "builtin_synth:";
}
} // namespace

//==============================================================================
juce::var RecentInstrument::toVar() const
{
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("instrument", instrument.toVar (true));
    obj->setProperty ("usedAt", usedAt);
    obj->setProperty ("useCount", useCount);
    if (favorite)
        obj->setProperty ("favorite", true);
    return juce::var (obj);
}

RecentInstrument RecentInstrument::fromVar (const juce::var& value)
{
    RecentInstrument entry;
    entry.instrument = MusicInstrument::fromVar (value["instrument"]);

    const auto& usedAt = value["usedAt"];
    entry.usedAt = juce::jmax ((juce::int64) 0, usedAt.isVoid() ? (juce::int64) 0 : (juce::int64) usedAt);

    const auto& count = value["useCount"];
    const auto rawCount = count.isVoid() ? (juce::int64) 1 : (juce::int64) count;
    entry.useCount = rawCount <= 0 ? 1 : (int) juce::jmin ((juce::int64) maxUseCount, rawCount);

    entry.favorite = (bool) value["favorite"];
    return entry;
}

juce::String RecentInstrument::keyOf (const MusicInstrument& instrument)
{
    if (instrument.pluginId.isNotEmpty())
        return instrument.pluginId;
    return instrument.kind + ":" + instrument.preset;
}

//==============================================================================
juce::File RecentInstrumentStore::defaultFile()
{
    return appDataDirectory().getChildFile ("recent-instruments.json");
}

bool RecentInstrumentStore::load()
{
    const auto file = defaultFile();
    if (! file.exists())
        return false;

    const auto root = JsonReader::parseStoreFile (file, 4 << 20, "[RecentInstruments]").value;
    const auto* list = root.getDynamicObject() != nullptr ? root["recents"].getArray() : nullptr;
    if (list == nullptr)
        return false;

    entries.clear();
    for (const auto& element : *list)
    {
        auto entry = RecentInstrument::fromVar (element);
        const auto key = RecentInstrument::keyOf (entry.instrument);

        if (! isStorableKey (key) || indexOf (key) >= 0)
            continue;
        if ((int) entries.size() >= maxEntries && ! entry.favorite)
            continue;

        entries.push_back (std::move (entry));
    }
    return true;
}

bool RecentInstrumentStore::save() const
{
    juce::Array<juce::var> list;
    for (const auto& entry : entries)
        list.add (entry.toVar());

    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("recents", list);

    const auto file = defaultFile();
    if (! file.getParentDirectory().createDirectory().wasOk())
        return false;
    return writeTextFileAtomically (file, ProjectJson::toJsonText (juce::var (root)));
}

void RecentInstrumentStore::recordUse (const MusicInstrument& instrument)
{
    if (instrument.kind == "builtin_synth" && instrument.preset.isEmpty())
        return;

    const auto key = RecentInstrument::keyOf (instrument);
    if (! isStorableKey (key))
        return;

    const auto index = indexOf (key);
    if (index >= 0)
    {
        auto& entry = entries[(size_t) index];
        entry.usedAt = now();
        entry.useCount = juce::jmin (maxUseCount, entry.useCount + 1);

        if (! entry.favorite && index > 0)
        {
            auto moved = std::move (entry);
            entries.erase (entries.begin() + index);
            entries.insert (entries.begin(), std::move (moved));
        }
        return;
    }

    entries.insert (entries.begin(), RecentInstrument { instrument, now(), 1, false });
    trim();
}

void RecentInstrumentStore::setFavorite (const MusicInstrument& instrument, bool favorite)
{
    const auto key = RecentInstrument::keyOf (instrument);
    if (! isStorableKey (key))
        return;

    const auto index = indexOf (key);
    if (index >= 0)
    {
        entries[(size_t) index].favorite = favorite;
        return;
    }

    if (! favorite)
        return;

    entries.insert (entries.begin(), RecentInstrument { instrument, now(), 1, true });
    trim();
}

bool RecentInstrumentStore::isFavorite (const MusicInstrument& instrument) const
{
    const auto index = indexOf (RecentInstrument::keyOf (instrument));
    return index >= 0 && entries[(size_t) index].favorite;
}

std::vector<RecentInstrument> RecentInstrumentStore::getFavorites() const
{
    std::vector<RecentInstrument> favorites;
    for (const auto& entry : entries)
        if (entry.favorite)
            favorites.push_back (entry);
    return favorites;
}

int RecentInstrumentStore::indexOf (const juce::String& key) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (RecentInstrument::keyOf (entries[i].instrument) == key)
            return (int) i;
    return -1;
}

juce::int64 RecentInstrumentStore::now() const
{
    return clock ? clock() : juce::Time::currentTimeMillis();
}

void RecentInstrumentStore::trim()
{
    // From the back: drop entries that are not favourites while the list is over the limit.
    for (int i = (int) entries.size() - 1; i >= 0 && (int) entries.size() > maxEntries; --i)
        if (! entries[(size_t) i].favorite)
            entries.erase (entries.begin() + i);
}
