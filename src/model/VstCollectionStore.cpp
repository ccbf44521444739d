#include "model/VstCollectionStore.h"

#include "model/AtomicFile.h"
#include "model/ProjectJson.h"
#include "core/AppData.h"
#include "core/JsonReader.h"
#include "core/Localisation.h"

#include <algorithm>

namespace
{
juce::String stringOf (const juce::var& object, const char* key)
{
    const auto& value = object[key];
    return value.isVoid() ? juce::String() : value.toString();
}

juce::String quote (const juce::String& s)
{
    return "\"" + s + "\"";
}

juce::String collectionName (const juce::String& name)
{
    const auto trimmed = name.trim();
    return trimmed.isEmpty() ? juce::String ("Collection") : trimmed;
}
} // namespace

//==============================================================================
juce::var VstCollectionEntry::toVar() const
{
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("id", id);
    obj->setProperty ("label", label);
    obj->setProperty ("instrument", instrument.toVar (true));
    return juce::var (obj);
}

VstCollectionEntry VstCollectionEntry::fromVar (const juce::var& value)
{
    VstCollectionEntry entry;
    entry.instrument = MusicInstrument::fromVar (value["instrument"]);

    entry.id = stringOf (value, "id");
    if (entry.id.isEmpty())
        entry.id = VstCollectionStore::newIdentifier();

    entry.label = stringOf (value, "label");
    if (entry.label.isEmpty())
        entry.label = entry.instrument.preset.isNotEmpty() ? entry.instrument.preset : entry.instrument.kind;

    return entry;
}

//==============================================================================
void VstCollection::addEntry (VstCollectionEntry entry)
{
    const auto& added = entry.instrument;
    for (const auto& existing : entries)
    {
        const auto& held = existing.instrument;
        if (held.pluginId.isNotEmpty() ? held.pluginId == added.pluginId
                                       : (held.preset == added.preset && held.kind == added.kind))
            return;
    }

    if (entry.id.isEmpty())
        entry.id = VstCollectionStore::newIdentifier();

    entries.push_back (std::move (entry));
}

bool VstCollection::removeEntry (const juce::String& entryId)
{
    for (auto it = entries.begin(); it != entries.end(); ++it)
    {
        if (it->id == entryId)
        {
            entries.erase (it);
            return true;
        }
    }
    return false;
}

juce::var VstCollection::toVar() const
{
    juce::Array<juce::var> list;
    for (const auto& entry : entries)
        list.add (entry.toVar());

    auto* obj = new juce::DynamicObject();
    obj->setProperty ("id", id);
    obj->setProperty ("name", name);
    obj->setProperty ("entries", list);
    return juce::var (obj);
}

VstCollection VstCollection::fromVar (const juce::var& value)
{
    VstCollection collection;

    collection.id = stringOf (value, "id");
    if (collection.id.isEmpty())
        collection.id = VstCollectionStore::newIdentifier();

    collection.name = collectionName (stringOf (value, "name"));

    if (const auto* list = value["entries"].getArray())
        for (const auto& element : *list)
            collection.addEntry (VstCollectionEntry::fromVar (element));

    return collection;
}

//==============================================================================
VstCollectionStore::VstCollectionStore()
{
    ensureDefault();
}

juce::File VstCollectionStore::defaultFile()
{
    return appDataDirectory().getChildFile ("vst-collections.json");
}

juce::String VstCollectionStore::newIdentifier()
{
    return juce::Uuid().toString(); // 32 lower-case hex digits, no dashes
}

bool VstCollectionStore::load()
{
    const auto file = defaultFile();
    if (! file.exists())
        return false;

    const auto root = JsonReader::parseStoreFile (file, 16 << 20, "[Collections]").value;
    const auto* list = root.getDynamicObject() != nullptr ? root["collections"].getArray() : nullptr;
    if (list == nullptr)
        return false;

    collections.clear();
    for (const auto& element : *list)
        collections.push_back (VstCollection::fromVar (element));

    ensureDefault();
    return true;
}

bool VstCollectionStore::save (juce::String* failureReason) const
{
    juce::Array<juce::var> list;
    for (const auto& collection : collections)
        list.add (collection.toVar());

    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("collections", list);

    const auto file = defaultFile();
    juce::String reason;
    const auto folder = file.getParentDirectory().createDirectory();
    const bool written = folder.wasOk() ? writeTextFileAtomically (file, ProjectJson::toJsonText (juce::var (root)), reason)
                                        : (reason = folder.getErrorMessage(), false);
    if (! written)
    {
        juce::Logger::writeToLog ("[Collections] " + file.getFullPathName() + " could not be written: " + reason);
        if (failureReason != nullptr)
            *failureReason = reason;
    }
    return written;
}

VstCollection& VstCollectionStore::getOrCreateCollection (const juce::String& name)
{
    const auto wanted = collectionName (name);
    for (auto& collection : collections)
        if (collection.name.equalsIgnoreCase (wanted))
            return collection;

    VstCollection created;
    created.id = newIdentifier();
    created.name = wanted;
    collections.push_back (std::move (created));
    save();
    return collections.back();
}

bool VstCollectionStore::removeCollection (const juce::String& collectionId)
{
    for (auto it = collections.begin(); it != collections.end(); ++it)
    {
        if (it->id == collectionId)
        {
            collections.erase (it);
            ensureDefault();
            save();
            return true;
        }
    }
    return false;
}

bool VstCollectionStore::renameCollection (const juce::String& collectionId, const juce::String& newName)
{
    for (auto& collection : collections)
    {
        if (collection.id == collectionId)
        {
            const auto name = collectionName (newName);
            if (name != collection.name)
            {
                collection.name = name;
                save();
            }
            return true;
        }
    }
    return false;
}

juce::String VstCollectionStore::buildPromptSection() const
{
    const bool anyEntries = std::any_of (collections.begin(), collections.end(),
                                         [] (const VstCollection& c) { return ! c.entries.empty(); });
    if (! anyEntries)
        return {};

    juce::String text;
    text << "\n## Saved instrument presets (VST collections)\n"
         << "Each entry stores the plug-in plus its full patch/state. This is the ONLY way to select a sound "
            "inside plug-ins that do not expose their browser to the host (SampleTank, Kontakt, sample libraries).\n"
         << "- To change an existing track: set_instrument with `collectionLabel` = the label below.\n"
         << "- To create a track with one: ADD_TRACK with `collectionEntryId` = the entryId (or label) below.\n\n";

    for (const auto& collection : collections)
    {
        if (collection.entries.empty())
            continue;

        text << "### Collection: " << quote (collection.name) << "\n";
        for (const auto& entry : collection.entries)
        {
            text << "  - entryId=" << quote (entry.id) << " label=" << quote (entry.label);
            if (entry.instrument.pluginId.isNotEmpty())
                text << " plugin=" << entry.instrument.pluginId;
            else if (entry.instrument.preset.isNotEmpty())
                text << " preset=" << entry.instrument.preset;
            text << "\n";
        }
    }
    return text;
}

juce::String VstCollection::displayName() const
{
    return name == "Default" ? uiText ("Default", "既定") : name;
}

void VstCollectionStore::ensureDefault()
{
    if (! collections.empty())
        return;

    VstCollection fallback;
    fallback.id = newIdentifier();
    fallback.name = "Default";
    collections.push_back (std::move (fallback));
}
