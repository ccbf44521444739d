#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// What the main window needs of its content when the user closes it. The main editor implements it;
// content without it (a placeholder) lets the window quit at once.
class MainWindowContent
{
public:
    virtual ~MainWindowContent() = default;

    // Copies the running plug-in states into the project before the unsaved check.
    virtual void capturePluginStatesIntoProject() = 0;
    // The editor's unsaved flag, or changes since the last backup.
    virtual bool hasUnsavedChanges() = 0;
    virtual juce::File getProjectFile() const = 0;
    // Saves the project; false when it failed (the editor reports the error itself).
    virtual bool saveProject() = 0;
    // Writes the project to the crash-recovery file now, on the calling thread (message thread).
    virtual void writeCrashRecoveryFileNow() = 0;
    // Before the plug-ins' states are read: the recovery copy gets the edits it does not hold yet.
    virtual void writeRecoveryCopyBeforePluginCalls() {}
    // True while a project is read or applied: the song is then only partly the one being opened.
    virtual bool isProjectLoadInProgress() const { return false; }
    // True while a song file is opened (not an import into the song shown): nothing of it is the
    // user's work yet.
    virtual bool isSongOpenInProgress() const { return false; }
    // True while the song's sound engines are being built or replaced.
    virtual bool isProcessorRebuildRunning() const { return false; }
};

// Un-minimises, shows and raises the window above all others, then gives it the keyboard focus.
void bringWindowToFront (juce::DocumentWindow& window);

// The one top-level window: own title bar, sized from the primary display, owning its content.
class MainWindow final : public juce::DocumentWindow
{
public:
    // Answer of the unsaved-changes question: 1 save, 2 discard, anything else cancel.
    using UnsavedChangesPrompt = std::function<void (juce::Component& parent, const juce::File& projectFile,
                                                     std::function<void (int)> onChoice)>;

    // `show` is false for a background start-up check: the window is created but never mapped.
    MainWindow (const juce::String& title, std::unique_ptr<juce::Component> content, bool show);
    ~MainWindow() override;

    void closeButtonPressed() override;
    // The window itself never keeps the keyboard focus: its keys belong to the content.
    void focusGained (FocusChangeType cause) override;

    // Close request from the close button or the system: quits, or asks about unsaved changes first.
    void requestClose();

    // Quit requested by a termination signal: nobody is there to answer a question, so unsaved
    // changes go to the crash-recovery file, which is kept for the next start to offer.
    void quitForSignal();

    // Quits the application; during a load or a processor rebuild the process ends at the latest
    // 1 s later, whatever of the teardown is still running.
    void quitNow();

    // The content as the main editor, or null for other content.
    MainWindowContent* getMainComponent() const;

    // Replaceable for the editor's own dialog and for tests; defaults to a three-button alert.
    UnsavedChangesPrompt askAboutUnsavedChanges;
    // Replaceable for tests; defaults to JUCEApplication::quit, with the process ended within a second
    // when a load or rebuild is running.
    std::function<void()> quitApplication;

    // Window size rules for a primary-display user area (empty area: 1400 x 900 stands in).
    struct SizeRules
    {
        int width, height, minWidth, minHeight, maxWidth, maxHeight;
    };
    static SizeRules sizeRulesFor (juce::Rectangle<int> userArea);

    // The window icon made from the logo: a white silhouette, thickened when the logo is not white.
    static juce::Image whitenIcon (const juce::Image& logo);
    // The application logo (1024 x 1024 ARGB), drawn once and kept in the image cache.
    static juce::Image applicationLogo();

    static constexpr const char* backgroundStartupCheckFlag = "--background-startup-check";

private:
    void bringToFront();

    bool shown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};

// Global mouse listener that gives enabled buttons and combo boxes the pointing-hand cursor.
class ButtonCursorInstaller final : public juce::MouseListener
{
public:
    // Creates the installer and registers it with the desktop; unregistered when destroyed.
    static std::unique_ptr<ButtonCursorInstaller> create();
    ~ButtonCursorInstaller() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;

    // applyClickableCursor for the component under the pointer (public for tests).
    static void updateCursorFor (juce::Component* component);

private:
    ButtonCursorInstaller() = default;
};

