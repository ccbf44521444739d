#include "ai/panel/AIPanelComponent.h"
#include "ai/panel/ComposeFormatChoices.h"

#include "ai/panel/AIPanelParts.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/agents/CliAgents.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "ui/IconButton.h"
#include "ui/Theme.h"

int AIPanelComponent::liveAiPanelCount = 0;

namespace
{
const juce::Colour transparent { 0x00000000 };

void setButtonColours (juce::TextButton& b, juce::Colour button, juce::Colour text)
{
    b.setColour (juce::TextButton::buttonColourId, button);
    b.setColour (juce::TextButton::textColourOffId, text);
}

void setEditorColours (juce::TextEditor& e, juce::uint32 background, juce::uint32 text, juce::uint32 outline,
                       juce::uint32 focusedOutline)
{
    e.setColour (juce::TextEditor::backgroundColourId, juce::Colour (background));
    e.setColour (juce::TextEditor::textColourId, juce::Colour (text));
    e.setColour (juce::TextEditor::outlineColourId, juce::Colour (outline));
    e.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (focusedOutline));
}

void setComboColours (juce::ComboBox& c, juce::uint32 background, juce::uint32 text, juce::uint32 outline, juce::uint32 arrow)
{
    c.setColour (juce::ComboBox::backgroundColourId, juce::Colour (background));
    c.setColour (juce::ComboBox::textColourId, juce::Colour (text));
    c.setColour (juce::ComboBox::outlineColourId, juce::Colour (outline));
    c.setColour (juce::ComboBox::arrowColourId, juce::Colour (arrow));
}

void setListColours (juce::ListBox& l, juce::uint32 background, juce::uint32 outline)
{
    l.setColour (juce::ListBox::backgroundColourId, juce::Colour (background));
    l.setColour (juce::ListBox::outlineColourId, juce::Colour (outline));
}

void styleTabButton (AIPanelComponent& panel, juce::TextButton& tab)
{
    tab.getProperties().set ("aiButtonStyle", "tab");
    tab.setLookAndFeel (&aiPanelLookAndFeel());
    tab.setColour (juce::TextButton::buttonColourId, transparent);
    tab.setColour (juce::TextButton::buttonOnColourId, transparent);
    tab.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe4e4e7));
    tab.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
    panel.addAndMakeVisible (tab);
}

void styleSecondaryButton (AIPanelComponent& panel, juce::TextButton& b, juce::uint32 button, juce::uint32 text)
{
    b.getProperties().set ("aiButtonStyle", "secondary");
    b.setLookAndFeel (&aiPanelLookAndFeel());
    setButtonColours (b, juce::Colour (button), juce::Colour (text));
    panel.addAndMakeVisible (b);
}

void styleStripButton (AIPanelComponent& panel, juce::TextButton& b)
{
    b.getProperties().set ("aiButtonStyle", "strip");
    b.setLookAndFeel (&aiPanelLookAndFeel());
    setButtonColours (b, juce::Colour (0xff1a1a1d), juce::Colour (0xfff2f2f3));
    panel.addChildComponent (b);
}

void styleSettingsBox (AIPanelComponent& panel, juce::ComboBox& box)
{
    styleAiComboBox (panel, box);
    setComboColours (box, 0xff1a1a1c, 0xffffffff, 0x14ffffff, 0xffe4e4e7);
}

void styleFontSlider (AIPanelComponent& panel, juce::Slider& s, double low, double high)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::TextBoxRight, false, 44, 22);
    s.setRange (low, high, 1.0);
    s.setColour (juce::Slider::trackColourId, juce::Colour (0xff96969b));
    s.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff1a1a1c));
    s.setColour (juce::Slider::thumbColourId, juce::Colour (0xffb0b0b6));
    panel.addAndMakeVisible (s);
}

void setStripLabel (juce::Label& l, juce::uint32 colour, juce::Justification justification)
{
    l.setFont (uiFontExactHeight (13.0f, juce::Font::bold));
    l.setColour (juce::Label::textColourId, juce::Colour (colour));
    l.setJustificationType (justification);
}
} // namespace

