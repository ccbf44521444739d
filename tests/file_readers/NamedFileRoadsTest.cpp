// The roads by which the program reads a file that a user, the command line or its own data folder
// names, given what is no readable regular file there: a named pipe with no writer, a socket, a link
// to /dev/zero and a sparse file of 1 TiB. Each road answers within a second with the kind or "too
// large", waits on no pipe and keeps its memory; a path swapped between a pipe and a real file
// while it is read never hangs a road, and every refusal names the kind.
#include "ChildRow.h"
#include "OpenRecord.h"
#include "SpecialFiles.h"
#include "WriterlessPipe.h"
#include "FourNoteMidi.h"
#include "LogCapture.h"
#include "TestAppData.h"

#include "account/UpdateManager.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/cli/ExternalAiArguments.h"
#include "ai/service/context/AttachmentIntake.h"
#include "audio/AudioFileCheck.h"
#include "core/JsonReader.h"
#include "export/ProjectBackupManager.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "model/RecentInstrumentStore.h"
#include "model/VstCollectionStore.h"
#include "ai/service/sessions/GenerationHistory.h"
#include "plugins/PluginSounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace named_file_roads
{
using Clock = std::chrono::steady_clock;
using velmora::test::LogCapture;
using velmora::test::ScopedAppData;

using Kind = velmora::test::SpecialFileKind;

struct KindCase
{
    Kind kind;
    const char* name;
    const char* expected; // in every answer
};

const KindCase kinds[] = {
    { Kind::pipe, "named pipe", "a named pipe" },
    { Kind::socket, "socket", "a socket" },
    { Kind::deviceLink, "link to /dev/zero", "a character device" },
    { Kind::sparse, "sparse 1 TiB file", "too large" },
};

int make (Kind kind, const juce::File& file) { return velmora::test::makeSpecialFile (kind, file); }

// Peak resident memory of this process in MB.
double peakMb()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    return status.fromFirstOccurrenceOf ("VmHWM:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getDoubleValue() / 1024.0;
}

juce::String logged (const LogCapture& log, const juce::String& prefix)
{
    return log.startingWith (prefix).joinIntoString ("\n");
}

// A store that could not be read is no longer at its name but kept beside it, so that the next
// save cannot write over what stood there.
void expectSetAside (const juce::File& file)
{
    const auto kept = file.getSiblingFile (file.getFileName() + ".unreadable");
    EXPECT_FALSE (file.exists() || file.isSymbolicLink());
    EXPECT_TRUE (kept.exists() || kept.isSymbolicLink());
}

// One road: the file it reads, and the answer the user or the calling program gets.
struct Road
{
    const char* name;
    const char* fileName; // in the app-data folder, unless `where` names the file
    std::function<juce::String (const juce::File&)> answer;
    const char* sparseAnswer = nullptr; // what a zero-filled regular file gives, when not "too large"
    std::function<juce::File()> where = nullptr;
};

std::vector<Road> roads()
{
    return {
        { "--ai-file", "prompt.txt",
          [] (const juce::File& file)
          {
              ExternalAiOptions options;
              juce::String error;
              EXPECT_FALSE (parseExternalAiArguments ("--ai-file=" + file.getFullPathName(), options, error));
              return error;
          } },
        { "backup restore", "20260101-000000-000-manual-test.vlmx",
          [] (const juce::File& file)
          {
              MusicProject song;
              juce::String error;
              EXPECT_FALSE (ProjectBackupManager::loadBackupFile (file, song, &error));
              return error;
          } },
        { ".mid attachment", "song.mid",
          [] (const juce::File& file) { return intakeAttachments ({ file }, "openai/x").warnings.joinIntoString ("\n"); } },
        { "instrument templates", "instrument-templates.json",
          [] (const juce::File&)
          {
              LogCapture log;
              AIComposeService service;
              return logged (log, "[AI] Instrument templates not read");
          } },
        { "recent-files store", "recent-files.json",
          [] (const juce::File& file)
          {
              LogCapture log;
              ProjectManager projects;
              EXPECT_TRUE (projects.getRecentFiles().isEmpty());
              expectSetAside (file);
              return logged (log, "[Project] recent-files.json could not be read");
          } },
        { "plug-in collections store", "vst-collections.json",
          [] (const juce::File& file)
          {
              LogCapture log;
              EXPECT_EQ (VstCollectionStore::defaultFile(), file);
              VstCollectionStore store;
              EXPECT_FALSE (store.load());
              expectSetAside (file);
              return logged (log, "[Collections] vst-collections.json could not be read");
          } },
        { "recent instruments store", "recent-instruments.json",
          [] (const juce::File& file)
          {
              LogCapture log;
              EXPECT_EQ (RecentInstrumentStore::defaultFile(), file);
              RecentInstrumentStore store;
              EXPECT_FALSE (store.load());
              expectSetAside (file);
              return logged (log, "[RecentInstruments] recent-instruments.json could not be read");
          } },
        { "plug-in sounds cache", "plugin-sounds.json",
          [] (const juce::File& file)
          {
              LogCapture log;
              EXPECT_EQ (getSoundCacheFile(), file);
              juce::PluginDescription description;
              description.name = "Synth";
              description.fileOrIdentifier = "/nowhere/Synth.vst3";
              EXPECT_TRUE (getCachedSounds (description).names.isEmpty());
              expectSetAside (file);
              return logged (log, "[PluginSounds] plugin-sounds.json could not be read");
          } },
        { "generation history store", "",
          [] (const juce::File& file)
          {
              LogCapture log;
              EXPECT_TRUE (GenerationHistoryStore::instance().load());
              EXPECT_TRUE (GenerationHistoryStore::instance().getEntries().isEmpty());
              expectSetAside (file);
              return logged (log, "[AIHistory] " + file.getFileName() + " could not be read");
          },
          nullptr, [] { return GenerationHistory::historyFile(); } },
        { "audio clip", "take.wav",
          [] (const juce::File& file)
          {
              juce::AudioFormatManager formats;
              formats.registerBasicFormats();
              juce::String error;
              EXPECT_EQ (AudioFileCheck::openReader (formats, file, error), nullptr);
              return error;
          },
          "not a supported audio format" },
        { "update package", "update.zip",
          [] (const juce::File& file)
          {
              juce::String error;
              EXPECT_FALSE (UpdateManager::verifyChecksum (file, juce::String::repeatedString ("0", 64), error));
              return error;
          } },
    };
}

class NamedFileRoads : public ::testing::TestWithParam<KindCase>
{
protected:
    ScopedAppData appData;
};

// Each road in a child of its own: a road that crashes or hangs on the kind fails alone and the
// roads after it still run. What the road opens is judged by the tests' record of opens: a read by
// name that bypasses the opener fails the row with the path and the caller.
TEST_P (NamedFileRoads, EveryRoadAnswersAtOnceWithTheKind)
{
    const auto& kind = GetParam();
    EXPECT_TRUE (velmora::test::JudgedOpens::recorded()) << "the record of opens is not preloaded into this suite";
    for (const auto& road : roads())
    {
        const auto row = std::string (road.name) + " given a " + kind.name;
        const auto file = road.where != nullptr ? road.where() : appData.folder().getChildFile (road.fileName);
        velmora::test::runRowInChild (row, [&]
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            const int made = make (kind.kind, file);
            ASSERT_GE (made, 0) << "could not make the " << kind.name;
            std::unique_ptr<velmora::test::PipeReleaser> writer;
            if (kind.kind == Kind::pipe)
                writer = std::make_unique<velmora::test::PipeReleaser> (file, 3000);

            const auto memoryBefore = peakMb();
            const auto started = Clock::now();
            const auto answer = [&]
            {
                const velmora::test::JudgedOpens judged;
                return road.answer (file);
            }();
            const auto seconds = std::chrono::duration<double> (Clock::now() - started).count();

            EXPECT_LT (seconds, 1.0);
            const auto expected = kind.kind == Kind::sparse && road.sparseAnswer != nullptr ? road.sparseAnswer : kind.expected;
            EXPECT_TRUE (answer.contains (expected)) << "answer: " << answer;
            EXPECT_LT (peakMb() - memoryBefore, 64.0);
            if (writer != nullptr)
                EXPECT_FALSE (writer->waitedOn.load());
            writer.reset();
            if (made > 0)
                ::close (made);
        });
        for (const auto& line : velmora::test::takeOpenRecord())
            ADD_FAILURE() << row << ": a file read by name, not through the opener of regular files: " << line;
        for (const auto& left : { file, file.getSiblingFile (file.getFileName() + ".unreadable") })
            ::unlink (left.getFullPathName().toRawUTF8());
    }
}

