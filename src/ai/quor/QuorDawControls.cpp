#include "ai/quor/QuorDawControls.h"

#include "ai/quor/ToolActionEntries.h"
#include "ai/tools/DawToolTable.h"
#include "ai/tools/TrackStateJson.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <cmath>

namespace QuorCommands
{
namespace
{
using Entries = juce::Array<juce::var>;

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o);
}

juce::var trackArgs (const Track& track, std::initializer_list<std::pair<const char*, juce::var>> more)
{
    auto args = makeTrackIdArgs (track.id);
    for (const auto& [name, value] : more)
        args.getDynamicObject()->setProperty (name, value);
    return args;
}

juce::var projectCurrentValues (const MusicProject& project, const juce::String& tool, int stepTicks)
{
    if (tool == "set_master_effects")
        return object ({ { "volume", (double) project.masterVolume }, { "eq", project.masterEq.toVar() },
                         { "comp", project.masterComp.toVar() }, { "limiter", project.masterLimiter.toVar() },
                         { "stereo", project.masterStereo.toVar() }, { "saturation", project.masterSaturation.toVar() } });
    if (tool == "set_loop")
        return object ({ { "startTick", project.loopStartTick }, { "endTick", project.loopEndTick } });
    if (tool == "configure_editor")
        return object ({ { "snapGridTicks", project.snapGridTicks }, { "stepTicks", stepTicks } });
    return object ({});
}

void appendSustainEntries (Entries& out, const Track& track)
{
    const auto prefix = "MIDI sustain pedal CC64 / " + track.name + " / ";
    for (const int depth : { 127, 64 })
        addToolActionEntry (out, prefix + "automatic pedalling depth " + juce::String (depth), "edit_controller",
                            trackArgs (track, { { "lane", "sustain" }, { "action", "auto_pedal" }, { "depth", depth } }));
    addToolActionEntry (out, prefix + "remove pedalling", "edit_controller",
                        trackArgs (track, { { "lane", "sustain" }, { "action", "clear" } }));
}

bool hasAnyNote (const Track& track)
{
    for (const auto& clip : track.clips)
        if (! clip.notes.empty())
            return true;
    return false;
}

} // namespace

namespace DawControlFamilies
{
void appendProjectSummary (Entries& out)
{
    addToolActionEntry (out, "Inspect the current DAW/project state", "get_daw_state", object ({ { "scope", "summary" } }));
}

void appendSustainPedal (Entries& out, const MusicProject& project)
{
    for (const int index : project.getActiveTabTrackIndices())
        if (index >= 0 && index < (int) project.tracks.size() && hasAnyNote (project.tracks[(size_t) index]))
            appendSustainEntries (out, project.tracks[(size_t) index]);
}

void appendProjectSettings (Entries& out, const MusicProject& project, int stepTicks, const DawToolSchemas& schemas,
                            const juce::Array<double>& numbers)
{
    for (const char* tool : { "set_master_effects", "set_loop", "configure_editor", "configure_recording" })
        appendSchemaControls (numbers, out, tool, "project", object ({}),
                              schemas.parameters ? schemas.parameters (tool) : juce::var(),
                              projectCurrentValues (project, tool, stepTicks), {});
}

void appendTrack (Entries& out, const MusicProject& project, int trackIndex, const DawToolSchemas& schemas,
                  const juce::Array<double>& numbers, const juce::StringArray& quoted)
{
    const auto& track = project.tracks[(size_t) trackIndex];
    const auto state = schemas.trackState ? schemas.trackState (project, trackIndex) : juce::var();
    for (const char* tool : { "configure_track", "set_track_effects" })
        appendSchemaControls (numbers, out, tool, track.name, makeTrackIdArgs (track.id),
                              schemas.parameters ? schemas.parameters (tool) : juce::var(), state, {});

    addToolActionEntry (out, "Select track " + track.name, "configure_editor", makeTrackIdArgs (track.id));
    addToolActionEntry (out, "Duplicate track " + track.name, "manage_tracks", trackArgs (track, { { "action", "duplicate" } }));
    for (const auto& name : quoted)
        addToolActionEntry (out, "Rename track " + track.name + " to " + name, "rename_track", trackArgs (track, { { "name", name } }));

    for (const auto& clip : track.clips)
    {
        const auto where = track.name + " / " + clip.name;
        addToolActionEntry (out, "Read MIDI notes in " + where, "get_daw_state",
                            trackArgs (track, { { "clipId", clip.id }, { "scope", "notes" } }));
        for (const double n : numbers)
            if (n == std::floor (n) && n >= -127.0 && n <= 127.0)
                addToolActionEntry (out, "Transpose " + where + " by " + juce::String ((int) n) + " semitones", "edit_notes",
                                    trackArgs (track, { { "clipId", clip.id }, { "transpose", (int) n } }));
        for (const bool muted : { true, false })
            addToolActionEntry (out, "Clip mute " + where + " = " + (muted ? "on" : "off"), "manage_clips",
                                trackArgs (track, { { "clipId", clip.id }, { "action", "mute" }, { "muted", muted } }));
    }
}

void appendTabSwitchAndDuplicate (Entries& out, const ProjectTab& tab)
{
    for (const char* action : { "switch", "duplicate" })
        addToolActionEntry (out, juce::String (action) + " tab " + tab.name, "manage_tabs",
                            object ({ { "tabId", tab.id }, { "action", action } }));
}

void appendTabRenames (Entries& out, const ProjectTab& tab, const juce::StringArray& quoted)
{
    for (const auto& name : quoted)
        addToolActionEntry (out, "Rename tab " + tab.name + " to " + name, "manage_tabs",
                            object ({ { "tabId", tab.id }, { "action", "rename" }, { "name", name } }));
}

void appendTabCreation (Entries& out, const juce::StringArray& quoted)
{
    for (const auto& name : quoted)
        addToolActionEntry (out, "Create song tab " + name, "manage_tabs", object ({ { "action", "create" }, { "name", name } }));
}

void appendFileWorkflows (Entries& out)
{
    for (const char* action : { "open", "save_as", "import_midi", "import_audio", "import_video", "export_video", "backups", "settings" })
        addToolActionEntry (out, "Open normal " + juce::String (action) + " workflow (pending user input)", "project_file",
                            object ({ { "action", action } }));
}

void appendTrackPluginReads (Entries& out, const MusicProject& project, int trackIndex)
{
    const auto& track = project.tracks[(size_t) trackIndex];
    if (track.instrument.kind == "vst3")
        addToolActionEntry (out, "Read VST settings / " + track.name + " instrument", "get_vst_parameters",
                            trackArgs (track, { { "target", "instrument" } }));
    for (size_t slot = 1; slot <= track.fxChain.size(); ++slot)
        addToolActionEntry (out, "Read VST settings / " + track.name + " FX " + juce::String ((int) slot), "get_vst_parameters",
                            trackArgs (track, { { "target", "fx" }, { "fxSlot", (int) slot } }));
}

void appendMasterPluginReads (Entries& out, const MusicProject& project)
{
    for (size_t slot = 1; slot <= project.masterFxChain.size(); ++slot)
        addToolActionEntry (out, "Read VST settings / Master FX " + juce::String ((int) slot), "get_vst_parameters",
                            object ({ { "trackId", "master" }, { "target", "fx" }, { "fxSlot", (int) slot } }));
}
} // namespace DawControlFamilies

