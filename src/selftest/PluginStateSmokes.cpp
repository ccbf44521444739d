#include "selftest/PluginStateSmokes.h"

#include "audio/AudioEngine.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TrackProcessor.h"
#include "audio/TransportState.h"
#include "core/InstrumentThumbnails.h"
#include "model/AtomicFile.h"
#include "model/MusicProject.h"
#include "plugins/PluginHost.h"
#include "selftest/InstrumentBrowserSmokeAccess.h"
#include "selftest/fixtures/SmokeProjects.h"
#include "selftest/fixtures/TestInstruments.h"

namespace
{
// An engine without a device whose track processors the runner installs itself, with a host so
// that rebuilds take over running plug-ins.
struct SmokeEngine
{
    SmokeEngine()
    {
        scheduler.setTransportClock (&transport);
        engine.transport = &transport;
        engine.midiOutputScheduler = &scheduler;
        engine.pluginHost = &host;
        engine.pluginHostingEnabled = true;
    }

    ~SmokeEngine()
    {
        engine.installTrackProcessors ({});
        engine.destroyRetiredProcessors (true);
    }

    // One processor per track of the song; instrument goes to track 0 under pluginId.
    bool install (const MusicProject& project, HostedPlugin instrument, const juce::String& pluginId)
    {
        engine.setProject (project);
        std::vector<std::unique_ptr<TrackProcessor>> processors;
        for (const auto& track : project.tracks)
        {
            processors.push_back (std::make_unique<TrackProcessor>());
            processors.back()->trackId = track.id;
        }
        if (processors.empty() || ! processors[0]->setInstrumentPlugin (instrument, true))
            return false;
        processors[0]->instrumentPluginId = pluginId;
        engine.installTrackProcessors (std::move (processors));
        return true;
    }

    PluginHost host { false };
    TransportState transport;
    MidiOutputScheduler scheduler;
    AudioEngine engine { false };
};

MusicProject songWithPlugin (const juce::String& pluginId)
{
    auto project = makeExportSmokeProject();
    auto& instrument = project.tracks[0].instrument;
    instrument.kind = "vst3";
    instrument.pluginId = pluginId;
    return project;
}

// The instrument browser's thumbnail of a fixture instrument read from preview images written with
// a known colour and age: empty when the browser shows each one, read at its age, else what
// differs ("not written" when a fixture could not be written).
juce::String describePreviewMismatch()
{
    PluginHost host (false);
    InstrumentBrowserComponent browser (host);
    juce::PluginDescription description;
    description.name = "Preview Fixture";
    description.manufacturerName = "Velmora Tests";
    description.pluginFormatName = "VST3";
    description.isInstrument = true;
    description.fileOrIdentifier = "preview-fixture";
    description.uniqueId = 1;
    host.knownPlugins.addType (description);
    browser.stopTimer();
    browser.setSize (320, 400);
    browser.refreshList();
    const auto& rows = InstrumentBrowserSmokeAccess::rows (browser);
    const auto row = std::find_if (rows.begin(), rows.end(), [] (const auto& r) { return r.kind == InstrumentBrowserComponent::entryRow; });
    if (row == rows.end())
        return "no product row";
    const auto& entry = InstrumentBrowserSmokeAccess::groups (browser)[(size_t) row->group].entries[(size_t) row->entry];
    const auto file = instrumentThumbnailFile (entry.instrument.preset, entry.instrument.pluginId);
    const auto now = juce::Time::getCurrentTime().toMilliseconds();
    constexpr juce::int64 day = 24 * 3600 * 1000;

    // Three days old, then a newer picture one day old: the browser reads each at its age and
    // draws it centred in the row's 56 x 42 picture box at (24, row top + 7).
    const std::pair<juce::uint32, juce::int64> fixtures[] { { 0xff3366cc, now - 3 * day }, { 0xffcc6633, now - day } };
    const auto mismatch = [&]() -> juce::String
    {
        for (const auto& [argb, age] : fixtures)
        {
            const juce::Colour colour (argb);
            if (! file.getParentDirectory().createDirectory().wasOk() || ! writeSolidColourPng (file, colour, age))
                return "not written";
            InstrumentBrowserSmokeAccess::loadVisibleThumbnails (browser);
            const auto read = entry.thumbnail.isValid() ? entry.thumbnail.getPixelAt (48, 32) : juce::Colour();
            const auto rowPicture = browser.listContent.createComponentSnapshot ({ 0, row->y, browser.listContent.getWidth(), row->height }, true, 1.0f);
            const auto shown = rowPicture.getPixelAt (52, 28);
            const auto off = [&colour] (juce::Colour c)
            {
                return c.getAlpha() != 255 || std::abs (c.getRed() - colour.getRed()) > 2 || std::abs (c.getGreen() - colour.getGreen()) > 2
                       || std::abs (c.getBlue() - colour.getBlue()) > 2;
            };
            // The file system keeps whole seconds.
            if (off (read) || std::abs (entry.thumbnailTime - age) >= 1000 || off (shown))
                return colour.toDisplayString (true) + " fixture: read " + read.toDisplayString (true) + " at "
                       + juce::String (entry.thumbnailTime - age) + " ms from its age, shown " + shown.toDisplayString (true);
        }
        return {};
    }();
    file.deleteFile();
    return mismatch;
}

juce::MemoryBlock littleEndian (std::int32_t value)
{
    const auto bits = (juce::uint32) value;
    const juce::uint8 bytes[4] = { (juce::uint8) bits, (juce::uint8) (bits >> 8), (juce::uint8) (bits >> 16), (juce::uint8) (bits >> 24) };
    return juce::MemoryBlock (bytes, 4);
}
} // namespace

