#pragma once

#include "export/ExportWorker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MusicProject;
class AudioEngine;
class TransportState;
class PluginHost;

// The export panel: collects the choices of an audio or MIDI export, holds playback, suspends the
// engine, runs one ExportWorker followed by a 20 ms timer and reports the result. Remembers its
// choices, the last output and up to ten recent exports in the settings file. Message thread only.
class ExportDialogComponent final : public juce::Component, private juce::Timer
{
public:
    using ExportWorker = ::ExportWorker;

    // What the panel reads of the main window.
    struct Owner
    {
        virtual ~Owner() = default;
        virtual MusicProject& getProject() = 0;
        virtual AudioEngine& getAudioEngine() = 0;
        virtual TransportState& getTransport() = 0;
        virtual PluginHost& getPluginHost() = 0;
        virtual bool isPluginHostingEnabled() const = 0;
        virtual juce::File getProjectFile() const = 0;
        virtual void togglePlayback() = 0;
        virtual void capturePluginStatesIntoProject() = 0;
        virtual void setStatusMessage (const juce::String& text) = 0;
    };

    // Desktop services, replaceable by tests (process-wide; empty members use the defaults).
    struct Platform
    {
        // Information (warning false) or warning box.
        std::function<void (const juce::String& title, const juce::String& text, bool warning)> showMessage;
        // A question with two buttons; answer(true) for the first.
        std::function<void (const juce::String& title, const juce::String& text, const juce::String& yes,
                            const juce::String& no, std::function<void (bool)> answer)> ask;
        // A save dialog; done receives the chosen file or the empty file when cancelled.
        std::function<void (const juce::String& title, const juce::File& initial, const juce::String& filter,
                            std::function<void (const juce::File&)> done)> chooseSaveFile;
        std::function<void (const juce::File&)> reveal;
        std::function<juce::Time()> now;
    };
    static Platform& platform();

    explicit ExportDialogComponent (Owner& owner);
    ~ExportDialogComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void openForAudio();
    void openForMidi();
    void startQuickExport();
    void cancelExport();
    void openExportFolder();
    void showVideoExportNotice();
    void startExport (const juce::File& output, bool useStemsChoice);
    static void chooseExportOutputFile (ExportDialogComponent& dialog);

    void updateFormatControls();
    void updateModeControls();
    void updateCurrentPlaybackItem();

    // Settings, presets, recent exports, output locations.
    std::unique_ptr<juce::PropertiesFile> openExportSettingsFile() const;
    void loadExportSettings();
    void saveExportSettings();
    void applyPreset (int id);
    void refreshRecentExports();
    void addRecentExport (const juce::File& file);
    juce::File selectedRecentExport() const;
    juce::File defaultExportFolder() const;
    juce::String exportBaseName() const;
    juce::File makeQuickExportFile() const;
    void fillTabChoices();
    int selectedTabIndex() const;
    juce::String currentFormatExtension() const;
    // The extension of the file the next export writes (the format's, or "mid"), and the name the
    // chooser offers for it: the recent export the user picked, or the selected tab's last export
    // in this run, else the tab's name (a recent export of another tab is never offered unasked).
    juce::String outputExtension() const;
    juce::String suggestedOutputName() const;
    juce::String selectedTabId() const; // the selected tab's id and place ("session" without tabs)
    // Shows which file the next export writes: the offered name, or the file a chooser answered.
    void showOutputName (const juce::String& fileName = {});

    bool isExportRunning() const noexcept { return worker != nullptr; }
    bool isMidiMode() const noexcept { return midiMode; }
    const juce::Array<juce::var>& getRecentExports() const noexcept { return recentExports; }
    juce::File getLastOutput() const { return lastOutput; }

    juce::ComboBox tabBox, rangeBox, presetBox, formatBox, sampleRateBox, bitDepthBox, bitrateBox, recentBox;
    juce::ToggleButton stemsToggle;
    juce::TextButton audioModeButton, midiModeButton, closeButton, exportButton, closeStopButton, openFolderButton;
    juce::Label titleLabel, subtitleLabel, tabCaption, rangeCaption, formatCaption, sampleRateCaption, depthCaption,
        recentCaption, summaryLabel, statusLabel, outputLabel;

private:
    void timerCallback() override;
    void finishExport();
    void holdPlaybackForExport();
    void releasePlaybackHold();
    void setExportRunning (bool running);
    void setMode (bool midi);
    void showBox (const juce::String& title, const juce::String& text, bool warning);

    Owner& owner;
    double progressValue = 0.0;
    juce::ProgressBar progressBar { progressValue };
    std::unique_ptr<ExportWorker> worker;
    // The output file chooser goes with the panel: kept alive by nothing but its own callback, it
    // would outlive the editor at a quit, and the toolkit's shutdown would then free its dialog box
    // (a member of the chooser) as if it had been allocated on its own.
    std::unique_ptr<juce::FileChooser> outputChooser;
    // Objects with the property "path", newest first; "tab" (the exported tab's id) on the exports
    // of this run.
    juce::Array<juce::var> recentExports;
    bool recentPickedByUser = false; // the recent box's selection is the user's, not the default
    juce::File lastOutput;
    bool midiMode = false;
    bool playbackHeld = false, heldWasPlaying = false;
    int heldPositionTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportDialogComponent)
};