INSTANTIATE_TEST_SUITE_P (Kinds, NamedFileRoads, ::testing::ValuesIn (kinds),
                          [] (const auto& info)
                          {
                              return juce::String (info.param.name).toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789").toStdString();
                          });

// A song's audio clip of 16 GiB of zeros (sparse): refused as no audio within a bounded read.
TEST (NamedFileRoadsAudio, ZeroFilledClipIsRefusedWithoutScanningItWhole)
{
    ScopedAppData appData;
    const auto file = appData.folder().getChildFile ("silence.mp3");
    ASSERT_TRUE (file.create().wasOk());
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) 16 << 30), 0);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::String error;
    const auto started = Clock::now();
    EXPECT_EQ (AudioFileCheck::openReader (formats, file, error), nullptr);
    EXPECT_LT (std::chrono::duration<double> (Clock::now() - started).count(), 1.0);
    EXPECT_TRUE (error.contains ("not a supported audio format")) << error;
}

// 50 reads of a path that a second thread swaps with a named pipe (RENAME_EXCHANGE) all the while:
// each read answers within a second, either from the real file or with a refusal naming the pipe.
struct SwapRoad
{
    const char* name;
    const char* fileName;
    std::function<bool (const juce::File& real)> write;
    // Empty when the real file was read; else the refusal.
    std::function<juce::String (const juce::File&)> read;
};

