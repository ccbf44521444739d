#pragma once

#include "model/MusicProject.h"

#include <vector>

// A saved plug-in preset: a complete instrument with its plug-in state.
struct VstCollectionEntry
{
    juce::String id;
    juce::String label;
    MusicInstrument instrument;

    juce::var toVar() const;
    // A missing id gets a new one; a missing label becomes the preset, else the kind.
    static VstCollectionEntry fromVar (const juce::var& value);
};

struct VstCollection
{
    juce::String id;
    juce::String name { "Collection" };

    // The name as menus show it: the collection made when none existed, stored as "Default",
    // reads in the interface language; other names as the user gave them.
    juce::String displayName() const;
    std::vector<VstCollectionEntry> entries;

    // Appends unless the collection already holds the same instrument: the same non-empty pluginId,
    // or (without pluginId) the same preset and kind. So one preset per plug-in. An empty id gets
    // a new one.
    void addEntry (VstCollectionEntry entry);
    // Removes the first entry with exactly this id. Does not save.
    bool removeEntry (const juce::String& entryId);

    juce::var toVar() const;
    static VstCollection fromVar (const juce::var& value); // duplicates are dropped
};

// vst-collections.json in the application-data folder: {"version": 1, "collections": [...]}.
// Always holds at least one collection ("Default"). One instance per component, no locks.
class VstCollectionStore final
{
public:
    VstCollectionStore();

    std::vector<VstCollection> collections;

    static juce::File defaultFile();
    static juce::String newIdentifier(); // 32 lower-case hex digits

    bool load();        // false (list unchanged) when the file is missing or malformed
    // The atomic write's success; failureReason (when not null) gets the system's reason otherwise.
    bool save (juce::String* failureReason = nullptr) const;

    // The collection named so (letter case ignored); created and saved when missing.
    // The reference stays valid until the list changes.
    VstCollection& getOrCreateCollection (const juce::String& name);
    VstCollection& createCollection (const juce::String& name) { return getOrCreateCollection (name); }
    bool removeCollection (const juce::String& collectionId);                            // saves
    bool renameCollection (const juce::String& collectionId, const juce::String& newName); // saves on change

    // The AI prompt section listing the saved presets; empty when no collection has entries.
    juce::String buildPromptSection() const;

private:
    void ensureDefault();
};
