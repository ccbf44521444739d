#include "app/ui/MainWindow.h"

#include "core/CrashRecovery.h"
#include "core/Localisation.h"
#include "core/SessionMarker.h"
#include "platform/QuitSignals.h"
#include "export/ui/UnsavedChangesDialog.h"
#include "ui/ClickableCursor.h"
#include "ui/JapaneseLookAndFeel.h"
#include "ui/Theme.h"
#include "ui/WindowPlacement.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
constexpr juce::int64 logoCacheHash = 0x56656c6d6f72614cLL; // "VelmoraL"
constexpr int logoSize = 1024;
constexpr int deferredFrontDelayMs = 150;
constexpr int nativeIconSize = 256;
// The latest end of a quit by signal, counted from the signal (the promise is 2 s).
constexpr int quitDeadlineMs = 1800;

bool isWhite (juce::Colour c)
{
    // Unpremultiplying a translucent pixel can lose a little precision.
    const int tolerance = c.getAlpha() == 255 ? 0 : 4;
    return c.getRed() >= 255 - tolerance && c.getGreen() >= 255 - tolerance && c.getBlue() >= 255 - tolerance;
}

void showDefaultUnsavedChangesPrompt (juce::Component& parent, const juce::File& projectFile, std::function<void (int)> onChoice)
{
    UnsavedChangesDialog::showAsync (parent, makeUnsavedChangesTexts (projectFile), std::move (onChoice));
}

bool isBusyWithProcessors (const MainWindowContent& content)
{
    return content.isProjectLoadInProgress() || content.isProcessorRebuildRunning();
}

// Taking down thousands of sound engines, some only half built, can outlast what a quit allows:
// past the deadline the process ends without the rest of its teardown. What is worth keeping is on
// disk by then (the recovery copy settled by the caller; files are written whole or not at all),
// and the session counts as ended, so that the next start reports no crash.
// A quit by signal counts the second from where the quit's 2 s allow it (the signal may have
// waited for the message thread, and the recovery copy been written since).
void endWithinOneSecond (const juce::String& why)
{
    const int sinceSignal = QuitSignals::millisecondsSinceQuitRequest();
    const int waitMs = sinceSignal < 0 ? 1000 : juce::jlimit (0, 1000, quitDeadlineMs - sinceSignal);
    juce::Logger::writeToLog (why + ": ending within 1 s.");
    std::thread ([waitMs] {
        std::this_thread::sleep_for (std::chrono::milliseconds (waitMs));
        endSession();
        std::_Exit (0);
    }).detach();
}
} // namespace

void bringWindowToFront (juce::DocumentWindow& window)
{
    window.setMinimised (false);
    window.setVisible (true);
   #if JUCE_LINUX
    // X11 window managers raise and activate on request; toggling the topmost flag there would
    // recreate the native window and paint it whole, twice.
    window.toFront (true);
   #else
    // Briefly topmost, so the raise passes the system's foreground lock.
    const bool wasOnTop = window.isAlwaysOnTop();
    window.setAlwaysOnTop (true);
    window.toFront (true);
    window.setAlwaysOnTop (wasOnTop);
   #endif
    window.grabKeyboardFocus();
}

