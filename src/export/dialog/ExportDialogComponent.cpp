#include "export/dialog/ExportDialogComponent.h"
#include "core/SettingsFile.h"

#include "audio/AudioEngine.h"
#include "audio/TransportState.h"
#include "core/AppData.h"
#include "core/Localisation.h"
#include "export/AudioFileWriters.h"
#include "export/ExportFileName.h"
#include "export/IsolatedAudioExport.h"
#include "export/OfflineRenderer.h"
#include "model/MusicProject.h"
#include "ui/Theme.h"

namespace
{
juce::String tr (const char* english) { return uiText (english, nullptr); }

const juce::Colour textColour (0xffe4e4e7), exportAccent (0xffe2a55e), outline (0xffb8b8c0);
constexpr int maxRecentExports = 10;

bool isCurrentPlaybackCompatible (double rate) { return rate == 44100.0 || rate == 48000.0; }

juce::String lastCharacters (const juce::String& text, int limit, int keep)
{
    return text.length() > limit ? "..." + text.getLastCharacters (keep) : text;
}

juce::String recentPath (const juce::var& entry) { return entry.getProperty ("path", {}).toString(); }

juce::File documentsFolder() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }

bool tracksHoldNotes (const MusicProject& project)
{
    for (const auto& track : project.tracks)
        for (const auto& clip : track.clips)
            if (! clip.notes.empty())
                return true;
    return false;
}
} // namespace

ExportDialogComponent::Platform& ExportDialogComponent::platform()
{
    static Platform hooks;
    return hooks;
}

ExportDialogComponent::ExportDialogComponent (Owner& o) : owner (o)
{
    setName ("ExportDialogComponent");
    setWantsKeyboardFocus (true);

    for (auto* box : { &tabBox, &rangeBox, &presetBox, &formatBox, &sampleRateBox, &bitDepthBox, &bitrateBox, &recentBox })
    {
        box->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff1a1a1c));
        box->setColour (juce::ComboBox::textColourId, juce::Colour (0xfff2f2f3));
        box->setColour (juce::ComboBox::outlineColourId, outline);
        addAndMakeVisible (*box);
    }
    rangeBox.addItem (tr ("Whole song"), 1);
    rangeBox.addItem (tr ("Loop range"), 2);
    rangeBox.setSelectedId (1, juce::dontSendNotification);
    presetBox.addItem (tr ("Preset: Custom"), 1);
    presetBox.addItem (tr ("Master WAV (44.1k / 24-bit)"), 2);
    presetBox.addItem (tr ("Preview MP3 (320 kbps)"), 3);
    presetBox.setSelectedId (1, juce::dontSendNotification);
    formatBox.addItem ("WAV", 1);
    formatBox.addItem ("FLAC", 2);
    formatBox.addItem ("MP3", 3);
    formatBox.addItem ("AIFF", 4);
    formatBox.addItem (tr ("Ogg Vorbis"), 5);
    formatBox.addItem (tr ("AAC / M4A"), 6);
    formatBox.setSelectedId (1, juce::sendNotificationAsync);
    sampleRateBox.setComponentID ("exportSampleRate");
    sampleRateBox.addItem (tr ("44.1 kHz"), 1);
    sampleRateBox.addItem (tr ("48 kHz"), 2);
    sampleRateBox.addItem (tr ("96 kHz"), 3);
    sampleRateBox.addItem (tr ("Current playback settings"), 4);
    sampleRateBox.setSelectedId (4, juce::sendNotificationAsync);
    bitDepthBox.addItem (tr ("16-bit"), 1);
    bitDepthBox.addItem (tr ("24-bit"), 2);
    bitDepthBox.setSelectedId (2, juce::sendNotificationAsync);
    bitrateBox.addItem (tr ("128 kbps"), 1);
    bitrateBox.addItem (tr ("192 kbps"), 2);
    bitrateBox.addItem (tr ("256 kbps"), 3);
    bitrateBox.addItem (tr ("320 kbps"), 4);
    bitrateBox.setSelectedId (2, juce::sendNotificationAsync);
    recentBox.setTextWhenNothingSelected (tr ("Recent exports"));

    stemsToggle.setButtonText (tr ("Export stems (per-track files)"));
    addChildComponent (stemsToggle);
    presetBox.setVisible (false);

    const auto labelSetUp = [this] (juce::Label& label, const juce::String& text, juce::Font font, juce::Colour colour)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (font);
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    };
    labelSetUp (titleLabel, tr ("Export"), juce::Font (24.0f, juce::Font::bold), juce::Colours::white);
    labelSetUp (subtitleLabel, tr ("Save your song as an audio or MIDI file"), juce::Font (14.0f), textColour);
    const juce::Font captionFont (13.0f, juce::Font::bold);
    labelSetUp (tabCaption, tr ("Tab to export"), captionFont, textColour);
    labelSetUp (rangeCaption, tr ("Range"), captionFont, textColour);
    labelSetUp (formatCaption, tr ("File format"), captionFont, textColour);
    labelSetUp (sampleRateCaption, tr ("Sample rate"), captionFont, textColour);
    labelSetUp (depthCaption, tr ("Bit depth"), captionFont, textColour);
    labelSetUp (recentCaption, tr ("Recent exports"), captionFont, textColour);
    labelSetUp (summaryLabel, {}, captionFont, textColour);
    labelSetUp (statusLabel, {}, juce::Font (13.5f), textColour);
    labelSetUp (outputLabel, {}, juce::Font (13.0f), textColour);
    outputLabel.setComponentID ("exportOutputName");

    for (auto* mode : { &audioModeButton, &midiModeButton })
    {
        mode->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        mode->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (*mode);
    }
    audioModeButton.setButtonText (tr ("Audio"));
    midiModeButton.setButtonText ("MIDI");
    closeButton.setTooltip (uiText ("Close (Esc)", "閉じる (Esc)"));
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    closeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff28282b));
    addAndMakeVisible (closeButton);
    exportButton.setButtonText (tr ("Export"));
    exportButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff27272b));
    exportButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff2f2f3));
    addAndMakeVisible (exportButton);
    closeStopButton.setButtonText (tr ("Close"));
    openFolderButton.setButtonText (tr ("Open Folder"));
    for (auto* button : { &closeStopButton, &openFolderButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff27272b));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe6e6e9));
    }
    addAndMakeVisible (closeStopButton);
    addChildComponent (openFolderButton);
    progressBar.setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xffc9c9cd));
    progressBar.setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff28282b));
    addChildComponent (progressBar);

    formatBox.onChange = [this]
    {
        presetBox.setSelectedId (1, juce::dontSendNotification);
        updateFormatControls();
        saveExportSettings();
        resized();
    };
    for (auto* box : { &sampleRateBox, &bitDepthBox, &bitrateBox })
        box->onChange = [this]
        {
            presetBox.setSelectedId (1, juce::dontSendNotification);
            saveExportSettings();
            updateModeControls();
        };
    presetBox.onChange = [this] { applyPreset (presetBox.getSelectedId()); };
    tabBox.onChange = [this]
    {
        recentPickedByUser = false;
        showOutputName();
    };
    recentBox.onChange = [this]
    {
        recentPickedByUser = true;
        showOutputName();
        const auto file = selectedRecentExport();
        if (file.existsAsFile())
            statusLabel.setText (tr ("Recent: ") + lastCharacters (file.getFullPathName(), 62, 59), juce::dontSendNotification);
    };
    audioModeButton.onClick = [this] { openForAudio(); };
    midiModeButton.onClick = [this] { openForMidi(); };
    closeButton.onClick = [this] { cancelExport(); };
    exportButton.onClick = [this] { chooseExportOutputFile (*this); };
    closeStopButton.onClick = [this]
    {
        if (worker == nullptr)
        {
            statusLabel.setText ({}, juce::dontSendNotification);
            progressValue = 0.0;
            progressBar.setVisible (false);
            setVisible (false);
            return;
        }
        cancelExport();
    };
    openFolderButton.onClick = [this]
    {
        if (lastOutput.existsAsFile())
            platform().reveal ? platform().reveal (lastOutput) : lastOutput.revealToUser();
        else if (lastOutput.getParentDirectory().isDirectory())
        {
            const auto folder = lastOutput.getParentDirectory();
            platform().reveal ? platform().reveal (folder) : folder.revealToUser();
        }
    };

    updateFormatControls();
    loadExportSettings();
    refreshRecentExports();
    setExportRunning (false);
    updateModeControls();
}

