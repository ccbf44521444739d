#include "model/InstrumentTemplateStore.h"

#include "model/AtomicFile.h"
#include "model/InstrumentNormalise.h"
#include "model/MusicProject.h"
#include "model/ProjectJson.h"
#include "core/AppData.h"
#include "core/JsonReader.h"
#include "platform/RegularFileOpen.h"

namespace
{
juce::String stringOf (const juce::var& object, const char* key)
{
    const auto& value = object[key];
    return value.isVoid() ? juce::String() : value.toString();
}

// A file that stands but cannot be read is set aside whole (the next save would replace it); its
// new name goes to setAside.
juce::var readJsonFile (const juce::File& file, juce::File& setAside)
{
    if (! file.exists())
        return {};
    // A named pipe, a device or a folder in its place is neither read nor written over.
    if (velmora::platform::isNoRegularFile (file))
    {
        juce::Logger::writeToLog ("[Templates] " + file.getFullPathName() + " was not read: "
                                  + velmora::platform::regularFileRefusal (file));
        return {};
    }
    return JsonReader::parseStoreFile (file, InstrumentTemplateStore::maxFileBytes, "[Templates]", &setAside).value;
}

// JSON of a shape that holds no template list would be replaced by the defaults too.
void setAsideMisshapen (const juce::File& file, juce::File& setAside)
{
    setAside = setAsideUnreadableStore (file);
    juce::Logger::writeToLog ("[Templates] " + file.getFileName() + " could not be read (no template list)"
                              + (setAside != juce::File() ? "; kept as " + setAside.getFileName() : juce::String ("; left in place")));
}
} // namespace

//==============================================================================
juce::var InstrumentTemplate::toVar() const
{
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("name", name);
    obj->setProperty ("category", category);
    if (pluginId.isNotEmpty())
        obj->setProperty ("pluginId", pluginId);
    obj->setProperty ("pluginFormat", pluginFormat);
    if (pluginProgramName.isNotEmpty())
        obj->setProperty ("pluginProgramName", pluginProgramName);
    if (pluginProgramIndex >= 0)
        obj->setProperty ("pluginProgramIndex", pluginProgramIndex);
    return juce::var (obj);
}

InstrumentTemplate InstrumentTemplate::fromVar (const juce::var& value)
{
    InstrumentTemplate t;
    if (value.getDynamicObject() == nullptr)
        return t;

    t.name = stringOf (value, "name");
    if (t.name.isEmpty())
        t.name = "Untitled Instrument";

    t.category = stringOf (value, "category");
    if (t.category.isEmpty())
        t.category = "other";

    t.pluginId = stringOf (value, "pluginId");

    t.pluginFormat = stringOf (value, "pluginFormat");
    if (t.pluginFormat.isEmpty())
        t.pluginFormat = "builtin_synth";

    t.pluginProgramName = stringOf (value, "pluginProgramName");

    const auto& index = value["pluginProgramIndex"];
    const auto raw = index.isVoid() ? (juce::int64) -1 : (juce::int64) index;
    t.pluginProgramIndex = raw < 0 ? -1 : (int) juce::jmin ((juce::int64) 16383, raw);
    return t;
}

MusicInstrument InstrumentTemplate::toInstrumentSettings() const
{
    MusicInstrument instrument;
    instrument.kind = pluginFormat.trim().equalsIgnoreCase ("VST3") ? "vst3" : "builtin_synth";
    instrument.preset = name;
    instrument.pluginId = pluginId;
    instrument.pluginProgramName = pluginProgramName;
    instrument.pluginProgramIndex = pluginProgramIndex;

    normaliseInstrument (instrument);

    if (instrument.kind == "builtin_synth" && instrument.pluginId.isEmpty())
    {
        if (category == "drums")
            instrument.midiChannel = 10;
        else if (pluginProgramIndex >= 0 && pluginProgramIndex <= 127 && instrument.gmProgram < 0)
            instrument.gmProgram = pluginProgramIndex;
    }
    return instrument;
}

//==============================================================================
juce::File InstrumentTemplateStore::defaultFile()
{
    return appDataDirectory().getChildFile ("instrument-templates.json");
}

InstrumentTemplateStore InstrumentTemplateStore::loadOrCreateDefaults()
{
    InstrumentTemplateStore store;
    store.load();

    if (store.templates.empty())
    {
        struct Default { const char* name; const char* category; int program; };
        static constexpr Default defaults[] = {
            { "Piano", "keys", 0 },          { "Strings", "strings", 48 }, { "Celli", "strings", 42 },
            { "Violin", "strings", 40 },     { "Brass", "brass", 61 },     { "Flute", "woodwinds", 73 },
            { "Synth Pad", "synth", 88 },    { "Bass", "keys", 33 },       { "Drums", "drums", 0 },
        };

        for (const auto& d : defaults)
        {
            InstrumentTemplate t;
            t.name = d.name;
            t.category = d.category;
            t.pluginFormat = "builtin_synth";
            t.pluginProgramName = "Built-in Synth";
            t.pluginProgramIndex = d.program;
            store.templates.push_back (t);
        }
        if (! velmora::platform::isNoRegularFile (defaultFile()) && defaultFile().getSize() <= maxFileBytes)
            store.save();
    }
    return store;
}

