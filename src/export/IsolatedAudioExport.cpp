#include "export/IsolatedAudioExport.h"
#include "core/XmlReader.h"
#include "core/NumberText.h"

#include "core/Localisation.h"
#include "export/AudioExport.h"
#include "export/AudioExportSettings.h"
#include "model/AtomicFile.h"
#include "model/ExportFolders.h"
#include "model/MusicProject.h"
#include "platform/ChildProcess.h"
#include "platform/PrivateTempFolder.h"
#include "platform/RegularFileOpen.h"
#include "plugins/IsolatedLeftovers.h"
#include "plugins/PluginHost.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
constexpr const char* jobFileName = "job.xml";
constexpr const char* songFileName = "song.json";
constexpr const char* progressFileName = "progress.txt";
constexpr const char* resultFileName = "result.xml";
constexpr const char* workerFlag = "--isolated-audio-export";
constexpr int pollMs = 50;
constexpr int cancelWaitMs = 5000;

std::mutex executableMutex;
juce::File workerExecutable;

juce::String instrumentCrashText()
{
    return uiText ("An instrument crashed during export. Your project is still open.",
                   "書き出し中にインストゥルメントがクラッシュしました。プロジェクトは開いたままです。");
}

// Shortest general notation, at most six significant digits, independent of the C locale.
juce::String progressText (double value)
{
    char buffer[32] {};
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer) - 1, value, std::chars_format::general, 6);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

double readProgress (const juce::File& file)
{
    // A few bytes the worker writes; anything larger or other than a regular file is no progress.
    juce::MemoryBlock bytes;
    size_t size = 0;
    if (velmora::platform::readRegularFile (file, bytes, size, 64).isNotEmpty())
        return 0.0;
    const auto value = NumberText::leadingDouble (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) size));
    return std::isfinite (value) ? juce::jlimit (0.0, 1.0, value) : 0.0;
}

juce::XmlElement buildJob (const juce::File& output, const AudioExportSettings& settings,
                           const PluginDescriptionList& plugins)
{
    juce::XmlElement job ("AudioExportJob");
    auto* list = job.createNewChildElement ("Plugins");
    for (const auto& description : plugins.descriptions)
        if (auto xml = description.createXml())
            list->addChildElement (xml.release());

    job.setAttribute ("output", output.getFullPathName());
    job.setAttribute ("format", settings.format);
    job.setAttribute ("rate", settings.sampleRate);
    job.setAttribute ("blockSize", settings.blockSize);
    job.setAttribute ("bits", settings.bitDepth);
    job.setAttribute ("bitrate", settings.bitrateKbps);
    job.setAttribute ("maxSeconds", settings.maxSeconds);
    job.setAttribute ("startTick", settings.startTick);
    job.setAttribute ("endTick", settings.endTick);
    job.setAttribute ("stems", settings.stems ? 1 : 0);
    return job;
}

AudioExportSettings readJobSettings (const juce::XmlElement& job)
{
    AudioExportSettings settings;
    settings.format = juce::jlimit (0, 5, job.getIntAttribute ("format", 0));
    settings.sampleRate = job.getDoubleAttribute ("rate", 44100.0);
    settings.blockSize = job.getIntAttribute ("blockSize", 512);
    settings.bitDepth = job.getIntAttribute ("bits", 24);
    settings.bitrateKbps = job.getIntAttribute ("bitrate", 192);
    settings.maxSeconds = job.getDoubleAttribute ("maxSeconds", 0.0);
    settings.startTick = job.getIntAttribute ("startTick", 0);
    settings.endTick = job.getIntAttribute ("endTick", 0);
    settings.stems = false;
    settings.cancelFlag = nullptr;
    return settings;
}

PluginDescriptionList readJobPlugins (const juce::XmlElement& job)
{
    PluginDescriptionList list;
    if (const auto* plugins = job.getChildByName ("Plugins"))
    {
        for (const auto* element : plugins->getChildIterator())
        {
            juce::PluginDescription description;
            if (description.loadFromXml (*element))
                list.descriptions.add (description);
        }
    }
    return list;
}
} // namespace

void setExportWorkerExecutable (const juce::File& executable)
{
    const std::lock_guard<std::mutex> guard (executableMutex);
    workerExecutable = executable;
}