ExportDialogComponent::~ExportDialogComponent()
{
    stopTimer();
    if (worker != nullptr)
    {
        worker->cancelRequested = true;
        worker->stopThread (30000);
        worker.reset();
    }
    releasePlaybackHold();
}

//==============================================================================
void ExportDialogComponent::showBox (const juce::String& title, const juce::String& text, bool warning)
{
    if (platform().showMessage)
        return platform().showMessage (title, text, warning);
    juce::AlertWindow::showMessageBoxAsync (warning ? juce::MessageBoxIconType::WarningIcon : juce::MessageBoxIconType::InfoIcon,
                                            title, text, {}, this);
}

void ExportDialogComponent::setMode (bool midi)
{
    midiMode = midi;
}

void ExportDialogComponent::openForAudio()
{
    if (worker != nullptr)
        return;
    holdPlaybackForExport();
    setMode (false);
    updateCurrentPlaybackItem();
    fillTabChoices();
    statusLabel.setText ({}, juce::dontSendNotification);
    progressValue = 0.0;
    progressBar.setVisible (false);
    openFolderButton.setVisible (false);
    updateFormatControls();
    refreshRecentExports();
    updateModeControls();
    setBounds (getBounds().withSizeKeepingCentre (620, 600));
    setVisible (true);
    toFront (true);
    resized();
}

