#include "PluginManagerWindow.h"

#include "core/Localisation.h"
#include "ui/Theme.h"
#include "ui/WindowPlacement.h"
#include "plugins/PluginHost.h"

#include <algorithm>
#include <map>

namespace
{
const juce::Colour background { 0xff141416 };
const juce::Colour mainText { 0xffeeeef0 };
const juce::Colour secondaryText { 0xff99999f };
const juce::Colour lineColour { 0xff303035 };
const juce::Colour accent { 0xffdfb47b };
const juce::Colour selectedRow { 0xff302b24 };
const juce::Colour evenRow { 0xff1b1b1e };
const juce::Colour searchOutline { 0xff48484d };
const juce::Colour thumb { 0xff505055 };

juce::String styleOf (const juce::Component& c)
{
    return c.getProperties()["style"].toString();
}

juce::Rectangle<float> insetClamped (juce::Rectangle<float> r, float d)
{
    return { r.getX() + d, r.getY() + d, juce::jmax (0.0f, r.getWidth() - 2 * d), juce::jmax (0.0f, r.getHeight() - 2 * d) };
}

// Open dialogs, one per host.
std::map<const PluginHost*, juce::Component::SafePointer<juce::DialogWindow>>& openDialogs()
{
    static std::map<const PluginHost*, juce::Component::SafePointer<juce::DialogWindow>> dialogs;
    return dialogs;
}
} // namespace

// --- Look-and-feel ------------------------------------------------------------------------------

void PluginManagerComponent::LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                const juce::Colour&, bool highlighted, bool down)
{
    const auto r = insetClamped (button.getLocalBounds().toFloat(), 0.5f);
    const auto style = styleOf (button);

    if (style == "primary")
    {
        auto c = accent;
        if (! button.isEnabled())
            c = accent.withAlpha (0.3f);
        else
            c = c.withMultipliedBrightness (down ? 0.85f : (highlighted ? 1.08f : 1.0f));
        g.setColour (c);
        g.fillRoundedRectangle (r, 5.0f);
    }
    else if (style == "nav")
    {
        if (button.getToggleState() || highlighted)
        {
            g.setColour (button.getToggleState() ? accent.withAlpha (0.09f) : juce::Colours::white.withAlpha (0.03f));
            g.fillRoundedRectangle (r, 5.0f);
        }
    }
    else if (style != "link")
    {
        if (highlighted && button.isEnabled())
        {
            g.setColour (juce::Colours::white.withAlpha (0.04f));
            g.fillRoundedRectangle (r, 5.0f);
        }
        g.setColour (button.hasKeyboardFocus (false) ? accent : lineColour);
        g.drawRoundedRectangle (r, 5.0f, 1.0f);
    }

    if (button.hasKeyboardFocus (false))
    {
        g.setColour (accent);
        g.drawRoundedRectangle (insetClamped (r, 2.0f), 4.0f, 1.0f);
    }
}

void PluginManagerComponent::LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                                          bool highlighted, bool)
{
    const auto style = styleOf (button);
    juce::Colour colour = style == "primary" ? background
                        : button.getToggleState() ? accent
                        : highlighted ? mainText
                        : secondaryText;
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.35f);

    g.setColour (colour);
    g.setFont (themeFont (15.0f));
    auto area = button.getLocalBounds().reduced (14, 0);

    if (style == "nav")
    {
        area.removeFromLeft (juce::jmin (4, area.getWidth()));
        const auto icon = area.removeFromLeft (juce::jmin (26, area.getWidth()));
        const auto code = (juce::juce_wchar) (int) button.getProperties()["icon"];
        if (code != 0)
            drawSymbolGlyph (g, icon.toFloat(), code, 18.0f, colour);
        area.removeFromLeft (juce::jmin (14, area.getWidth()));
        const auto countArea = area.removeFromRight (juce::jmin (32, area.getWidth()));
        g.setColour (colour);
        g.drawText (button.getProperties()["count"].toString(), countArea, juce::Justification::centredRight, true);
        g.drawText (button.getButtonText(), area, juce::Justification::centredLeft, true);
        return;
    }
    g.drawText (button.getButtonText(), area, juce::Justification::centred, true);
}

