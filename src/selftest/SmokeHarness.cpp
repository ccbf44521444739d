#include "selftest/SmokeHarness.h"
#include "model/AtomicFile.h"

#include "audio/AudioEngine.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TrackProcessor.h"
#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "selftest/fixtures/TestInstruments.h"

#include <filesystem>
#include <iostream>

namespace
{
juce::String checkPrefix (bool passed) { return passed ? "PASS " : "FAIL "; }
} // namespace

void appendSmokeCheck (SmokeReport& report, const juce::String& label, bool passed, const juce::String& detail)
{
    report.text << label << ": " << (passed ? "PASS" : "FAIL");
    if (detail.isNotEmpty())
        report.text << " (" << detail << ")";
    report.text << "\n";
    report.allPassed = report.allPassed && passed;
}

void printSmokeCheck (const juce::String& label, bool passed, bool& allPassed)
{
    std::cout << (checkPrefix (passed) + label) << std::endl;
    allPassed = allPassed && passed;
}

void printSmokeCheck (const juce::String& label, bool passed, int& failures)
{
    std::cout << (checkPrefix (passed) + label) << std::endl;
    if (! passed)
        ++failures;
}

void printSmokeSkip (const juce::String& label, const juce::String& reason)
{
    std::cout << ("SKIP " + label + ": " + reason) << std::endl;
}

void recordSmokeCheck (const juce::String& label, bool passed, juce::StringArray& lines, bool& allPassed,
                       const juce::File& reportFile)
{
    allPassed = allPassed && passed;
    const auto line = checkPrefix (passed) + label;
    lines.add (line);
    std::cout << line << std::endl;
    writeSmokeReportFile (reportFile, lines.joinIntoString ("\n") + "\n");
}

bool writeSmokeTextFile (const juce::File& file, const juce::String& text)
{
    const auto bytes = text.replace ("\r\n", "\n").replace ("\n", "\r\n").toStdString();
    return writeBytesFileAtomically (file, bytes.data(), bytes.size());
}

bool writeSmokeReportFile (const juce::File& reportFile, const juce::String& text)
{
    reportFile.getParentDirectory().createDirectory();
    const bool written = writeSmokeTextFile (reportFile, text);
    juce::Logger::writeToLog (text);
    return written;
}

juce::String smokeReportSummary (bool allPassed)
{
    return juce::String ("\nResult: ") + (allPassed ? "ALL PASS" : "FAILURES PRESENT") + "\n";
}

juce::String smokeVerdictLine (const juce::String& testName, bool passed)
{
    return testName + ": " + (passed ? "PASS" : "FAIL");
}

juce::String smokeVerdictLine (const juce::String& testName, int failures)
{
    return smokeVerdictLine (testName, failures == 0) + "; failures=" + juce::String (failures);
}

juce::String testPluginReference (const juce::String& value)
{
    if (value.isEmpty() || juce::File::isAbsolutePath (value))
        return value;
    const auto below = juce::File::getCurrentWorkingDirectory().getChildFile (value);
    std::error_code error;
    const auto real = std::filesystem::canonical (below.getFullPathName().toStdString(), error);
    return error ? value : juce::String (real.string());
}

void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool waitForLoadAndRebuild (MainComponent& editor, double timeoutMs, const std::function<double()>& clock)
{
    const auto now = [&clock] { return clock ? clock() : juce::Time::getMillisecondCounterHiRes(); };
    const auto start = now();
    const auto busy = [&editor] { return editor.isProjectLoadInProgress() || editor.isRebuildPending(); };
    while (busy() && now() - start < timeoutMs)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return ! busy() && editor.pendingLoadError.isEmpty();
}

void makeEditorUnattended (MainComponent& editor)
{
    editor.askUnsavedChanges = [] { return 0; };
    editor.showAlert = [] (const juce::String& title, const juce::String& message)
    {
        std::cerr << "Alert: " << title << ": " << message << std::endl;
    };
}

juce::AudioBuffer<float> renderCallbackBlocks (int blockSize, int blockCount, juce::AudioIODeviceCallback& callback)
{
    juce::AudioBuffer<float> buffer (2, blockSize * blockCount);
    for (int block = 0; block < blockCount; ++block)
    {
        float* outputs[2] = { buffer.getWritePointer (0, block * blockSize), buffer.getWritePointer (1, block * blockSize) };
        callback.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, blockSize, juce::AudioIODeviceCallbackContext {});
    }
    return buffer;
}

bool saveUiSnapshot (const juce::File& file, juce::Component& component)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    file.deleteFile();
    {
        juce::FileOutputStream out (file, 32768);
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // Logged once the file is whole: readers take the line as the sign that the picture is there.
    juce::Logger::writeToLog ("[Debug] UI snapshot saved: " + file.getFullPathName());
    return true;
}

