#include "selftest/ExportSmoke.h"

#include "core/AppArguments.h"
#include "export/AudioExport.h"
#include "export/AudioExportSettings.h"
#include "export/MidiFidelityCheck.h"
#include "export/MidiFileExport.h"
#include "export/OfflineRenderer.h"
#include "model/MusicProject.h"
#include "platform/media/MediaDecoder.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/SmokeProjects.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iterator>
#include <utility>

namespace
{
// The least sample magnitude that counts as signal, as for the basic readers.
constexpr float signalThreshold = 1.0e-4f;

struct ExportFormatRow
{
    const char* name;
    AudioExportFormat format;
    const char* extension;
};

// In test order.
constexpr ExportFormatRow exportFormats[] = {
    { "WAV", AudioExportFormat::Wav, "wav" },
    { "AIFF", AudioExportFormat::Aiff, "aiff" },
    { "FLAC", AudioExportFormat::Flac, "flac" },
    { "OGG", AudioExportFormat::Ogg, "ogg" },
    { "MP3", AudioExportFormat::Mp3, "mp3" },
    { "AAC", AudioExportFormat::M4a, "m4a" },
};

AudioExportSettings smokeSettings (AudioExportFormat format = AudioExportFormat::Wav)
{
    AudioExportSettings settings;
    settings.format = (int) format;
    settings.sampleRate = 44100.0;
    settings.blockSize = 512;
    settings.bitDepth = 16;
    settings.bitrateKbps = 192;
    return settings;
}

const char* yesNo (bool value)
{
    return value ? "yes" : "no";
}

// One report line: the name, the verdict, the pairs and the operation's error text when it has one
// (its lines joined by blanks, so that every check stays one line).
void addLine (SmokeReport& report, const juce::String& name, bool passed, const juce::String& pairs, const juce::String& error = {})
{
    report.text << name << ": " << (passed ? "PASS" : "FAIL") << pairs;
    if (error.trim().isNotEmpty())
        report.text << " error=" << juce::StringArray::fromLines (error.trim()).joinIntoString (" ");
    report.text << "\n";
    report.allPassed = report.allPassed && passed;
}

std::unique_ptr<juce::AudioFormatReader> basicReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

// Length in samples through the basic readers; 0 without a reader.
juce::int64 samplesIn (const juce::File& file)
{
    const auto reader = basicReader (file);
    return reader != nullptr ? reader->lengthInSamples : 0;
}

bool renderWav (const MusicProject& project, const juce::File& file, const AudioExportSettings& settings, juce::String& error)
{
    return renderProjectToAudioFile (project, file, settings, nullptr, {}, &error);
}

void checkFormats (const MusicProject& fixture, const juce::File& folder, SmokeReport& report)
{
    for (const auto& row : exportFormats)
    {
        const auto file = folder.getChildFile (juce::String ("smoke.") + row.extension);
        file.deleteFile();
        juce::String error;
        const bool exported = renderProjectToAudioFile (fixture, file, smokeSettings (row.format), nullptr, {}, &error);
        const auto bytes = file.existsAsFile() ? file.getSize() : (juce::int64) 0;
        const auto check = checkExportedAudioFile (file);
        const bool passed = exported && bytes > 1024 && check.readable && check.signal;
        addLine (report, row.name, passed,
                 juce::String (" wrote=") + yesNo (exported) + " bytes=" + juce::String (bytes) + " readable="
                     + yesNo (check.readable) + " signal=" + yesNo (check.signal),
                 error);
    }
}

// An insert effect whose plug-in is missing fails the export and leaves the existing file as it
// was; bypassed, it lets the export through.
void checkMissingEffect (const MusicProject& fixture, const juce::File& folder, SmokeReport& report)
{
    MusicProject copy (fixture);
    FxSlot slot;
    slot.pluginId = "missing-export-fixture";
    slot.pluginName = "Missing fixture";
    slot.bypass = false;
    copy.tracks[0].fxChain.push_back (slot);

    const auto existing = folder.getChildFile ("missing-fx-output.wav");
    const juce::String retained ("existing output retained");
    writeSmokeTextFile (existing, retained);
    juce::String error;
    const bool failedExport = renderWav (copy, existing, smokeSettings(), error);
    const bool kept = existing.loadFileAsString() == retained;

    copy.tracks[0].fxChain.back().bypass = true;
    juce::String ignored;
    const bool bypassedExport = renderWav (copy, folder.getChildFile ("bypassed-fx.wav"), smokeSettings(), ignored);
    addLine (report, "MISSING FX / BYPASS / EXISTING FILE", ! failedExport && kept && bypassedExport && error.isNotEmpty(), {});
}

void checkCapAndRange (const MusicProject& fixture, const juce::File& folder, SmokeReport& report)
{
    const auto full = samplesIn (folder.getChildFile ("smoke.wav"));

    const auto cappedFile = folder.getChildFile ("smoke-capped.wav");
    cappedFile.deleteFile();
    auto capSettings = smokeSettings();
    capSettings.maxSeconds = 1.0;
    juce::String capError;
    const bool capRendered = renderWav (fixture, cappedFile, capSettings, capError);
    const auto capped = samplesIn (cappedFile);
    const auto expected = (juce::int64) std::llrint (capSettings.maxSeconds * capSettings.sampleRate);
    addLine (report, "CAP", capRendered && capped == expected && full > capped,
             " cappedSamples=" + juce::String (capped) + " expected=" + juce::String (expected) + " fullSamples=" + juce::String (full),
             capError);

    const auto rangedFile = folder.getChildFile ("smoke-ranged.wav");
    rangedFile.deleteFile();
    auto rangeSettings = smokeSettings();
    rangeSettings.startTick = fixture.ppq;
    rangeSettings.endTick = 3 * fixture.ppq;
    juce::String rangeError;
    const bool rangeRendered = renderWav (fixture, rangedFile, rangeSettings, rangeError);
    const auto ranged = samplesIn (rangedFile);
    // Ticks 480 to 1440 are two quarters at 120 BPM (1 s), then the 2 s tail: 3 s at 44100 Hz.
    // Without its start the range would run 3.5 s.
    constexpr juce::int64 expectedRange = 132300;
    addLine (report, "RANGE", rangeRendered && ranged == expectedRange && ranged < full,
             " rangedSamples=" + juce::String (ranged) + " fullSamples=" + juce::String (full)
                 + " expected=" + juce::String (expectedRange),
             rangeError);
}

void checkMidiExport (const MusicProject& fixture, const juce::File& folder, SmokeReport& report)
{
    const auto file = folder.getChildFile ("smoke.mid");
    file.deleteFile();
    juce::String error;
    const bool wrote = exportProjectMidiFile (fixture, file, &error);

    int tracks = 0;
    int noteOns = 0;
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (wrote && file.existsAsFile() && in.openedOk() && midi.readFrom (in, true))
    {
        tracks = midi.getNumTracks();
        for (int t = 0; t < tracks; ++t)
            for (const auto* event : *midi.getTrack (t))
                if (event->message.isNoteOn())
                    ++noteOns;
    }
    addLine (report, "MIDI", tracks >= 2 && noteOns == 4,
             juce::String (" wrote=") + yesNo (wrote) + " tracks=" + juce::String (tracks) + " noteOns=" + juce::String (noteOns), error);
}

// The stems each tab of the fixture gives, by hand from its data: tab 0 lists tracks 0 and 1
// ("Export Smoke", "Export Smoke 2"), tab 1 only track 1; the files are numbered in the tab's order.
const juce::StringArray expectedTabStems[] = {
    { "01_Export_Smoke.wav", "02_Export_Smoke_2.wav" },
    { "01_Export_Smoke_2.wav" },
};

// Each tab through the export dialog's road: the product's tab filter, then the stems render.
void checkTabStems (const juce::File& folder, SmokeReport& report)
{
    const auto project = makeTabStemsSmokeProject();
    for (size_t i = 0; i < std::size (expectedTabStems); ++i)
    {
        const auto stems = folder.getChildFile ("stems-tab-" + juce::String ((int) i));
        stems.deleteRecursively();
        stems.createDirectory();
        auto settings = smokeSettings();
        settings.stems = true;
        juce::String error;
        const bool ok = renderProjectStems (makeTabExportProject (project, (int) i), stems, settings, nullptr, {}, &error);
        juce::StringArray names;
        for (const auto& file : stems.findChildFiles (juce::File::findFiles, false, "*.wav"))
            names.add (file.getFileName());
        names.sort (false);
        const auto& expected = expectedTabStems[i];
        addLine (report, "TAB_STEMS[" + juce::String ((int) i) + "]", ok && names == expected,
                 juce::String (" wrote=") + yesNo (ok) + " stems=" + juce::String (names.size()) + " expected="
                     + juce::String (expected.size()) + " files=" + names.joinIntoString (","),
                 error);
    }
}
} // namespace