void ExportDialogComponent::openForMidi()
{
    if (worker != nullptr)
        return;
    holdPlaybackForExport();
    setMode (true);
    fillTabChoices();
    statusLabel.setText ({}, juce::dontSendNotification);
    progressValue = 0.0;
    progressBar.setVisible (false);
    openFolderButton.setVisible (false);
    refreshRecentExports();
    updateModeControls();
    setBounds (getBounds().withSizeKeepingCentre (620, 420));
    setVisible (true);
    toFront (true);
    resized();
}

void ExportDialogComponent::startQuickExport()
{
    if (worker != nullptr)
        return;
    holdPlaybackForExport();
    updateCurrentPlaybackItem();
    setMode (false);
    fillTabChoices();
    updateFormatControls();
    refreshRecentExports();
    setBounds (getBounds().withSizeKeepingCentre (620, 600));
    setVisible (true);
    toFront (true);
    startExport (makeQuickExportFile(), false);
    titleLabel.setText (tr ("Quick Export"), juce::dontSendNotification);
}

void ExportDialogComponent::cancelExport()
{
    if (worker == nullptr)
    {
        setVisible (false);
        return;
    }
    worker->cancelRequested = true;
    statusLabel.setText (tr ("Cancelling..."), juce::dontSendNotification);
}

void ExportDialogComponent::openExportFolder()
{
    auto item = selectedRecentExport();
    if (! item.existsAsFile())
        item = lastOutput;
    if (! item.existsAsFile())
        item = defaultExportFolder();
    const auto folder = item.isDirectory() ? item : item.getParentDirectory();
    if (folder.isDirectory())
    {
        platform().reveal ? platform().reveal (folder) : folder.revealToUser();
        return;
    }
    showBox (tr ("Open Export Folder"), tr ("No export folder is available yet."), false);
}

void ExportDialogComponent::showVideoExportNotice()
{
    showBox (tr ("Video Export Not Included"),
             tr ("Video export is not included in this build. Use audio export for WAV, AIFF, FLAC, Ogg, MP3, and AAC/M4A."),
             false);
}

//==============================================================================
void ExportDialogComponent::startExport (const juce::File& output, bool useStemsChoice)
{
    updateFormatControls();
    const int tabIndex = selectedTabIndex();
    auto exportProject = makeTabExportProject (owner.getProject(), tabIndex);

    AudioExportSettings settings;
    settings.format = (int) AudioExportFormat::Wav;
    settings.sampleRate = 44100.0;
    settings.blockSize = 512;
    settings.bitDepth = 16;
    settings.bitrateKbps = 192;
    settings.stems = false;
    settings.maxSeconds = 0.0;

    if (! midiMode)
    {
        const int formatId = formatBox.getSelectedId();
        settings.format = formatId >= 1 && formatId <= 6 ? formatId - 1 : (int) AudioExportFormat::Wav;
        auto& engine = owner.getAudioEngine();
        switch (sampleRateBox.getSelectedId())
        {
            case 2: settings.sampleRate = 48000.0; break;
            case 3: settings.sampleRate = 96000.0; break;
            case 4: settings.sampleRate = engine.getSampleRate(); break;
            default: settings.sampleRate = 44100.0; break;
        }
        settings.blockSize = engine.getBlockSize();
        settings.bitDepth = bitDepthBox.getSelectedId() == 2 ? 24 : 16;
        settings.stems = useStemsChoice && stemsToggle.getToggleState();
        switch (bitrateBox.getSelectedId())
        {
            case 1: settings.bitrateKbps = 128; break;
            case 3: settings.bitrateKbps = 256; break;
            case 4: settings.bitrateKbps = 320; break;
            default: settings.bitrateKbps = 192; break;
        }
        if (rangeBox.isVisible() && rangeBox.getSelectedId() == 2)
        {
            const auto& live = owner.getProject();
            const int loopStart = live.loopStartTick, loopEnd = live.loopEndTick;
            if (loopStart >= loopEnd)
                statusLabel.setText (tr ("No loop range is set \xe2\x80\x94 exporting the whole song."), juce::dontSendNotification);
            else if (loopStart < juce::jmax (exportProject.getContentEndTick(), 4 * exportProject.ppq))
            {
                settings.startTick = loopStart;
                settings.endTick = loopEnd;
            }
            else
                statusLabel.setText (tr ("The loop range is past the end of this tab's song \xe2\x80\x94 exporting the whole song."),
                                     juce::dontSendNotification);
        }
    }

    juce::String problem;
    if (midiMode)
    {
        const auto folder = output.getParentDirectory();
        if (! tracksHoldNotes (exportProject))
            problem = tr ("There are no MIDI notes to export.");
        else if (output == juce::File())
            problem = tr ("Choose an output file before exporting.");
        else if (! folder.exists() && ! folder.createDirectory())
            problem = tr ("Could not create the export folder:\n") + folder.getFullPathName();
        else if (! folder.isDirectory())
            problem = tr ("The export destination folder is not available:\n") + folder.getFullPathName();
    }
    else
    {
        problem = validateAudioExport (exportProject, output, settings);
    }

    if (problem.isNotEmpty())
    {
        statusLabel.setText (problem.replace ("\n", " "), juce::dontSendNotification);
        showBox (tr ("Export Not Started"), problem, true);
        return;
    }

    holdPlaybackForExport();
    auto& engine = owner.getAudioEngine();
    engine.allNotesOffOnStop();
    engine.setProcessingSuspended (true);
    owner.capturePluginStatesIntoProject();
    exportProject = makeTabExportProject (owner.getProject(), tabIndex);

    lastOutput = output;
    saveExportSettings();
    progressValue = 0.0;
    progressBar.setVisible (true);
    openFolderButton.setVisible (false);
    statusLabel.setText ((midiMode ? tr ("Exporting MIDI... ") : tr ("Rendering audio... ")) + output.getFileName(),
                         juce::dontSendNotification);
    showOutputName (output.getFileName());
    setExportRunning (true);
    resized();

    PluginDescriptionList plugins;
    if (! midiMode && owner.isPluginHostingEnabled())
        plugins = copyKnownPluginList (&owner.getPluginHost());

    worker.reset();
    worker = std::make_unique<ExportWorker> (midiMode, std::move (exportProject), output, settings, std::move (plugins));
    worker->startThread();
    startTimer (20);
}