int captureUiShot (const juce::File& file, juce::Component::SafePointer<juce::Component> mainComponent)
{
    // A dialog in front is the picture wanted; the windows behind it are left out.
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return saveUiSnapshot (file, *dialog) ? 1 : 0;

    int saved = 0;
    juce::Component* mainWindow = nullptr;
    const auto sibling = [&file] (int n)
    {
        return file.getSiblingFile (file.getFileNameWithoutExtension() + "-" + juce::String (n) + file.getFileExtension());
    };

    if (auto* content = mainComponent.getComponent())
    {
        mainWindow = content->getTopLevelComponent();
        if (saveUiSnapshot (file, *mainWindow))
            ++saved;
    }

    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
    {
        auto* window = juce::TopLevelWindow::getTopLevelWindow (i);
        if (window == nullptr || window == mainWindow || ! window->isVisible())
            continue;
        if (saved == 0)
        {
            if (saveUiSnapshot (file, *window))
                ++saved;
            continue;
        }
        const auto target = sibling (saved + 1);
        const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
        target.deleteFile();
        juce::FileOutputStream out (target, 32768);
        if (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out))
            ++saved;
    }

    if (saved == 0)
        juce::Logger::writeToLog ("[Debug] UI snapshot: no window found.");
    return saved;
}

bool writeSnapshotPng (const juce::File& file, const juce::Image& image)
{
    if (! image.isValid())
        return false;
    juce::MemoryOutputStream bytes (32768);
    if (! juce::PNGImageFormat().writeImageToStream (image, bytes))
        return false;
    return writeBytesFileAtomically (file, bytes.getData(), bytes.getDataSize());
}

bool writeSolidColourPng (const juce::File& file, juce::Colour colour, juce::int64 modifiedMs)
{
    juce::Image image (juce::Image::RGB, 96, 64, true);
    image.clear (image.getBounds(), colour);
    if (! writeSnapshotPng (file, image))
        return false;
    return file.setLastModificationTime (juce::Time (modifiedMs));
}

void prepareEngineForSmokeProject (MusicProject* project, AudioEngine& engine, TransportState& transport,
                                   MidiOutputScheduler& scheduler)
{
    const int ppq = project != nullptr ? project->ppq : 480;
    transport.setTempoBpm (project != nullptr ? project->tempoBpm : 120.0f);
    transport.setPpq (ppq);
    transport.endTick.store (juce::jmax (0, ppq * 32));

    scheduler.setTransportClock (&transport);
    if (project != nullptr)
        scheduler.setProject (*project);
    engine.transport = &transport;
    engine.midiOutputScheduler = &scheduler;

    if (project != nullptr)
    {
        engine.setProject (*project);
        engine.rebuildTrackProcessors (*project, false);
    }
    engine.setActiveTrackIndices ({ 0 });
    transport.play();
}

AudioStopFlowSmokeAccess::Instrument* installStopFlowInstrument (AudioEngine& engine)
{
    auto* processor = engine.getTrackProcessor (0);
    if (processor == nullptr)
        return nullptr;
    auto owned = std::make_unique<AudioStopFlowSmokeAccess::Instrument>();
    auto* instrument = owned.get();
    return processor->setInstrumentPlugin (owned, true) ? instrument : nullptr;
}

// The self-tests' own instrument types, looked at through the track's owner of them.
struct SelfTestInstrumentAccess { static juce::AudioProcessor* of (HostedPlugin& plugin) { return plugin.processorForTrials(); } };

PluginStateRestoreSmoke::TestInstrument* selfTestInstrumentOf (TrackProcessor* processor)
{
    auto* plugin = processor != nullptr ? processor->getInstrumentPlugin() : nullptr;
    return plugin != nullptr ? dynamic_cast<PluginStateRestoreSmoke::TestInstrument*> (SelfTestInstrumentAccess::of (*plugin)) : nullptr;
}

juce::Result applyVerifiedParameterChanges (HostedPlugin& plugin, const juce::String& expectedPluginId,
                                            const juce::var& request, juce::Array<juce::var>& changed)
{
    PluginParameterChangeList changes;
    if (const auto checked = applyPluginParameterChanges (plugin, expectedPluginId, request, changes); checked.failed())
        return checked;
    return writePluginParameterValues (changes, changed, &plugin);
}

bool saveAsThroughEditor (MainComponent& editor, const juce::File& file)
{
    auto& manager = editor.getProjectManager();
    const auto chooser = manager.chooseSaveFile;
    manager.chooseSaveFile = [file] (const juce::File&) { return file; };
    editor.saveProjectAs();
    manager.chooseSaveFile = chooser;
    return editor.getProjectFile() == file && file.existsAsFile();
}
