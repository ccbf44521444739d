#include "settings/ShortcutsSettingsPage.h"

#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "settings/KeyCaptureComponent.h"
#include "settings/SettingsUi.h"
#include "ui/Theme.h"
#include "ui/WindowPlacement.h"

namespace
{
struct ShortcutActionText
{
    const char* english;
    const char* japanese;
};

// Page labels in the order of ShortcutBindings::Index.
const ShortcutActionText shortcutActionTexts[ShortcutBindings::count] = {
    { "Play / Pause", "再生 / 一時停止" },
    { "Play / Pause (including text input)", "再生 / 一時停止（文字入力中も有効）" },
    { "New Project", "新規プロジェクト" },
    { "Save", "保存" },
    { "Open Project", "プロジェクトを開く" },
    { "New Track", "新規トラック" },
    { "Undo", "元に戻す" },
    { "Redo", "やり直す" },
    { "Toggle Loop", "ループ切替" },
    { "Set Loop Start", "ループ開始を設定" },
    { "Set Loop End", "ループ終了を設定" },
    { "Record", "録音" },
    { "MIDI Editor", "MIDIエディタ" },
};

const juce::Colour shortcutButtonColour { 0xff27272b };
const juce::Colour shortcutRowText { 0xfff2f2f3 };

int shortcutModifierBits (const juce::ModifierKeys& mods) noexcept
{
    return (mods.isShiftDown() ? 1 : 0) | (mods.isCtrlDown() ? 2 : 0) | (mods.isAltDown() ? 4 : 0);
}
} // namespace

juce::String describeShortcut (const ShortcutBindings::Binding& binding)
{
    if (binding.keyCode == 0)
        return "(none)";

    juce::String text;
    if ((binding.modifiers & 2) != 0) text << "Ctrl+";
    if ((binding.modifiers & 1) != 0) text << "Shift+";
    if ((binding.modifiers & 4) != 0) text << "Alt+";

    const int code = binding.keyCode;
    if (code == 32)
        text << "Space";
    else if (code == 27)
        text << "Escape";
    else if (code == 13)
        text << "Enter";
    else if (code >= 33 && code <= 126)
        text << juce::String::charToString ((juce::juce_wchar) code).toUpperCase();
    else
        text << "#" << juce::String (code);
    return text;
}

int capturedKeyCode (int keyCode) noexcept
{
    return keyCode >= 'a' && keyCode <= 'z' ? keyCode - 'a' + 'A' : keyCode;
}

//==============================================================================
ShortcutsSettingsPage::ShortcutsSettingsPage (MainComponent& ownerToUse) : owner (ownerToUse)
{
    setComponentID ("shortcutsSettings");

    titleLabel.setText (uiText ("Keyboard Shortcuts", "キーボードショートカット"), juce::dontSendNotification);
    SettingsUi::stylePageTitle (titleLabel);
    descriptionLabel.setText (uiText ("Click a shortcut to change it. Press the key combination in the dialog.",
                                      "変更するショートカットをクリックし、ダイアログでキー組み合わせを押してください。"),
                              juce::dontSendNotification);
    SettingsUi::styleBodyLabel (descriptionLabel);

    resetButton.setButtonText (uiText ("Reset to Defaults", "既定に戻す"));
    resetButton.setComponentID ("shortcutsReset");
    resetButton.setColour (juce::TextButton::buttonColourId, shortcutButtonColour);
    resetButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe6e6e9));
    resetButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe6e6e9));
    resetButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    resetButton.onClick = [this] { resetToDefaults(); };

    actionHeaderLabel.setText (uiText ("Action", "操作"), juce::dontSendNotification);
    keyHeaderLabel.setText (uiText ("Key", "キー"), juce::dontSendNotification);
    for (auto* header : { &actionHeaderLabel, &keyHeaderLabel })
    {
        header->setFont (themeFont (15.0f, juce::Font::bold));
        header->setColour (juce::Label::textColourId, shortcutRowText);
    }

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &descriptionLabel, &resetButton,
                                                                 &actionHeaderLabel, &keyHeaderLabel })
        addAndMakeVisible (child);

    bindings = ShortcutBindings();
    bindings = owner.getShortcuts();
    rebuildShortcutRows();
}

ShortcutsSettingsPage::~ShortcutsSettingsPage()
{
    masterReference.clear();
}

juce::TextButton* ShortcutsSettingsPage::getKeyButton (int index) const
{
    for (const auto& row : shortcutRows)
        if (row.index == index)
            return row.keyButton.get();
    return nullptr;
}