ExportedAudioCheck checkExportedAudioFile (const juce::File& file)
{
    const auto reader = basicReader (file);
    if (reader != nullptr && reader->lengthInSamples > 0 && reader->sampleRate > 0)
        return { true, fileHasSignal (file) };

    // Formats only the system decoder reads: its samples decide the signal as well.
    if (! decodeWithMediaFoundation (file))
        return {};
    const auto peak = decodedPeakWithMediaFoundation (file);
    return { true, peak.has_value() && *peak > signalThreshold };
}

int runExportSmokeTest (const juce::String& commandLine)
{
    const auto folder = exportSmokeOutputArgument (commandLine);
    folder.createDirectory();

    SmokeReport report { "Velmora export smoke test\nOutput: " + folder.getFullPathName() + "\n\n" };
    report.allPassed = runMidiFidelityCheck (folder);
    report.text << "MIDI fidelity import/save/export: " << (report.allPassed ? "PASS" : "FAIL") << "\n";

    const auto fixture = makeExportSmokeProject();
    checkFormats (fixture, folder, report);
    checkMissingEffect (fixture, folder, report);
    checkCapAndRange (fixture, folder, report);
    checkMidiExport (fixture, folder, report);
    checkTabStems (folder, report);

    report.text << smokeReportSummary (report.allPassed);
    writeSmokeReportFile (folder.getChildFile ("export-smoke-report.txt"), report.text);
    return report.allPassed ? 0 : 1;
}