void ExportDialogComponent::timerCallback()
{
    if (worker == nullptr)
    {
        stopTimer();
        return;
    }
    progressValue = juce::jlimit (0.0, 1.0, worker->progress.load());
    repaint();
    bool finished = false;
    {
        const juce::ScopedLock lock (worker->resultLock);
        finished = worker->finished;
    }
    if (finished)
        finishExport();
}

void ExportDialogComponent::finishExport()
{
    bool succeeded = false;
    juce::String message;
    {
        const juce::ScopedLock lock (worker->resultLock);
        succeeded = worker->succeeded;
        message = worker->resultMessage;
    }

    if (worker->cancelRequested && ! succeeded)
    {
        worker->stopThread (5000);
        worker.reset();
        statusLabel.setText (tr ("Export cancelled."), juce::dontSendNotification);
        progressValue = 0.0;
        progressBar.setVisible (false);
        setExportRunning (false);
        releasePlaybackHold();
        return;
    }

    stopTimer();
    progressValue = 1.0;
    worker->stopThread (30000);
    worker.reset();
    releasePlaybackHold();
    setExportRunning (false);
    statusLabel.setText ({}, juce::dontSendNotification);

    if (succeeded)
    {
        juce::String text = tr ("Exported");
        const bool exists = lastOutput.existsAsFile();
        if (exists)
        {
            addRecentExport (lastOutput);
            text << ": " << lastOutput.getFileName();
        }
        statusLabel.setText (text, juce::dontSendNotification);
        owner.setStatusMessage (text);
        openFolderButton.setVisible (exists);
        resized();
        if (message.isNotEmpty())
            showBox (tr ("Exported With Warnings"), message, true);
        return;
    }

    progressBar.setVisible (false);
    openFolderButton.setVisible (false);
    resized();
    showBox (tr ("Export Failed"), message.isNotEmpty() ? message : tr ("The export could not be completed."), true);
}

void ExportDialogComponent::holdPlaybackForExport()
{
    auto& transport = owner.getTransport();
    playbackHeld = true;
    heldWasPlaying = transport.playState.load() == 1;
    heldPositionTicks = transport.positionTicks.load();
    if (heldWasPlaying)
        owner.togglePlayback();
    owner.getAudioEngine().allNotesOffOnStop();
}

void ExportDialogComponent::releasePlaybackHold()
{
    auto& engine = owner.getAudioEngine();
    engine.setProcessingSuspended (false);
    if (playbackHeld)
    {
        playbackHeld = heldWasPlaying = false;
        engine.allNotesOffOnStop();
        owner.getTransport().setPositionTicks (heldPositionTicks);
    }
}

void ExportDialogComponent::updateCurrentPlaybackItem()
{
    const double rate = owner.getAudioEngine().getSampleRate();
    sampleRateBox.changeItemText (4, tr ("Current playback") + " (" + juce::String (rate / 1000.0, 1) + " kHz)");
    sampleRateBox.setSelectedId (4, juce::dontSendNotification);
    presetBox.setSelectedId (1, juce::dontSendNotification);
}

void ExportDialogComponent::updateFormatControls()
{
    const int formatId = formatBox.getSelectedId();
    const bool compressed = ! midiMode && (formatId == 3 || formatId == 5 || formatId == 6);
    const bool mp3OrAac = ! midiMode && (formatId == 3 || formatId == 6);
    const double engineRate = owner.getAudioEngine().getSampleRate();
    bitDepthBox.setVisible (! midiMode && ! compressed);
    bitrateBox.setVisible (! midiMode && compressed);
    sampleRateBox.setItemEnabled (3, ! mp3OrAac);
    sampleRateBox.setItemEnabled (4, ! (mp3OrAac && ! isCurrentPlaybackCompatible (engineRate)));
    if (mp3OrAac)
    {
        const int rateId = sampleRateBox.getSelectedId();
        if (rateId == 3 || (rateId == 4 && ! isCurrentPlaybackCompatible (engineRate)))
            sampleRateBox.setSelectedId (2, juce::dontSendNotification);
    }
    depthCaption.setText (compressed ? tr ("Bitrate") : tr ("Bit depth"), juce::dontSendNotification);
    updateModeControls();
}