//==============================================================================
MainWindow::MainWindow (const juce::String& title, std::unique_ptr<juce::Component> content, bool show)
    : juce::DocumentWindow (title, Theme::Palette::backgroundDeepest, juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (JapaneseLookAndFeel::titleBarHeight);

    if (content != nullptr)
        setContentOwned (content.release(), true);

    setResizable (true, true);

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto rules = sizeRulesFor (display != nullptr ? display->userArea : juce::Rectangle<int>());
    setResizeLimits (rules.minWidth, rules.minHeight, rules.maxWidth, rules.maxHeight);
    WindowPlacement::centreOnMainScreen (*this, rules.width, rules.height);

    if (show)
    {
        shown = true;
        WindowPlacement::keepWithinWorkAreaWhenManaged (*this);
        setVisible (true);
        setMinimised (false);
        bringToFront();

        // Some window managers ignore the first raise of a new window; repeat it once.
        juce::Timer::callAfterDelay (deferredFrontDelayMs, [safe = juce::Component::SafePointer<MainWindow> (this)]
        {
            if (safe == nullptr || ! safe->shown)
                return;

            safe->setMinimised (false);
            safe->setVisible (true);
            safe->bringToFront();
        });
    }

    const auto icon = whitenIcon (applicationLogo());

    if (icon.isValid())
    {
        setIcon (icon);

        // The native window gets a task-bar size: a 1024 px icon would be a multi-megabyte X property.
        if (auto* peer = getPeer())
            peer->setIcon (icon.rescaled (nativeIconSize, nativeIconSize, juce::Graphics::highResamplingQuality));
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::bringToFront()
{
    bringWindowToFront (*this);
}

void MainWindow::closeButtonPressed()
{
    requestClose();
}

void MainWindow::focusGained (FocusChangeType)
{
    // A raise grabs the focus for the window, and the window manager's activation gives it to the
    // window when nothing inside held it before (the first activation, or after the focused tool
    // window went away). Keys travel from the focused component up through its parents, so while
    // the window itself held the focus no key would reach the content's commands.
    // A modal dialog in front keeps the keys (the toolkit sends them to it).
    if (auto* content = getContentComponent(); content != nullptr && content->isShowing() && content->getWantsKeyboardFocus()
                                               && ! content->isCurrentlyBlockedByAnotherModalComponent())
        content->grabKeyboardFocus();
}

MainWindowContent* MainWindow::getMainComponent() const
{
    return dynamic_cast<MainWindowContent*> (getContentComponent());
}

void MainWindow::quitNow()
{
    // A replaced quit (tests) is the caller's whole quit: the process is not ended under it.
    if (quitApplication)
    {
        quitApplication();
        return;
    }

    if (auto* content = getMainComponent(); content != nullptr && isBusyWithProcessors (*content))
        endWithinOneSecond ("Quit during a load or processor rebuild");
    juce::JUCEApplication::quit();
}

void MainWindow::requestClose()
{
    const auto quit = [this] { quitNow(); };

    auto* content = getMainComponent();

    if (content == nullptr)
    {
        quit();
        return;
    }

    // A song still being opened holds no change of the user's (the half-built song is never a
    // change to save): the close quits at once, as a quit signal does, keeping the recovery copy of
    // the song from before the open. An import or conversion into the song shown still asks.
    if (content->isSongOpenInProgress())
    {
        CrashRecovery::keepRecoveryFileAtExit();
        quit();
        return;
    }

    // While processors are rebuilt the song's stored states are the ones being built from. A
    // plug-in that never returns from its state read keeps the edits in the recovery copy.
    content->writeRecoveryCopyBeforePluginCalls();
    if (! content->isProcessorRebuildRunning())
        content->capturePluginStatesIntoProject();

    if (! content->hasUnsavedChanges())
    {
        quit();
        return;
    }

    const auto prompt = askAboutUnsavedChanges ? askAboutUnsavedChanges : UnsavedChangesPrompt (showDefaultUnsavedChangesPrompt);

    prompt (*this, content->getProjectFile(), [safe = juce::Component::SafePointer<MainWindow> (this)] (int choice)
    {
        if (safe == nullptr)
            return;

        auto* editor = safe->getMainComponent();

        if (choice == 1)
        {
            if (editor != nullptr && editor->saveProject())
                safe->quitNow();
        }
        else if (choice == 2)
        {
            safe->quitNow();
        }
    });
}

void MainWindow::quitForSignal()
{
    if (auto* content = getMainComponent())
    {
        if (content->isProjectLoadInProgress())
        {
            // A half-loaded song is never written over the recovery copy: the copy of the song
            // from before the load stays for the next start.
            CrashRecovery::keepRecoveryFileAtExit();
        }
        else
        {
            // During a processor rebuild the song is whole; its stored plug-in states are the ones
            // the rebuild builds from. A plug-in that never returns from its state read keeps the
            // edits in the recovery copy (and the quit watchdog ends the quit).
            content->writeRecoveryCopyBeforePluginCalls();
            if (! content->isProcessorRebuildRunning())
                content->capturePluginStatesIntoProject();
            if (content->hasUnsavedChanges())
            {
                content->writeCrashRecoveryFileNow();
                CrashRecovery::keepRecoveryFileAtExit();
            }
        }
    }

    quitNow();
}

MainWindow::SizeRules MainWindow::sizeRulesFor (juce::Rectangle<int> userArea)
{
    if (userArea.isEmpty())
        userArea = { 0, 0, 1400, 900 };

    const int w = userArea.getWidth(), h = userArea.getHeight();
    return { juce::jmin (w, 1400), juce::jmin (h, 900), juce::jmin (w, 1024), juce::jmin (h, 720), 3840, 2160 };
}

juce::Image MainWindow::whitenIcon (const juce::Image& logo)
{
    if (! logo.isValid())
        return {};

    auto silhouette = logo.convertedToFormat (juce::Image::ARGB).createCopy();
    bool everyVisiblePixelWhite = true;

    {
        juce::Image::BitmapData pixels (silhouette, juce::Image::BitmapData::readWrite);

        for (int y = 0; y < pixels.height; ++y)
        {
            for (int x = 0; x < pixels.width; ++x)
            {
                const auto c = pixels.getPixelColour (x, y);

                if (c.getAlpha() != 0 && ! isWhite (c))
                    everyVisiblePixelWhite = false;

                pixels.setPixelColour (x, y, juce::Colours::white.withAlpha (c.getAlpha()));
            }
        }
    }

    if (everyVisiblePixelWhite)
        return logo;

    // Thicken by b pixels on every side so the silhouette reads at task-bar sizes.
    const int b = juce::jmax (1, silhouette.getWidth() / 55);
    juce::Image result (juce::Image::ARGB, silhouette.getWidth(), silhouette.getHeight(), true);
    juce::Graphics g (result);

    for (int dy : { -b, 0, b })
        for (int dx : { -b, 0, b })
            g.drawImageAt (silhouette, dx, dy);

    return result;
}

juce::Image MainWindow::applicationLogo()
{
    auto logo = juce::ImageCache::getFromHashCode (logoCacheHash);

    if (logo.isValid())
        return logo;

    // The mark: an amber "V" of two strokes whose right arm ends in a note head.
    logo = juce::Image (juce::Image::ARGB, logoSize, logoSize, true);
    {
        juce::Graphics g (logo);
        const float s = (float) logoSize / 16.0f;

        juce::Path mark;
        mark.startNewSubPath (3.0f * s, 3.5f * s);
        mark.lineTo (7.2f * s, 12.5f * s);
        mark.lineTo (10.8f * s, 4.0f * s);
        mark.lineTo (10.8f * s, 9.6f * s);

        g.setColour (Theme::Palette::accentBase);
        g.strokePath (mark, juce::PathStrokeType (1.7f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.fillEllipse (9.9f * s, 9.0f * s, 3.4f * s, 2.6f * s);
    }

    juce::ImageCache::addImageToCache (logo, logoCacheHash);
    return logo;
}

//==============================================================================
std::unique_ptr<ButtonCursorInstaller> ButtonCursorInstaller::create()
{
    std::unique_ptr<ButtonCursorInstaller> installer (new ButtonCursorInstaller());
    juce::Desktop::getInstance().addGlobalMouseListener (installer.get());
    return installer;
}

ButtonCursorInstaller::~ButtonCursorInstaller()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void ButtonCursorInstaller::mouseMove (const juce::MouseEvent& e)  { updateCursorFor (e.eventComponent); }
void ButtonCursorInstaller::mouseEnter (const juce::MouseEvent& e) { updateCursorFor (e.eventComponent); }

void ButtonCursorInstaller::updateCursorFor (juce::Component* component)
{
    applyClickableCursor (component);
}

