#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <utility>
#include <vector>

class PluginHost;

// One entry of the instrument candidate list: a ".vst3" bundle or file on disk, or a known instrument.
struct InstrumentCandidate
{
    juce::String path;
    juce::String format;
    juce::String name;
    bool isVst3 = false;
};

struct PluginInspectionParameter
{
    juce::String id, name, label, currentText;
    int steps = 0;
    bool discrete = false, boolean = false, automatable = false;
    std::vector<std::pair<int, juce::String>> choices;
};

struct PluginInspection
{
    bool ok = false;
    juce::String error;
    juce::PluginDescription description;
    juce::String reportedName;
    int numPrograms = 0;
    int currentProgram = -1;
    juce::StringArray programNames;
    std::vector<PluginInspectionParameter> parameters;
    juce::String report;
};

// Examines one plug-in file on demand and adds what it finds to the host's known list. Only files
// that lie inside the host's VST3 search folders are examined, and always in a scan worker
// process, never in this one. Among the plug-in files of the requested file's folder the exact
// path is taken first, then one whose base name equals the requested one, then one whose
// identifier contains it. Returns the descriptions found (empty when none). Blocks while the
// worker runs. saveListNow: save plugin-list.xml at once (only for hosts that persist their list).
juce::Array<juce::PluginDescription> resolvePlugin (PluginHost& host, const juce::String& fileOrIdentifier,
                                                    const juce::String& formatHint, bool saveListNow = false);

// The plug-in files and bundles of the format (by its fileMightContainThisPluginType) below the
// search path's folders, in the order found; a bundle is not searched inside. The walk is
// PluginFileWalk's: links followed, each real folder once, bounded, stopped when the calling
// thread is asked to end.
juce::StringArray findPluginFiles (juce::AudioPluginFormat& format, const juce::FileSearchPath& searchPath, bool recursive);

// ".vst3" folders (bundles) and then files below the search path's folders (bundles searched
// too, by PluginFileWalk), each path once, sorted by name ignoring case.
std::vector<InstrumentCandidate> findVst3Bundles (const juce::FileSearchPath& searchPath, bool recursive);
// Bundles of the host's VST3 search path plus known instruments whose file is not among them.
std::vector<InstrumentCandidate> listInstrumentCandidates (const PluginHost& host);

// Loads the plug-in through PluginHost::loadPlugin, records its programs and parameters, builds the text report
// and deletes the instance. ok false (with the failure report) when no instance could be created.
PluginInspection inspectPlugin (PluginHost& host, const juce::PluginDescription& description,
                                double sampleRate, int blockSize);
// The report text of an inspection (the failure report when ok is false).
juce::String buildInspectionReport (const PluginInspection& inspection);
