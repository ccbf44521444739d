#include "settings/DisplaySettingsPage.h"
#include "ai/panel/AIPanelComponent.h"
#include "core/NumberText.h"

#include "audio/TransportState.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editors/TrackColours.h"
#include "export/ProjectBackupManager.h"
#include "settings/SettingsUi.h"

#include <cmath>

namespace
{
constexpr int autosaveOffId = 1000;
const int historyChoices[] = { 10, 20, 30, 50, 100, 200, 500 };

// Stored sizes as the page shows them: the number clamped, its fraction cut off.
int shownChatSize (double stored) { return (int) juce::jlimit (11.0, 20.0, stored); }
int shownPromptSize (double stored) { return stored <= 0.0 ? 16 : (int) juce::jlimit (14.0, 28.0, stored); }

void styleCombo (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff1b1b1e));
    box.setColour (juce::ComboBox::textColourId, juce::Colour (0xffffffff));
    box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff2b2b2f));
}

// A row of a card: the label at the left, the control 16 px after it, at most maxWidth wide.
void layoutRow (juce::Rectangle<int>& area, int labelWidth, juce::Label& label, juce::Component& control, int maxWidth)
{
    auto row = area.removeFromTop (48);
    area.removeFromTop (10);
    label.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), labelWidth)));
    row.removeFromLeft (juce::jmin (16, row.getWidth()));
    control.setBounds (row.withWidth (juce::jmin (row.getWidth(), maxWidth)));
}
} // namespace