std::vector<SwapRoad> swapRoads()
{
    return {
        { ".mid attachment", "song.mid", [] (const juce::File& f) { return velmora::test::writeFourNoteMidi (f); },
          [] (const juce::File& f)
          {
              const auto intake = intakeAttachments ({ f }, "openai/x");
              if (intake.attachments.size() == 1 && intake.attachments[0].text.contains ("MIDI FILE: song.mid"))
                  return juce::String();
              return intake.warnings.joinIntoString ("\n") + "|";
          } },
        { "audio clip", "take.wav",
          [] (const juce::File& f)
          {
              juce::WavAudioFormat wav;
              std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), 44100.0, 1, 16, {}, 0));
              juce::AudioBuffer<float> block (1, 44100);
              block.clear();
              block.setSample (0, 100, 0.5f);
              return writer != nullptr && writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
          },
          [] (const juce::File& f)
          {
              juce::AudioFormatManager formats;
              formats.registerBasicFormats();
              juce::String error;
              return AudioFileCheck::openReader (formats, f, error) != nullptr ? juce::String() : error + "|";
          } },
        { "backup restore", "backup.vlmx", [] (const juce::File& f) { return f.replaceWithText (MusicProject().toJsonText()); },
          [] (const juce::File& f)
          {
              MusicProject song;
              juce::String error;
              return ProjectBackupManager::loadBackupFile (f, song, &error) ? juce::String() : error + "|";
          } },
        { "--ai-file", "prompt.txt", [] (const juce::File& f) { return f.replaceWithText ("a prompt"); },
          [] (const juce::File& f)
          {
              ExternalAiOptions options;
              juce::String error;
              return parseExternalAiArguments ("--ai-file=" + f.getFullPathName(), options, error) && options.prompt == "a prompt"
                         ? juce::String()
                         : error + "|";
          } },
    };
}

TEST (NamedFileRoadsSwap, APathSwappedWithAPipeNeverHangsAndIsNamed)
{
    ScopedAppData appData;
    for (const auto& road : swapRoads())
    {
        SCOPED_TRACE (road.name);
        const auto file = appData.folder().getChildFile (road.fileName);
        const auto other = appData.folder().getChildFile (juce::String ("swap-") + road.fileName);
        ASSERT_TRUE (road.write (file));
        other.deleteFile();
        ASSERT_EQ (::mkfifo (other.getFullPathName().toRawUTF8(), 0600), 0);
        velmora::test::PipeReleaser writerOnPath (file, 3000), writerOnOther (other, 3000);

        std::atomic<bool> stop { false };
        std::atomic<int> swaps { 0 };
        std::thread swapper ([&]
        {
            while (! stop)
                if (::renameat2 (AT_FDCWD, file.getFullPathName().toRawUTF8(), AT_FDCWD, other.getFullPathName().toRawUTF8(),
                                 RENAME_EXCHANGE) == 0)
                    ++swaps;
        });

        int readsOfTheFile = 0, refusals = 0;
        for (int i = 0; i < 50; ++i)
        {
            // At least one swap since the last read, so that every read meets a path in motion.
            const int before = swaps.load();
            for (int wait = 0; wait < 1000 && swaps.load() == before; ++wait)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            const auto started = Clock::now();
            const auto refusal = road.read (file);
            EXPECT_LT (std::chrono::duration<double> (Clock::now() - started).count(), 1.0) << "read " << i;
            if (refusal.isEmpty())
                ++readsOfTheFile;
            else
            {
                ++refusals;
                EXPECT_TRUE (refusal.contains ("a named pipe")) << "read " << i << ": " << refusal;
            }
        }
        stop = true;
        swapper.join();
        EXPECT_GE (swaps.load(), 50);
        EXPECT_EQ (readsOfTheFile + refusals, 50);
        EXPECT_FALSE (writerOnPath.waitedOn.load() || writerOnOther.waitedOn.load());
    }
}
} // namespace named_file_roads