bool InstrumentTemplateStore::load (const juce::File& file)
{
    const auto root = readJsonFile (file, setAsideFile);
    if (root.getDynamicObject() == nullptr) // arrays count as objects for juce::var
    {
        if (! root.isVoid())
            setAsideMisshapen (file, setAsideFile);
        return false;
    }

    const auto& version = root["version"];
    if (! version.isVoid() && (double) version >= 2.0)
    {
        const auto* list = root["templates"].getArray();
        if (list == nullptr)
        {
            setAsideMisshapen (file, setAsideFile);
            return false;
        }

        templates.clear();
        for (const auto& element : *list)
            templates.push_back (InstrumentTemplate::fromVar (element));
        return true;
    }

    // Older form: {"<template name>": "<plug-in id>", ...}.
    templates.clear();
    if (auto* obj = root.getDynamicObject())
    {
        for (const auto& property : obj->getProperties())
        {
            // The "version" marker and nested values are no template entries.
            const auto name = property.name.toString();
            if (name == "version" || property.value.isObject() || property.value.isArray())
                continue;

            const auto id = property.value.toString();
            if (name.isEmpty() || id.isEmpty())
                continue;

            InstrumentTemplate t;
            t.name = name;
            t.category = inferCategory (name);
            t.pluginId = id.trim();
            t.pluginFormat = "vst3";
            t.pluginProgramIndex = -1;
            templates.push_back (t);
        }
    }

    if (templates.empty())
        return false;

    save (file);
    return true;
}

bool InstrumentTemplateStore::save (const juce::File& file, juce::String* failureReason) const
{
    juce::Array<juce::var> list;
    for (const auto& t : templates)
        list.add (t.toVar());

    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 2);
    root->setProperty ("templates", list);

    juce::String reason;
    const auto folder = file.getParentDirectory().createDirectory();
    const bool written = folder.wasOk() ? writeTextFileAtomically (file, ProjectJson::toJsonText (juce::var (root)), reason)
                                        : (reason = folder.getErrorMessage(), false);
    if (! written)
    {
        juce::Logger::writeToLog ("[Templates] " + file.getFullPathName() + " could not be written: " + reason);
        if (failureReason != nullptr)
            *failureReason = reason;
    }
    return written;
}

void InstrumentTemplateStore::addTemplate (const InstrumentTemplate& t)
{
    templates.push_back (t);
}

bool InstrumentTemplateStore::removeTemplate (int index)
{
    if (index < 0 || index >= (int) templates.size())
        return false;
    templates.erase (templates.begin() + index);
    return true;
}

bool InstrumentTemplateStore::replaceTemplate (int index, const InstrumentTemplate& t)
{
    if (index < 0 || index >= (int) templates.size())
        return false;
    templates[(size_t) index] = t;
    return true;
}

std::optional<InstrumentTemplate> InstrumentTemplateStore::findByName (const juce::String& name) const
{
    for (const auto& t : templates)
        if (t.name.equalsIgnoreCase (name))
            return t;
    return std::nullopt;
}

juce::String InstrumentTemplateStore::buildPromptSection() const
{
    if (templates.empty())
        return {};

    juce::String text;
    text << "\n## Available Instrument Templates\n"
         << "When creating tracks, you can use these pre-configured instrument templates.\n"
         << "Specify `templateName` in ADD_TRACK details to use a template.\n\n";

    juce::StringArray categories;
    for (const auto& t : templates)
        if (! categories.contains (t.category)) // exact comparison
            categories.add (t.category);

    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

    for (const auto& category : categories)
    {
        text << "### " << category << "\n";
        for (const auto& t : templates)
        {
            if (t.category != category)
                continue;

            text << "- **" << t.name << "**";
            if (t.pluginProgramName.isNotEmpty())
                text << " (Program: " << t.pluginProgramName << ")";
            text << " [" << t.pluginFormat << "]";
            if (t.pluginId.isNotEmpty())
                text << dash << t.pluginId;
            text << "\n";
        }
    }
    return text;
}

juce::String InstrumentTemplateStore::inferCategory (const juce::String& name)
{
    static const std::pair<const char*, const char*> rules[] = {
        { "violin,viola,cello,celli,bass,contrabass,strings,harp", "strings" },
        { "trumpet,trombone,horn,tuba,brass", "brass" },
        { "flute,oboe,clarinet,bassoon,piccolo,woodwind", "woodwinds" },
        { "piano,organ,harpsichord,keys,keyboard", "keys" },
        { "drum,percussion,kit,cymbal,snare,kick", "drums" },
        { "synth,pad,lead,analog,digital", "synth" },
    };

    const auto lower = name.toLowerCase();
    for (const auto& [words, category] : rules)
        for (const auto& word : juce::StringArray::fromTokens (words, ",", {}))
            if (lower.contains (word))
                return category;

    return "other";
}
