#include "panels/ToolbarComponent.h"
#include "core/NumberText.h"

#include "account/UpdateManager.h"
#include "audio/TransportState.h"
#include "core/Localisation.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "platform/SystemFonts.h"
#include "score/ui/ScoreViewComponent.h"
#include "panels/ToolbarLookAndFeel.h"
#include "panels/ToolbarMenus.h"
#include "panels/ToolbarTempoField.h"
#include "ui/IconButton.h"
#include "ui/Theme.h"

#include <cmath>

const std::array<std::pair<int, int>, 12> ToolbarComponent::timeSignatureChoices { {
    { 2, 4 }, { 3, 4 }, { 4, 4 }, { 5, 4 }, { 6, 4 }, { 7, 4 }, { 8, 4 }, { 5, 8 }, { 6, 8 }, { 7, 8 }, { 9, 8 }, { 12, 8 } } };

namespace
{
constexpr float minTempo = 20.0f, maxTempo = 300.0f;

float clampTempo (float x)
{
    return x < minTempo ? minTempo : std::min (x, maxTempo);
}

juce::String tempoText (float bpm)
{
    return juce::String (bpm, 1);
}

void setButtonColours (juce::TextButton& b, juce::Colour button, juce::Colour textOff)
{
    b.setColour (juce::TextButton::buttonColourId, button);
    b.setColour (juce::TextButton::textColourOffId, textOff);
}
} // namespace

juce::Font ToolbarComponent::monospaceFont (float height, bool bold)
{
    auto family = platform::installedFamilyFor ("Consolas");
    if (family.isEmpty())
        family = "Consolas";
    return platform::installedFamilyFont (family, std::max (12.0f, height), bold);
}

int ToolbarComponent::snapChoiceForGrid (int grid, int ppq)
{
    if (grid == 0) return 1;
    if (grid == ppq) return 2;
    if (grid == ppq / 2) return 3;
    if (grid == ppq / 4) return 4;
    if (grid == ppq / 8) return 5;
    if (grid < 0) return 6;
    return 1;
}

int ToolbarComponent::gridForSnapChoice (int choiceId, int ppq)
{
    switch (choiceId)
    {
        case 2: return ppq;
        case 3: return ppq / 2;
        case 4: return ppq / 4;
        case 5: return ppq / 8;
        case 6: return -1;
        default: return 0;
    }
}

void ToolbarComponent::setUpMenuButton (juce::TextButton& b, const juce::String& text)
{
    b.setButtonText (text);
    b.getProperties().set ("toolbarStyle", "menu");
    b.setLookAndFeel (&getToolbarLookAndFeel());
    b.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
    b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    addAndMakeVisible (b);
}

void ToolbarComponent::setUpTransportButton (juce::TextButton& b, const char* icon, juce::Colour textColour)
{
    b.getProperties().set ("transportIcon", icon);
    markIconButton (b);
    b.getProperties().set ("toolbarStyle", "transport");
    setButtonColours (b, juce::Colour (0xff1b1b1e), textColour);
}