void PluginManagerComponent::LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                                    juce::TextEditor&)
{
    g.setColour (background);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
}

void PluginManagerComponent::LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height,
                                                                 juce::TextEditor& editor)
{
    g.setColour (editor.hasKeyboardFocus (true) ? accent : searchOutline);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 5.0f, 1.0f);
    drawSymbolGlyph (g, { 16.0f, (float) height / 2.0f - 11.0f, 24.0f, 22.0f }, 0xE721, 20.0f, secondaryText);
}

// --- Component ----------------------------------------------------------------------------------

PluginManagerComponent::PluginManagerComponent (PluginHost& h) : host (h)
{
    setLookAndFeel (&lookAndFeel);

    searchBox.setTextToShowWhenEmpty (uiText ("Search plugins...", "プラグインを検索..."), secondaryText);
    searchBox.setFont (themeFont (15.0f));
    searchBox.setColour (juce::TextEditor::backgroundColourId, background);
    searchBox.setColour (juce::TextEditor::textColourId, mainText);
    searchBox.setColour (juce::TextEditor::outlineColourId, lineColour);
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    searchBox.setIndents (48, 13);
    searchBox.onTextChange = [this] { applyFilter(); };

    pluginList.setModel (this);
    pluginList.setRowHeight (48);
    pluginList.setColour (juce::ListBox::backgroundColourId, background);
    pluginList.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, thumb);
    pluginList.getViewport()->setScrollBarThickness (6);

    statusLabel.setFont (themeFont (13.0f));
    statusLabel.setColour (juce::Label::textColourId, secondaryText);

    rescanButton.setButtonText (uiText ("Rescan", "再スキャン"));
    stopButton.setButtonText (uiText ("Stop", "停止"));
    retryButton.setButtonText (uiText ("Retry unavailable", "利用不可を再試行"));
    addFolderButton.setButtonText (uiText ("Add folder", "フォルダーを追加"));
    rescanButton.getProperties().set ("style", "primary");
    retryButton.getProperties().set ("style", "link");

    const std::array<juce::String, 3> filterTexts { uiText ("All", "すべて"), uiText ("Instruments", "インストゥルメント"),
                                                    uiText ("Effects", "エフェクト") };
    const std::array<int, 3> icons { 0xE8FD, 0xE189, 0xE9E9 };
    for (int i = 0; i < 3; ++i)
    {
        auto& b = filterButtons[(size_t) i];
        b.setButtonText (filterTexts[(size_t) i]);
        b.getProperties().set ("style", "nav");
        b.getProperties().set ("icon", icons[(size_t) i]);
        b.getProperties().set ("count", 0);
        b.onClick = [this, i] { setFilterMode (i); };
        addAndMakeVisible (b);
    }

    rescanButton.onClick = [this] { host.startBackgroundScan (false); };
    stopButton.onClick = [this] { host.stopBackgroundScan(); };
    retryButton.onClick = [this] { host.startBackgroundScan (true); };
    addFolderButton.onClick = [this] { chooseScanFolder(); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &rescanButton, &stopButton, &retryButton,
                                                                         &addFolderButton, &searchBox, &pluginList,
                                                                         &statusLabel })
        addAndMakeVisible (c);

    host.addChangeListener (this);
    host.knownPlugins.addChangeListener (this);
    refresh();
    setSize (1024, 768);
}

PluginManagerComponent::~PluginManagerComponent()
{
    host.removeChangeListener (this);
    host.knownPlugins.removeChangeListener (this);
    setLookAndFeel (nullptr);
    folderChooser.reset();
}

void PluginManagerComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void PluginManagerComponent::setFilterMode (int mode)
{
    filterMode = juce::jlimit (0, 2, mode);
    applyFilter();
}

void PluginManagerComponent::refresh()
{
    descriptions = host.knownPlugins.getTypes();
    std::stable_sort (descriptions.begin(), descriptions.end(),
                      [] (const juce::PluginDescription& a, const juce::PluginDescription& b)
                      {
                          if (a.isInstrument != b.isInstrument)
                              return a.isInstrument;
                          return a.name.compareIgnoreCase (b.name) < 0;
                      });

    int instruments = 0;
    for (const auto& d : descriptions)
        instruments += d.isInstrument ? 1 : 0;
    filterButtons[0].getProperties().set ("count", descriptions.size());
    filterButtons[1].getProperties().set ("count", instruments);
    filterButtons[2].getProperties().set ("count", descriptions.size() - instruments);

    const bool scanning = host.isScanning();
    rescanButton.setVisible (! scanning);
    stopButton.setVisible (scanning);
    retryButton.setEnabled (! scanning);
    addFolderButton.setEnabled (! scanning);

    statusLabel.setText (scanning ? host.getScanStatusText()
                                  : uiCount (descriptions.size(), "%1 plugin|%1 plugins", "%1 個のプラグイン"),
                         juce::dontSendNotification);
    statusLabel.setTooltip (host.getScanStatusText());

    applyFilter();
}

void PluginManagerComponent::applyFilter()
{
    const auto search = searchBox.getText().trim();
    visibleRows.clear();
    for (int i = 0; i < descriptions.size(); ++i)
    {
        const auto& d = descriptions.getReference (i);
        if ((filterMode == 1 && ! d.isInstrument) || (filterMode == 2 && d.isInstrument))
            continue;
        if (search.isNotEmpty()
            && ! (d.name + " " + d.manufacturerName + " " + d.pluginFormatName).containsIgnoreCase (search))
            continue;
        visibleRows.push_back (i);
    }

    for (int i = 0; i < 3; ++i)
        filterButtons[(size_t) i].setToggleState (filterMode == i, juce::dontSendNotification);

    pluginList.updateContent();
    pluginList.setVisible (! visibleRows.empty());
    pluginList.repaint();
    repaint();
}

void PluginManagerComponent::chooseScanFolder()
{
    folderChooser = std::make_unique<juce::FileChooser> (uiText ("VST Plugin Folder", "VST プラグインフォルダー"),
                                                         juce::File(), juce::String(), true);
    juce::Component::SafePointer<PluginManagerComponent> safe (this);
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [safe] (const juce::FileChooser& chooser)
                                {
                                    if (safe != nullptr)
                                        safe->host.addScanFolder (chooser.getResult());
                                });
}

int PluginManagerComponent::getNumRows()
{
    return (int) visibleRows.size();
}

void PluginManagerComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, (int) visibleRows.size()))
        return;
    const auto& d = descriptions.getReference (visibleRows[(size_t) row]);
    const int m = juce::roundToInt (width * 0.52);

    g.fillAll (selected ? selectedRow : (row % 2 == 1 ? background : evenRow));

    g.setColour (mainText);
    g.setFont (themeFont (16.0f, juce::Font::bold));
    g.drawText (d.name, 14, 0, m - 26, height, juce::Justification::centredLeft, true);

    g.setColour (secondaryText);
    g.setFont (themeFont (14.0f));
    g.drawText (d.manufacturerName, m, 0, width - m - 86, height, juce::Justification::centredLeft, true);

    const juce::Rectangle<float> badge ((float) width - 66.0f, 10.0f, 54.0f, 28.0f);
    g.setColour (lineColour);
    g.drawRoundedRectangle (badge, 3.0f, 1.0f);
    g.setColour (secondaryText);
    g.setFont (themeFont (12.0f, juce::Font::bold));
    g.drawText (d.pluginFormatName, badge, juce::Justification::centred, true);
}

void PluginManagerComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (background);

    g.setColour (mainText);
    g.setFont (themeFont (22.0f, juce::Font::bold));
    g.drawText (uiText ("Plugins", "プラグイン"), 54, 24, 400, 48, juce::Justification::centredLeft, true);

    g.setColour (secondaryText);
    g.setFont (themeFont (14.0f));
    g.drawText (uiText ("Manage instruments and effects", "インストゥルメントとエフェクトを管理"), 54, 76, 450, 28,
                juce::Justification::centredLeft, true);
    g.drawText (uiText ("Folders", "フォルダー"), 32, 350, 210, 34, juce::Justification::centredLeft, true);

    const auto list = pluginList.getBounds();
    const int x = list.getX(), width = list.getWidth();
    const int m = juce::roundToInt (width * 0.52);
    g.drawText (uiText ("Name", "名前"), x + 14, 185, juce::jmax (0, width - 14), 30, juce::Justification::centredLeft, true);
    g.drawText (uiText ("Manufacturer", "メーカー"), x + m, 185, juce::jmax (0, width - m), 30,
                juce::Justification::centredLeft, true);
    const int fw = juce::jmin (width, 66);
    g.drawText (uiText ("Format", "形式"), x + width - fw, 185, juce::jmax (0, fw), 30, juce::Justification::centred, true);

    g.setColour (lineColour);
    g.drawHorizontalLine (330, 24.0f, 244.0f);
    g.drawVerticalLine (264, 120.0f, (float) (h - 86));
    g.drawHorizontalLine (h - 74, 0.0f, (float) w);

    if (visibleRows.empty())
    {
        g.setColour (secondaryText);
        g.drawFittedText (uiText ("No matching plugins", "一致するプラグインがありません"),
                          x + 20, list.getY() + 20, juce::jmax (0, width - 40), 80, juce::Justification::centred, 2);
    }
}

void PluginManagerComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    rescanButton.setBounds (w - 186, 32, 148, 48);
    stopButton.setBounds (rescanButton.getBounds());
    for (int i = 0; i < 3; ++i)
        filterButtons[(size_t) i].setBounds (12, 134 + 60 * i, 248, 56);
    addFolderButton.setBounds (24, 394, 220, 52);
    searchBox.setBounds (292, 120, w - 330, 54);
    pluginList.setBounds (292, 224, w - 330, h - 310);
    statusLabel.setBounds (50, h - 58, w - 300, 34);
    retryButton.setBounds (w - 234, h - 60, 204, 38);
}

// --- The dialog ---------------------------------------------------------------------------------

void closePluginManager (const PluginHost& host)
{
    auto& dialogs = openDialogs();
    const auto open = dialogs.find (&host);
    if (open == dialogs.end())
        return;
    // Deleting a modal dialog takes it out of the modal state (no callback runs).
    std::unique_ptr<juce::DialogWindow> dialog (open->second.getComponent());
    dialogs.erase (open);
}

void showPluginManager (PluginHost& host, juce::Component* centreAround)
{
    host.startBackgroundScan (false);

    auto& dialogs = openDialogs();
    if (auto* open = dialogs[&host].getComponent())
    {
        open->toFront (true);
        return;
    }

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = uiText ("Plugin Manager", "プラグインマネージャー");
    options.content.setOwned (new PluginManagerComponent (host));
    options.componentToCentreAround = centreAround;
    options.dialogBackgroundColour = juce::Colour (0xff1a1a1c);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    auto* dialog = options.launchAsync();
    if (dialog == nullptr)
        return;
    dialogs[&host] = dialog;

    dialog->setContentComponentSize (1024, 768);
    dialog->setResizeLimits (880, 640, 1800, 1200);
    WindowPlacement::placeOverRequester (*dialog, centreAround);
}