void ExportDialogComponent::updateModeControls()
{
    titleLabel.setText (tr ("Export"), juce::dontSendNotification);
    audioModeButton.setColour (juce::TextButton::textColourOffId, midiMode ? textColour : juce::Colours::white);
    midiModeButton.setColour (juce::TextButton::textColourOffId, midiMode ? juce::Colours::white : textColour);
    tabBox.setVisible (true);
    tabCaption.setVisible (true);
    const bool audio = ! midiMode;
    const int formatId = formatBox.getSelectedId();
    const bool compressed = formatId == 3 || formatId == 5 || formatId == 6;
    for (auto* c : std::initializer_list<juce::Component*> { &rangeBox, &rangeCaption, &formatBox, &formatCaption, &sampleRateBox,
                                                             &sampleRateCaption, &depthCaption })
        c->setVisible (audio);
    bitDepthBox.setVisible (audio && ! compressed);
    bitrateBox.setVisible (audio && compressed);
    presetBox.setVisible (false);
    stemsToggle.setVisible (false);
    openFolderButton.setVisible (false);
    recentBox.setVisible (true);
    recentCaption.setVisible (true);
    showOutputName();
    if (midiMode)
        summaryLabel.setText (tr ("Standard MIDI File (.mid)"), juce::dontSendNotification);
    else
        summaryLabel.setText (formatBox.getText() + "  \xc2\xb7  " + sampleRateBox.getText() + "  \xc2\xb7  "
                                  + (compressed ? bitrateBox.getText() : bitDepthBox.getText()),
                              juce::dontSendNotification);
    repaint();
}

void ExportDialogComponent::setExportRunning (bool running)
{
    for (auto* c : std::initializer_list<juce::Component*> { &tabBox, &rangeBox, &presetBox, &formatBox, &sampleRateBox, &bitDepthBox,
                                                             &bitrateBox, &recentBox, &stemsToggle, &exportButton, &closeButton,
                                                             &audioModeButton, &midiModeButton, &openFolderButton })
        c->setEnabled (! running);
    closeStopButton.setEnabled (true);
    closeStopButton.setButtonText (running ? tr ("Stop Export") : tr ("Close"));
    resized();
}

//==============================================================================
void ExportDialogComponent::resized()
{
    auto content = getLocalBounds().reduced (28, 22);
    auto header = content.removeFromTop (56);
    closeButton.setBounds (header.getRight() - 38, header.getY(), 38, 38);
    auto titleArea = header.withTrimmedRight (38);
    titleLabel.setBounds (titleArea.removeFromTop (31));
    subtitleLabel.setBounds (titleArea.removeFromTop (23));
    content.removeFromTop (10);
    auto strip = content.removeFromTop (42);
    audioModeButton.setBounds (strip.removeFromLeft (strip.getWidth() / 2));
    midiModeButton.setBounds (strip);
    content.removeFromTop (14);

    const auto placeRow = [] (juce::Rectangle<int> row, juce::Label& caption, juce::Component& box)
    {
        caption.setBounds (row.removeFromTop (20));
        box.setBounds (row.removeFromTop (42));
    };
    if (midiMode)
    {
        placeRow (content.removeFromTop (62), tabCaption, tabBox);
        content.removeFromTop (20);
    }
    else
    {
        const int leftWidth = (content.getWidth() - 16) / 2;
        const auto columns = [&] (juce::Label& leftCaption, juce::Component& leftBox, juce::Label* rightCaption,
                                  juce::Component* rightBox)
        {
            auto row = content.removeFromTop (62);
            placeRow (row.removeFromLeft (leftWidth), leftCaption, leftBox);
            row.removeFromLeft (16);
            if (rightCaption != nullptr)
                placeRow (row, *rightCaption, *rightBox);
            content.removeFromTop (18);
        };
        columns (tabCaption, tabBox, &rangeCaption, &rangeBox);
        columns (formatCaption, formatBox, &sampleRateCaption, &sampleRateBox);
        auto& depthBox = bitrateBox.isVisible() ? bitrateBox : bitDepthBox;
        columns (depthCaption, depthBox, nullptr, nullptr);
        (&depthBox == &bitrateBox ? bitDepthBox : bitrateBox).setBounds (depthBox.getBounds());
    }
    placeRow (content.removeFromTop (62), recentCaption, recentBox);
    outputLabel.setBounds (content.removeFromTop (22));
    statusLabel.setBounds (content.removeFromTop (24));
    if (progressBar.isVisible())
    {
        content.removeFromTop (4);
        progressBar.setBounds (content.removeFromTop (18));
    }

    auto footer = getLocalBounds().reduced (28, 18);
    auto buttons = footer.removeFromBottom (48);
    exportButton.setBounds (buttons.removeFromRight (124));
    buttons.removeFromRight (10);
    // Wide enough for its caption ("Остановить экспорт" while an export runs).
    const auto closeStopFont = getLookAndFeel().getTextButtonFont (closeStopButton, buttons.getHeight());
    const int closeStopWidth = juce::jmax (106, (int) std::ceil (closeStopFont.getStringWidthFloat (closeStopButton.getButtonText())) + 40);
    closeStopButton.setBounds (buttons.removeFromRight (closeStopWidth));
    if (openFolderButton.isVisible())
    {
        buttons.removeFromRight (10);
        openFolderButton.setBounds (buttons.removeFromRight (140));
    }
    else
        openFolderButton.setBounds ({});
    summaryLabel.setBounds (buttons);
}