ToolbarComponent::ToolbarComponent (MainComponent& o) : owner (o), tempoField (std::make_unique<TempoField>())
{
    setName ("ToolbarComponent");
    auto& laf = getToolbarLookAndFeel();

    setUpMenuButton (fileButton, uiText ("File", "ファイル"));
    setUpMenuButton (editButton, uiText ("Edit", "編集"));
    setUpMenuButton (viewButton, uiText ("View", "表示"));
    setUpMenuButton (helpButton, uiText ("Help", "ヘルプ"));
    fileButton.onClick = [this] { showFileMenu(); };
    editButton.onClick = [this] { showEditMenu(); };
    viewButton.onClick = [this] { showViewMenu(); };
    helpButton.onClick = [this] { showHelpMenu(); };

    updateButton.setButtonText (uiText ("Update", nullptr));
    updateButton.getProperties().set ("toolbarStyle", "compact");
    setButtonColours (updateButton, juce::Colour (0xff232326), juce::Colour (0xfff3c489));
    updateButton.onClick = [this] { owner.installAvailableUpdate(); };
    addChildComponent (updateButton);

    setUpTransportButton (playButton, "play", juce::Colour (0xffffffff));
    playButton.setTooltip (uiText ("Play / Pause - Space (keeps position)", nullptr));
    playButton.onClick = [this] { owner.togglePlayback(); };
    setUpTransportButton (recordButton, "record", juce::Colour (0xffff4b58));
    recordButton.setTooltip (uiText ("Record start / stop - R (right-click: record mode)", nullptr));
    recordButton.onClick = [this] { owner.setRecording (! owner.getTransport().recording.load()); };
    recordButton.addMouseListener (this, false);
    setUpTransportButton (stopButton, "stop", juce::Colour (0xffe4e4e7));
    stopButton.setTooltip (uiText ("Stop (playhead returns to start)", nullptr));
    stopButton.onClick = [this] { owner.stopPlayback(); };
    setUpTransportButton (loopButton, "loop", juce::Colour (0xffc9c9cd));
    loopButton.setTooltip (uiText ("Loop - L", nullptr));
    loopButton.onClick = [this] { toggleLoop(); };

    for (auto* b : { &undoButton, &redoButton })
    {
        b->getProperties().set ("toolbarStyle", "menu");
        setButtonColours (*b, juce::Colours::transparentBlack, juce::Colour (0xffe4e4e7));
    }
    undoButton.getProperties().set ("transportIcon", "undo");
    redoButton.getProperties().set ("transportIcon", "redo");
    markIconButton (undoButton);
    markIconButton (redoButton);
    undoButton.setTooltip (uiText ("Undo (Ctrl+Z)", nullptr));
    redoButton.setTooltip (uiText ("Redo (Ctrl+Shift+Z)", nullptr));
    undoButton.onClick = [this] { undoOrRedo (false); };
    redoButton.onClick = [this] { undoOrRedo (true); };

    auto& tf = *tempoField;
    tf.setText ("120.0", juce::dontSendNotification);
    tf.setFont (monospaceFont (14.0f));
    tf.setColour (juce::Label::textColourId, juce::Colour (0xfff2f2f3));
    tf.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    tf.setColour (juce::Label::outlineColourId, juce::Colours::white.withAlpha (0.08f));
    tf.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0xff101012));
    tf.setColour (juce::Label::textWhenEditingColourId, juce::Colour (0xffffffff));
    tf.setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (0xff96969b));
    tf.setJustificationType (juce::Justification::centred);
    tf.setEditable (false, true, false);
    tf.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    tf.setTooltip (uiText ("Tempo (BPM): drag up/down or scroll to change (Shift: 0.1), click to type.", nullptr));
    tf.getValue = [this] { return owner.getProject().tempoBpm; };
    tf.onDragStart = [this]
    {
        tempoDragActive = true;
        tempoUndoCounter = -1;
    };
    tf.setValue = [this] (float v, bool final)
    {
        const float b = clampTempo (v);
        lastShownTempo = b;
        tempoField->setText (tempoText (b), juce::dontSendNotification);
        commitTempo (b, final);
    };
    tf.onTextChange = [this]
    {
        const float x = (float) NumberText::leadingDouble (tempoField->getText());
        if (x >= minTempo && x <= maxTempo)
        {
            lastShownTempo = x;
            commitTempo (x, true);
        }
        else
        {
            tempoField->setText (tempoText (lastShownTempo), juce::dontSendNotification);
        }
    };

    timeSignatureField.setText ("4/4", juce::dontSendNotification);
    timeSignatureField.setFont (monospaceFont (14.0f));
    timeSignatureField.setColour (juce::Label::textColourId, juce::Colour (0xfff2f2f3));
    timeSignatureField.setJustificationType (juce::Justification::centred);
    timeSignatureField.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    timeSignatureField.setTooltip (uiText ("Time signature \xe2\x80\x94 click to change. AI and MIDI import can change it too.", nullptr));
    timeSignatureField.addMouseListener (this, false);

    clock.setText ("00:00:00.000", juce::dontSendNotification);
    clock.setFont (monospaceFont (17.0f, true));
    clock.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    clock.setJustificationType (juce::Justification::centred);

    snapCaption.setText (uiText ("Snap", "スナップ"), juce::dontSendNotification);
    snapCaption.setFont (localizedUiFont (12.0f));
    snapCaption.setColour (juce::Label::textColourId, juce::Colour (0xffe4e4e7));
    snapCaption.setJustificationType (juce::Justification::centred);

    snapChoice.addItem (uiText ("Bar", "小節"), 1);
    snapChoice.addItem (uiText ("Beat", "拍"), 2);
    snapChoice.addItem ("1/8", 3);
    snapChoice.addItem ("1/16", 4);
    snapChoice.addItem ("1/32", 5);
    snapChoice.addItem (uiText ("Off", "オフ"), 6);
    snapChoice.setSelectedId (5, juce::dontSendNotification);
    snapChoice.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff232326));
    snapChoice.setColour (juce::ComboBox::textColourId, juce::Colour (0xffffffff));
    snapChoice.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff3a3a3e));
    snapChoice.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffefeff1));
    snapChoice.onChange = [this] { snapChoiceChangedByUser(); };

    exportButton.setButtonText (uiText ("Export", "エクスポート"));
    exportButton.getProperties().set ("toolbarStyle", "compact");
    exportButton.getProperties().set ("toolbarGlyph", "export");
    setButtonColours (exportButton, juce::Colour (0xff232326), juce::Colour (0xffefeff1));
    exportButton.setTooltip (uiText ("Export audio / MIDI / video", nullptr));
    exportButton.onClick = [this] { owner.showAudioExport(); };

    settingsButton.setComponentID ("settings");
    settingsButton.setButtonText (uiText ("Settings", "設定"));
    settingsButton.getProperties().set ("toolbarStyle", "compact");
    settingsButton.getProperties().set ("toolbarGlyph", "gear");
    setButtonColours (settingsButton, juce::Colour (0xff1b1b1e), juce::Colour (0xfff2f2f3));
    settingsButton.setTooltip (uiText ("Settings: audio/MIDI devices, plugins, AI, shortcuts", nullptr));
    settingsButton.onClick = [this] { settingsPageRequested = -1; owner.showSettingsDialog (-1, nullptr); };

    scoreButton.setComponentID ("score");
    scoreButton.setTitle ("Score");
    scoreButton.getProperties().set ("toolbarStyle", "compact");
    scoreButton.getProperties().set ("toolbarGlyph", "score");
    setButtonColours (scoreButton, juce::Colour (0xff1b1b1e), juce::Colour (0xfff2f2f3));
    scoreButton.setTooltip (uiText ("Score: view the current song as sheet music, print it or export PDF / MusicXML", nullptr));
    scoreButton.onClick = [this] { openScore(); };

    for (auto* b : { &updateButton, &playButton, &recordButton, &stopButton, &loopButton, &undoButton, &redoButton,
                     &exportButton, &settingsButton, &scoreButton })
        b->setLookAndFeel (&laf);
    snapChoice.setLookAndFeel (&laf);

    for (juce::Component* c : { (juce::Component*) &playButton, (juce::Component*) &recordButton, (juce::Component*) &stopButton,
                                (juce::Component*) &loopButton, (juce::Component*) &undoButton, (juce::Component*) &redoButton,
                                (juce::Component*) tempoField.get(), (juce::Component*) &timeSignatureField, (juce::Component*) &clock,
                                (juce::Component*) &snapCaption, (juce::Component*) &snapChoice, (juce::Component*) &exportButton,
                                (juce::Component*) &settingsButton, (juce::Component*) &scoreButton })
        addAndMakeVisible (c);
}

