// The editor windows beside the main window: drum sequencer, responsive piano roll, video preview
// and the MIDI editor window. At most one of each kind; each show call reuses or replaces it.
#include "editor/MainComponentParts.h"
#include "editor/MainWindowUtilities.h"

#include "editors/drums/DrumSequencerComponent.h"
#include "editors/practice/ResponsivePianoRollComponent.h"
#include "panels/windows/VideoPreviewContent.h"
#include "platform/X11WindowState.h"
#include "platform/video/VideoPlayer.h"

#include <climits>

juce::DocumentWindow* MainComponent::getDrumSequencerWindow() const noexcept { return drumSequencerWindow.get(); }
juce::DocumentWindow* MainComponent::getResponsivePianoRollWindow() const noexcept { return responsivePianoRollWindow.get(); }
juce::DocumentWindow* MainComponent::getVideoPreviewWindow() const noexcept { return videoPreviewWindow.get(); }

void MainComponent::showDrumSequencer (int trackIndex)
{
    if (trackIndex == -1)
        trackIndex = selectedTrack;
    if (trackIndex < 0 || trackIndex >= (int) song->tracks.size())
        return;

    // A window closed by its close button is hidden at once and dropped by a posted call: one hidden
    // here is on its way out and is made anew rather than shown again.
    if (drumSequencerWindow != nullptr && drumSequencerTrack == trackIndex && drumSequencerWindow->isVisible())
    {
        drumSequencerWindow->setVisible (true);
        drumSequencerWindow->toFront (true);
        return;
    }

    drumSequencerWindow.reset();
    drumSequencerTrack = -1;

    auto window = std::make_unique<DrumSequencerWindow> (std::as_const (*song).tracks[(size_t) trackIndex].name);
    window->setContentOwned (new DrumSequencerComponent (*this, trackIndex), true);
    window->setResizeLimits (480, 200, 1400, 800);
    centreOnMainWindow (*window, *this, DrumSequencerWindow::openingWidth, DrumSequencerWindow::openingHeight);
    juce::WeakReference<MainComponent> weak (this);
    juce::Component::SafePointer<juce::DocumentWindow> closing (window.get());
    window->onClose = [weak, closing]
    {
        // The posted close of a window that was replaced in the meantime leaves the new one alone.
        if (auto* main = weak.get(); main != nullptr && closing != nullptr && main->drumSequencerWindow.get() == closing.getComponent())
        {
            main->drumSequencerWindow.reset();
            main->drumSequencerTrack = -1;
        }
    };
    velmora::platform::showToolWindow (*window, *this);
    drumSequencerWindow = std::move (window);
    drumSequencerTrack = trackIndex;
}

void MainComponent::showResponsivePianoRoll()
{
    if (responsivePianoRollWindow != nullptr)
    {
        if (auto* view = dynamic_cast<ResponsivePianoRollComponent*> (responsivePianoRollWindow->getContentComponent()))
            view->refreshFromProject();
        responsivePianoRollWindow->setVisible (true);
        responsivePianoRollWindow->toFront (true);
        return;
    }

    auto window = std::make_unique<ResponsivePianoRollWindow>();
    auto* content = new ResponsivePianoRollComponent (*this);
    content->setSize (1000, 750);
    content->refreshFromProject();
    content->startTimerHz (60);
    window->setContentOwned (content, true);
    window->content = content;
    window->setResizeLimits (600, 400, 3840, 2160);
    centreOnMainWindow (*window, *this, 1000, 750);
    juce::WeakReference<MainComponent> weak (this);
    juce::Component::SafePointer<juce::DocumentWindow> closing (window.get());
    window->onClose = [weak, closing]
    {
        if (auto* main = weak.get(); main != nullptr && closing != nullptr && main->responsivePianoRollWindow.get() == closing.getComponent())
            main->responsivePianoRollWindow.reset();
    };
    velmora::platform::showToolWindow (*window, *this);
    responsivePianoRollWindow = std::move (window);
}

