#include "settings/PluginListComponent.h"
#include "core/XmlReader.h"

#include "core/AppData.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "model/TrackRoleLabel.h"
#include "plugins/PluginHost.h"
#include "settings/SettingsUi.h"
#include "ui/Theme.h"

#include <algorithm>

namespace
{
const juce::Colour pluginListAccent { 0xfff3a13a };
const juce::Colour pluginListPlainButton { 0xff27272b };
const juce::Colour pluginListPlainText { 0xffe6e6e9 };

void stylePluginListButton (juce::TextButton& button, juce::Colour colour, juce::Colour text)
{
    SettingsUi::styleSettingsButton (button, colour, text);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::String pluginSortKey (const juce::PluginDescription& d)
{
    return (d.manufacturerName + " " + d.name).toLowerCase();
}
} // namespace

juce::String instrumentKindForFormat (const juce::String& formatName)
{
    return formatName.trim().equalsIgnoreCase ("VST3") ? juce::String ("vst3") : juce::String();
}

juce::File PluginListComponent::getUsageFile()
{
    return appDataDirectory().getChildFile ("plugin-usage.xml");
}

PluginListComponent::PluginListComponent (MainComponent& ownerToUse) : owner (ownerToUse)
{
    setComponentID ("pluginList");

    headingLabel.setText (uiText ("Detected Plugins", "検出済みプラグイン"), juce::dontSendNotification);
    SettingsUi::styleSectionHeading (headingLabel);
    countLabel.setText (uiText ("0 items", "0 件"), juce::dontSendNotification);
    SettingsUi::styleBodyLabel (countLabel);
    selectionLabel.setText (uiText ("Selected: None", "選択中: なし"), juce::dontSendNotification);
    SettingsUi::styleBodyLabel (selectionLabel);

    SettingsUi::styleTextEditor (searchEditor, uiText ("Search by plugin name or maker...", "プラグイン名、メーカーで検索..."));
    searchEditor.setTextToShowWhenEmpty (uiText ("Search by plugin name or maker...", "プラグイン名、メーカーで検索..."),
                                         juce::Colour (0xffdbdbdf));
    searchEditor.setMultiLine (false);
    searchEditor.setComponentID ("pluginSearch");
    searchEditor.addListener (this);

    allButton.setButtonText (uiText ("All", "すべて"));
    instrumentsButton.setButtonText (uiText ("Instruments", "音源"));
    effectsButton.setButtonText (uiText ("Effects", "エフェクト"));
    refreshButton.setButtonText (uiText ("Refresh", "更新"));
    assignButton.setButtonText (uiText ("Assign to Selected Track", "選択トラックに割り当て"));
    builtInButton.setButtonText (uiText ("Use Built-in Synth", "内蔵シンセを使う"));
    stylePluginListButton (refreshButton, pluginListPlainButton, pluginListPlainText);
    stylePluginListButton (assignButton, pluginListAccent, juce::Colour (0xff0e0e10));
    stylePluginListButton (builtInButton, pluginListPlainButton, pluginListPlainText);
    for (auto* b : { &allButton, &instrumentsButton, &effectsButton })
        b->setMouseCursor (juce::MouseCursor::PointingHandCursor);

    listBox.setModel (this);
    listBox.setRowHeight (58);
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff1a1a1c));
    listBox.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff2b2b2f));
    listBox.setOutlineThickness (1);
    listBox.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    for (auto* child : std::initializer_list<juce::Component*> { &headingLabel, &countLabel, &refreshButton, &allButton,
                                                                 &instrumentsButton, &effectsButton, &searchEditor,
                                                                 &listBox, &selectionLabel, &builtInButton, &assignButton })
        addAndMakeVisible (child);

    loadPluginUsage();

    allButton.onClick = [this] { setFilterMode (1); };
    instrumentsButton.onClick = [this] { setFilterMode (2); };
    effectsButton.onClick = [this] { setFilterMode (3); };
    refreshButton.onClick = [this] { refreshList(); };
    assignButton.onClick = [this] { assignSelectedToTrack(); };
    builtInButton.onClick = [this] { useBuiltInSynth(); };

    updateFilterButtons();
    refreshList();
}

PluginListComponent::~PluginListComponent()
{
    searchEditor.removeListener (this);
    listBox.setModel (nullptr);
}

void PluginListComponent::setFilterMode (int mode)
{
    filterMode = mode;
    updateFilterButtons();
    applyFilter();
}

bool PluginListComponent::hasValidSelectedTrack() const
{
    const int index = owner.getSelectedTrack();
    return index >= 0 && (size_t) index < std::as_const (owner.getProject()).tracks.size();
}

void PluginListComponent::alert (const juce::String& title, const juce::String& message)
{
    if (owner.showAlert)
    {
        owner.showAlert (title, message);
        return;
    }
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, message, {}, this);
}