AIPanelComponent* panelFromWeakReference (const juce::WeakReference<juce::Component>& ref)
{
    return dynamic_cast<AIPanelComponent*> (ref.get());
}

AIPanelComponent::AIPanelComponent (MainComponent& o)
    : owner (o),
      sessionStore (ChatSessionStore::instance())
{
    // 1. Bases and members are constructed; the names are given by the member initialisers.
    setName ("AIPanelComponent");
    setWantsKeyboardFocus (false);

    // 2. Header.
    for (auto* tab : { &chatTab, &templatesTab, &historyTab, &instrumentsTab })
        styleTabButton (*this, *tab);
    popOutButton.getProperties().set ("aiButtonStyle", "tabAction");
    popOutButton.setLookAndFeel (&aiPanelLookAndFeel());
    setButtonColours (popOutButton, transparent, juce::Colour (0xfff2f2f3));
    popOutButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x97")));
    popOutButton.setTooltip (uiText ("Pop out into a separate window", "別ウィンドウに切り離す"));
    popOutButton.onClick = [this] { owner.toggleAiPanelWindow(); };
    addAndMakeVisible (popOutButton);
    chatTab.onClick = [this] { switchToPage (0); };
    templatesTab.onClick = [this] { switchToPage (1); };
    historyTab.onClick = [this] { switchToPage (2); };
    instrumentsTab.onClick = [this] { showInstrumentsPage(); };
    chatTab.setButtonText (uiText ("Chat", "チャット"));
    templatesTab.setButtonText (uiText ("Templates", "テンプレート"));
    historyTab.setButtonText (uiText ("History", "履歴"));
    instrumentsTab.setButtonText (uiText ("Sounds", "音色"));

    // 3. Instrument browser.
    instrumentBrowser = std::make_unique<InstrumentBrowserComponent> (owner);
    addChildComponent (*instrumentBrowser);

    // 4. Transcript and its overlays.
    transcriptEditor.setMultiLine (true, true);
    transcriptEditor.setReadOnly (true);
    transcriptEditor.setScrollbarsShown (true);
    transcriptEditor.applyFontToAllText (localizedUiFont (chatFontSize));
    transcriptEditor.setLineSpacing (1.3f);
    setEditorColours (transcriptEditor, 0x00000000, 0xfff2f2f3, 0x00000000, 0x00000000);
    transcriptEditor.getProperties().set ("flatPromptEditor", true);
    transcriptEditor.setBorder (juce::BorderSize<int> (16, 18, 16, 18));
    addAndMakeVisible (transcriptEditor);
    candidateOverlay.setInterceptsMouseClicks (true, false);
    addChildComponent (candidateOverlay);
    processingIndicator.setInterceptsMouseClicks (false, false);
    transcriptEditor.addChildComponent (processingIndicator);
    transcriptUnderlay.setInterceptsMouseClicks (false, false);
    addChildComponent (transcriptUnderlay);
    transcriptUnderlay.toBehind (&transcriptEditor);

    // 5. Pages 2, 3 and 5.
    buildHistoryPage();
    buildSongTabsPage();
    buildSettingsPage();

    // 6. Prompt editor and welcome pane.
    configurePromptEditor (promptEditor, promptFontSize);
    promptEditor.onTextChange = [this] { updatePromptEditorHeight(); };
    promptEditor.onNewLine = [this] { updatePromptEditorHeight(); };
    promptEditor.onFocusChange = [this] { repaintComposerArea(); };
    promptEditor.addKeyListener (this);
    addAndMakeVisible (promptEditor);
    welcomePane = std::make_unique<AssistantWelcomePane>();
    welcomePane->onSuggestion = [this] (const AssistantWelcomeContent::Suggestion& card)
    {
        modeBox.setSelectedId (card.modeId, juce::sendNotificationSync);
        setPromptText (card.prompt);
    };
    addChildComponent (*welcomePane);
    promptEditor.onSubmit = [this]
    {
        if (generating.load() && conversationShown)
            return;
        submitPrompt (promptEditor.getText().trim(), true);
    };
    promptEditor.onKeyPress = [this] (const juce::KeyPress& key) { return owner.handlePlayWhileTypingKey (key); };

    // 7. Composer buttons and the mode box.
    buildComposer();

    // 8. Session widgets, the session list, the attach button and strip.
    buildSessionWidgets();

    // 9. The first live panel of the process loads the sessions and lists the Cursor models.
    if (liveAiPanelCount++ == 0)
    {
        sessionStore.load();
        refreshCursorModelListAsync ({});
    }

    // 10. Session state.
    activeSessionId = sessionStore.getActiveSessionId();
    conversationShown = false;
    refreshSessionList();
    refreshChatHeader();

    // 11. Revert button, templates, sign-in widgets.
    revertButton.setEnabled (false);
    templatesViewport.setViewedComponent (nullptr, false);
    templatesContent = std::make_unique<juce::Component>();
    templatesViewport.setViewedComponent (templatesContent.get(), false);
    templatesViewport.setScrollBarsShown (true, false);
    templatesViewport.setScrollBarThickness (8);
    templatesViewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xb8b8b8c0));
    addChildComponent (templatesViewport);
    loadTemplates();
    buildSignInWidgets();

    // 12. Settings, history and the mode button.
    loadSettings();
    refreshSettingsPage();
    loadHistory();
    refreshHistoryList();
    updateModeButton();
    updatePromptEditorHeight();

    // 13. Account state and the model catalogue.
    owner.getAuthManager().addListener (this);
    juce::WeakReference<juce::Component> weak (this);
    owner.getAuthManager().refreshModelCatalogAsync ([weak] (bool)
    {
        if (auto* panel = panelFromWeakReference (weak))
        {
            panel->updateModelButton();
            panel->refreshEffortButton();
        }
    });
}

