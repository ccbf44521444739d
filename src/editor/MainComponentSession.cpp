// MainComponent: the start-up session (recovered copies, auto-resume) and the project home screen.
#include "editor/MainComponentParts.h"

#include "core/AppData.h"
#include "core/CrashRecovery.h"
#include "core/JsonReader.h"
#include "core/SessionMarker.h"
#include "core/SettingsFile.h"
#include "model/AtomicFile.h"

#include <cstring>

namespace
{
constexpr int keptRecoveredCopies = 10;
const char* const recoveryFileName = "velmora-crash-recovery.vlmx";

juce::File recoveredProjectsFolder()
{
    return appDataDirectory().getChildFile ("recovered-projects");
}

juce::Array<juce::File> recoveredCopies (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "Recovery-*.vlmx");
}

bool readAutoResume()
{
    SettingsFile settings;
    return settings.getBoolValue ("project.autoResumeExplicit", true);
}
} // namespace

juce::File MainComponent::secureRecoveryFile (const juce::File& recovery)
{
    if (recoveryFileChecked)
        return recoveryFileSafe ? securedRecoveryCopy : juce::File();

    recoveryFileChecked = true;
    recoveryFileSafe = true;
    securedRecoveryCopy = juce::File();
    if (recovery == juce::File() || ! recovery.existsAsFile())
        return {};

    const auto folder = recoveredProjectsFolder();
    auto target = folder.getChildFile ("Recovery-" + juce::String (recovery.getLastModificationTime().toMilliseconds()) + ".vlmx");

    // Both the recovery file and the earlier copies are read through the opener of regular files:
    // whatever stands at their names (a pipe, a device) is refused, never waited on.
    juce::MemoryBlock bytes;
    size_t size = 0;
    const bool readable = JsonReader::loadFileForReading (recovery, bytes, size).isEmpty();

    // An identical earlier copy is reused rather than copied a second time.
    for (const auto& existing : recoveredCopies (folder))
    {
        juce::MemoryBlock earlier;
        size_t earlierSize = 0;
        if (readable && existing.getSize() == (juce::int64) size && JsonReader::loadFileForReading (existing, earlier, earlierSize).isEmpty()
            && earlierSize == size && std::memcmp (earlier.getData(), bytes.getData(), size) == 0)
        {
            target = existing;
            break;
        }
    }

    bool safe = false;
    if (readable && folder.createDirectory())
        safe = target.existsAsFile() || writeBytesFileAtomically (target, bytes.getData(), size);
    recoveryFileSafe = safe;

    auto copies = recoveredCopies (folder);
    std::sort (copies.begin(), copies.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getLastModificationTime() > b.getLastModificationTime();
    });
    for (int i = keptRecoveredCopies; i < copies.size(); ++i)
        if (copies[i] != target)
            copies[i].deleteFile();

    if (! safe)
        return {};

    projectManager->addRecentFile (target);
    securedRecoveryCopy = target;
    return target;
}

void MainComponent::restoreStartupSession (const juce::File& recovery)
{
    startupRecoveryFile = recovery;
    recoverySessionAvailable = recovery != juce::File() && recovery.existsAsFile();

    if (recoverySessionAvailable)
    {
        if (const auto copy = secureRecoveryFile (recovery); copy.existsAsFile())
        {
            startupRecoveryFile = copy;
            // Listed again each time it is offered: the recent list may have been cleared since.
            projectManager->addRecentFile (copy);
        }
        // Offered and copied: the file itself may go at a clean exit. A file only secured at a
        // start that did not offer it stays for the next start to offer.
        recoveryFileSecuredThisRun = recoveryFileSafe;
    }

    const bool autoResume = readAutoResume();

    auto candidate = startupRecoveryFile;
    if (candidate == juce::File() || ! candidate.existsAsFile())
    {
        candidate = juce::File();
        for (const auto& path : projectManager->getRecentFiles())
        {
            if (! juce::File::isAbsolutePath (path))
                continue;
            const juce::File file (path);
            if (file.existsAsFile() && file.getFileName() != recoveryFileName)
            {
                candidate = file;
                break;
            }
        }
    }

    // A song whose opening the last session did not outlive is offered rather than opened again:
    // opening it by itself would end this session the same way, at every start. So is the work of
    // a session quit while its window did not answer (a plug-in call that never returned).
    const auto openingEnded = takeSongWhoseOpeningEnded();
    const bool lastSessionHeld = takeLastSessionEndedHeld();
    if (autoResume && candidate.existsAsFile() && openingEnded == juce::File() && lastSessionHeld)
    {
        juce::Logger::writeToLog ("Startup: not resuming " + candidate.getFullPathName()
                                  + ": the last session was quit while its window did not answer.");
        showProjectHome();
        home->statusText = uiText ("The last session was quit while a plug-in kept its window from answering, so its song was "
                                   "not opened automatically.",
                                   "前回はプラグインのために画面が応答しない状態で終了したため、曲を自動では開きませんでした。");
        home->repaint();
    }
    else if (autoResume && candidate.existsAsFile() && openingEnded != juce::File())
    {
        juce::Logger::writeToLog ("Startup: not resuming " + candidate.getFullPathName() + ": the last session ended while opening "
                                  + openingEnded.getFullPathName() + ".");
        showProjectHome();
        home->statusText = uiText ("The last session ended while this song was being opened, so it was not opened automatically: ",
                                   "前回はこの曲を開いている途中で終了したため、自動では開きませんでした: ")
                           + openingEnded.getFileName();
        home->repaint();
    }
    else if (autoResume && candidate.existsAsFile())
    {
        ++homeGeneration;
        resumeStartupProject (candidate, candidate == startupRecoveryFile, homeGeneration, 100);
    }
    else
    {
        showProjectHome();
    }
}