//==============================================================================
void PluginListComponent::refreshList()
{
    allPlugins.clear();
    for (const auto& description : owner.getPluginHost().knownPlugins.getTypes())
        if (instrumentKindForFormat (description.pluginFormatName).isNotEmpty())
            allPlugins.add (description);

    std::sort (allPlugins.begin(), allPlugins.end(),
               [this] (const juce::PluginDescription& a, const juce::PluginDescription& b) { return comparePlugins (a, b); });

    updateSelectionLabel();
    applyFilter();
}

bool PluginListComponent::comparePlugins (const juce::PluginDescription& a, const juce::PluginDescription& b) const
{
    if (a.isInstrument != b.isInstrument)
        return a.isInstrument;

    auto countOf = [this] (const juce::PluginDescription& d)
    {
        const auto found = usageCounts.find (d.createIdentifierString());
        return found == usageCounts.end() ? 0 : found->second;
    };
    const int countA = countOf (a), countB = countOf (b);
    if (countA != countB)
        return countA > countB;

    return pluginSortKey (a).compare (pluginSortKey (b)) < 0;
}

void PluginListComponent::applyFilter()
{
    visibleRows.clear();
    updateSelectionLabel();

    const auto key = searchEditor.getText().trim().toLowerCase();
    for (int i = 0; i < allPlugins.size(); ++i)
    {
        const auto& d = allPlugins.getReference (i);
        if (d.fileOrIdentifier.containsIgnoreCase ("Program Files (x86)"))
            continue;
        if (filterMode == 2 && ! d.isInstrument)
            continue;
        if (filterMode == 3 && d.isInstrument)
            continue;
        if (key.isNotEmpty() && ! (d.name + " " + d.manufacturerName + " " + d.category).toLowerCase().contains (key))
            continue;
        visibleRows.push_back (i);
    }

    listBox.updateContent();
    listBox.repaint();
    repaint();

    countLabel.setText (uiCount ((int) visibleRows.size(), "%1 item|%1 items", "%1 件"), juce::dontSendNotification);
    resized(); // the count takes the width its words need
    updateButtonStates();
}

void PluginListComponent::updateButtonStates()
{
    const int row = listBox.getSelectedRow (0);
    const bool trackChosen = owner.getSelectedTrack() >= 0;
    assignButton.setEnabled (row >= 0 && (size_t) row < visibleRows.size() && trackChosen);
    builtInButton.setEnabled (trackChosen);
}

void PluginListComponent::updateFilterButtons()
{
    juce::TextButton* buttons[] = { &allButton, &instrumentsButton, &effectsButton };
    for (int i = 0; i < 3; ++i)
    {
        const bool current = filterMode == i + 1;
        stylePluginListButton (*buttons[i], current ? pluginListAccent.withAlpha (0.26f) : juce::Colour (0xff1b1b1e),
                     current ? pluginListAccent.brighter (0.2f) : juce::Colour (0xffe4e4e7));
    }
}

void PluginListComponent::updateSelectionLabel()
{
    if (! hasValidSelectedTrack())
    {
        selectionLabel.setText (uiText ("Selected: None", "選択中: なし"), juce::dontSendNotification);
        return;
    }
    const auto& track = std::as_const (owner.getProject()).tracks[(size_t) owner.getSelectedTrack()];
    selectionLabel.setText (uiText ("Selected: ", "選択中: ") + track.name + " [" + trackRoleLabel (track.role) + "]",
                            juce::dontSendNotification);
}

//==============================================================================
void PluginListComponent::assignSelectedToTrack()
{
    const int row = listBox.getSelectedRow (0);
    if (row < 0 || (size_t) row >= visibleRows.size())
        return;

    if (! hasValidSelectedTrack())
    {
        alert (uiText ("No Track Selected", "トラック未選択"),
               uiText ("Select a track on the main screen first.", "先にメイン画面でトラックを選択してください。"));
        return;
    }

    const auto description = allPlugins[visibleRows[(size_t) row]];
    if (! description.isInstrument)
    {
        alert (uiText ("Effect Plugin", "エフェクトプラグイン"),
               uiText ("Choose an instrument plugin for the track here. Effects can be added from the Effects screen.",
                       "ここではトラック用の音源プラグインを選択してください。エフェクトはエフェクト画面から追加できます。"));
        return;
    }

    const auto kind = instrumentKindForFormat (description.pluginFormatName);
    if (kind.isEmpty())
        return;

    auto& project = owner.getProject();
    project.beginDefaultUndoableEdit();
    auto& track = project.tracks[(size_t) owner.getSelectedTrack()];
    auto& instrument = track.instrument;
    const auto id = description.createIdentifierString();
    instrument.kind = kind;
    instrument.pluginId = id;
    instrument.preset = description.name;
    instrument.pluginProgramName = {};
    instrument.pluginProgramIndex = -1;
    instrument.clearPluginState();
    instrument.midiChannel = 1;
    const auto trackName = track.name;

    ++usageCounts[id]; // a missing entry starts at 0
    savePluginUsage();

    if (owner.isPluginHostingEnabled())
        owner.projectChanged (true);
    else
        owner.setPluginHostingEnabled (true);

    countLabel.setText (uiText ("Assigned: ", "割り当て: ") + description.name + " -> " + trackName, juce::dontSendNotification);
    resized(); // the count takes the width its words need
    updateSelectionLabel();
}