void ExportDialogComponent::paint (juce::Graphics& g)
{
    const juce::Colour background (0xff151517);
    g.fillAll (background);
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (background);
    g.fillRoundedRectangle (bounds.reduced (0.5f), 8.0f);
    g.setColour (exportAccent.withAlpha (0.42f));
    g.drawRoundedRectangle (bounds.reduced (1.0f), 8.0f, 1.0f);
    g.setColour (outline.withAlpha (0.5f));
    g.drawRoundedRectangle (audioModeButton.getBounds().getUnion (midiModeButton.getBounds()).toFloat().expanded (0.5f), 5.0f, 1.0f);
    const auto active = (midiMode ? midiModeButton : audioModeButton).getBounds().toFloat().reduced (2.0f);
    g.setColour (exportAccent.withAlpha (0.22f));
    g.fillRoundedRectangle (active, 4.0f);
    g.setColour (exportAccent.withAlpha (0.9f));
    g.drawRoundedRectangle (active, 4.0f, 1.0f);
    if (closeButton.isVisible())
        drawSymbolGlyph (g, closeButton.getBounds().toFloat(), 0xE711, 15.0f,
                         closeButton.isMouseOver() ? juce::Colours::white : textColour);
    g.setColour (outline.withAlpha (0.38f));
    g.drawHorizontalLine (getHeight() - 82, 28.0f, (float) getWidth() - 28.0f);
}

//==============================================================================
void ExportDialogComponent::chooseExportOutputFile (ExportDialogComponent& dialog)
{
    if (dialog.worker != nullptr)
        return;
    const auto extension = dialog.outputExtension();
    const auto title = dialog.midiMode ? tr ("Export MIDI") : tr ("Export Audio");
    const auto filter = "*." + extension;
    auto folder = dialog.defaultExportFolder();
    if (! folder.isDirectory())
        folder = documentsFolder();
    const auto initial = folder.getChildFile (dialog.suggestedOutputName());
    const auto formatName = dialog.midiMode ? juce::String ("MIDI") : dialog.formatBox.getText();

    juce::Component::SafePointer<ExportDialogComponent> safe (&dialog);
    auto done = [safe, extension, formatName] (const juce::File& picked)
    {
        if (safe == nullptr)
            return;
        if (picked == juce::File())
        {
            safe->statusLabel.setText ({}, juce::dontSendNotification);
            return;
        }
        const auto chosen = picked.withFileExtension (extension);
        safe->showOutputName (chosen.getFileName());
        const auto typed = picked.getFileExtension().trimCharactersAtStart (".");
        // Asked first: replacing a file the added extension names, and writing a name typed with
        // another format's extension under this format's (the user sees which file that is).
        juce::String askTitle, text, yes;
        auto icon = juce::MessageBoxIconType::WarningIcon;
        if (chosen != picked && chosen.exists())
        {
            askTitle = tr ("Replace file?");
            text = chosen.getFullPathName();
            yes = tr ("Replace");
        }
        else if (chosen != picked && typed.isNotEmpty() && ! typed.equalsIgnoreCase (extension))
        {
            askTitle = tr ("Save as %1?").replace ("%1", chosen.getFileName());
            text = tr ("The name you typed ends in .%1, but the chosen format is %2. The file will be written as:")
                       .replace ("%1", typed).replace ("%2", formatName)
                   + "\n" + chosen.getFullPathName();
            yes = uiText ("Save", "保存");
            icon = juce::MessageBoxIconType::QuestionIcon;
        }
        else
        {
            safe->startExport (chosen, true);
            return;
        }
        auto answer = [safe, chosen] (bool write)
        {
            if (safe == nullptr)
                return;
            if (write)
                safe->startExport (chosen, true);
            else
                safe->showOutputName();
        };
        const auto no = tr ("Cancel");
        if (platform().ask)
            platform().ask (askTitle, text, yes, no, answer);
        else
            juce::AlertWindow::showOkCancelBox (icon, askTitle, text, yes, no, safe.getComponent(),
                                                juce::ModalCallbackFunction::create ([answer] (int r) { answer (r != 0); }));
    };

    if (platform().chooseSaveFile)
        return platform().chooseSaveFile (title, initial, filter, done);
    dialog.outputChooser = std::make_unique<juce::FileChooser> (title, initial, filter, true);
    dialog.outputChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                           | juce::FileBrowserComponent::warnAboutOverwriting,
                                       [done] (const juce::FileChooser& fc) { done (fc.getResult()); });
}