void MainComponent::resumeStartupProject (const juce::File& file, bool openAsRecoveredCopy, juce::uint64 generation, int retries)
{
    if (generation != homeGeneration)
        return;

    if (rebuildPending.load() || projectLoadInProgress)
    {
        if (retries <= 0)
        {
            showProjectHome();
            return;
        }
        juce::WeakReference<MainComponent> weak (this);
        juce::Timer::callAfterDelay (50, [weak, file, openAsRecoveredCopy, generation, retries]
        {
            if (auto* self = weak.get())
                self->resumeStartupProject (file, openAsRecoveredCopy, generation, retries - 1);
        });
        return;
    }

    if (projectManager->currentFile.existsAsFile() || hasUnsavedChanges())
        return;

    if (! openProjectFile (file, openAsRecoveredCopy))
        showProjectHome();
}

void MainComponent::setAutoResume (bool enabled)
{
    ++homeGeneration;
    SettingsFile settings;
    settings.setValue ("project.autoResume", enabled);
    settings.setValue ("project.autoResumeExplicit", enabled);
    settings.saveIfNeeded();
    if (home != nullptr)
    {
        home->statusText.clear();
        home->repaint();
    }
}

void MainComponent::showProjectHome()
{
    ++homeGeneration;

    if (home == nullptr)
    {
        home = std::make_unique<ProjectHomeComponent>();
        juce::WeakReference<MainComponent> weak (this);
        home->onNewProject = [weak] { if (auto* self = weak.get()) self->newProject(); };
        home->onOpenFile = [weak] { if (auto* self = weak.get()) self->openProjectDialog(); };
        home->onClose = [weak] { if (auto* self = weak.get()) self->hideProjectHome(); };
        home->onOpenProject = [weak] (const juce::File& file)
        {
            if (auto* self = weak.get())
                self->openProjectFile (file, file == self->startupRecoveryFile);
        };
        home->onAutoResumeChanged = [weak] (bool enabled) { if (auto* self = weak.get()) self->setAutoResume (enabled); };
    }

    std::vector<RecentProjectEntry> entries;
    auto resumeFile = projectManager->currentFile;
    const bool offerRecovered = recoverySessionAvailable && startupRecoveryFile.existsAsFile();
    if (offerRecovered)
    {
        auto entry = makeRecentProjectEntry (startupRecoveryFile);
        entry.name = uiText ("Recovered session", "復元されたセッション");
        entry.caption = uiText ("Unsaved changes", "未保存の変更");
        entries.push_back (entry);
        resumeFile = startupRecoveryFile;
    }

    for (const auto& path : projectManager->getRecentFiles())
    {
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File file (path);
        if ((offerRecovered && file == startupRecoveryFile) || file.getFileName() == recoveryFileName)
            continue;
        entries.push_back (makeRecentProjectEntry (file));
        if (! resumeFile.existsAsFile() && file.existsAsFile())
            resumeFile = file;
    }

    home->update (entries, resumeFile, readAutoResume());
    home->statusText.clear();
    home->repaint();

    home->setBounds (getLocalBounds());
    addAndMakeVisible (*home);
    home->toFront (false);
}

void MainComponent::hideProjectHome()
{
    ++homeGeneration;
    if (home != nullptr)
    {
        home->setVisible (false);
        removeChildComponent (home.get());
    }
    repaint();
    if (auto* peer = getPeer())
        peer->performAnyPendingRepaintsNow();
}

bool MainComponent::isProjectHomeVisible() const
{
    return home != nullptr && home->isVisible() && home->getParentComponent() == this;
}
