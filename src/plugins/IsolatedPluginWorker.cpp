#include "IsolatedPluginWorker.h"
#include "core/XmlReader.h"

#include "plugins/IsolatedExchange.h"
#include "plugins/IsolatedPlayHead.h"
#include "plugins/IsolatedPluginProxy.h"
#include "plugins/IsolatedSharedBlock.h"
#include "plugins/IsolatedTransport.h"
#include "plugins/IsolationFixture.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginParameterText.h"
#include "plugins/RemoteParameter.h"
#include "plugins/Vst3ParameterFlags.h"
#include "plugins/WorkerParameters.h"

#include "platform/SharedMemory.h"
#include "model/AtomicFile.h"

#include <atomic>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace IsolatedPlugin
{
namespace
{
// The exchange folder must be a real folder (not a link) of this user that nobody else can write.
bool isOwnPrivateFolder (const juce::String& path)
{
    struct stat info {};
    if (::lstat (path.toRawUTF8(), &info) != 0)
        return false;
    return S_ISDIR (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool parseProcessId (const juce::String& text, pid_t& result)
{
    if (text.isEmpty() || text.length() > 10 || ! text.containsOnly ("0123456789"))
        return false;
    const auto value = text.getLargeIntValue();
    if (value <= 0 || value > std::numeric_limits<pid_t>::max())
        return false;
    result = (pid_t) value;
    return true;
}

juce::var describeParameter (juce::AudioProcessorParameter& parameter, int index)
{
    auto* entry = new juce::DynamicObject();
    const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter);
    entry->setProperty ("id", hosted != nullptr ? hosted->getParameterID() : juce::String (index));
    entry->setProperty ("name", parameter.getName (128));
    entry->setProperty ("label", parameter.getLabel());
    entry->setProperty ("default", parameter.getDefaultValue());
    const int steps = parameter.getNumSteps();
    entry->setProperty ("steps", steps);
    entry->setProperty ("discrete", parameter.isDiscrete());
    entry->setProperty ("boolean", parameter.isBoolean());
    entry->setProperty ("automatable", parameter.isAutomatable());
    entry->setProperty ("readOnly", hosted != nullptr && isHostReadOnly (*hosted));
    entry->setProperty ("category", (int) parameter.getCategory());

    juce::Array<juce::var> choices;
    if (parameter.isDiscrete() && steps >= 2 && steps <= 512)
        for (int i = 0; i < steps; ++i)
            choices.add (parameter.getText ((float) i / (float) (steps - 1), 128).substring (0, 128));
    entry->setProperty ("choices", choices);
    return entry;
}

class Worker final : public juce::Thread, private juce::Timer
{
public:
    explicit Worker (WorkerEditorFactory factory) : juce::Thread ("Isolated plugin audio"), editors (std::move (factory)) {}

    // Destroyed only when a start-up check fails; a running worker ends with its process.
    ~Worker() override
    {
        stopTimer();
        signalThreadShouldExit();
        stopThread (3000);
        midi.clear();
        editorWindow.reset();
        parameters.reset();
        if (instance != nullptr)
            instance->setPlayHead (nullptr);
        playHead.reset();
        instance.reset();
        transport.close();
    }

    bool start (const juce::String& baseName, const juce::String& folderPath, const juce::String& parentText)
    {
        if (! parseProcessId (parentText, parent) || ::getppid() != parent)
            return false;

        // Die with the application even when nobody closes us (already set for us before exec
        // when the application started us; harmless to repeat), and check it is still there.
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            return false;

        if (! juce::File::isAbsolutePath (folderPath) || ! isOwnPrivateFolder (folderPath))
            return false;
        folder = juce::File (folderPath);

        if (! velmora::platform::SharedMemory::isValidName (baseName + "-map") || ! transport.open (baseName, false))
            return false;
        transport.setOtherProcess (parent);

        // The counterpart of switching off the system's fault dialogs: a faulting plug-in ends
        // the worker at once, without writing a core image first.
        const rlimit noCore { 0, 0 };
        ::setrlimit (RLIMIT_CORE, &noCore);

        formatManager.addDefaultFormats();
        playHead = std::make_unique<PlayHead> (transport.block);
        exchange = std::make_unique<WorkerExchange> (
            transport,
            [this] (IsolatedCommand command) { return command == IsolatedCommand::processBlock ? processAudioBlock() : runOnMessageThread (command); },
            [this] { return instance != nullptr ? instance->getLatencySamples() : 0; });

        startTimer (200);
        startThread();
        return true;
    }

private:
    // --- Worker thread ----------------------------------------------------------------------------

    void run() override
    {
        while (! threadShouldExit())
        {
            switch (exchange->serveOne (200))
            {
                case WorkerExchange::Outcome::applicationEnded:
                    ::_exit (0);
                case WorkerExchange::Outcome::failed:
                    wait (200);
                    break;
                case WorkerExchange::Outcome::served:
                case WorkerExchange::Outcome::idle:
                    break;
            }
        }
    }

    bool runOnMessageThread (IsolatedCommand command)
    {
        std::atomic<bool> result { false };
        const bool posted = juce::MessageManager::callAsync ([this, command, &result]
        {
            result = handleCommand (command);
            commandDone.signal();
        });
        if (! posted)
            return false;
        commandDone.wait (-1);
        return result.load();
    }

    // The plug-in processes the shared audio area in place.
    bool processAudioBlock()
    {
        auto& block = *transport.block;
        if (instance == nullptr)
            return false;

        const auto numChannels = (uint32_t) block.numChannels;
        const auto numSamples = (uint32_t) block.numSamples;
        if (numChannels > (uint32_t) maxChannels || numSamples > (uint32_t) maxSamples)
            return false;

        float* channels[maxChannels] {};
        for (uint32_t c = 0; c < numChannels; ++c)
            channels[c] = block.audio[c];
        juce::AudioBuffer<float> buffer (channels, (int) numChannels, (int) numSamples);

        if (! readMidiEvents (block, midi))
            return false;

        const bool offline = block.nonRealtime != 0;
        if (instance->isNonRealtime() != offline)
            instance->setNonRealtime (offline);

        const juce::ScopedLock callbackLock (instance->getCallbackLock());
        if (parameters != nullptr)
            parameters->applyHostParameterChanges();
        instance->processBlock (buffer, midi);
        return writeMidiEvents (block, midi);
    }

    // --- Message thread ---------------------------------------------------------------------------

    void timerCallback() override
    {
        if (transport.otherProcess.hasEnded() || ::getppid() != parent)
            ::_exit (0);
    }

    bool handleCommand (IsolatedCommand command)
    {
        try
        {
            if (command == IsolatedCommand::load)
                return load();
            if (instance == nullptr)
                return false;
            return handleLoadedCommand (command);
        }
        catch (...)
        {
            return false;
        }
    }

    bool load()
    {
        auto& block = *transport.block;
        const auto xml = XmlReader::parseFile (folder.getChildFile ("description.xml")).root;
        juce::PluginDescription description;
        if (xml == nullptr || ! description.loadFromXml (*xml))
            return false;

        std::unique_ptr<juce::AudioPluginInstance> created;
        if (description.pluginFormatName == fixtureFormatName)
        {
            created = createFixtureInstrument();
        }
        else
        {
            juce::String ignored; // the plug-in's own load error is not passed on
            created = formatManager.createPluginInstance (description, block.sampleRate, block.maximumBlockSize, ignored);
            if (created != nullptr)
                recordVst3ParameterFlags (*created, description.fileOrIdentifier);
        }

        editorWindow.reset();
        parameters.reset();
        if (instance != nullptr)
            instance->setPlayHead (nullptr);
        instance = std::move (created);
        if (instance == nullptr)
            return false;

        configureStereoBusLayout (*instance);
        if (instance->getTotalNumOutputChannels() > maxChannels)
            return false;
        instance->setPlayHead (playHead.get());

        const auto& all = instance->getParameters();
        if (all.size() > maxParameters)
            return false;

        juce::Array<juce::var> programs;
        for (int i = 0; i < instance->getNumPrograms(); ++i)
            programs.add (instance->getProgramName (i));

        juce::Array<juce::var> parameterEntries;
        for (int i = 0; i < all.size(); ++i)
            parameterEntries.add (describeParameter (*all[i], i));

        auto* metadata = new juce::DynamicObject();
        const juce::var metadataVar (metadata);
        metadata->setProperty ("programs", programs);
        metadata->setProperty ("inputs", instance->getTotalNumInputChannels());
        metadata->setProperty ("outputs", instance->getTotalNumOutputChannels());
        metadata->setProperty ("parameters", parameterEntries);

        parameters = std::make_unique<WorkerParameters> (*instance, block);
        parameters->publishParameterValues();
        block.tailSeconds = instance->getTailLengthSeconds();

        const auto metadataText = juce::JSON::toString (metadataVar, false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n");
        juce::String reason;
        return writeBytesFileAtomically (folder.getChildFile ("metadata.json"), metadataText.toRawUTF8(), metadataText.getNumBytesAsUTF8(), reason);
    }

    bool handleLoadedCommand (IsolatedCommand command)
    {
        auto& block = *transport.block;
        auto& plugin = *instance;

        switch (command)
        {
            case IsolatedCommand::prepare:
                plugin.releaseResources();
                plugin.setNonRealtime (block.nonRealtime != 0);
                plugin.setPlayConfigDetails (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels(),
                                             block.sampleRate, block.maximumBlockSize);
                plugin.prepareToPlay (block.sampleRate, block.maximumBlockSize);
                return true;

            case IsolatedCommand::release:
                plugin.releaseResources();
                return true;

            case IsolatedCommand::getState:
            {
                parameters->applyHostParameterChanges();
                juce::MemoryBlock state;
                plugin.getStateInformation (state);
                // An empty state removes the file.
                const auto file = folder.getChildFile ("state.bin");
                juce::String reason;
                return state.isEmpty() ? file.deleteFile() : writeBytesFileAtomically (file, state.getData(), state.getSize(), reason);
            }

            case IsolatedCommand::setState:
            {
                parameters->clearHostParameterChanges();
                juce::MemoryBlock state;
                // The song's bytes: through the one safe restore, as in the program (a state that
                // would crash or hang the worker is refused instead).
                if (! folder.getChildFile ("state.bin").loadFileAsData (state)
                    || ! PluginHost::restorePluginStateSafely (plugin, state))
                    return false;
                parameters->publishParameterValues();
                return true;
            }

            case IsolatedCommand::setProgram:
                plugin.setCurrentProgram (block.program);
                block.program = plugin.getCurrentProgram();
                parameters->publishParameterValues();
                return true;

            case IsolatedCommand::openEditor:
            {
                if (! plugin.hasEditor())
                    return false;
                if (editorWindow == nullptr)
                {
                    auto window = editors != nullptr ? editors (plugin, transport.block) : nullptr;
                    if (window == nullptr)
                        return false;
                    editorWindow = std::move (window);
                }
                return editorWindow->showEditor();
            }

            case IsolatedCommand::closeEditor:
                editorWindow.reset();
                return true;

            case IsolatedCommand::reset:
                plugin.reset();
                return true;

            case IsolatedCommand::syncParameters:
            {
                const juce::ScopedLock callbackLock (plugin.getCallbackLock());
                parameters->applyHostParameterChanges();
                parameters->publishParameterValues();
                return true;
            }

            case IsolatedCommand::parameterText:
            {
                const auto index = (uint32_t) block.textIndex;
                if (index >= (uint32_t) block.parameterCount)
                    return false;
                writeText (block, plugin.getParameters()[(int) index]->getText (block.textValue, 256));
                return true;
            }

            case IsolatedCommand::valueForText:
            {
                const auto index = (uint32_t) block.textIndex;
                if (index >= (uint32_t) block.parameterCount)
                    return false;
                block.textValue = plugin.getParameters()[(int) index]->getValueForText (readText (block));
                return true;
            }

            case IsolatedCommand::load:
            case IsolatedCommand::processBlock:
                break;
        }
        return true;
    }

    WorkerEditorFactory editors;
    pid_t parent = 0;

    IsolatedTransport transport;
    juce::File folder;
    juce::AudioPluginFormatManager formatManager;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<PlayHead> playHead;
    std::unique_ptr<WorkerEditor> editorWindow;
    juce::WaitableEvent commandDone;
    juce::MidiBuffer midi;
    std::unique_ptr<WorkerParameters> parameters;
    std::unique_ptr<WorkerExchange> exchange;

    JUCE_DECLARE_NON_COPYABLE (Worker)
};
} // namespace

juce::StringArray splitWorkerCommandLine (const juce::String& commandLine)
{
    juce::StringArray tokens;
    juce::String current;
    bool inQuotes = false, inToken = false;
    for (auto p = commandLine.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '"')
        {
            inQuotes = ! inQuotes;
            inToken = true;
        }
        else if (! inQuotes && juce::CharacterFunctions::isWhitespace (c))
        {
            if (inToken)
                tokens.add (current);
            current.clear();
            inToken = false;
        }
        else
        {
            current += juce::String::charToString (c);
            inToken = true;
        }
    }
    if (inToken)
        tokens.add (current);
    return tokens;
}

bool runAudioWorker (const juce::String& commandLine, WorkerEditorFactory editors)
{
    return runAudioWorker (splitWorkerCommandLine (commandLine), std::move (editors));
}

bool runAudioWorker (const juce::StringArray& tokens, WorkerEditorFactory editors)
{
    const int flag = tokens.indexOf ("--plugin-audio-worker");
    if (flag < 0 || tokens.size() < flag + 4)
        return false;

    auto worker = std::make_unique<Worker> (std::move (editors));
    if (! worker->start (tokens[flag + 1], tokens[flag + 2], tokens[flag + 3]))
        return false;

    // Lives until the process ends; it is never torn down on the way out.
    worker.release();
    return true;
}
} // namespace IsolatedPlugin