ToolbarComponent::~ToolbarComponent()
{
    updateButton.setLookAndFeel (nullptr);
    for (auto* b : { &fileButton, &editButton, &viewButton, &helpButton, &playButton, &recordButton, &stopButton,
                     &loopButton, &undoButton, &redoButton, &exportButton, &settingsButton, &scoreButton })
        b->setLookAndFeel (nullptr);
    snapChoice.setLookAndFeel (nullptr);
    recordButton.removeMouseListener (this);
    timeSignatureField.removeMouseListener (this);
}

juce::TextButton& ToolbarComponent::getButton (const juce::String& name)
{
    static const std::pair<const char*, juce::TextButton ToolbarComponent::*> table[] = {
        { "File", &ToolbarComponent::fileButton }, { "Edit", &ToolbarComponent::editButton },
        { "View", &ToolbarComponent::viewButton }, { "Help", &ToolbarComponent::helpButton },
        { "Update", &ToolbarComponent::updateButton }, { "Play", &ToolbarComponent::playButton },
        { "Record", &ToolbarComponent::recordButton }, { "Stop", &ToolbarComponent::stopButton },
        { "Loop", &ToolbarComponent::loopButton }, { "Undo", &ToolbarComponent::undoButton },
        { "Redo", &ToolbarComponent::redoButton }, { "Export", &ToolbarComponent::exportButton },
        { "Settings", &ToolbarComponent::settingsButton }, { "Score", &ToolbarComponent::scoreButton } };
    for (const auto& [key, member] : table)
        if (name == key)
            return this->*member;
    jassertfalse;
    return fileButton;
}