bool runPluginStateRestoreSmoke (const juce::File& folder, SmokeReport& report, SmokeInstrumentFactory makeInstrument)
{
    const juce::String pluginId ("selftest:state-restore");
    const bool before = report.allPassed;
    report.allPassed = true;

    SmokeEngine rig;
    auto project = songWithPlugin (pluginId);
    auto owned = makeInstrument ? makeInstrument() : std::make_unique<PluginStateRestoreSmoke::TestInstrument>();
    auto* instrument = owned.get();
    const bool installed = rig.install (project, HostedPlugin (std::move (owned)), pluginId);
    if (installed)
        instrument->stateValue = 27; // after its preparation, which starts it from 0

    rig.engine.storePluginStatesInProject (project, true);
    const auto expected = littleEndian (27);
    const bool captured = installed && project.tracks[0].instrument.state.get() == expected
                          && project.tracks[0].instrument.hasStateForCurrentPlugin();
    const auto& capturedState = project.tracks[0].instrument.state;
    appendSmokeCheck (report, "plugin state is captured into the project", captured,
                      captured ? juce::String()
                               : installed ? "bytes=" + juce::String ((int) capturedState.getSize()) : juce::String ("instrument refused"));

    folder.createDirectory();
    const auto file = folder.getChildFile ("plugin-state-restore.vlmx");
    MusicProject reloaded;
    const bool saved = writeTextFileAtomically (file, project.toJsonText());
    const bool read = saved && reloaded.loadFromJsonText (file.loadFileAsString());
    const bool survived = read && ! reloaded.tracks.empty() && reloaded.tracks[0].instrument.state.get() == expected
                          && reloaded.tracks[0].instrument.hasStateForCurrentPlugin();
    appendSmokeCheck (report, "saved plugin state survives save and reload", survived,
                      saved ? (read ? juce::String() : juce::String ("read failed")) : juce::String ("write failed"));

    // The live instance moves on; the rebuild of the read song must take it over and restore 27.
    bool restored = false;
    juce::String detail;
    if (survived && installed)
    {
        instrument->stateValue = 83;
        rig.engine.setProject (reloaded);
        rig.engine.rebuildTrackProcessors (reloaded, true);
        auto* processor = rig.engine.getTrackProcessor (0);
        const bool adopted = processor != nullptr && processor->getInstrumentPlugin() != nullptr
                             && processor->getInstrumentPlugin()->identity() == PluginIdentity (instrument);
        restored = adopted && instrument->stateValue == 27;
        detail = ! adopted ? juce::String ("instance not adopted") : "value=" + juce::String (instrument->stateValue);
    }
    appendSmokeCheck (report, "rebuild restores saved state into the live instance", restored, restored ? juce::String() : detail);

    const bool passed = report.allPassed;
    report.allPassed = before && passed;
    return passed;
}

