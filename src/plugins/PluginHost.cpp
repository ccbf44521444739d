#include "PluginHost.h"
#include "plugins/PluginFaultGuards.h"
#include "core/XmlReader.h"

#include "core/AppData.h"
#include "core/SettingsFile.h"
#include "model/AtomicFile.h"
#include "plugins/PluginBackgroundScan.h"
#include "plugins/PluginDiscovery.h"
#include "plugins/PluginInspection.h"
#include "plugins/PluginSounds.h"

#include <algorithm>

std::mutex pluginListMutex;

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Each reader or writer opens the settings file briefly and closes it again.
std::unique_ptr<SettingsFile> openSettings()
{
    auto options = createSettingsFileOptions();
    options.millisecondsBeforeSaving = 200;
    return std::make_unique<SettingsFile> (options);
}

void addIfFolder (juce::FileSearchPath& path, const juce::File& folder)
{
    if (folder.isDirectory())
        path.add (folder);
}
} // namespace

bool isVst2FormatName (const juce::String& formatName)
{
    const auto name = formatName.trim().toLowerCase();
    return name.contains ("vst2") || (name.contains ("vst") && ! name.contains ("vst3"));
}

bool writeXmlAtomically (const juce::XmlElement& xml, const juce::File& file)
{
    const auto parent = file.getParentDirectory();
    if (! parent.isDirectory() && ! parent.createDirectory().wasOk())
        return false;
    return writeTextFileAtomically (file, xml.toString());
}

// ------------------------------------------------------------------------------------------------

PluginHost::PluginHost (bool persist) : persistKnownList (persist)
{
    formatManager.addFormat (new juce::VST3PluginFormat());
}

PluginHost::~PluginHost()
{
    if (auto* dialog = pluginManagerWindow.getComponent())
        delete dialog;

    stopTimer();

    if (backgroundScan != nullptr)
    {
        backgroundScan->signalThreadShouldExit();
        backgroundScan->waitForThreadToExit (-1);
        // Merge what the run found before it stopped.
        timerCallback();
    }

    if (persistKnownList && knownListWritable)
        savePluginList();

    closeEditorWindows();
}

void PluginHost::closeEditorWindows (juce::DocumentWindow* keep)
{
    for (int i = editorWindows.size(); --i >= 0;)
    {
        if (editorWindows[i] == keep)
            continue;
        std::unique_ptr<juce::DocumentWindow> window (editorWindows.removeAndReturn (i));
        // Its content is the plug-in's editor or the generic one; asking either for its processor
        // runs no plug-in code.
        const auto* content = dynamic_cast<juce::AudioProcessorEditor*> (window->getContentComponent());
        const auto* processor = content != nullptr ? content->getAudioProcessor() : nullptr;
        // The window of a faulted plug-in is never deleted: that would call its view again.
        if (HostedPlugin::isFaulted (PluginIdentity (processor)))
        {
            HostedPlugin::keepWindow (std::move (window), PluginIdentity (processor));
            continue;
        }
        // The editor is plug-in code: it leaves its window and is destroyed under the guard, and the
        // window (host code) after it. An editor that faults while closing is left as the fault left
        // it, and so is a window it faulted in while leaving, which would otherwise delete it again.
        bool detached = false;
        auto* raw = window.get();
        const auto closeEditor = [raw, &detached]
        {
            auto* editor = raw->getContentComponent();
            raw->setContentComponent (nullptr, false);
            detached = true;
            delete editor;
        };
        const auto closed = callPluginUnderSehGuard (closeEditor);
        if (! closed)
        {
            juce::Logger::writeToLog ("PluginHost: a plug-in editor crashed while closing; what is left of it is kept and never touched again.");
            HostedPlugin::markFaulted (PluginIdentity (processor));
        }
        if (! detached)
            HostedPlugin::keepWindow (std::move (window), PluginIdentity (processor));
    }
}

// --- Search folders -----------------------------------------------------------------------------

juce::FileSearchPath PluginHost::getConfiguredScanPath()
{
    auto settings = openSettings();
    auto text = settings->getValue ("plugins.vstFolders");
    if (text.trim().isEmpty())
        text = settings->getValue ("plugins.vst3Folders");

    return juce::FileSearchPath (text.removeCharacters ("\r").replaceCharacter ('\n', ';'));
}

juce::FileSearchPath PluginHost::getVst3SearchPath() const
{
    juce::FileSearchPath path;
    addIfFolder (path, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"));
    addIfFolder (path, juce::File ("/usr/lib/vst3"));
    addIfFolder (path, juce::File ("/usr/local/lib/vst3"));

    const auto agentFolder = agentPluginFolder();
    const auto configured = getConfiguredScanPath();
    for (int i = 0; i < configured.getNumPaths(); ++i)
        if (configured[i] != agentFolder && ! configured[i].isAChildOf (agentFolder))
            path.add (configured[i]);

    path.removeRedundantPaths();
    return path;
}

juce::File PluginHost::agentPluginFolder()
{
    return appDataDirectory().getChildFile ("ai-cli-workspace").getChildFile ("agent-vst3");
}

void PluginHost::startScanOf (const juce::StringArray& files)
{
    if (files.isEmpty())
        return;
    if (isScanning())
    {
        pendingScanFiles.addArray (files);
        return;
    }
    timerCallback();
    backgroundScan = std::make_unique<BackgroundScan> (juce::FileSearchPath(), juce::FileSearchPath(),
                                                       knownPlugins.getTypes(), true, files);
    scanStatusText = backgroundScan->getStatusText();
    backgroundScan->startThread();
    startTimer (100);
    sendChangeMessage();
}

juce::StringArray PluginHost::findUnknownPluginFiles() const
{
    juce::VST3PluginFormat format;
    const auto types = knownPlugins.getTypes();
    juce::StringArray unknown, known;
    for (const auto& file : findPluginFiles (format, getVst3SearchPath(), true))
    {
        const bool isKnown = std::any_of (types.begin(), types.end(), [&file] (const juce::PluginDescription& d)
                                          { return isSamePluginPath (d.fileOrIdentifier, file); });
        (isKnown ? known : unknown).addIfNotAlreadyThere (file);
    }
    unknown.addArray (findChangedPluginFiles (known));
    return unknown;
}

void PluginHost::addScanFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return;

    auto configured = getConfiguredScanPath();
    configured.add (folder);
    {
        auto settings = openSettings();
        settings->setValue ("plugins.vstFolders", configured.toString().replaceCharacter (';', '\n'));
        settings->saveIfNeeded();
    }
    startBackgroundScan (false);
}