DisplaySettingsPage::DisplaySettingsPage (MainComponent* ownerToUse) : owner (ownerToUse)
{
    setComponentID ("generalSettings");

    reloadAiPanel = [] (AIPanelComponent& panel) { panel.loadSettings(); };

    struct Text { juce::Label& label; const char* english; const char* japanese; void (*style) (juce::Label&); };
    const Text texts[] = {
        { displayTitle, "Display", "表示", SettingsUi::styleSectionHeading },
        { startupTitle, "Startup and saving", "起動と保存", SettingsUi::styleSectionHeading },
        { playbackTitle, "Playback", "再生", SettingsUi::styleSectionHeading },
        { languageLabel, "Interface language", "表示言語", SettingsUi::styleFieldLabel },
        { chatSizeLabel, "Chat text size", "チャットの文字サイズ", SettingsUi::styleFieldLabel },
        { promptSizeLabel, "Prompt input text size", "入力欄の文字サイズ", SettingsUi::styleFieldLabel },
        { startupLabel, "On startup", "起動したとき", SettingsUi::styleFieldLabel },
        { autosaveLabel, "Automatic save interval", "自動保存の間隔", SettingsUi::styleFieldLabel },
        { historyLabel, "History copies per project", "プロジェクトごとの履歴の数", SettingsUi::styleFieldLabel },
        { endLabel, "At the end of the song", "曲の終わりに達したとき", SettingsUi::styleFieldLabel },
        { languageNote, "A new language applies everywhere after restarting Velmora.",
          "言語の変更は、Velmora を再起動するとすべての表示に反映されます。", SettingsUi::styleBodyLabel },
        { savingNote, "The project and a history copy are saved together after edits, while playback and recording are stopped.",
          "変更があり、再生・録音が止まっているときに、本体ファイルと履歴をまとめて保存します。", SettingsUi::styleBodyLabel },
    };
    for (const auto& text : texts)
    {
        text.style (text.label);
        text.label.setText (uiText (text.english, text.japanese), juce::dontSendNotification);
        addAndMakeVisible (text.label);
    }
    SettingsUi::styleBodyLabel (historyFolderLabel);
    savingNote.setJustificationType (juce::Justification::topLeft);
    savingNote.setMinimumHorizontalScale (1.0f);

    // One reader for the whole construction; it is closed without writing.
    auto settings = SettingsUi::openSettingsForReading();

    // Language: item id = UiLanguage value + 1.
    languageBox.setComponentID ("interfaceLanguage");
    languageBox.addItem (uiLanguageDisplayName (UiLanguage::Auto), 1);
    const char* nativeNames[] = { "English", "日本語", "简体中文", "한국어", "Español", "Français",
                                  "Deutsch", "Português", "Русский", "繁體中文" };
    for (int i = 0; i < 10; ++i)
        languageBox.addItem (juce::String::fromUTF8 (nativeNames[i]), i + 2);
    {
        const auto stored = SettingsUi::openSettingsForReading()->getValue ("ui.language", "Auto").trim();
        const auto language = stored.isEmpty() ? UiLanguage::Auto : parseUiLanguage (stored);
        languageBox.setSelectedId ((int) language + 1, juce::dontSendNotification);
    }
    languageBox.onChange = [this] { saveDisplaySettings (true); };

    // Text sizes in points.
    const auto pointUnit = uiText ("", " ポイント");
    chatSizeBox.setComponentID ("chatFontSize");
    promptSizeBox.setComponentID ("promptFontSize");
    for (int size = 11; size <= 20; ++size)
        chatSizeBox.addItem (juce::String (size) + pointUnit, size);
    for (int size = 14; size <= 28; ++size)
        promptSizeBox.addItem (juce::String (size) + pointUnit, size);
    chatSizeBox.setSelectedId (shownChatSize (NumberText::leadingDouble (settings->getValue ("ui.chatFontSize4"), 16.0)), juce::dontSendNotification);
    promptSizeBox.setSelectedId (shownPromptSize (NumberText::leadingDouble (settings->getValue ("ui.promptFontSize5"), 16.0)), juce::dontSendNotification);
    chatSizeBox.onChange = [this] { saveDisplaySettings (false); };
    promptSizeBox.onChange = [this] { saveDisplaySettings (false); };

    // Reopen the previous project.
    reopenToggle.setButtonText (uiText ("Reopen the previous project", "前回のプロジェクトを開く"));
    reopenToggle.setComponentID ("generalAutoResume");
    reopenToggle.setColour (juce::ToggleButton::textColourId, juce::Colour (0xfff2f2f3));
    reopenToggle.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xff96969b));
    reopenToggle.setColour (juce::ToggleButton::tickDisabledColourId, juce::Colour (0xffdbdbdf));
    reopenToggle.setToggleState (settings->getBoolValue ("project.autoResumeExplicit", true), juce::dontSendNotification);
    reopenToggle.onClick = [this] { saveReopenChoice(); };

    // Autosave: the main window's live interval; one that is no choice shows 30 min.
    autosaveBox.setComponentID ("unifiedAutosaveInterval");
    autosaveBox.addItem (uiText ("Off", "オフ"), autosaveOffId);
    for (int minutes : { 5, 10, 15, 30, 60 })
        autosaveBox.addItem (juce::String (minutes) + uiText (" min", " 分"), minutes);
    {
        const int live = owner != nullptr ? owner->autosaveMinutes : 30;
        autosaveBox.setSelectedId (live < 1 ? autosaveOffId : live, juce::dontSendNotification);
        if (autosaveBox.getSelectedId() == 0)
            autosaveBox.setSelectedId (30, juce::dontSendNotification);
    }
    autosaveBox.onChange = [this] { storeAutosaveInterval(); };

    // History copies: the stored maximum (default the store's own), handed to the store so that
    // opening the window applies it.
    historyBox.setComponentID ("historyCopies");
    {
        const int storeMaximum = owner != nullptr ? owner->getBackupManager().getMaxBackupsPerProject()
                                                  : ProjectBackupManager::defaultBackups;
        const int value = juce::jlimit (5, 500, settings->getIntValue ("backup.maxPerProject", storeMaximum));
        const auto unit = uiText ("", " 件");
        bool listed = false;
        for (int choice : historyChoices)
        {
            historyBox.addItem (juce::String (choice) + unit, choice);
            listed = listed || choice == value;
        }
        if (! listed)
            historyBox.addItem (juce::String (value) + unit, value);
        historyBox.setSelectedId (value, juce::dontSendNotification);
        if (owner != nullptr)
            owner->getBackupManager().setMaxBackupsPerProject (value);
    }
    historyBox.onChange = [this] { storeHistoryCopies(); };

    if (owner != nullptr)
    {
        const auto folderText = uiText ("History folder: ", "履歴の保存先: ") + owner->getBackupManager().backupFolder().getFullPathName();
        historyFolderLabel.setText (folderText, juce::dontSendNotification);
        historyFolderLabel.setTooltip (folderText);
    }

    endBehaviourBox.setComponentID ("endBehaviour");
    endBehaviourBox.addItem (uiText ("Stop at the end", "終わりで停止する"), 1);
    endBehaviourBox.addItem (uiText ("Stop and return to the start", "停止して先頭に戻る"), 2);
    endBehaviourBox.setSelectedId (juce::jlimit (1, 2, settings->getIntValue ("transport.endBehaviour", 2)), juce::dontSendNotification);
    endBehaviourBox.onChange = [this] { storeEndBehaviour(); };

    for (auto* box : { &languageBox, &chatSizeBox, &promptSizeBox, &autosaveBox, &historyBox, &endBehaviourBox })
    {
        styleCombo (*box);
        addAndMakeVisible (*box);
    }
    addAndMakeVisible (reopenToggle);
    addAndMakeVisible (historyFolderLabel);
}