//==============================================================================
std::unique_ptr<juce::PropertiesFile> ExportDialogComponent::openExportSettingsFile() const
{
    auto options = createSettingsFileOptions();
    options.millisecondsBeforeSaving = 200;
    return std::make_unique<SettingsFile> (options);
}

void ExportDialogComponent::loadExportSettings()
{
    auto file = openExportSettingsFile();
    if (file == nullptr || ! file->isValidFile())
        return;
    // A missing file reads as empty and valid; it then takes the defaults and the migration.
    const int version = file->getIntValue ("export.defaultsVersion", 0);
    formatBox.setSelectedId (juce::jlimit (1, 6, file->getIntValue ("export.formatId", 1)), juce::dontSendNotification);
    sampleRateBox.setSelectedId (version > 1 ? juce::jlimit (1, 4, file->getIntValue ("export.sampleRateId", 4)) : 4,
                                 juce::dontSendNotification);
    bitDepthBox.setSelectedId (juce::jlimit (1, 2, file->getIntValue ("export.bitDepthId", 2)), juce::dontSendNotification);
    bitrateBox.setSelectedId (juce::jlimit (1, 4, file->getIntValue ("export.bitrateId", 2)), juce::dontSendNotification);
    stemsToggle.setToggleState (file->getBoolValue ("export.stems", false), juce::dontSendNotification);

    recentExports.clear();
    for (int i = 0; i < maxRecentExports; ++i)
    {
        const auto path = file->getValue ("export.recent." + juce::String (i)).trim();
        if (path.isEmpty())
            continue;
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("path", path);
        recentExports.add (juce::var (entry));
    }
    const auto last = file->getValue ("export.lastOutput").trim();
    if (last.isNotEmpty())
        lastOutput = juce::File (last);

    if (version < 2)
    {
        file->setValue ("export.formatId", formatBox.getSelectedId());
        file->setValue ("export.sampleRateId", sampleRateBox.getSelectedId());
        file->setValue ("export.defaultsVersion", 2);
        file->saveIfNeeded();
    }
    updateFormatControls();
}

void ExportDialogComponent::saveExportSettings()
{
    auto file = openExportSettingsFile();
    if (file == nullptr)
        return;
    file->setValue ("export.formatId", formatBox.getSelectedId());
    file->setValue ("export.sampleRateId", sampleRateBox.getSelectedId());
    file->setValue ("export.bitDepthId", bitDepthBox.getSelectedId());
    file->setValue ("export.bitrateId", bitrateBox.getSelectedId());
    file->setValue ("export.stems", stemsToggle.getToggleState());
    file->setValue ("export.defaultsVersion", 2);
    file->setValue ("export.lastOutput", lastOutput == juce::File() ? juce::String() : lastOutput.getFullPathName());
    for (int i = 0; i < maxRecentExports; ++i)
    {
        const auto key = "export.recent." + juce::String (i);
        if (i < recentExports.size() && recentExports[i].isObject())
            file->setValue (key, recentPath (recentExports[i]));
        else if (i >= recentExports.size())
            file->removeValue (key);
    }
    file->saveIfNeeded();
}

void ExportDialogComponent::applyPreset (int id)
{
    if (id == 2 || id == 3)
    {
        formatBox.setSelectedId (id == 2 ? 1 : 3, juce::dontSendNotification);
        sampleRateBox.setSelectedId (1, juce::dontSendNotification);
        if (id == 2)
            bitDepthBox.setSelectedId (2, juce::dontSendNotification);
        else
            bitrateBox.setSelectedId (4, juce::dontSendNotification);
        stemsToggle.setToggleState (false, juce::dontSendNotification);
    }
    updateFormatControls();
    saveExportSettings();
    resized();
}

void ExportDialogComponent::refreshRecentExports()
{
    const int remembered = juce::jmax (0, recentBox.getSelectedItemIndex());
    recentBox.clear (juce::dontSendNotification);
    for (int i = 0; i < recentExports.size(); ++i)
    {
        if (! recentExports[i].isObject())
            continue;
        const auto path = recentPath (recentExports[i]);
        const juce::File file (juce::File::isAbsolutePath (path) ? path : juce::String());
        juce::String text;
        if (path.isNotEmpty() && file.existsAsFile())
            text = file.getFileName() + " | " + lastCharacters (file.getParentDirectory().getFullPathName(), 36, 33);
        else
            text = tr ("(missing) ") + lastCharacters (path, 48, 45);
        recentBox.addItem (text, i + 1);
    }
    if (recentBox.getNumItems() > 0)
        recentBox.setSelectedItemIndex (juce::jmin (recentBox.getNumItems() - 1, remembered), juce::dontSendNotification);
    recentPickedByUser = false;
}