juce::String getExportWorkerExecutable()
{
    const std::lock_guard<std::mutex> guard (executableMutex);
    return workerExecutable != juce::File() ? workerExecutable.getFullPathName()
                                            : velmora::platform::ChildProcess::selfExecutablePath();
}

PluginDescriptionList copyKnownPluginList (PluginHost* host)
{
    PluginDescriptionList list;
    if (host != nullptr)
        list.descriptions = host->knownPlugins.getTypes();
    return list;
}

bool removeExportWorkspace (const juce::File& workspace)
{
    for (const auto* name : { jobFileName, songFileName, resultFileName, progressFileName, IsolatedLeftovers::ownerFileName })
    {
        const auto file = workspace.getChildFile (name);
        if (file.existsAsFile())
            file.deleteFile();

        // A writer killed between writing and renaming leaves its temporary file beside the target.
        const auto prefix = atomicTemporaryPrefix (file);
        for (const auto& entry : workspace.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            if (entry.getFileName().startsWith (prefix))
                entry.deleteFile();
    }

    workspace.deleteFile(); // a folder only goes when it is empty
    return ! workspace.exists();
}

std::unique_ptr<PluginHost> createPrivatePluginHost (const PluginDescriptionList& list)
{
    if (list.descriptions.isEmpty())
        return nullptr;

    auto host = std::make_unique<PluginHost> (false);
    for (const auto& description : list.descriptions)
        host->knownPlugins.addType (description);
    return host;
}

std::function<void (double)> makeExportProgressWriter (const juce::File& progressFile)
{
    // A small tolerance, so that a rise of exactly 0.01 (0.10 -> 0.11) counts despite rounding.
    constexpr double minimumRise = 0.01 - 1.0e-9;
    auto last = std::make_shared<double> (-1.0);
    return [progressFile, last] (double value)
    {
        if (! std::isfinite (value))
            return;
        if (value < 1.0 && value < *last + minimumRise)
            return;
        *last = value;
        writeTextFileAtomically (progressFile, progressText (value));
    };
}

bool runIsolatedAudioExport (const MusicProject& project, const juce::File& output, const AudioExportSettings& settings,
                             const PluginDescriptionList& plugins, std::function<void (double)> progress,
                             juce::String& message)
{
    message.clear();

    // The job holds the whole song and the temp folder is shared: the workspace is created
    // exclusively, private to this user.
    const auto workspace = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("Velmora-export-" + juce::Uuid().toString());
    juce::String reason;
    if (! velmora::platform::makePrivateFolder (workspace, false, reason))
    {
        juce::Logger::writeToLog ("Export: could not create the workspace: " + reason);
        message = uiText ("Could not create export workspace.", "書き出し用の作業フォルダーを作成できませんでした。");
        return false;
    }

    const auto jobFile = workspace.getChildFile (jobFileName);
    const auto progressFile = workspace.getChildFile (progressFileName);
    const auto resultFile = workspace.getChildFile (resultFileName);

    bool prepared = false;
    try
    {
        // Its owner goes in first: a start removes the workspaces of editors that are gone, and one
        // without an owner only once it is no longer new. The song goes in a file of its own, as
        // its JSON text: the job only holds the settings.
        prepared = (IsolatedLeftovers::writeOwner (workspace) || (reason = "its owner record could not be written", false))
                   && writeTextFileAtomically (workspace.getChildFile (songFileName), project.toJsonText(), reason)
                   && writeTextFileAtomically (jobFile, buildJob (output, settings, plugins).toString(), reason);
    }
    catch (...)
    {
        reason = "exception while building the job";
    }
    if (! prepared)
    {
        juce::Logger::writeToLog ("Export: could not write the job: " + reason);
        removeExportWorkspace (workspace);
        message = uiText ("Could not prepare export.", "書き出しを準備できませんでした。");
        return false;
    }

    // The child writes each file through a temporary file of its own ".velmora-<its pid>-..." in the
    // file's folder. Once it has ended without a result (cancelled, failed, killed) that file is taken
    // away here; a start takes those of a child killed together with this program.
    const auto writtenFolder = settings.stems ? output : output.getParentDirectory();
    ExportFolders::remember (writtenFolder);

    velmora::platform::ChildProcess child;
    juce::String error;
    const juce::StringArray arguments { getExportWorkerExecutable(), workerFlag, jobFile.getFullPathName() };
    const auto removeChildTemporaryFiles = [&child, &writtenFolder]
    {
        if (const int removed = removeTemporaryFilesOfProcess (writtenFolder, child.processId()); removed > 0)
            juce::Logger::writeToLog ("Export: removed the export worker's temporary file (" + juce::String (removed) + ")");
    };
    if (child.start (arguments, {}, error) != velmora::platform::ChildProcess::StartResult::started)
    {
        juce::Logger::writeToLog ("Export: could not start the export worker: " + error);
        removeExportWorkspace (workspace);
        message = uiText ("Could not start export worker.", "書き出し用のプロセスを開始できませんでした。");
        return false;
    }

    // The caller sees 0 first, however quickly the child writes its first report.
    if (progress)
        progress (0.0);

    while (! child.waitForExit (pollMs))
    {
        if ((settings.cancelFlag != nullptr && settings.cancelFlag->load()) || juce::Thread::currentThreadShouldExit())
        {
            child.terminate (1);
            child.waitForExit (cancelWaitMs);
            removeChildTemporaryFiles();
            removeExportWorkspace (workspace);
            message = "Cancelled.";
            return false;
        }

        if (progress)
            progress (readProgress (progressFile));
    }

    // A child that a signal ended never counts as a clean exit, whatever it wrote.
    const auto status = child.exitStatus();
    const bool cleanExit = status.kind == velmora::platform::ChildProcess::ExitStatus::Kind::exited && status.code == 0
                           && ! status.terminatedByUs;

    const auto result = XmlReader::parseFile (resultFile, "AudioExportResult").root;
    const bool succeeded = cleanExit && result != nullptr && result->getBoolAttribute ("ok", false);

    if (result != nullptr)
        message = result->getStringAttribute ("error");
    else
        message = instrumentCrashText();

    if (! succeeded)
        juce::Logger::writeToLog ("Export: the export worker failed (" + velmora::platform::ChildProcess::describe (status)
                                  + "): " + message);
    removeChildTemporaryFiles();

    removeExportWorkspace (workspace);
    if (succeeded && progress)
        progress (1.0);
    return succeeded;
}

int runAudioExportWorker (const juce::File& jobFile)
{
    // The job is the editor's own file and holds the whole song: no size limit short of the reader's int range.
    const auto job = XmlReader::parseFile (jobFile, "AudioExportJob", XmlReader::maxNesting, std::numeric_limits<int>::max()).root;
    if (job == nullptr)
        return 1;

    // Read through the opener of regular files like the job: whatever else stands at its name is refused.
    juce::MemoryBlock songBytes;
    size_t songSize = 0;
    MusicProject project;
    if (velmora::platform::readRegularFile (jobFile.getSiblingFile (songFileName), songBytes, songSize).isNotEmpty()
        || ! project.loadFromJsonText (juce::String::fromUTF8 (static_cast<const char*> (songBytes.getData()), (int) songSize)))
        return 1;

    const auto settings = readJobSettings (*job);
    const bool stems = job->getBoolAttribute ("stems", false);
    const auto outputPath = job->getStringAttribute ("output");
    if (! juce::File::isAbsolutePath (outputPath))
        return 1;
    const juce::File output (outputPath);

    auto host = createPrivatePluginHost (readJobPlugins (*job));
    const auto progressWriter = makeExportProgressWriter (jobFile.getSiblingFile (progressFileName));

    bool ok = false;
    juce::String message;
    try
    {
        ok = stems ? renderProjectStems (project, output, settings, host.get(), progressWriter, &message)
                   : renderProjectToAudioFile (project, output, settings, host.get(), progressWriter, &message);
    }
    catch (...)
    {
        ok = false;
        message = uiText ("Export worker failed.", "書き出し用のプロセスが失敗しました。");
    }
    host.reset();

    juce::XmlElement result ("AudioExportResult");
    result.setAttribute ("ok", ok ? 1 : 0);
    result.setAttribute ("error", message);
    if (! writeTextFileAtomically (jobFile.getSiblingFile (resultFileName), result.toString()))
        return 1;

    return ok ? 0 : 1;
}