void PluginListComponent::useBuiltInSynth()
{
    if (! hasValidSelectedTrack())
        return;

    auto& project = owner.getProject();
    project.beginDefaultUndoableEdit();
    auto& track = project.tracks[(size_t) owner.getSelectedTrack()];
    auto& instrument = track.instrument;
    instrument.kind = "builtin_synth";
    instrument.pluginId = {};
    instrument.preset = "Built-in Synth";
    instrument.pluginProgramName = {};
    instrument.pluginProgramIndex = -1;
    instrument.clearPluginState();
    instrument.midiChannel = 1;
    const auto trackName = track.name;

    owner.projectChanged (true);

    countLabel.setText (uiText ("Assigned: Built-in Synth -> ", "割り当て: 内蔵シンセ -> ") + trackName, juce::dontSendNotification);
    resized(); // the count takes the width its words need
    updateSelectionLabel();
}

//==============================================================================
void PluginListComponent::loadPluginUsage()
{
    usageCounts.clear();
    const auto file = getUsageFile();
    if (! file.existsAsFile())
        return;

    auto xml = XmlReader::readStore (file, "PluginUsage", "[Plugins] usage counts ");
    if (xml == nullptr)
        return;

    for (auto* entry : xml->getChildWithTagNameIterator ("Plugin"))
    {
        const auto id = entry->getStringAttribute ("id");
        const int count = entry->getIntAttribute ("count", 0);
        if (id.isNotEmpty() && count > 0)
            usageCounts[id] = count;
    }
}

void PluginListComponent::savePluginUsage()
{
    juce::XmlElement root ("PluginUsage");
    for (const auto& [id, count] : usageCounts)
    {
        auto* entry = root.createNewChildElement ("Plugin");
        entry->setAttribute ("id", id);
        entry->setAttribute ("count", count);
    }
    // A failed write leaves the previous file; the counts stay in memory.
    writeXmlAtomically (root, getUsageFile());
}

//==============================================================================
int PluginListComponent::getNumRows()
{
    return (int) visibleRows.size();
}

void PluginListComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || (size_t) row >= visibleRows.size())
        return;

    const auto& d = allPlugins.getReference (visibleRows[(size_t) row]);
    const auto w = (float) width, h = (float) height;

    g.setColour (selected ? pluginListAccent.withAlpha (0.16f) : juce::Colour (0xff232326).withAlpha (0.58f));
    g.fillRoundedRectangle (6.0f, 3.0f, w - 12.0f, h - 6.0f, 5.0f);
    g.setColour (selected ? pluginListAccent : juce::Colour (0xff2b2b2f));
    g.drawRoundedRectangle (6.5f, 3.5f, w - 13.0f, h - 7.0f, 5.0f, selected ? 1.35f : 1.0f);

    const juce::Rectangle<float> badge (16.0f, 13.0f, 58.0f, 30.0f);
    g.setColour (pluginListAccent.withAlpha (0.24f));
    g.fillRoundedRectangle (badge, 5.0f);
    g.setColour (pluginListAccent.withAlpha (0.95f));
    g.drawRoundedRectangle (badge, 5.0f, 1.0f);
    g.setColour (pluginListAccent.brighter (0.22f));
    g.setFont (themeFont (13.0f, juce::Font::bold));
    g.drawText (d.isInstrument ? "INST" : "FX", badge, juce::Justification::centred, false);

    const int t = juce::jmax (330, width / 2);
    g.setColour (juce::Colours::white);
    g.setFont (themeFont (15.0f, juce::Font::bold));
    g.drawText (d.name, 92, 9, t - 104, 38, juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xffe4e4e7));
    g.setFont (themeFont (14.0f));
    g.drawText (d.manufacturerName, t, 9, juce::jmax (80, width - 144 - t), 38, juce::Justification::centredLeft, true);

    const juce::Rectangle<float> pill (w - 130.0f, 16.0f, 64.0f, 24.0f);
    g.setColour (juce::Colour (0xff1b1b1e));
    g.fillRoundedRectangle (pill, 4.0f);
    g.setColour (juce::Colour (0xff3a3a3e));
    g.drawRoundedRectangle (pill, 4.0f, 1.0f);
    g.setColour (juce::Colour (0xffe4e4e7));
    g.setFont (themeFont (12.5f, juce::Font::bold));
    g.drawText (d.pluginFormatName, pill, juce::Justification::centred, false);

    drawSymbolGlyph (g, { w - 44.0f, 15.0f, 28.0f, 28.0f }, 0xE73E, 14.0f, selected ? pluginListAccent : juce::Colour (0xff8dcb4a));
}

void PluginListComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    listBox.selectRow (row);
    assignSelectedToTrack();
}

void PluginListComponent::selectedRowsChanged (int)
{
    updateButtonStates();
}

void PluginListComponent::textEditorTextChanged (juce::TextEditor&)
{
    applyFilter();
}

//==============================================================================
juce::String PluginListComponent::getEmptyListMessage() const
{
    if (! visibleRows.empty())
        return {};
    if (searchEditor.getText().trim().isNotEmpty())
        return uiText ("No plug-ins match this search.", "検索に一致するプラグインはありません。");
    return uiText ("No plug-ins found yet. Press \"Scan VST\" above to search your plug-in folders.",
                   "プラグインはまだ見つかっていません。上の「VSTをスキャン」を押してプラグインフォルダーを検索してください。");
}

void PluginListComponent::paint (juce::Graphics& g)
{
    SettingsUi::paintCard (g, getLocalBounds(), juce::Colours::transparentBlack);
}

void PluginListComponent::paintOverChildren (juce::Graphics& g)
{
    const auto message = getEmptyListMessage();
    if (message.isEmpty())
        return;
    g.setColour (juce::Colour (0xffb8b8c0));
    g.setFont (themeFont (14.0f));
    g.drawFittedText (message, listBox.getBounds().reduced (24), juce::Justification::centred, 3);
}

void PluginListComponent::resized()
{
    auto area = getLocalBounds().reduced (14);
    const int W = area.getWidth();

    // Header row.
    const int hr = juce::jmin (42, area.getHeight());
    auto row = area.removeFromTop (hr);
    auto takeLeft = [&row] (int width) { return row.removeFromLeft (juce::jlimit (0, row.getWidth(), width)); };
    headingLabel.setBounds (takeLeft (juce::jmin (196, W)));
    // The count, the buttons and the search field take the room their words need (at least their
    // designed widths); when the row cannot hold them all, the search field gets a row of its own.
    countLabel.setBounds (takeLeft (juce::jlimit (58, juce::jmax (58, W / 3), SettingsUi::textWidth (countLabel))));
    refreshButton.setBounds (takeLeft (juce::jmax (72, SettingsUi::captionWidth (refreshButton, hr - 6))).withTrimmedTop (3).withHeight (juce::jmax (0, hr - 6)));
    takeLeft (10);
    const int filterWidths[] = { juce::jmax (68, SettingsUi::captionWidth (allButton, hr - 2)), juce::jmax (68, SettingsUi::captionWidth (instrumentsButton, hr - 2)),
                                 juce::jmax (92, SettingsUi::captionWidth (effectsButton, hr - 2)) };
    const int filtersWidth = filterWidths[0] + filterWidths[1] + filterWidths[2] + 8;
    const int searchWidth = juce::jmax (280, SettingsUi::placeholderWidth (searchEditor));
    if (row.getWidth() >= filtersWidth + 12 + searchWidth)
    {
        searchEditor.setBounds (row.removeFromRight (searchWidth).withTrimmedTop (1).withHeight (juce::jmax (0, hr - 2)));
        row.removeFromRight (12);
    }
    else
    {
        area.removeFromTop (juce::jmin (8, area.getHeight()));
        searchEditor.setBounds (area.removeFromTop (juce::jmin (hr - 2, area.getHeight())));
    }
    auto filterBounds = [&] (int width)
    {
        auto b = takeLeft (width);
        return b.withTrimmedTop (1).withHeight (juce::jmax (0, hr - 2));
    };
    allButton.setBounds (filterBounds (filterWidths[0]));
    takeLeft (4);
    instrumentsButton.setBounds (filterBounds (filterWidths[1]));
    takeLeft (4);
    effectsButton.setBounds (filterBounds (filterWidths[2]));

    // Footer, then the list between.
    area.removeFromTop (juce::jmin (8, area.getHeight()));
    auto footer = area.removeFromBottom (juce::jmin (50, area.getHeight()));
    listBox.setBounds (area);
    footer.removeFromTop (juce::jmin (7, footer.getHeight()));
    assignButton.setBounds (footer.removeFromRight (juce::jmin (224, W, footer.getWidth())));
    footer.removeFromRight (juce::jmin (10, footer.getWidth()));
    builtInButton.setBounds (footer.removeFromRight (juce::jmin (176, footer.getWidth())));
    footer.removeFromRight (juce::jmin (14, footer.getWidth()));
    selectionLabel.setBounds (footer);
}