//==============================================================================
void ToolbarComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &recordButton && e.mods.isRightButtonDown())
        showRecordModeMenu();
    else if (e.eventComponent == &timeSignatureField)
        showTimeSignatureMenu();
    else
        juce::Component::mouseDown (e);
}

void ToolbarComponent::undoOrRedo (bool redo)
{
    auto& song = owner.getProject();
    if (redo ? ! song.canRedo() : ! song.canUndo())
        return;
    if (redo)
        song.redo();
    else
        song.undo();
    owner.projectChanged (true);
}

void ToolbarComponent::openScore()
{
    if (auto* view = owner.showScoreWindow())
        view->refreshFromSong();
}

void ToolbarComponent::toggleLoop()
{
    auto& transport = owner.getTransport();
    auto& song = owner.getProject();
    const bool on = ! transport.loopEnabled.load();
    transport.loopEnabled.exchange (on);
    song.loopEnabled = on;
    if (on && song.loopEndTick <= song.loopStartTick)
    {
        song.loopStartTick = 0;
        song.loopEndTick = 16 * song.ppq;
        transport.setLoopRange (0, 16 * song.ppq);
    }
    owner.projectChanged (true);
    refreshState();
}

void ToolbarComponent::snapChoiceChangedByUser()
{
    auto& song = owner.getProject();
    song.snapGridTicks = gridForSnapChoice (snapChoice.getSelectedId(), song.ppq);
}

//==============================================================================
void ToolbarComponent::commitTempo (float x, bool final)
{
    auto& song = owner.getProject();
    const float b = clampTempo (x);
    const auto jsonText = [] (float v) { return juce::JSON::toString (juce::var ((double) v)); };
    if (jsonText (b) != jsonText (song.tempoBpm) && (! tempoDragActive || tempoUndoCounter != song.changeCounter))
    {
        song.beginUndoableEdit ("change tempo");
        tempoUndoCounter = song.changeCounter;
    }
    owner.getTransport().setTempoBpm (b);
    song.tempoBpm = b;
    if (final)
    {
        tempoDragActive = false;
        tempoUndoCounter = -1;
        owner.projectChanged (true);
    }
}