void MainComponent::showVideoPreview (const juce::String& path)
{
    const juce::File file (path);
    if (! juce::File::isAbsolutePath (path) || ! file.existsAsFile())
    {
        alert (uiText ("Video Preview", nullptr), uiText ("Video file not found:", nullptr) + "\n" + path);
        return;
    }

    if (videoPreviewWindow != nullptr && videoPreviewPath == path)
    {
        videoPreviewWindow->setVisible (true);
        videoPreviewWindow->toFront (true);
        syncVideoPreview();
        return;
    }

    auto content = std::make_unique<VideoPreviewContent> (createVideoPreviewPlayer ? createVideoPreviewPlayer()
                                                                                    : std::unique_ptr<VideoPlayer>());
    content->loadFile (file);
    if (content->loaded
        && VideoPreviewContent::fillUnknownClipLengths (*song, path, content->durationSeconds) > 0)
        projectChanged (true);

    auto window = std::make_unique<VideoPreviewWindow>();
    videoPreviewContent = content.get();
    window->setContentOwned (content.release(), false);
    window->setResizeLimits (320, 220, 1920, 1080);
    centreOnMainWindow (*window, *this, 480, 320);
    // The hidden window stays for the next preview of the same file; its video must not play on
    // unseen, since the sync above leaves hidden previews alone.
    window->onClose = [weak = juce::WeakReference<MainComponent> (this)]
    {
        if (auto* main = weak.get(); main != nullptr && main->videoPreviewContent != nullptr)
            main->videoPreviewContent->video.stop();
    };
    velmora::platform::showToolWindow (*window, *this);
    videoPreviewWindow = std::move (window);
    videoPreviewPath = path;
    syncVideoPreview();
}

void MainComponent::syncVideoPreview()
{
    if (videoPreviewWindow == nullptr || ! videoPreviewWindow->isVisible() || videoPreviewContent == nullptr
        || ! videoPreviewContent->loaded)
        return;

    const VideoClip* clip = nullptr;
    for (const auto& track : std::as_const (*song).tracks)
    {
        for (const auto& candidate : track.videoClips)
            if (candidate.filePath == videoPreviewPath)
            {
                clip = &candidate;
                break;
            }
        if (clip != nullptr)
            break;
    }
    if (clip == nullptr)
        return;

    const juce::int64 start = clip->startTick;
    const juce::int64 end = std::min<juce::int64> (start + std::max (clip->lengthTick, 1), INT_MAX);
    const juce::int64 position = transport->positionTicks.load();
    auto& video = videoPreviewContent->video;
    if (position >= start && position < end)
    {
        const double seconds = transport->ticksToSeconds ((int) (position - start));
        const double duration = videoPreviewContent->durationSeconds;
        if (duration > 0.0 && duration > seconds)
        {
            video.setPlayPosition (seconds);
            // A paused song pauses the picture too.
            if (transport->playState.load() == 1)
                video.play();
            else
                video.stop();
        }
    }
    else
    {
        video.stop();
    }
}

void MainComponent::showMidiEditorWindow (int tickInClip)
{
    if (pianoRollWindow == nullptr)
        return;
    // Made without a peer, and without one again once closed; each showing gives it one. The first
    // opens centred on the main window at its full size, as the other tool windows do; later ones
    // where it was.
    if (! pianoRollWindow->isOnDesktop())
    {
        if (! std::exchange (midiEditorWindowPlaced, true))
            centreOnMainWindow (*pianoRollWindow, *this, 1220, 540);
        velmora::platform::showToolWindow (*pianoRollWindow, *this);
    }
    pianoRollWindow->setVisible (true);
    pianoRollWindow->toFront (true);
    if (tickInClip >= 0)
        windowPianoRoll->scrollToClipTick (tickInClip);
    else
        windowPianoRoll->refreshFromProject();

    juce::Component::SafePointer<juce::Component> roll (windowPianoRoll.get());
    juce::MessageManager::callAsync ([roll]
    {
        if (roll != nullptr && roll->isShowing())
            roll->grabKeyboardFocus();
    });
}

void MainComponent::showLowerAiPage()
{
    if (lowerPanel == nullptr)
        return;
    lowerPanel->showPage (2);
    lowerPanel->getPianoRoll().refreshFromProject();
    lowerPanel->getMixer().repaint();
    lowerPanel->getEffects().repaint();
    lowerPanel->repaint();
}