AIPanelComponent::~AIPanelComponent()
{
    --liveAiPanelCount;
    showScoreButton.setLookAndFeel (nullptr);
    stopTimer();
    for (auto* b : templateButtons)
        b->setLookAndFeel (nullptr);
    for (auto* b : std::initializer_list<juce::Button*> {
             &chatTab, &templatesTab, &historyTab, &instrumentsTab, &popOutButton, &addTabButton, &saveSettingsButton,
             &fullSettingsButton, &sendButton, &modeButton, &modelButton, &effortButton, &accessButton,
             &newSessionButton, &cleanUpButton, &backToSessionsButton, &attachButton, &attachmentStripButton,
             &usePromptButton, &reapplyButton, &revertButton, &loginButton })
        b->setLookAndFeel (nullptr);
    owner.getAuthManager().removeListener (this);

    // A running request would go on unseen and its result would be dropped: ask it to stop.
    // The worker polls the flag; nothing waits for it here.
    if (requestCancelFlag != nullptr)
        requestCancelFlag->store (true);

    promptEditor.removeKeyListener (this);
    templatesViewport.setViewedComponent (nullptr, false);
    historyList.setModel (nullptr);
    trackTabList.setModel (nullptr);
    sessionList.setModel (nullptr);
}

void AIPanelComponent::buildHistoryPage()
{
    historyListModel = std::make_unique<HistoryListModel>();
    historyListModel->entries = &historyEntries;
    historyListModel->rows = &historyRowIndices;
    historyListModel->clock = [this] { return wallNowMs(); };
    historyListModel->onSelectionChanged = [this] (int) { updateHistoryControls(); };
    historyList.setModel (historyListModel.get());
    historyList.setRowHeight (50);
    setListColours (historyList, 0xff151517, 0xffb8b8c0);
    historyList.setWantsKeyboardFocus (false);
    addChildComponent (historyList);

    historyDetailEditor.setMultiLine (true, true);
    historyDetailEditor.setReadOnly (true);
    historyDetailEditor.setScrollbarsShown (true);
    historyDetailEditor.applyFontToAllText (localizedUiFont (14.0f));
    setEditorColours (historyDetailEditor, 0xff141416, 0xfff2f2f3, 0x14ffffff, 0x14ffffff);
    historyDetailEditor.setBorder (juce::BorderSize<int> (16, 18, 16, 18));
    addChildComponent (historyDetailEditor);

    usePromptButton.setButtonText (uiText ("Use Prompt", "プロンプトを使う"));
    usePromptButton.setTooltip (uiText ("Copy this history entry's prompt into the input box", "この履歴のプロンプトを入力欄にコピー"));
    styleSecondaryButton (*this, usePromptButton, 0xff28282b, 0xfff2f2f3);
    usePromptButton.onClick = [this] { useHistoryPrompt(); };
    reapplyButton.setButtonText (uiText ("Reapply", "再適用"));
    reapplyButton.setTooltip (uiText ("Apply this entry's saved result to the project again", "この履歴の保存済み結果をもう一度適用"));
    styleSecondaryButton (*this, reapplyButton, 0xff28282b, 0xfff2f2f3);
    reapplyButton.onClick = [this] { reimportOrReapplyHistoryEntry(); };
    revertButton.setButtonText (uiText ("Revert", "元に戻す"));
    revertButton.setTooltip (uiText ("Restore the project to the state just before this AI apply", "このAI適用の直前の状態にプロジェクトを戻す"));
    styleSecondaryButton (*this, revertButton, 0xff232326, 0xffef4444);
    revertButton.onClick = [this] { revertHistoryEntry(); };
    for (auto* b : { &usePromptButton, &reapplyButton, &revertButton })
        b->setVisible (false);
}