void ToolbarComponent::refreshState()
{
    auto& song = owner.getProject();
    auto& transport = owner.getTransport();

    const bool playing = transport.playState.load() == 1 && ! transport.recording.load();
    if (playing != playingShown)
    {
        playingShown = playing;
        playButton.getProperties().set ("transportIcon", playing ? "pause" : "play");
        setButtonColours (playButton, juce::Colour (playing ? 0xff4a3820 : 0xff17191e), juce::Colour (playing ? 0xfff3c489 : 0xffffffff));
        playButton.repaint();
        clock.setColour (juce::Label::textColourId, juce::Colour (playing ? 0xfff3c489 : 0xffffffff));
    }

    const bool recording = transport.recording.load();
    if (recording != recordingShown)
    {
        recordingShown = recording;
        setButtonColours (recordButton, juce::Colour (recording ? 0xff5c1218 : 0xff17191e), juce::Colour (recording ? 0xffff5560 : 0xffe4e4e7));
        recordButton.repaint();
    }

    undoButton.setEnabled (song.canUndo());
    redoButton.setEnabled (song.canRedo());

    // During a candidate preview the song is not what plays: its tempo and ppq are the transport's.
    const bool preview = owner.isPreviewActive();
    const int ppq = std::max (1, preview ? transport.ppq.load() : song.ppq);
    const float tempo = std::max (1.0f, preview ? transport.tempoBpm.load() : song.tempoBpm);
    const float seconds = (float) transport.positionTicks.load() / (float) ppq * 60.0f / tempo;
    const int whole = (int) seconds;
    clock.setText (juce::String::formatted ("%02d:%02d:%02d.%03d", 0, whole / 60, whole % 60,
                                            (int) ((seconds - (float) whole) * 1000.0f)),
                   juce::dontSendNotification);

    lastShownTempo = tempo;
    if (! tempoField->isBeingEdited() && ! tempoField->dragging && tempoField->getText() != tempoText (tempo))
        tempoField->setText (tempoText (tempo), juce::dontSendNotification);

    timeSignatureField.setText (juce::String (song.numerator) + "/" + juce::String (song.denominator),
                                juce::dontSendNotification);

    const bool loop = transport.loopEnabled.load();
    if (loop != loopShown)
    {
        loopShown = loop;
        setButtonColours (loopButton, juce::Colour (loop ? 0xff33291a : 0xff17191e), juce::Colour (loop ? 0xfff3c489 : 0xffc9c9cd));
        loopButton.repaint();
    }

    snapChoice.setSelectedId (snapChoiceForGrid (song.snapGridTicks, song.ppq), juce::dontSendNotification);
    shownTitle = getTitleText();
    repaint();
}

void ToolbarComponent::setUpdateAvailable (const UpdateManager::UpdateInfo& info, const juce::String& notes)
{
    if (info.version == updateVersion)
        return;
    updateVersion = info.version;
    updateAvailable = updateVersion.isNotEmpty();
    if (updateAvailable)
    {
        updateButton.setButtonText (uiText ("Update", nullptr));
        auto tip = uiText ("Version ", nullptr) + updateVersion
                 + uiText (" is available \xe2\x80\x94 click to install and restart", nullptr);
        if (notes.trim().isNotEmpty())
            tip << "\n\n" << notes.trim();
        updateButton.setTooltip (tip);
    }
    updateButton.setVisible (updateAvailable);
    resized();
}