DawToolSchemas DawToolSchemas::standard()
{
    DawToolSchemas schemas;
    schemas.parameters = [] (const juce::String& tool) { return DawOperations::findToolParameters (tool); };
    schemas.trackState = [] (const MusicProject& project, int trackIndex)
    {
        return DawOperations::trackStateJson (project.tracks[(size_t) trackIndex]);
    };
    return schemas;
}

std::vector<int> dawControlTrackIndices (const MusicProject& project)
{
    const int numTracks = (int) project.tracks.size();
    std::vector<int> indices;
    if (project.tabs.empty())
    {
        for (int i = 0; i < numTracks; ++i)
            indices.push_back (i);
        return indices;
    }
    if (project.activeTabIndex < 0 || project.activeTabIndex >= (int) project.tabs.size())
        return indices;
    for (const int i : project.tabs[(size_t) project.activeTabIndex].trackIndices)
        if (i >= 0 && i < numTracks && std::find (indices.begin(), indices.end(), i) == indices.end())
            indices.push_back (i);
    return indices;
}

std::vector<Control> collectSustainPedalControls (const MusicProject& project)
{
    Entries entries;
    DawControlFamilies::appendSustainPedal (entries, project);
    std::vector<Control> controls;
    for (const auto& entry : entries)
        controls.push_back ({ entry["label"].toString(), { { entry["tool"].toString(), entry["args"] } } });
    return controls;
}

juce::var collectDawControls (const MusicProject& project, const juce::String& prompt, int stepTicks)
{
    return collectDawControls (project, prompt, stepTicks, DawToolSchemas::standard());
}

juce::var collectDawControls (const MusicProject& project, const juce::String& prompt, int stepTicks,
                              const DawToolSchemas& schemas)
{
    using namespace DawControlFamilies;
    const auto numbers = collectPromptNumbers (prompt);
    const auto quoted = collectQuotedTexts (prompt);
    const auto trackIndices = dawControlTrackIndices (project);
    Entries out;

    appendProjectSummary (out);
    appendSustainPedal (out, project);
    appendProjectSettings (out, project, stepTicks, schemas, numbers);
    for (const int index : trackIndices)
        appendTrack (out, project, index, schemas, numbers, quoted);
    // Every tab's switch and duplicate before any tab rename.
    for (const auto& tab : project.tabs)
        appendTabSwitchAndDuplicate (out, tab);
    for (const auto& tab : project.tabs)
        appendTabRenames (out, tab, quoted);
    appendTabCreation (out, quoted);
    appendFileWorkflows (out);
    for (const int index : trackIndices)
        appendTrackPluginReads (out, project, index);
    appendMasterPluginReads (out, project);

    return juce::var (out);
}
} // namespace QuorCommands