void AIPanelComponent::buildSongTabsPage()
{
    trackTabListModel = std::make_unique<TrackTabListModel> (owner, [this] (int index) { selectTrackTab (index); },
                                                             [this] (int index) { playTrackTab (index); });

    tabSearchEditor.setTextToShowWhenEmpty (uiText ("Search tabs...", "タブを検索..."), juce::Colour (0xffcfcfd5));
    tabSearchEditor.applyFontToAllText (localizedUiFont (14.0f));
    setEditorColours (tabSearchEditor, 0xff1a1a1c, 0xffffffff, 0x24d8e2ed, 0x57f0f0f2);
    tabSearchEditor.setBorder (juce::BorderSize<int> (6, 10, 6, 10));
    tabSearchEditor.onTextChange = [this]
    {
        if (trackTabListModel == nullptr)
            return;
        trackTabListModel->searchText = tabSearchEditor.getText().trim().toLowerCase();
        trackTabListModel->rebuildRows();
        trackTabList.updateContent();
        trackTabList.repaint();
    };
    addChildComponent (tabSearchEditor);

    trackTabList.setModel (trackTabListModel.get());
    trackTabList.setRowHeight (78);
    setListColours (trackTabList, 0xff151517, 0x00000000);
    trackTabList.setOutlineThickness (0);
    trackTabList.setWantsKeyboardFocus (false);
    addChildComponent (trackTabList);

    addTabButton.setButtonText (uiText ("Add Tab", "タブを追加"));
    addTabButton.setTooltip (uiText ("Create a new song tab", "新しいソングタブを作成"));
    styleSecondaryButton (*this, addTabButton, 0x14f0f0f2, 0xfff7f9fc);
    addTabButton.setVisible (false);
    addTabButton.onClick = [this]
    {
        owner.createProjectTab ({});
        refreshTrackTabPage();
        resized();
        repaint();
    };
}

