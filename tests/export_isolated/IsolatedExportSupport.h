#pragma once

#include "../export/ExportTestSupport.h"
#include "../export_files/ExportFilesSupport.h"

#include "core/Localisation.h"
#include "export/IsolatedAudioExport.h"

#include <sys/stat.h>

namespace velmora::test
{
// English texts, fresh app data, a private temp folder (TMPDIR, inherited by the export child) in
// which only this test's workspaces appear, an output folder, and the built program as export child.
class IsolatedExportTest : public AppDataTest
{
protected:
    void SetUp() override
    {
        previousLanguage = setCurrentUiLanguage (UiLanguage::English);
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-isolated-" + juce::Uuid().toString());
        tmp = root.getChildFile ("tmp");
        out = root.getChildFile ("out");
        ASSERT_TRUE (tmp.createDirectory());
        ASSERT_TRUE (out.createDirectory());
        tmpEnv = std::make_unique<ScopedEnv> ("TMPDIR", tmp.getFullPathName().toRawUTF8());
        setExportWorkerExecutable (juce::File (VELMORA_EXECUTABLE));
    }

    void TearDown() override
    {
        setExportWorkerExecutable ({});
        tmpEnv.reset();
        root.deleteRecursively();
        setCurrentUiLanguage (previousLanguage);
    }

    juce::Array<juce::File> workspaces() const
    {
        return tmp.findChildFiles (juce::File::findDirectories, false, "Velmora-export-*");
    }

    static int modeOf (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    // A one-track built-in-synth song with one note.
    static MusicProject oneNoteSong (int numTracks = 1)
    {
        auto song = emptySong (numTracks);
        for (auto& track : song.tracks)
            addNote (track, 0, 240, 64);
        return song;
    }

    // A song whose only track plays the given fixture instrument, and the plug-in list that knows it.
    static MusicProject fixtureInstrumentSong (const juce::PluginDescription& instrument)
    {
        auto song = oneNoteSong();
        auto& track = song.tracks.front();
        track.instrument.kind = "vst3";
        track.instrument.preset = instrument.name;
        track.instrument.pluginId = instrument.createIdentifierString();
        return song;
    }

    static PluginDescriptionList listOf (const juce::PluginDescription& description)
    {
        PluginDescriptionList list;
        list.descriptions.add (description);
        return list;
    }

    static juce::String crashText() { return "An instrument crashed during export. Your project is still open."; }

    juce::ScopedJuceInitialiser_GUI juceInit;
    UiLanguage previousLanguage = UiLanguage::English;
    juce::File root, tmp, out;
    std::unique_ptr<ScopedEnv> tmpEnv;
};

// Process ids whose command line contains the text (the export children of one workspace).
inline juce::Array<int> processesWithArgument (const juce::String& text)
{
    juce::Array<int> found;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false, "*"))
    {
        const auto pid = entry.getFileName().getIntValue();
        if (pid <= 0)
            continue;
        // Files in /proc report a size of 0: read to the end.
        juce::FileInputStream in (entry.getChildFile ("cmdline"));
        juce::MemoryBlock raw;
        if (in.failedToOpen() || in.readIntoMemoryBlock (raw) == 0)
            continue;
        auto* bytes = static_cast<char*> (raw.getData());
        for (size_t i = 0; i < raw.getSize(); ++i)
            if (bytes[i] == 0)
                bytes[i] = ' ';
        if (raw.toString().contains (text))
            found.add (pid);
    }
    return found;
}
} // namespace velmora::test