void ShortcutsSettingsPage::rebuildShortcutRows()
{
    for (auto& row : shortcutRows)
    {
        removeChildComponent (row.label.get());
        removeChildComponent (row.keyButton.get());
    }
    shortcutRows.clear();

    for (int index = 0; index < ShortcutBindings::count; ++index)
    {
        ShortcutRow row;
        row.index = index;
        row.label = std::make_unique<juce::Label>();
        row.label->setText (uiText (shortcutActionTexts[index].english, shortcutActionTexts[index].japanese), juce::dontSendNotification);
        row.label->setFont (themeFont (18.0f));
        row.label->setColour (juce::Label::textColourId, shortcutRowText);

        row.keyButton = std::make_unique<juce::TextButton> (describeShortcut (bindings.bindings[(size_t) index]));
        row.keyButton->setComponentID (bindings.bindings[(size_t) index].name);
        row.keyButton->setColour (juce::TextButton::buttonColourId, shortcutButtonColour);
        row.keyButton->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        row.keyButton->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        row.keyButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        juce::WeakReference<ShortcutsSettingsPage> weak (this);
        row.keyButton->onClick = [weak, index]
        {
            if (auto* page = weak.get())
                showCaptureDialog (page, index);
        };

        addAndMakeVisible (*row.label);
        addAndMakeVisible (*row.keyButton);
        shortcutRows.push_back (std::move (row));
    }
    resized();
}

void ShortcutsSettingsPage::showCaptureDialog (ShortcutsSettingsPage* page, int index)
{
    if (page == nullptr || index < 0 || index >= ShortcutBindings::count)
        return;

    auto capture = std::make_unique<KeyCaptureComponent>();
    juce::WeakReference<ShortcutsSettingsPage> weak (page);
    juce::Component::SafePointer<KeyCaptureComponent> captureRef (capture.get());
    auto handled = std::make_shared<bool> (false);
    capture->onKey = [weak, index, captureRef, handled] (const juce::KeyPress& key)
    {
        if (captureRef != nullptr)
            if (auto* dialog = captureRef->findParentComponentOfClass<juce::DialogWindow>())
                dialog->exitModalState (0);

        // Keys that arrive before the closed dialog has gone change nothing.
        if (std::exchange (*handled, true))
            return;
        if (auto* livePage = weak.get())
            livePage->applyCapturedKey (index, key);
    };

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = uiText ("Enter Shortcut", "ショートカットを入力");
    options.dialogBackgroundColour = juce::Colour (0xff1a1a1c);
    options.content.setOwned (capture.release());
    options.componentToCentreAround = page;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = false;
    if (auto* window = options.launchAsync())
        WindowPlacement::placeOverRequester (*window, page);
}

void ShortcutsSettingsPage::applyCapturedKey (int index, const juce::KeyPress& key)
{
    if (index < 0 || index >= ShortcutBindings::count || key.getKeyCode() == juce::KeyPress::escapeKey)
        return;

    auto& binding = bindings.bindings[(size_t) index];
    binding.keyCode = capturedKeyCode (key.getKeyCode());
    binding.modifiers = shortcutModifierBits (key.getModifiers());
    applyAndSave();
}

void ShortcutsSettingsPage::resetToDefaults()
{
    bindings = ShortcutBindings();
    applyAndSave();
}

void ShortcutsSettingsPage::applyAndSave()
{
    owner.setShortcutBindings (bindings);
    owner.saveShortcutBindings();
    rebuildShortcutRows();
}

void ShortcutsSettingsPage::resized()
{
    auto area = getLocalBounds().reduced (18);
    const int w = area.getWidth();
    auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    titleLabel.setBounds (take (32));
    take (6);
    descriptionLabel.setBounds (take (24));
    take (10);
    resetButton.setBounds (take (48).withWidth (juce::jmin (w, 170)));
    take (12);

    const int actionWidth = juce::jmin (w, 240);
    const int gap = juce::jmin (12, w - actionWidth);
    const int keyWidth = juce::jlimit (0, 200, w - actionWidth - gap);
    auto header = take (24);
    actionHeaderLabel.setBounds (header.getX(), header.getY(), actionWidth, header.getHeight());
    keyHeaderLabel.setBounds (header.getX() + actionWidth + gap, header.getY(), keyWidth, header.getHeight());
    take (6);

    for (size_t i = 0; i < shortcutRows.size(); ++i)
    {
        if (i > 0)
            take (4);
        auto line = take (38);
        shortcutRows[i].label->setBounds (line.getX(), line.getY(), actionWidth, line.getHeight());
        shortcutRows[i].keyButton->setBounds (line.getX() + actionWidth + gap, line.getY(), keyWidth, line.getHeight());
    }
}