void AIPanelComponent::buildSettingsPage()
{
    styleAiLabel (*this, responseLanguageLabel, uiText ("Response Language", "応答言語"));
    styleSettingsBox (*this, responseLanguageBox);
    responseLanguageBox.addItem (uiText ("Auto", "自動"), 1);
    responseLanguageBox.addItem (uiText ("Japanese", "日本語"), 2);
    responseLanguageBox.addItem (uiText ("English", "英語"), 3);
    responseLanguageBox.addItem (uiText ("Chinese", "中国語"), 4);
    responseLanguageBox.addItem (uiText ("Korean", "韓国語"), 5);

    styleAiLabel (*this, noteFormatLabel, uiText ("AI Note Data Format", "AIノートデータ形式"));
    styleSettingsBox (*this, noteFormatBox);
    addComposeFormatChoices (noteFormatBox);

    styleAiLabel (*this, applyModeLabel, uiText ("AI Apply Mode", "AI適用モード"));
    styleSettingsBox (*this, applyModeBox);
    applyModeBox.addItem (uiText ("Confirm destructive actions", "破壊的な操作を確認する"), 1);
    applyModeBox.addItem (uiText ("Direct (no confirmation)", "直接（確認なし）"), 2);
    applyModeBox.setTooltip (uiText ("Direct applies AI deletion actions without confirmation. Use confirm mode for normal work.",
                                     "直接モードではAIの削除操作を確認なしで適用します。通常は確認モードを使ってください。"));

    styleAiLabel (*this, chatFontLabel, uiText ("Chat Font", "チャットの文字"));
    styleFontSlider (*this, chatFontSlider, 11.0, 20.0);
    styleAiLabel (*this, promptFontLabel, uiText ("Prompt Font", "入力欄の文字"));
    styleFontSlider (*this, promptFontSlider, 14.0, 28.0);

    styleAiLabel (*this, customPromptLabel, uiText ("Additional Instructions", "追加の指示"));
    customPromptEditor.setMultiLine (true, true);
    customPromptEditor.setReturnKeyStartsNewLine (true);
    customPromptEditor.setScrollbarsShown (true);
    customPromptEditor.applyFontToAllText (localizedUiFont (14.0f));
    setEditorColours (customPromptEditor, 0xff0e0e10, 0xffffffff, 0x14ffffff, 0x14ffffff);
    customPromptEditor.setBorder (juce::BorderSize<int> (8, 10, 8, 10));
    customPromptEditor.setTextToShowWhenEmpty (uiText ("Style, genre, structure, or output rules for every AI request.",
                                                       "すべてのAIリクエストに適用するスタイル、ジャンル、構成、出力ルール。"),
                                               juce::Colour (0xffcfcfd5));
    addAndMakeVisible (customPromptEditor);

    settingsStatusLabel.setFont (localizedUiFont (13.5f));
    settingsStatusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe4e4e7));
    addAndMakeVisible (settingsStatusLabel);

    saveSettingsButton.setButtonText (uiText ("Save", "保存"));
    saveSettingsButton.setTooltip (uiText ("Save AI settings", "AI設定を保存"));
    saveSettingsButton.getProperties().set ("aiButtonStyle", "primary");
    saveSettingsButton.setLookAndFeel (&aiPanelLookAndFeel());
    setButtonColours (saveSettingsButton, juce::Colour (0xff27272b), juce::Colour (0xfff2f2f3));
    saveSettingsButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xfff2f2f3));
    saveSettingsButton.onClick = [this] { savePanelSettings(); };
    addAndMakeVisible (saveSettingsButton);

    fullSettingsButton.setButtonText (uiText ("Full Settings", "詳細設定"));
    fullSettingsButton.setTooltip (uiText ("Open the full settings dialog", "設定ダイアログを開く"));
    styleSecondaryButton (*this, fullSettingsButton, 0xff1a1a1c, 0xfff2f2f3);
    fullSettingsButton.onClick = [this] { owner.showSettingsDialog (3, nullptr); };

    setSettingsViewVisible (*this, false);
}

