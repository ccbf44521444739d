#include "IsolatedPluginProxy.h"
#include "plugins/IsolatedLeftovers.h"

#include "core/JsonReader.h"
#include "platform/ChildProcess.h"
#include "plugins/IsolatedExchange.h"
#include "plugins/IsolatedSharedBlock.h"
#include "plugins/IsolatedTransport.h"
#include "plugins/RemoteParameter.h"
#include "model/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The way back from an identity to its processor, for finding the proxy it names (only here and in
// the owner's files).
struct PluginIdentityAccess
{
    static const juce::AudioProcessor* processorOf (PluginIdentity identity) noexcept { return identity.address; }
};

namespace IsolatedPlugin
{
namespace
{
const char* const descriptionFileName = "description.xml";
const char* const metadataFileName = "metadata.json";
const char* const stateFileName = "state.bin";

class Proxy;

// Every live proxy, in creation order. Its mutex is taken before any proxy's own lock, never after.
std::mutex& proxyListMutex()
{
    static std::mutex m;
    return m;
}

std::vector<Proxy*>& proxyList()
{
    static std::vector<Proxy*> list;
    return list;
}

class Proxy final : public juce::AudioPluginInstance
{
public:
    explicit Proxy (const juce::PluginDescription& d)
        : juce::AudioPluginInstance (BusesProperties()
                                         .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          description (d)
    {
        const std::lock_guard guard (proxyListMutex());
        proxyList().push_back (this);
    }

    ~Proxy() override
    {
        {
            const std::lock_guard guard (proxyListMutex());
            auto& list = proxyList();
            list.erase (std::remove (list.begin(), list.end(), this), list.end());
        }

        // The whole process group goes, the plug-in's own helpers included.
        if (worker.wasStarted())
        {
            worker.terminate (0);
            worker.waitForExit (3000);
        }

        if (folder != juce::File())
        {
            for (const char* name : { descriptionFileName, metadataFileName, stateFileName, IsolatedLeftovers::ownerFileName })
                folder.getChildFile (name).deleteFile();
            folder.deleteFile();
        }

        cachedState.reset();
        programNames.clear();
        transport.close();
    }

    // --- Start-up --------------------------------------------------------------------------------

    bool launch (double sampleRate, int blockSize, juce::String& error)
    {
        const auto baseName = IsolatedTransport::makeBaseName();
        const auto identifier = baseName.fromLastOccurrenceOf ("-", false, false);

        // The exchange folder is made fresh and private (0700); an existing folder of that name is
        // never taken over.
        const auto candidate = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("VelmoraPlugin-" + identifier);
        if (::mkdir (candidate.getFullPathName().toRawUTF8(), S_IRWXU) == 0)
            folder = candidate;

        // First of all the owner, so that a later start can tell whether this program still runs.
        bool ready = folder != juce::File() && IsolatedLeftovers::writeOwner (folder);
        if (ready)
        {
            const auto xml = description.createXml();
            ready = xml != nullptr && xml->writeTo (folder.getChildFile (descriptionFileName));
        }
        ready = ready && transport.open (baseName, true);
        if (! ready)
        {
            juce::Logger::writeToLog ("IsolatedPlugin::launch: transport or exchange folder failed " + transport.lastError);
            error = "Could not create isolated plugin transport.";
            return false;
        }

        // Always this very program image (never a binary found by its location), as an argument array.
        const juce::StringArray arguments { velmora::platform::ChildProcess::selfExecutablePath(),
                                            "--plugin-audio-worker",
                                            baseName,
                                            folder.getFullPathName(),
                                            juce::String ((int) ::getpid()) };
        velmora::platform::ChildProcess::Options options;
        options.stdoutToStderr = true;
        juce::String why;
        const auto started = worker.start (arguments, options, why);
        if (started != velmora::platform::ChildProcess::StartResult::started)
        {
            juce::Logger::writeToLog ("IsolatedPlugin::launch: " + why);
            error = started == velmora::platform::ChildProcess::StartResult::notContained
                        ? "Could not contain isolated plugin process."
                        : "Could not start isolated plugin process.";
            return false;
        }
        transport.setOtherProcess (worker.processId());

        {
            const std::lock_guard guard (lock);
            auto& block = *transport.block;
            block.sampleRate = sampleRate;
            block.maximumBlockSize = blockSize;
            if (! exchange.request (IsolatedCommand::load, commandTimeoutMs (IsolatedCommand::load, false), false))
            {
                error = "Plugin crashed or failed while loading in its isolated process.";
                return false;
            }
        }

        // The worker holds the block now: nobody else needs its name.
        transport.unlinkName();

        const auto metadata = JsonReader::parseFile (folder.getChildFile (metadataFileName), 16 << 20).value;
        if (const auto* programs = metadata.getProperty ("programs", juce::var()).getArray())
            for (const auto& name : *programs)
                programNames.add (name.toString());

        if (const auto* parameters = metadata.getProperty ("parameters", juce::var()).getArray())
        {
            for (int i = 0; i < juce::jmin (parameters->size(), maxParameters); ++i)
            {
                addHostedParameter (std::make_unique<RemoteParameter> (
                    transport.block, i, parameters->getReference (i),
                    [this] (int index, float value) { return requestParameterText (index, value); },
                    [this] (int index, const juce::String& text) { return requestValueForText (index, text); }));
            }
        }

        tailSeconds = transport.block->tailSeconds;
        setLatencySamples (transport.block->latencySamples);
        setPlayConfigDetails ((int) metadata.getProperty ("inputs", 0), (int) metadata.getProperty ("outputs", 0), sampleRate, blockSize);
        return true;
    }

    // --- Queries from any thread -------------------------------------------------------------

    bool hasFailedOrEnded() const noexcept { return exchange.hasFailed() || worker.hasEnded(); }

    juce::String failureText()
    {
        using Status = velmora::platform::ChildProcess::ExitStatus;
        if (worker.hasEnded() && exchange.failureKind() != FailureKind::timeout)
        {
            const auto status = worker.exitStatus();
            if (status.kind == Status::Kind::exited)
                return "Plugin worker exited (code " + juce::String::toHexString (status.code) + ").";
            if (status.kind == Status::Kind::signalled)
            {
                const char* name = ::sigabbrev_np (status.signal);
                return "Plugin worker crashed (signal " + juce::String (status.signal)
                       + (name != nullptr ? ", SIG" + juce::String (name) : juce::String()) + ").";
            }
        }
        if (exchange.failureKind() == FailureKind::timeout)
            return "Plugin worker did not respond within the recovery timeout.";
        return "Plugin worker failed or returned invalid audio data.";
    }

    bool editorShown() const noexcept
    {
        return transport.block != nullptr && transport.block->editorOpen != 0 && ! exchange.hasFailed()
               && (! worker.wasStarted() || ! worker.hasEnded());
    }

    // --- Commands from the message thread ------------------------------------------------------

    bool sendSimple (IsolatedCommand command)
    {
        const std::lock_guard guard (lock);
        return ! exchange.hasFailed() && exchange.request (command, commandTimeoutMs (command, false), false);
    }

    juce::String requestParameterText (int index, float value)
    {
        const std::lock_guard guard (lock);
        return exchange.requestParameterText (index, value);
    }

    float requestValueForText (int index, const juce::String& text)
    {
        const std::lock_guard guard (lock);
        return exchange.requestValueForText (index, text);
    }

    // --- juce::AudioProcessor ------------------------------------------------------------------

    const juce::String getName() const override { return description.name; }

    void prepareToPlay (double sampleRate, int blockSize) override
    {
        const std::lock_guard guard (lock);
        if (exchange.hasFailed() || ! exchange.settlePendingReply (120000))
            return;

        auto& block = *transport.block;
        block.sampleRate = sampleRate;
        block.maximumBlockSize = blockSize;
        block.nonRealtime = isNonRealtime() ? 1 : 0;
        if (exchange.request (IsolatedCommand::prepare, commandTimeoutMs (IsolatedCommand::prepare, false), false))
        {
            setRateAndBufferSizeDetails (sampleRate, blockSize);
            setLatencySamples (block.latencySamples);
            // Room for the note releases put in front of a block after a late one.
            releaseMidi.ensureSize (2048);
        }
        else
        {
            exchange.fail (exchange.failureKind());
        }
    }

    void releaseResources() override { sendSimple (IsolatedCommand::release); }
    void reset() override { sendSimple (IsolatedCommand::reset); }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const bool offline = isNonRealtime();
        std::unique_lock guard (lock, std::defer_lock);
        if (offline)
            guard.lock();
        else if (! guard.try_lock())
        {
            buffer.clear();
            return;
        }

        if (exchange.hasFailed())
        {
            buffer.clear();
            return;
        }

        if (! exchange.settlePendingReply (offline ? 30000 : 0))
        {
            buffer.clear();
            midi.clear();
            return;
        }

        if (exchange.takeReleaseNotesRequest())
        {
            // Note-offs of the abandoned block were lost: release everything before the new events.
            releaseMidi.clear();
            for (int channel = 1; channel <= 16; ++channel)
            {
                releaseMidi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), 0);
                releaseMidi.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
            }
            releaseMidi.addEvents (midi, 0, -1, 0);
            midi.swapWith (releaseMidi);
        }