void ExportDialogComponent::addRecentExport (const juce::File& file)
{
    if (! file.existsAsFile())
        return;
    const auto path = file.getFullPathName();
    for (int i = recentExports.size(); --i >= 0;)
        if (recentPath (recentExports[i]) == path)
            recentExports.remove (i);
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("path", path);
    entry->setProperty ("tab", selectedTabId());
    recentExports.insert (0, juce::var (entry));
    while (recentExports.size() > maxRecentExports)
        recentExports.removeLast();
    lastOutput = file;
    refreshRecentExports();
    saveExportSettings();
}

juce::File ExportDialogComponent::selectedRecentExport() const
{
    const int index = recentBox.getSelectedId() - 1;
    if (index < 0 || index >= recentExports.size() || ! recentExports[index].isObject())
        return {};
    const auto path = recentPath (recentExports[index]);
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::File ExportDialogComponent::defaultExportFolder() const
{
    if (lastOutput.existsAsFile())
        return lastOutput.getParentDirectory();
    if (lastOutput.isDirectory())
        return lastOutput;
    const auto recent = selectedRecentExport();
    if (recent.existsAsFile())
        return recent.getParentDirectory();
    if (auto file = openExportSettingsFile())
    {
        const auto stored = file->getValue ("export.lastOutput").trim();
        if (juce::File::isAbsolutePath (stored))
        {
            const juce::File storedFile (stored);
            if (storedFile.existsAsFile())
                return storedFile.getParentDirectory();
            if (storedFile.isDirectory())
                return storedFile;
        }
    }
    return documentsFolder();
}

juce::String ExportDialogComponent::exportBaseName() const
{
    const auto& project = owner.getProject();
    if (! project.tabs.empty())
    {
        const int index = juce::jlimit (0, (int) project.tabs.size() - 1, tabBox.getSelectedId() - 1);
        const auto name = project.tabs[(size_t) index].name.trim();
        if (name.isNotEmpty())
            return sanitiseExportFileName (name);
    }
    const auto projectFile = owner.getProjectFile();
    if (projectFile.existsAsFile())
        return sanitiseExportFileName (projectFile.getFileNameWithoutExtension());
    return tr ("Session");
}

juce::File ExportDialogComponent::makeQuickExportFile() const
{
    auto folder = defaultExportFolder();
    if (! folder.exists())
        folder = documentsFolder().getChildFile ("Velmora Exports");
    folder.createDirectory();
    const auto now = platform().now ? platform().now() : juce::Time::getCurrentTime();
    const auto stamp = now.formatted ("%Y%m%d_%H%M%S");
    const auto base = exportBaseName() + "_" + stamp;
    const auto extension = "." + currentFormatExtension();
    auto file = folder.getChildFile (base + extension);
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (base + "_" + juce::String (n) + extension);
    return file;
}

void ExportDialogComponent::fillTabChoices()
{
    tabBox.clear (juce::dontSendNotification);
    const auto& project = owner.getProject();
    for (size_t i = 0; i < project.tabs.size(); ++i)
    {
        const auto name = project.tabs[i].name.trim();
        tabBox.addItem (name.isNotEmpty() ? name : uiText ("Tab ", "タブ ") + juce::String ((int) i + 1), (int) i + 1);
    }
    if (tabBox.getNumItems() == 0)
        tabBox.addItem (tr ("Session"), 1);
    tabBox.setSelectedItemIndex (juce::jlimit (0, tabBox.getNumItems() - 1, project.activeTabIndex), juce::dontSendNotification);
}

int ExportDialogComponent::selectedTabIndex() const
{
    const int id = tabBox.getSelectedId();
    return id < 2 ? 0 : id - 1;
}

juce::String ExportDialogComponent::outputExtension() const
{
    return midiMode ? juce::String ("mid") : currentFormatExtension();
}

juce::String ExportDialogComponent::selectedTabId() const
{
    const auto& tabs = owner.getProject().tabs;
    const int index = juce::jlimit (0, juce::jmax (0, (int) tabs.size() - 1), tabBox.getSelectedId() - 1);
    return tabs.empty() ? juce::String ("session") : "tab:" + tabs[(size_t) index].id + ":" + juce::String (index);
}

juce::String ExportDialogComponent::suggestedOutputName() const
{
    auto recent = selectedRecentExport();
    if (recent != juce::File() && ! recentPickedByUser)
    {
        // Not the user's pick: offered only when it was this tab's export; else this tab's latest.
        recent = juce::File();
        const auto tab = selectedTabId();
        for (const auto& entry : recentExports)
            if (entry.getProperty ("tab", {}).toString() == tab)
            {
                const auto path = recentPath (entry);
                recent = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
                break;
            }
    }
    return (recent != juce::File() ? recent.getFileNameWithoutExtension() : exportBaseName()) + "." + outputExtension();
}

void ExportDialogComponent::showOutputName (const juce::String& fileName)
{
    outputLabel.setText (tr ("Will be saved as %1").replace ("%1", fileName.isNotEmpty() ? fileName : suggestedOutputName()),
                         juce::dontSendNotification);
}

juce::String ExportDialogComponent::currentFormatExtension() const
{
    const int id = formatBox.getSelectedId();
    return audioFormatExtension (id >= 2 && id <= 6 ? id - 1 : (int) AudioExportFormat::Wav);
}