void AIPanelComponent::buildComposer()
{
    sendButton.setTooltip (uiText ("Send (Enter)", "送信 (Enter)"));
    sendButton.getProperties().set ("aiButtonStyle", "primary");
    sendButton.getProperties().set ("aiIconGlyph", true);
    markIconButton (sendButton);
    sendButton.setLookAndFeel (&aiPanelLookAndFeel());
    setButtonColours (sendButton, juce::Colour (0xff2e2820), juce::Colour (0xfff3c489));
    sendButton.onClick = [this] { onSendClicked(); };
    addAndMakeVisible (sendButton);

    modeButton.setButtonText (uiText ("Auto", "自動"));
    modeButton.setTooltip (uiText ("Chat: General music assistance and tool commands", "チャット：音楽全般のサポートとツール操作"));
    modeButton.getProperties().set ("aiButtonStyle", "secondary");
    modeButton.setLookAndFeel (&aiPanelLookAndFeel());
    setButtonColours (modeButton, juce::Colour (0xff1a1a1d), juce::Colour (0xffe4e4e7));
    modeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff28282c));
    modeButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
    modeButton.onClick = [this] { showModeMenu(); };
    addAndMakeVisible (modeButton);

    modeBox.addItem (uiText ("Mode: Compose", "モード：作曲"), 1);
    modeBox.addItem (uiText ("Mode: Auto", "モード：自動"), 3);
    modeBox.addItem (uiText ("Mode: Arrange", "モード：アレンジ"), 4);
    modeBox.addItem (uiText ("Mode: Analyze", "モード：分析"), 2);
    modeBox.addItem (uiText ("Mode: Chat", "モード：チャット"), 5);
    // The first selection is announced asynchronously: once the loop runs, the change action
    // runs a single time (loadSettings below selects the stored mode without a notification).
    modeBox.setSelectedId (3, juce::sendNotificationAsync);
    modeBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff151517));
    modeBox.setColour (juce::ComboBox::textColourId, juce::Colour (0xfff2f2f3));
    modeBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xffb8b8c0));
    modeBox.onChange = [this]
    {
        updateModeButton();
        saveSettings();
    };
    addChildComponent (modeBox);
    modeBox.setVisible (false);

    modelButton.setTooltip (uiText ("Select AI model", "AIモデルを選択"));
    modelButton.getProperties().set ("aiButtonStyle", "secondary");
    modelButton.getProperties().set ("aiTextAlign", "left");
    modelButton.setLookAndFeel (&aiPanelLookAndFeel());
    setButtonColours (modelButton, juce::Colour (0xff1a1a1d), juce::Colour (0xfff2f2f3));
    modelButton.onClick = [this] { showModelMenu(); };
    addAndMakeVisible (modelButton);

    effortButton.setTooltip (uiText ("Reasoning effort", "推論の強さ"));
    effortButton.getProperties().set ("aiButtonStyle", "secondary");
    effortButton.setLookAndFeel (&aiPanelLookAndFeel());
    setButtonColours (effortButton, juce::Colour (0xff1a1a1d), juce::Colour (0xffe4e4e7));
    effortButton.onClick = [this] { showEffortMenu(); };
    addAndMakeVisible (effortButton);

    accessButton.getProperties().set ("aiButtonStyle", "secondary");
    accessButton.setLookAndFeel (&aiPanelLookAndFeel());
    accessButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe4e4e7));
    accessButton.onClick = [this] { showAgentAccessMenu(); };
    addAndMakeVisible (accessButton);
    updateAgentAccessButton();
}