        auto& block = *transport.block;
        const int numSamples = buffer.getNumSamples();
        const int numChannels = buffer.getNumChannels();
        block.numSamples = numSamples;
        block.numChannels = numChannels;
        if (! fitsAudioBlock (numChannels, numSamples) || ! writeMidiEvents (block, midi))
        {
            exchange.fail (FailureKind::none);
            buffer.clear();
            return;
        }

        for (int c = 0; c < numChannels; ++c)
            std::memcpy (block.audio[c], buffer.getReadPointer (c), sizeof (float) * (size_t) numSamples);

        juce::Optional<juce::AudioPlayHead::PositionInfo> position;
        if (auto* head = getPlayHead())
            position = head->getPosition();
        writeHostPosition (block, position);
        block.nonRealtime = offline ? 1 : 0;

        if (exchange.request (IsolatedCommand::processBlock, commandTimeoutMs (IsolatedCommand::processBlock, offline), offline))
        {
            for (int c = 0; c < numChannels; ++c)
                std::memcpy (buffer.getWritePointer (c), block.audio[c], sizeof (float) * (size_t) numSamples);
            if (! readMidiEvents (block, midi))
            {
                exchange.fail (FailureKind::none);
                buffer.clear();
            }
        }
        else
        {
            buffer.clear();
            midi.clear();
        }
    }

