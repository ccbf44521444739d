// Every road that reads a named file up to a size limit, judged at the limit: files of one byte
// under and of exactly the limit are read, one byte over is refused with "too large (more than N
// bytes)" (or the road's own words where its definition fixes them). N is each road's limit as the
// user meets it, written here as a number. The files are sparse (a few real bytes, the rest a
// hole), so the largest limits cost no disk.
#include "ChildRow.h"
#include "LogCapture.h"
#include "TestAppData.h"

#include "account/AuthManager.h"
#include "account/UpdateManager.h"
#include "ai/panel/PromptTemplates.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/cli/ExternalAiArguments.h"
#include "ai/service/context/AttachmentIntake.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "ai/service/sessions/GenerationHistory.h"
#include "ai/tools/WorkspaceTools.h"
#include "core/AppData.h"
#include "core/InstrumentThumbnails.h"
#include "core/SessionMarker.h"
#include "export/ProjectBackupManager.h"
#include "model/ExportFolders.h"
#include "model/InstrumentTemplateStore.h"
#include "model/MidiFileImport.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "model/RecentInstrumentStore.h"
#include "model/VstCollectionStore.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSounds.h"
#include "plugins/PluginStateVerdicts.h"
#include "score/MusicXmlReader.h"
#include "score/ScoreDocument.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace size_limit_roads
{
using velmora::test::LogCapture;
using velmora::test::ScopedAppData;
using velmora::test::ScopedEnv;

// What the road answered: refused for its size or not, and the text the user or the log got.
struct Answer
{
    bool read = false; // the road took the file (whatever it then made of the bytes)
    juce::String text;
};

struct Road
{
    const char* name;
    juce::int64 limit;     // bytes, as the road's refusal names them
    const char* fileName;  // in the application-data folder
    const char* loses;     // what the user loses when the road reads beyond its limit
    std::function<Answer (const juce::File&)> answer;
    std::function<juce::File()> where = nullptr; // when the file lies elsewhere than fileName says
    const char* content = nullptr; // the file's real bytes before the hole, when not prefixText
    const char* refusal = nullptr; // the road's own refusal text, when its definition fixes it
};

// A refusal that is no size refusal (a parse error of the zero bytes) still counts as read.
Answer notTooLarge (const juce::String& text)
{
    return { ! text.contains ("too large"), text };
}

juce::String logged (const LogCapture& log, const juce::String& prefix)
{
    return log.startingWith (prefix).joinIntoString ("\n");
}

const juce::String prefixText = "a prompt";

// The plug-in state trials store: a passed verdict in the store under test, and one recorded after
// it was read or refused.
const std::string storedTrialKey (64, 'a'), laterTrialKey (64, 'b');
const juce::String storedTrialLine = juce::String (storedTrialKey) + "\n";

// The store read in a session of a process of its own (what it read is kept for the process's
// life), then a verdict recorded: read or not, and the log. A store that was read keeps its lines
// and gets the verdict added; one refused is started afresh with the verdict, not grown further.
Answer trialsStoreAnswer (const juce::File& file)
{
    const auto size = file.getSize();
    const auto said = file.getSiblingFile ("trials-answer.txt");
    velmora::test::runRowInChild ("the trials store of " + std::to_string (size) + " bytes", [&]
    {
        LogCapture log;
        checkPreviousSession();
        const bool read = PluginStateVerdicts::find (storedTrialKey) == PluginStateVerdicts::Verdict::passed;
        PluginStateVerdicts::record (laterTrialKey, PluginStateVerdicts::Verdict::passed);
        endSession();
        ASSERT_TRUE (said.replaceWithText ((read ? "read\n" : "not read\n") + logged (log, "PluginHost: "), false, false, "\n"));
    });
    const auto text = said.loadFileAsString();
    said.deleteFile();
    const bool read = text.startsWith ("read\n");
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const juce::String start (static_cast<const char*> (bytes.getData()), juce::jmin ((size_t) 65, bytes.getSize()));
    if (read)
    {
        EXPECT_EQ (start, storedTrialLine) << "a verdict recorded lost the verdicts of the store that was read";
        EXPECT_EQ (file.getSize(), size + 65) << "the verdict recorded was not added to the store that was read";
    }
    else
    {
        EXPECT_EQ (bytes.toString(), juce::String (laterTrialKey) + "\n")
            << "the refused store was not started afresh with the verdict recorded: no later verdict is ever read";
    }
    return { read, text.fromFirstOccurrenceOf ("\n", false, false) };
}

std::vector<Road> roads()
{
    return {
        { "--ai-file", 4194304, "prompt.txt", "a prompt file of any size is read whole while the program starts",
          [] (const juce::File& file)
          {
              ExternalAiOptions options;
              juce::String error;
              const bool parsed = parseExternalAiArguments ("--ai-file=" + file.getFullPathName(), options, error);
              return Answer { parsed && options.prompt.startsWith (prefixText), error };
          } },
        { "update feed", 1048576, "feed.json", "a feed of any size is read into memory by the update check",
          [] (const juce::File& file)
          {
              LogCapture log;
              const ScopedEnv feed ("VELMORA_UPDATE_FEED", file.getFullPathName().toRawUTF8());
              UpdateManager::checkForUpdates ({});
              return notTooLarge (logged (log, "UpdateManager: feed"));
          } },
        { "update package (the size the feed states: 200000)", 200000, "package.zip",
          "a package longer than the feed says fills the disk",
          [] (const juce::File& file)
          {
              juce::String error;
              const auto target = file.getSiblingFile ("download/update.zip");
              const bool ok = UpdateManager::downloadToTempFile (juce::URL (file).toString (false), target, 200000, {}, error);
              target.deleteFile();
              return Answer { ok, error };
          } },
        { "song", 536870911, "song.vlmx", "a song of any size is read into memory",
          [] (const juce::File& file) { return notTooLarge (ProjectManager::loadProjectFile (file)->error); } },
        { "backup restore", 536870911, "20260101-000000-000-manual-test.vlmx", "a backup of any size is read into memory",
          [] (const juce::File& file)
          {
              MusicProject song;
              juce::String error;
              ProjectBackupManager::loadBackupFile (file, song, &error);
              return notTooLarge (error);
          } },
        { "MIDI import", 67108864, "song.mid", "a MIDI file of any size is read into memory by the import",
          [] (const juce::File& file)
          {
              MusicProject song;
              MidiReadInfo info;
              juce::String error, summary;
              readMidiFileIntoProject (file, song, info, error);
              const auto first = error;
              parseMidiFileAt (file, song, summary, error);
              return notTooLarge (first + "\n" + error);
          } },
        { "MusicXML score", 67108864, "score.musicxml", "a score of any size is read into memory",
          [] (const juce::File& file)
          {
              Score::Document document;
              return notTooLarge (MusicXmlReader::readFile (file, document).getErrorMessage());
          } },
        { "settings file", 67108864, "Velmora.settings", "a settings file of any size is read into memory at the start",
          [] (const juce::File& file)
          {
              LogCapture log;
              readSettingsStore (file);
              return notTooLarge (logged (log, "[Settings]"));
          } },
        { "plug-in list", 67108864, "plugin-list.xml", "a plug-in list of any size is read at the start",
          [] (const juce::File&)
          {
              LogCapture log;
              PluginHost host (true);
              host.loadPluginList();
              return notTooLarge (logged (log, "PluginHost: plugin list"));
          },
          [] { return PluginHost::getPluginListFile(); } },
        { "instrument thumbnail", 16777216, "thumbnail.png", "a thumbnail of any size is read while the browser paints",
          [] (const juce::File& file)
          {
              LogCapture log;
              readInstrumentThumbnail (file);
              return notTooLarge (logged (log, "[Instruments] Thumbnail not read"));
          },
          [] { return instrumentThumbnailFile ("Synth", "vst3:/nowhere/Synth.vst3"); } },
        { "export folders record", 16777216, "export-folders.txt", "a record of any size is read when an export looks for its folders",
          [] (const juce::File&)
          {
              LogCapture log;
              ExportFolders::remembered();
              return notTooLarge (logged (log, "Session: skipped"));
          } },
        { "text attachment", 524288, "notes.txt", "a text of any size is sent to the AI",
          [] (const juce::File& file) { return notTooLarge (intakeAttachments ({ file }, "openai/x").warnings.joinIntoString ("\n")); } },
        { ".mid attachment", 524288, "song.mid", "a MIDI file of any size is sent to the AI",
          [] (const juce::File& file) { return notTooLarge (intakeAttachments ({ file }, "openai/x").warnings.joinIntoString ("\n")); } },
        { "image attachment", 12582912, "picture.png", "an image of any size is sent to the AI",
          [] (const juce::File& file) { return notTooLarge (intakeAttachments ({ file }, "openai/x").warnings.joinIntoString ("\n")); } },
        { "audio attachment", 20971520, "voice.wav", "a recording of any size is sent to the AI",
          [] (const juce::File& file) { return notTooLarge (intakeAttachments ({ file }, "openai/x").warnings.joinIntoString ("\n")); } },
        { "prompt templates", 1048576, "templates.json", "a template list of any size is read while the assistant panel is built",
          [] (const juce::File&)
          {
              LogCapture log;
              readPromptTemplates (findPromptTemplatesFile());
              return notTooLarge (logged (log, "AI templates not read"));
          } },
        { "instrument templates (the assistant)", 16777216, "instrument-templates.json",
          "a template list of any size is read when the assistant starts",
          [] (const juce::File&)
          {
              LogCapture log;
              AIComposeService service;
              return notTooLarge (logged (log, "[AI] Instrument templates not read"));
          } },
        { "instrument templates (the store)", 16777216, "instrument-templates.json",
          "a template list of any size is read, or one refused is written over by the nine defaults",
          [] (const juce::File& file)
          {
              LogCapture log;
              const auto size = file.getSize();
              InstrumentTemplateStore::loadOrCreateDefaults();
              const auto answer = notTooLarge (logged (log, "[Templates]"));
              // A refused list is set aside whole before the defaults are written.
              const auto keptAs = file.getSiblingFile (file.getFileName() + ".unreadable");
              if (! answer.read)
              {
                  EXPECT_EQ (keptAs.getSize(), size) << "the refused template list was not kept whole";
                  keptAs.deleteFile();
              }
              return answer;
          } },
        { "models.json", 4194304, "models.json", "a model list of any size is read, or refused as no JSON array",
          [] (const juce::File&)
          {
              LogCapture log;
              loadModelOverrides();
              return notTooLarge (logged (log, "models.json"));
          } },
        { "recent-files store", 1048576, "recent-files.json", "a recent list of any size is read at the start",
          [] (const juce::File&)
          {
              LogCapture log;
              ProjectManager projects;
              return notTooLarge (logged (log, "[Project] recent-files.json could not be read"));
          } },
        { "recent instruments store", 4194304, "recent-instruments.json", "a recent list of any size is read at the start",
          [] (const juce::File&)
          {
              LogCapture log;
              RecentInstrumentStore store;
              store.load();
              return notTooLarge (logged (log, "[RecentInstruments]"));
          } },
        { "plug-in collections store", 16777216, "vst-collections.json", "a collection list of any size is read at the start",
          [] (const juce::File&)
          {
              LogCapture log;
              VstCollectionStore store;
              store.load();
              return notTooLarge (logged (log, "[Collections]"));
          } },
        { "plug-in sounds cache", 67108864, "plugin-sounds.json", "a sounds cache of any size is read",
          [] (const juce::File&)
          {
              LogCapture log;
              juce::PluginDescription description;
              description.name = "Synth";
              description.fileOrIdentifier = "/nowhere/Synth.vst3";
              getCachedSounds (description);
              return notTooLarge (logged (log, "[PluginSounds]"));
          } },
        { "generation history store", 67108864, "ai-generation-history.json", "a history of any size is read",
          [] (const juce::File&)
          {
              LogCapture log;
              GenerationHistoryStore::instance().load();
              return notTooLarge (logged (log, "[AIHistory]"));
          },
          [] { return GenerationHistory::historyFile(); } },
        { "the assistant's file read", 1048576, "agent-notes.txt", "a file of any size is read whole into the model's request",
          [] (const juce::File& file)
          {
              auto* arguments = new juce::DynamicObject();
              arguments->setProperty ("action", "read");
              arguments->setProperty ("path", file.getFileName());
              juce::var result;
              const auto done = WorkspaceTools::execute ("agent_files", juce::var (arguments), file.getParentDirectory(),
                                                         [] { return false; }, result);
              return Answer { done.wasOk() && result["content"].toString().startsWith (prefixText), done.getErrorMessage() };
          },
          nullptr, nullptr, "Read requires a text file of at most 1 MiB." },
        { "plug-in state trials store", 4194304, "plugin-state-trials.txt",
          "a store of any size is read at a plug-in's first load, or a refused one grows on and no verdict is kept again",
          trialsStoreAnswer, nullptr, storedTrialLine.toRawUTF8() },
        { "chat sessions store", 536870911, "chat-sessions.json", "a chat store of any size is read",
          [] (const juce::File&)
          {
              LogCapture log;
              ChatSessionStore::instance().load();
              return notTooLarge (logged (log, "[ChatSessionStore]"));
          } },
    };
}

// A regular file of exactly size bytes: the road's content (the prompt's text) first, then a hole.
bool makeFile (const juce::File& file, juce::int64 size, const char* content)
{
    file.deleteFile();
    return file.replaceWithText (content != nullptr ? juce::String (content) : prefixText, false, false, "\n")
           && ::truncate (file.getFullPathName().toRawUTF8(), (off_t) size) == 0 && file.getSize() == size;
}

TEST (SizeLimitRoads, EachRoadReadsUpToItsLimitAndRefusesOneByteMore)
{
    juce::MessageManager::getInstance();
    for (const auto& road : roads())
    {
        SCOPED_TRACE (road.name);
        ScopedAppData appData;
        const auto file = road.where != nullptr ? road.where() : appData.folder().getChildFile (road.fileName);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        const auto tooLarge = road.refusal != nullptr ? juce::String (road.refusal)
                                                      : "too large (more than " + juce::String (road.limit) + " bytes)";
        for (const auto size : { road.limit - 1, road.limit, road.limit + 1 })
        {
            ASSERT_TRUE (makeFile (file, size, road.content)) << size << " bytes";
            const auto answer = road.answer (file);
            if (size <= road.limit)
                EXPECT_TRUE (answer.read) << road.name << " refused a file of " << size << " bytes, within its limit of "
                                          << road.limit << ": " << answer.text;
            else
            {
                EXPECT_FALSE (answer.read) << road.name << " took a file of " << size << " bytes: " << road.loses;
                EXPECT_TRUE (answer.text.contains (tooLarge)) << road.name << ": the refusal does not say \"" << tooLarge
                                                              << "\": " << answer.text;
            }
            for (const auto& left : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + "*"))
                left.deleteFile();
        }
    }
}
} // namespace size_limit_roads