void AIPanelComponent::buildSessionWidgets()
{
    assistantTitleLabel.setText (uiText ("AI Assist", "AIアシスト"), juce::dontSendNotification);
    setStripLabel (assistantTitleLabel, 0xffe4e4e7, juce::Justification::centredLeft);
    addChildComponent (assistantTitleLabel);
    setStripLabel (sessionTitleLabel, 0xffffffff, juce::Justification::centredLeft);
    addChildComponent (sessionTitleLabel);
    noSessionsLabel.setText (uiText ("No sessions yet. Start a new session for your next task.",
                                     "まだセッションがありません。新しいセッションを始めましょう。"), juce::dontSendNotification);
    noSessionsLabel.setFont (localizedUiFont (13.0f));
    noSessionsLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe4e4e7));
    noSessionsLabel.setJustificationType (juce::Justification::centred);
    addChildComponent (noSessionsLabel);

    sessionSearchEditor.setTextToShowWhenEmpty (uiText ("Search sessions", "セッションを検索"), juce::Colour (0xffcfcfd5));
    sessionSearchEditor.setMultiLine (false);
    sessionSearchEditor.applyFontToAllText (localizedUiFont (15.0f));
    setEditorColours (sessionSearchEditor, 0xff171719, 0xffffffff, 0x1cffffff, 0xb896969b);
    sessionSearchEditor.setBorder (juce::BorderSize<int> (0));
    sessionSearchEditor.setIndents (10, 0);
    sessionSearchEditor.setJustification (juce::Justification::centredLeft);
    sessionSearchEditor.onTextChange = [this] { onSessionSearchChanged(); };
    addChildComponent (sessionSearchEditor);

    sessionRangeBox.addItem (uiText ("All sessions", "すべてのセッション"), 1);
    sessionRangeBox.addItem (uiText ("Last 7 days", "過去7日間"), 2);
    sessionRangeBox.setSelectedId (1, juce::dontSendNotification);
    setComboColours (sessionRangeBox, 0xff171719, 0xfff2f2f3, 0x1cffffff, 0xffe4e4e7);
    sessionRangeBox.onChange = [this] { refreshSessionList(); };
    addChildComponent (sessionRangeBox);

    newSessionButton.setButtonText (uiText ("+ New Session", "+ 新しいセッション"));
    styleStripButton (*this, newSessionButton);
    newSessionButton.onClick = [this] { openNewChatSession(); };
    cleanUpButton.setButtonText (uiText ("Clean Up", "整理"));
    cleanUpButton.setTooltip (uiText ("Delete old chat sessions", "古いチャットセッションを削除"));
    styleStripButton (*this, cleanUpButton);
    cleanUpButton.onClick = [this] { showCleanUpMenu(); };
    backToSessionsButton.setButtonText (uiText ("< Sessions", "< セッション"));
    styleStripButton (*this, backToSessionsButton);
    backToSessionsButton.onClick = [this] { showSessionListPage(); };

    juce::WeakReference<juce::Component> weak (this);
    sessionListModel = std::make_unique<ChatSessionListModel> (sessionStore,
        [weak] (const juce::String& id)
        {
            if (auto* panel = panelFromWeakReference (weak))
                panel->openChatSession (id);
        },
        [this] (const juce::String& id) { return owner.getAiSessionState (id); });
    sessionListModel->clock = [this] { return wallNowMs(); };
    sessionList.setModel (sessionListModel.get());
    sessionList.setRowHeight (48);
    setListColours (sessionList, 0xff151517, 0x00000000);
    sessionList.setOutlineThickness (0);
    sessionList.setWantsKeyboardFocus (false);
    sessionList.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addChildComponent (sessionList);
    sessionListModel->rebuildRows();
    sessionList.updateContent();

    parallelSessionsBadge.setFont (uiFontExactHeight (12.0f, juce::Font::bold));
    parallelSessionsBadge.setColour (juce::Label::textColourId, juce::Colour (0xfff3c489));
    parallelSessionsBadge.setJustificationType (juce::Justification::centredRight);
    addChildComponent (parallelSessionsBadge);

    attachButton.setTooltip (uiText ("Attach files to the next message (text / MIDI / image / audio)",
                                     "次のメッセージにファイルを添付（テキスト / MIDI / 画像 / オーディオ）"));
    attachButton.getProperties().set ("aiButtonStyle", "secondary");
    attachButton.getProperties().set ("aiAttachmentIcon", true);
    markIconButton (attachButton);
    attachButton.setLookAndFeel (&aiPanelLookAndFeel());
    setButtonColours (attachButton, juce::Colour (0xff1a1a1d), juce::Colour (0xfff2f2f3));
    attachButton.onClick = [this] { showAttachMenu(); };
    addAndMakeVisible (attachButton);

    attachmentStripButton.setTooltip (uiText ("Attached to the next message. Click to remove.", "次のメッセージに添付されます。クリックで削除。"));
    attachmentStripButton.getProperties().set ("aiButtonStyle", "secondary");
    attachmentStripButton.setLookAndFeel (&aiPanelLookAndFeel());
    setButtonColours (attachmentStripButton, juce::Colour (0xff1a1a1d), juce::Colour (0xfff2f2f3));
    attachmentStripButton.onClick = [this] { showAttachMenu(); };
    addChildComponent (attachmentStripButton);
}