    double getTailLengthSeconds() const override { return tailSeconds; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return programNames.size(); }
    int getCurrentProgram() override { return currentProgram; }

    void setCurrentProgram (int index) override
    {
        const std::lock_guard guard (lock);
        if (exchange.hasFailed() || ! exchange.settlePendingReply (120000))
            return;
        transport.block->program = index;
        if (exchange.request (IsolatedCommand::setProgram, commandTimeoutMs (IsolatedCommand::setProgram, false), false))
            currentProgram = transport.block->program;
    }

    const juce::String getProgramName (int index) override { return programNames[index]; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override
    {
        const std::lock_guard guard (lock);
        if (! exchange.hasFailed()
            && exchange.request (IsolatedCommand::getState, commandTimeoutMs (IsolatedCommand::getState, false), false))
        {
            juce::MemoryBlock state;
            if (folder.getChildFile (stateFileName).loadFileAsData (state) && state.getSize() > 0)
                cachedState = std::move (state);
        }
        destination = cachedState;
    }

    void setStateInformation (const void* data, int sizeInBytes) override
    {
        const std::lock_guard guard (lock);
        stateApplied = false;
        if (exchange.hasFailed() || sizeInBytes <= 0 || data == nullptr || ! exchange.settlePendingReply (120000))
            return;
        if (juce::String reason; ! writeBytesFileAtomically (folder.getChildFile (stateFileName), data, (size_t) sizeInBytes, reason))
            return;
        if (exchange.request (IsolatedCommand::setState, commandTimeoutMs (IsolatedCommand::setState, false), false))
        {
            cachedState = juce::MemoryBlock (data, (size_t) sizeInBytes);
            stateApplied = true;
        }
    }

    bool appliedLastState() const noexcept { return stateApplied; }

    void fillInPluginDescription (juce::PluginDescription& d) const override { d = description; }

    // --- State -----------------------------------------------------------------------------------

    const juce::PluginDescription description;
    IsolatedTransport transport;
    velmora::platform::ChildProcess worker; // its process group stands in for a kill-on-close job
    juce::File folder;
    juce::StringArray programNames;
    int currentProgram = 0;
    double tailSeconds = 0.0;
    juce::MemoryBlock cachedState;
    std::atomic<bool> stateApplied { false }; // the worker applied the last state given (its safe restore did not refuse it)
    std::mutex lock; // one command in flight; the realtime path only tries it
    ProxyExchange exchange { transport, [this] (int exitCode) { worker.terminate (exitCode); } };
    juce::MidiBuffer releaseMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Proxy)
};