//==============================================================================
void DisplaySettingsPage::saveDisplaySettings (bool languageChanged)
{
    const int chatId = chatSizeBox.getSelectedId();
    const int promptId = promptSizeBox.getSelectedId();
    const int chatSize = chatId == 0 ? 16 : juce::jlimit (11, 20, chatId);
    const int promptSize = promptId == 0 ? 16 : juce::jlimit (14, 28, promptId);
    const int languageId = languageBox.getSelectedId();
    const auto language = uiLanguageName (languageId >= 1 && languageId <= 11 ? (UiLanguage) (languageId - 1) : UiLanguage::Auto);

    SettingsUi::writeSettings ([&] (juce::PropertiesFile& settings)
    {
        settings.setValue ("ui.chatFontSize4", chatSize);
        settings.setValue ("ui.promptFontSize5", promptSize);
        settings.setValue ("ui.language", language);
    });

    if (owner != nullptr && reloadAiPanel != nullptr)
        for (auto* panel : owner->getAiPanels())
            if (panel != nullptr)
                reloadAiPanel (*panel);

    // The running interface keeps the language it started with.
    if (languageChanged)
        languageNote.setText (uiText ("Saved. Restart Velmora to apply the language everywhere.",
                                      "保存しました。Velmora を再起動するとすべての表示に反映されます。"),
                              juce::dontSendNotification);
}

void DisplaySettingsPage::saveReopenChoice()
{
    const bool reopen = reopenToggle.getToggleState();
    SettingsUi::writeSettings ([reopen] (juce::PropertiesFile& settings)
    {
        settings.setValue ("project.autoResume", reopen);
        settings.setValue ("project.autoResumeExplicit", reopen);
    });
}

void DisplaySettingsPage::storeAutosaveInterval()
{
    const int id = autosaveBox.getSelectedId();
    if (owner != nullptr)
        owner->setAutosaveMinutes (id == autosaveOffId ? 0 : id);
}

void DisplaySettingsPage::storeHistoryCopies()
{
    const int value = juce::jlimit (5, 500, historyBox.getSelectedId());
    if (owner != nullptr)
        owner->getBackupManager().setMaxBackupsPerProject (value);
    SettingsUi::writeSettings ([value] (juce::PropertiesFile& settings) { settings.setValue ("backup.maxPerProject", value); });
}

void DisplaySettingsPage::storeEndBehaviour()
{
    const int value = juce::jlimit (1, 2, endBehaviourBox.getSelectedId());
    if (owner != nullptr)
        owner->getTransport().endBehaviour.exchange (value);
    SettingsUi::writeSettings ([value] (juce::PropertiesFile& settings) { settings.setValue ("transport.endBehaviour", value); });
}

//==============================================================================
void DisplaySettingsPage::resized()
{
    auto usable = getLocalBounds().reduced (18);
    const int a = usable.getWidth();
    const int labelWidth = juce::jmin (320, (2 * a - 88) / 5);

    const int cardHeights[] = { 276, 328, 124 };
    for (size_t i = 0; i < cardBounds.size(); ++i)
    {
        cardBounds[i] = usable.removeFromTop (cardHeights[i]);
        usable.removeFromTop (14);
    }

    auto contentOf = [] (juce::Rectangle<int> card) { return card.reduced (22, 18); };
    auto titled = [] (juce::Rectangle<int> content, juce::Label& title)
    {
        title.setBounds (content.removeFromTop (30));
        content.removeFromTop (10);
        return content;
    };

    auto display = titled (contentOf (cardBounds[0]), displayTitle);
    layoutRow (display, labelWidth, languageLabel, languageBox, 340);
    layoutRow (display, labelWidth, chatSizeLabel, chatSizeBox, 160);
    layoutRow (display, labelWidth, promptSizeLabel, promptSizeBox, 160);
    languageNote.setBounds (display.removeFromTop (26));

    auto startup = titled (contentOf (cardBounds[1]), startupTitle);
    layoutRow (startup, labelWidth, startupLabel, reopenToggle, 340);
    layoutRow (startup, labelWidth, autosaveLabel, autosaveBox, 160);
    layoutRow (startup, labelWidth, historyLabel, historyBox, 160);
    savingNote.setBounds (startup.removeFromTop (52));
    historyFolderLabel.setBounds (startup.removeFromTop (26));

    auto playback = titled (contentOf (cardBounds[2]), playbackTitle);
    layoutRow (playback, labelWidth, endLabel, endBehaviourBox, 300);
}

void DisplaySettingsPage::paint (juce::Graphics& g)
{
    for (size_t i = 0; i < cardBounds.size(); ++i)
        SettingsUi::paintCard (g, cardBounds[i], juce::Colour (trackPaletteColour ((int) i + 1)));
}