void AIPanelComponent::buildSignInWidgets()
{
    loginButton.setButtonText (uiText ("Log In", "ログイン"));
    loginButton.setTooltip (uiText ("Sign in through the browser and return to the app automatically.",
                                    "ブラウザでサインインすると自動でアプリに戻ります。"));
    loginButton.getProperties().set ("aiButtonStyle", "primary");
    loginButton.setLookAndFeel (&aiPanelLookAndFeel());
    setButtonColours (loginButton, juce::Colour (0xff34343a), juce::Colour (0xffffffff));
    loginButton.onClick = [this]
    {
        const auto address = owner.getAuthManager().beginDesktopSignIn();
        if (address.isNotEmpty())
            launchBrowser ? launchBrowser (juce::URL (address)) : juce::URL (address).launchInDefaultBrowser();
    };
    addChildComponent (loginButton);

    cliSignInNotice.setFont (localizedUiFont (13.0f));
    cliSignInNotice.setColour (juce::Label::textColourId, juce::Colour (0xfff2f2f3));
    cliSignInNotice.setMinimumHorizontalScale (1.0f);
    addChildComponent (cliSignInNotice);

    cliSignInButton.setButtonText (uiText ("Sign in", "サインイン"));
    setButtonColours (cliSignInButton, juce::Colour (0xff232326), juce::Colour (0xfff2f2f3));
    cliSignInButton.onClick = [this]
    {
        juce::String message;
        if (launchCliLogin (pendingSignInModelId, message))
            appendMessage ("system", message);
        else
            appendMessage ("error", message.isNotEmpty() ? message
                                                         : uiText ("Could not open the sign-in window. Check the CLI installation in AI settings.",
                                                                   "サインイン画面を開けませんでした。AI設定でCLIのインストールを確認してください。"));
    };
    addChildComponent (cliSignInButton);
}

//==============================================================================
void AIPanelComponent::switchToPage (int page)
{
    if (activePage == page)
        return;
    activePage = page;
    resized();
    repaint();
}

void AIPanelComponent::setPromptText (const juce::String& text)
{
    promptEditor.setText (text, false);
    if (promptEditor.isShowing())
        promptEditor.grabKeyboardFocus();
    promptEditor.setCaretPosition (0);
    updatePromptEditorHeight();
}

void AIPanelComponent::submitExternalPrompt (const juce::String& text)
{
    if (activePage != 0)
    {
        activePage = 0;
        resized();
        repaint();
    }
    submitPrompt (text.trim(), true);
}

void AIPanelComponent::selectComposeMode() { modeBox.setSelectedId (1, juce::sendNotificationSync); }
void AIPanelComponent::selectAutoMode() { modeBox.setSelectedId (3, juce::sendNotificationSync); }
void AIPanelComponent::showChatPage() { switchToPage (0); }
void AIPanelComponent::showHistoryPage() { switchToPage (2); }

void AIPanelComponent::showInstrumentsPage()
{
    if (activePage == 4)
        return;
    activePage = 4;
    instrumentBrowser->refreshList();
    resized();
    repaint();
}

bool AIPanelComponent::usesLocalOrQuorModel() const
{
    return isCodexAppServerModelId (modelId) || isClaudeCliModelId (modelId) || isCursorCliModelId (modelId)
        || isQuorModelId (modelId);
}

void AIPanelComponent::authStateChanged()
{
    if (getParentComponent() == nullptr)
    {
        layoutPending = true;
        return;
    }
    resized();
    repaint();
}

void AIPanelComponent::parentHierarchyChanged()
{
    if (layoutPending && getParentComponent() != nullptr)
    {
        layoutPending = false;
        resized();
        repaint();
    }
}

bool AIPanelComponent::isPoppedOut() const
{
    return poppedOutQuery ? poppedOutQuery() : owner.isAiPanelPoppedOut();
}

juce::uint32 AIPanelComponent::nowMs() const
{
    return millisecondClock ? millisecondClock() : juce::Time::getMillisecondCounter();
}