Proxy* asProxy (const juce::AudioProcessor* processor)
{
    return dynamic_cast<Proxy*> (const_cast<juce::AudioProcessor*> (processor));
}

Proxy* asProxy (PluginIdentity identity)
{
    return asProxy (PluginIdentityAccess::processorOf (identity));
}
} // namespace

bool shouldIsolate (const juce::PluginDescription& description)
{
    return description.name.containsIgnoreCase ("Loopcloud") || description.fileOrIdentifier.containsIgnoreCase ("Loopcloud");
}

std::unique_ptr<juce::AudioPluginInstance> createIsolatedPlugin (const juce::PluginDescription& description,
                                                                 double sampleRate,
                                                                 int blockSize,
                                                                 juce::String& error)
{
    auto proxy = std::make_unique<Proxy> (description);
    if (! proxy->launch (sampleRate, blockSize, error))
    {
        juce::Logger::writeToLog ("IsolatedPlugin::createIsolatedPlugin: " + description.name + ": " + error);
        return nullptr;
    }
    return proxy;
}

bool isIsolated (PluginIdentity processor)
{
    return asProxy (processor) != nullptr;
}

bool hasFailed (PluginIdentity processor)
{
    const auto* proxy = asProxy (processor);
    return proxy != nullptr && proxy->hasFailedOrEnded();
}

bool refusedLastState (PluginIdentity processor)
{
    const auto* proxy = asProxy (processor);
    return proxy != nullptr && ! proxy->appliedLastState();
}

juce::String describeFailure (PluginIdentity processor)
{
    auto* proxy = asProxy (processor);
    return proxy != nullptr ? proxy->failureText() : juce::String();
}

juce::Result confirmParameterChanges (juce::AudioProcessor* processor)
{
    auto* proxy = asProxy (processor);
    if (proxy == nullptr || proxy->sendSimple (IsolatedCommand::syncParameters))
        return juce::Result::ok();
    return juce::Result::fail ("Isolated plugin did not confirm parameter changes.");
}

bool openEditor (juce::AudioProcessor* processor)
{
    auto* proxy = asProxy (processor);
    return proxy != nullptr && proxy->sendSimple (IsolatedCommand::openEditor);
}

void closeAllEditors()
{
    const std::lock_guard guard (proxyListMutex());
    for (auto* proxy : proxyList())
        if (proxy->editorShown())
            proxy->sendSimple (IsolatedCommand::closeEditor);
}

PluginIdentity findProxyWithOpenEditor()
{
    const std::lock_guard guard (proxyListMutex());
    for (auto* proxy : proxyList())
        if (proxy->editorShown())
            return PluginIdentity (proxy);
    return {};
}

pid_t workerProcessId (const juce::AudioProcessor* processor)
{
    const auto* proxy = asProxy (processor);
    return proxy != nullptr ? proxy->worker.processId() : 0;
}

juce::File exchangeFolder (const juce::AudioProcessor* processor)
{
    const auto* proxy = asProxy (processor);
    return proxy != nullptr ? proxy->folder : juce::File();
}
} // namespace IsolatedPlugin

bool configureStereoBusLayout (juce::AudioProcessor& processor)
{
    auto layout = processor.getBusesLayout();
    for (int i = 0; i < layout.inputBuses.size(); ++i)
        layout.inputBuses.getReference (i) = i == 0 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    for (int i = 0; i < layout.outputBuses.size(); ++i)
        layout.outputBuses.getReference (i) = i == 0 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();

    if (! (processor.checkBusesLayoutSupported (layout) && processor.setBusesLayout (layout)))
    {
        auto fallback = processor.getBusesLayout();
        for (int i = 1; i < fallback.inputBuses.size(); ++i)
            fallback.inputBuses.getReference (i) = juce::AudioChannelSet::disabled();
        for (int i = 1; i < fallback.outputBuses.size(); ++i)
            fallback.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();
        if (processor.checkBusesLayoutSupported (fallback))
            processor.setBusesLayout (fallback);
    }

    return juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()) <= 2;
}
