#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

struct MusicInstrument;

// A named starting instrument for new tracks; the AI refers to it by name.
struct InstrumentTemplate
{
    juce::String name { "Untitled Instrument" };
    juce::String category { "other" };
    juce::String pluginId;
    juce::String pluginFormat { "builtin_synth" };
    juce::String pluginProgramName;
    int pluginProgramIndex = -1; // -1 = none, else 0..16383

    juce::var toVar() const;
    static InstrumentTemplate fromVar (const juce::var& value); // not an object: the defaults

    // The instrument a new track gets from this template.
    MusicInstrument toInstrumentSettings() const;
};

// instrument-templates.json in the application-data folder: {"version": 2, "templates": [...]}.
// One instance per component, no locks; writes are atomic and the last writer wins.
class InstrumentTemplateStore final
{
public:
    std::vector<InstrumentTemplate> templates;

    // The largest file read (by the store and by the assistant, which reads the same file); a
    // larger one is refused with its reason in the log and never written over by the defaults.
    static constexpr juce::int64 maxFileBytes = 16 << 20;

    static juce::File defaultFile();

    // Loads the default file; when that leaves no templates, adds the nine defaults and saves.
    static InstrumentTemplateStore loadOrCreateDefaults();

    // False (list unchanged) when the file is missing or malformed; a malformed one (no JSON, no
    // template list) is set aside whole as "<name>.unreadable" first (setAsideFile). The older
    // form, an object mapping names to plug-in ids, is converted and the file rewritten in the
    // current form.
    bool load (const juce::File& file = defaultFile());
    // failureReason (when not null) gets the system's reason when nothing was written.
    bool save (const juce::File& file = defaultFile(), juce::String* failureReason = nullptr) const;

    // The copy of an unreadable file that load() set aside (empty when none): the defaults took
    // its place, and the user is told where it is.
    juce::File setAsideFile;

    void addTemplate (const InstrumentTemplate& t);
    bool removeTemplate (int index);
    bool replaceTemplate (int index, const InstrumentTemplate& t);

    // First template whose name equals the given one, letter case ignored.
    std::optional<InstrumentTemplate> findByName (const juce::String& name) const;

    // The AI prompt section naming the templates; empty without templates.
    juce::String buildPromptSection() const;

    // Category of a converted older template, inferred from its name.
    static juce::String inferCategory (const juce::String& name);
};