bool runAiParameterSmoke (const juce::File&, SmokeReport& report, SmokeParameterApply apply)
{
    const juce::String pluginId ("selftest:parameters");
    const bool before = report.allPassed;
    report.allPassed = true;

    SmokeEngine rig;
    const auto project = songWithPlugin (pluginId);
    auto owned = std::make_unique<PluginParameterSmoke::Instrument>();
    auto* instrument = owned.get();
    const bool installed = rig.install (project, HostedPlugin (std::move (owned)), pluginId);

    const auto request = [] (const char* id, double value)
    {
        auto* change = new juce::DynamicObject();
        change->setProperty ("parameterId", id);
        change->setProperty ("value", value);
        return juce::var (juce::Array<juce::var> { juce::var (change) });
    };
    // The tool's road: the engine hands over the live instance and the apply step runs on it.
    const auto send = [&] (const juce::var& changes, juce::Array<juce::var>& changed)
    {
        return rig.engine.withLoadedPlugin (project, 0, -1, [&] (HostedPlugin& plugin)
        {
            return apply (plugin, plugin.getDescription().createIdentifierString(), changes, changed);
        });
    };
    const auto stateOf = [&]
    {
        juce::MemoryBlock block;
        instrument->getStateInformation (block);
        return block;
    };

    juce::Array<juce::var> changed;
    const auto error = installed ? send (request ("cutoff", 0.7), changed) : juce::String ("instrument refused");
    const bool applied = error.isEmpty() && std::abs (instrument->cutoff->get() - 0.7f) < 1.0e-4f && changed.size() == 1
                         && changed[0].getProperty ("parameterId", {}).toString() == "cutoff";
    appendSmokeCheck (report, "AI parameter change is applied and confirmed", applied, error);

    bool refused = false;
    juce::String refusal;
    if (installed)
    {
        const auto stateBefore = stateOf();
        juce::Array<juce::var> none;
        refusal = send (request ("no-such-parameter", 0.5), none);
        refused = refusal.isNotEmpty() && none.isEmpty() && stateOf() == stateBefore;
    }
    appendSmokeCheck (report, "unknown AI parameter is refused without changes", refused,
                      refused || refusal.isEmpty() ? juce::String() : juce::String ("a value changed"));

    const bool passed = report.allPassed;
    report.allPassed = before && passed;
    return passed;
}

bool runPluginSoundSmoke (const juce::File&, SmokeReport& report)
{
    const bool before = report.allPassed;
    report.allPassed = true;

    {
        PluginSoundSmoke::SoundInstrument source;
        source.sound->setValueNotifyingHost (source.sound->convertTo0to1 (1.0f));
        juce::MemoryBlock state;
        source.getStateInformation (state);
        PluginSoundSmoke::SoundInstrument fresh;
        const bool restored = state.getSize() == 4 && PluginHost::restorePluginStateSafely (fresh, state);
        const auto name = fresh.sound->getCurrentChoiceName();
        appendSmokeCheck (report, "plugin sound survives state restore", restored && name == "Bright Piano",
                          restored && name == "Bright Piano" ? juce::String() : "bytes=" + juce::String ((int) state.getSize()) + " sound=" + name);
    }

    {
        PluginSoundSmoke::FaultingProgramInstrument faulting;
        bool contained = false;
        juce::String error;
        try
        {
            int selectedIndex = -1;
            juce::String selectedName;
            bool faulted = false;
            const bool selected = PluginHost::applyProgramSelectionSafely (faulting, 1, {}, selectedIndex, selectedName, error, &faulted);
            contained = ! selected && error.isNotEmpty();
        }
        catch (...)
        {
            error = "the fault escaped";
        }
        appendSmokeCheck (report, "faulting program change is contained", contained, contained ? juce::String() : error);
    }

    {
        const auto mismatch = describePreviewMismatch();
        appendSmokeCheck (report, "preview image fixture has its colour and age", mismatch.isEmpty(), mismatch);
    }

    const bool passed = report.allPassed;
    report.allPassed = before && passed;
    return passed;
}
