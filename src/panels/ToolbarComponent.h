#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>

class MainComponent;
namespace UpdateManager { struct UpdateInfo; }

// The strip across the top of the main window: title, menu buttons, undo and redo, transport,
// clock, snap, tempo and time signature, and at the right Export, Update, Settings and Score.
// It holds no copy of the song: it reads the main window's song and transport when it refreshes
// or acts, and every button runs a main-window or song command. Message thread only.
class ToolbarComponent final : public juce::Component
{
public:
    class TempoField;

    explicit ToolbarComponent (MainComponent& owner);
    ~ToolbarComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Brings every control in line with the song and the transport.
    void refreshState();
    void setUpdateAvailable (const UpdateManager::UpdateInfo& info, const juce::String& notes);

    // Writes a tempo (clamped 20..300) into the song and the transport; opens one "change tempo"
    // undo step per gesture, and the final commit does the full refresh.
    void commitTempo (float tempo, bool final);
    void applyTempoEdit (float tempo, bool final) { commitTempo (tempo, final); }

    void showFileMenu();
    void showEditMenu();
    void showViewMenu();
    void showHelpMenu();
    void showRecordModeMenu();
    void showTimeSignatureMenu();
    void handleFileMenuResult (int id);
    void handleEditMenuResult (int id);
    void handleViewMenuResult (int id);
    void handleHelpMenuResult (int id);
    void handleRecordModeMenuResult (int id);
    void handleTimeSignatureMenuResult (int id);
    // The result callback of a menu: calls the handler only while the toolbar still exists.
    static std::function<void (int)> menuCallback (ToolbarComponent&, void (ToolbarComponent::*handler) (int));

    // The snap choice id for a grid (1 Bar .. 6 Off) and the grid a choice writes.
    static int snapChoiceForGrid (int snapGridTicks, int ppq);
    static int gridForSnapChoice (int choiceId, int ppq);
    static const std::array<std::pair<int, int>, 12> timeSignatureChoices;

    // Monospace font of height max(12, n): "Consolas", or the installed stand-in family.
    static juce::Font monospaceFont (float height, bool bold = false);
    // The title painted at the left: the project file's name, or "New Project"; 22 characters.
    juce::String getTitleText() const;
    // The title as last painted; refreshState takes it from getTitleText.
    const juce::String& getShownTitle() const noexcept { return shownTitle; }

    // Children, read by the look-and-feel's tests and the toolbar tests.
    juce::TextButton& getButton (const juce::String& name);
    TempoField& getTempoField() noexcept { return *tempoField; }
    juce::Label& getTimeSignatureField() noexcept { return timeSignatureField; }
    juce::Label& getClock() noexcept { return clock; }
    juce::Label& getSnapCaption() noexcept { return snapCaption; }
    juce::ComboBox& getSnapChoice() noexcept { return snapChoice; }
    bool isUpdateAvailable() const noexcept { return updateAvailable; }
    const juce::String& getUpdateVersion() const noexcept { return updateVersion; }

    // Shows an information box (title, message); a test may take the messages instead.
    void showInformation (const juce::String& title, const juce::String& message);
    std::function<void (const juce::String& title, const juce::String& message)> onInformation;
    // The settings page the last settings command asked for (-1 first page, 0 Audio).
    int settingsPageRequested = -2;

    float lastShownTempo = 120.0f;
    bool tempoDragActive = false;
    int tempoUndoCounter = -1;

private:
    void setUpMenuButton (juce::TextButton& button, const juce::String& text);
    static void setUpTransportButton (juce::TextButton& button, const char* icon, juce::Colour textColour);
    void toggleLoop();
    void snapChoiceChangedByUser();
    void undoOrRedo (bool redo);
    void openScore();

    MainComponent& owner;

    juce::TextButton fileButton, editButton, viewButton, helpButton;
    juce::TextButton updateButton, playButton, recordButton, stopButton, loopButton, undoButton, redoButton;
    std::unique_ptr<TempoField> tempoField;
    juce::Label timeSignatureField, clock, snapCaption;
    juce::ComboBox snapChoice;
    juce::TextButton exportButton, settingsButton, scoreButton;

    bool playingShown = false;
    bool recordingShown = false;
    bool loopShown = false;
    juce::String shownTitle;
    bool updateAvailable = false;
    juce::String updateVersion;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ToolbarComponent)
    JUCE_DECLARE_NON_COPYABLE (ToolbarComponent)
};