bool PluginHost::isVstFormatAvailable() const
{
    for (auto* format : formatManager.getFormats())
        if (format->getName() == "VST")
            return true;
    return false;
}

bool PluginHost::isVst3FormatAvailable() const
{
    for (auto* format : formatManager.getFormats())
        if (format->getName().containsIgnoreCase ("VST3"))
            return true;
    return false;
}

// --- Discovery ----------------------------------------------------------------------------------

void PluginHost::startBackgroundScan (bool retryUnavailable, bool knownUnchangedOnly)
{
    if (isScanning())
        return;

    timerCallback();

    backgroundScan = std::make_unique<BackgroundScan> (getVst3SearchPath(), getVst2SearchPath(),
                                                       knownPlugins.getTypes(), retryUnavailable, juce::StringArray(),
                                                       knownUnchangedOnly);
    scanStatusText = backgroundScan->getStatusText();
    backgroundScan->startThread();
    startTimer (100);
    sendChangeMessage();
}

void PluginHost::stopBackgroundScan()
{
    if (backgroundScan != nullptr)
        backgroundScan->signalThreadShouldExit();
}

bool PluginHost::isScanning() const
{
    return backgroundScan != nullptr && backgroundScan->isThreadRunning();
}

void PluginHost::timerCallback()
{
    if (backgroundScan == nullptr)
        return;

    juce::String status;
    const auto findings = backgroundScan->takeFindings (status);
    const bool running = backgroundScan->isThreadRunning();

    const bool merged = mergeFindings (findings);

    if (status != scanStatusText || merged || ! running)
    {
        scanStatusText = status;
        sendChangeMessage();
    }

    if (! running)
    {
        stopTimer();
        if (! pendingScanFiles.isEmpty())
            startScanOf (std::exchange (pendingScanFiles, {}));
    }
}

bool PluginHost::mergeFindings (const std::vector<Finding>& findings)
{
    if (findings.empty())
        return false;

    for (const auto& finding : findings)
    {
        for (const auto& known : knownPlugins.getTypes())
            if (isSamePluginPath (known.fileOrIdentifier, finding.file))
                knownPlugins.removeType (known);

        for (const auto& description : finding.descriptions)
            knownPlugins.addType (description);
    }

    knownListWritable = true;
    savePluginList();
    return true;
}

// --- The known-plugin list file -----------------------------------------------------------------

juce::File PluginHost::getPluginListFile()
{
    const auto folder = appDataDirectory();
    folder.createDirectory();
    return folder.getChildFile ("plugin-list.xml");
}

bool PluginHost::savePluginList()
{
    const std::lock_guard<std::mutex> guard (pluginListMutex);

    const auto xml = knownPlugins.createXml();
    if (xml == nullptr)
    {
        knownListHealthy.exchange (false);
        log ("Plugin list save failed: could not create XML");
        return false;
    }

    const auto file = getPluginListFile();
    if (writeXmlAtomically (*xml, file))
    {
        knownListHealthy.exchange (true);
        knownListWritable = true;
        log ("Plugin list saved: " + juce::String (knownPlugins.getNumTypes()) + " plugins -> " + file.getFullPathName());
        return true;
    }

    knownListHealthy.exchange (false);
    log ("Plugin list save failed: " + file.getFullPathName());
    return false;
}

void PluginHost::loadPluginList()
{
    const auto file = getPluginListFile();
    if (! file.existsAsFile())
    {
        knownListWritable = true;
        knownListHealthy.exchange (true);
        return;
    }

    // A list that cannot be read is set aside whole; the program goes on with an empty list.
    const auto xml = XmlReader::readStore (file, "KNOWNPLUGINS", "PluginHost: plugin list ");
    if (xml == nullptr)
    {
        knownListWritable = ! file.exists();
        knownListHealthy.exchange (knownListWritable);
        if (! knownListWritable)
            log ("Plugin list load failed; existing file was left untouched: " + file.getFullPathName());
        return;
    }

    knownPlugins.recreateFromXml (*xml);
    for (const auto& description : knownPlugins.getTypes())
        if (isVst2FormatName (description.pluginFormatName))
            knownPlugins.removeType (description);

    knownListWritable = true;
    knownListHealthy.exchange (true);
    log ("Plugin list loaded: " + juce::String (knownPlugins.getNumTypes()) + " plugins <- " + file.getFullPathName());
}