//==============================================================================
void ToolbarComponent::resized()
{
    auto area = getLocalBounds();
    const auto inset = [] (juce::Rectangle<int> r, int n) { return r.reduced (0, std::min (n, r.getHeight() / 2)); };
    const auto right = [&] (int w) { return area.removeFromRight (std::min (w, area.getWidth())); };
    const auto left = [&] (int w) { return area.removeFromLeft (std::min (w, area.getWidth())); };
    // A captioned button or choice takes its designed width, or more where its words need it.
    auto& laf = getToolbarLookAndFeel();
    const auto fit = [&] (juce::TextButton& b, int designed) { return std::max (designed, laf.captionWidth (b, getHeight() - 18)); };

    right (10);
    exportButton.setBounds (inset (right (fit (exportButton, 124)), 9));
    right (8);
    if (updateAvailable)
    {
        updateButton.setBounds (inset (right (fit (updateButton, 64)), 9));
        right (8);
    }
    settingsButton.setBounds (inset (right (fit (settingsButton, 96)), 9));
    right (8);
    scoreButton.setBounds (inset (right (34), 9));
    right (8);
    right (10);

    // The painted title gives up to a third of its room to wider captions before anything hides.
    const int menuExtra = fit (fileButton, 68) - 68 + fit (editButton, 64) - 64 + fit (viewButton, 64) - 64 + fit (helpButton, 64) - 64;
    const int snapWidth = std::max (72, laf.choiceWidth (snapChoice));
    const int snapCaptionWidth = std::max (62, juce::roundToInt (std::ceil (snapCaption.getFont().getStringWidthFloat (snapCaption.getText()))) + 12);
    const int wanted = 152 + 68 + 3 * 64 + menuExtra + 6 + 60 + 14 + 4 * 36 + 12 + 8 + 118 + 16 + snapCaptionWidth + snapWidth + 8 + 64 + 6 + 44;
    left (juce::jlimit (100, 152, 152 - (wanted - area.getWidth())));
    fileButton.setBounds (inset (left (fit (fileButton, 68)), 9));
    editButton.setBounds (inset (left (fit (editButton, 64)), 9));
    viewButton.setBounds (inset (left (fit (viewButton, 64)), 9));
    helpButton.setBounds (inset (left (fit (helpButton, 64)), 9));
    viewButton.setVisible (true);
    helpButton.setVisible (true);

    left (6);
    undoButton.setBounds (inset (left (30), 11));
    redoButton.setBounds (inset (left (30), 11));

    left (14);
    stopButton.setBounds (inset (left (36), 9));
    left (4);
    playButton.setBounds (inset (left (36), 9));
    left (4);
    recordButton.setBounds (inset (left (36), 9));
    left (4);
    loopButton.setBounds (inset (left (36), 9));

    left (8);
    clock.setVisible (area.getWidth() >= 118);
    if (clock.isVisible())
        clock.setBounds (inset (left (118), 9));

    left (16);
    const bool snapRoom = area.getWidth() >= snapCaptionWidth;
    snapCaption.setVisible (snapRoom);
    snapChoice.setVisible (false);
    if (snapRoom)
    {
        snapCaption.setBounds (inset (left (snapCaptionWidth), 9));
        snapChoice.setVisible (area.getWidth() >= snapWidth);
        if (snapChoice.isVisible())
            snapChoice.setBounds (inset (left (snapWidth), 9));
    }

    left (8);
    tempoField->setVisible (area.getWidth() >= 64);
    if (tempoField->isVisible())
        tempoField->setBounds (inset (left (64), 9));

    left (6);
    timeSignatureField.setVisible (area.getWidth() >= 44);
    if (timeSignatureField.isVisible())
        timeSignatureField.setBounds (inset (left (44), 9));
}

juce::String ToolbarComponent::getTitleText() const
{
    const auto file = owner.getProjectFile();
    const auto title = file.existsAsFile() ? file.getFileNameWithoutExtension() : uiText ("New Project", "新規プロジェクト");
    return title.substring (0, 22);
}

void ToolbarComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff131315));
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
    g.setColour (juce::Colours::white.withAlpha (0.055f));
    g.drawVerticalLine (exportButton.getX() - 8, 8.0f, (float) getHeight() - 8.0f);

    if (timeSignatureField.isVisible())
    {
        auto r = timeSignatureField.getBounds().toFloat();
        r = r.withX (r.getX() + 1.0f).withWidth (std::max (0.0f, r.getWidth() - 2.0f));
        g.setColour (juce::Colour (0xff101012));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (juce::Colours::white.withAlpha (0.13f));
        g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
    }

    g.setColour (juce::Colour (0xfff2f2f3));
    g.setFont (localizedUiFont (13.5f, juce::Font::bold));
    g.drawText (shownTitle, juce::Rectangle<int> (16, 0, std::max (0, fileButton.getX() - 24), getHeight()),
                juce::Justification::centredLeft, true);
}
