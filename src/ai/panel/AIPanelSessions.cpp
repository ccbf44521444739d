// The Chat page's two views, the session list and its rows, opening and starting sessions, the
// parallel-sessions badge and limit, and the clean-up of old sessions. Message thread only.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelParts.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "ai/service/sessions/GenerationHistory.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "ui/Theme.h"

#include <algorithm>

namespace
{
constexpr juce::int64 sessionWeekMs = 604800000;
constexpr juce::int64 sessionMonthMs = 2592000000;
const juce::uint32 sessionAccentColour = 0xffe2a55e;
const juce::uint32 sessionDoneColour = 0xff8fd694;

juce::String oneLineSessionText (const juce::String& text)
{
    return text.replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ').replaceCharacter ('\t', ' ').trim();
}
} // namespace

//==============================================================================
void ChatSessionListModel::rebuildRows()
{
    rows.clear();
    if (sessionStore == nullptr)
        return;
    const auto& sessions = sessionStore->getSessions();
    const auto nowMs = now();
    // Each session's run state is asked once: the question walks every open panel.
    std::vector<int> groups (sessions.size(), 2);
    for (int i = 0; i < (int) sessions.size(); ++i)
    {
        const auto& s = sessions[(size_t) i];
        const int state = stateOf (s.id);
        if (s.turns.empty() && state == 0)
            continue;
        if (lastSevenDaysOnly && nowMs - s.updatedMs > sessionWeekMs)
            continue;
        if (! s.matchesQuery (searchText, 8, 4000))
            continue;
        groups[(size_t) i] = listGroup (state);
        rows.push_back (i);
    }
    std::stable_sort (rows.begin(), rows.end(), [&] (int a, int b)
    {
        return listsBefore (groups[(size_t) a], sessions[(size_t) a].updatedMs, groups[(size_t) b], sessions[(size_t) b].updatedMs);
    });
}

int ChatSessionListModel::stateOf (const juce::String& id) const
{
    const int state = getSessionState ? getSessionState (id) : 0;
    return state == 1 || state == 2 ? state : 0;
}

int ChatSessionListModel::listGroup (int state)
{
    return state == 1 ? 0 : state == 2 ? 1 : 2;
}

bool ChatSessionListModel::listsBefore (int groupA, juce::int64 updatedA, int groupB, juce::int64 updatedB)
{
    if (groupA != groupB)
        return groupA < groupB;
    return updatedA > updatedB;
}

bool ChatSessionListModel::compareChatSessionsForList (int a, int b) const
{
    const auto& sessions = sessionStore->getSessions();
    const auto& sa = sessions[(size_t) a];
    const auto& sb = sessions[(size_t) b];
    return listsBefore (listGroup (stateOf (sa.id)), sa.updatedMs, listGroup (stateOf (sb.id)), sb.updatedMs);
}

juce::Component* ChatSessionListModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    if (sessionStore == nullptr || ! juce::isPositiveAndBelow (row, (int) rows.size()))
        return existing;
    const auto& sessions = sessionStore->getSessions();
    const int index = rows[(size_t) row];
    if (! juce::isPositiveAndBelow (index, (int) sessions.size()))
        return existing;
    const auto& s = sessions[(size_t) index];

    auto subtitle = formatSessionAge (s.updatedMs, now()) + "    " + uiText ("Messages ", "メッセージ ") + juce::String ((int) s.turns.size());
    for (const auto& turn : s.turns)
    {
        if (turn.role == "user")
        {
            subtitle = oneLineSessionText (turn.text).substring (0, 160);
            break;
        }
    }

    auto* button = dynamic_cast<ChatSessionRowButton*> (existing);
    if (button == nullptr)
    {
        delete existing;
        button = new ChatSessionRowButton (onOpenSession);
    }
    button->setSession (s.id, s.title, subtitle, stateOf (s.id));
    return button;
}

//==============================================================================
ChatSessionRowButton::ChatSessionRowButton (std::function<void (const juce::String&)> open)
    : juce::Button ("Open chat session"), onOpenSession (std::move (open))
{
}

void ChatSessionRowButton::setSession (const juce::String& id, const juce::String& newTitle, const juce::String& newSubtitle, int state)
{
    sessionId = id;
    title = newTitle;
    subtitle = newSubtitle;
    runState = state;
    setTitle (newTitle);
    setDescription (newSubtitle);
    repaint();
}

void ChatSessionRowButton::clicked()
{
    if (sessionId.isNotEmpty() && onOpenSession)
        onOpenSession (sessionId);
}

void ChatSessionRowButton::mouseMove (const juce::MouseEvent& e)
{
    juce::Button::mouseMove (e);
    auto source = e.source;
    source.showMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ChatSessionRowButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    auto source = e.source;
    source.showMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ChatSessionRowButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);
    auto source = e.source;
    source.forceMouseCursorUpdate();
}

void ChatSessionRowButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    auto background = getLocalBounds().toFloat();
    background.setTop (background.getY() + 2.0f);
    background.setHeight (juce::jmax (0.0f, (float) getHeight() - 4.0f));
    g.setColour (juce::Colour (down ? 0xff312b27 : over ? 0xff252326 : 0xff1b1b1e));
    g.fillRoundedRectangle (background, 8.0f);

    auto content = background.getSmallestIntegerContainer();
    content.setX (content.getX() + 16);
    content.setWidth (juce::jmax (0, background.getSmallestIntegerContainer().getWidth() - 32));

    if (runState != 0)
    {
        const auto text = runState == 1 ? uiText ("Running", "実行中") : uiText ("Done", "完了");
        const auto font = uiFontExactHeight (12.0f, juce::Font::bold);
        const int P = juce::roundToInt (font.getStringWidthFloat (text)) + 26;
        const int W = content.getWidth();
        const int w = juce::jmin (W, P);
        const int left = content.getRight() - w + (w - P) / 2;
        const int top = content.getY() + (content.getHeight() - 22) / 2;
        const auto colour = juce::Colour (runState == 1 ? sessionAccentColour : sessionDoneColour);
        const juce::Rectangle<float> pill ((float) left, (float) top, (float) P, 22.0f);
        g.setColour (colour.withAlpha (0.12f));
        g.fillRoundedRectangle (pill, 4.0f);
        g.setColour (colour.withAlpha (0.45f));
        g.drawRoundedRectangle (juce::Rectangle<float> ((float) left + 0.5f, (float) top + 0.5f, (float) juce::jmax (0, P - 1), 21.0f), 4.0f, 1.0f);
        g.setColour (colour);
        g.fillEllipse ((float) left + 8.0f, (float) top + 8.0f, 6.0f, 6.0f);
        g.setFont (font);
        g.drawText (text, left + 18, top, juce::jmax (0, P - 18), 22, juce::Justification::centredLeft, false);
        content.setWidth (W - w - juce::jmin (10, W - w));
    }

    if (runState == 1)
    {
        g.setColour (juce::Colour (sessionAccentColour));
        g.fillRoundedRectangle (0.0f, background.getY() + 8.0f, 3.0f, juce::jmax (0.0f, background.getHeight() - 16.0f), 1.5f);
    }

    g.setColour (juce::Colours::white);
    g.setFont (localizedUiFont (16.0f));
    g.drawText (title, content, juce::Justification::centredLeft, true);
}

//==============================================================================
juce::int64 AIPanelComponent::wallNowMs() const
{
    return wallClockMs ? wallClockMs() : juce::Time::currentTimeMillis();
}

void AIPanelComponent::showSessionListPage()
{
    conversationShown = false;
    updateSendButton();
    refreshSessionList();
    resized();
    repaint();
}

void AIPanelComponent::showConversationPage()
{
    conversationShown = true;
    updateSendButton();
    refreshChatHeader();
    resized();
    repaint();
}

void AIPanelComponent::refreshSessionList()
{
    if (sessionListModel == nullptr || conversationShown)
        return;
    ++sessionListRebuilds;
    sessionListModel->searchText = sessionSearchEditor.getText().trim().toLowerCase();
    sessionListModel->lastSevenDaysOnly = sessionRangeBox.getSelectedId() == 2;
    sessionListModel->rebuildRows();
    sessionList.updateContent();
    sessionList.repaint();
    noSessionsLabel.setVisible (activePage == 0 && sessionListModel->getNumRows() == 0);
}

void AIPanelComponent::openChatSession (const juce::String& id)
{
    if (sessionStore.findSession (id) == nullptr)
        return;

    if (auto* other = owner.findAiPanelForSession (id); other != nullptr && other != this)
    {
        other->showConversationPage();
        owner.activateAiPanel (other);
        return;
    }

    if (generating.load())
    {
        if (id == activeSessionId)
            showConversationPage();
        else
            owner.createAiPanel (id, {});
        return;
    }

    activeSessionId = id;
    sessionStore.setActiveSessionId (id);
    conversationShown = true;
    refreshChatHeader();
    rebuildTranscript();
    resized();
    repaint();
}

void AIPanelComponent::openNewChatSession()
{
    if (generating.load())
    {
        owner.createAiPanel ({}, {});
        return;
    }
    const auto id = sessionStore.createSession ({});
    activeSessionId = id;
    sessionStore.setActiveSessionId (id);
    conversationShown = true;
    candidates.clear();
    pendingAttachments.clear();
    promptEditor.clear();
    refreshChatHeader();
    rebuildTranscript();
    resized();
    if (promptEditor.isShowing())
        promptEditor.grabKeyboardFocus();
}

void AIPanelComponent::startNewChatSession()
{
    if (! (conversationShown && sessionStore.findSession (activeSessionId) != nullptr))
    {
        activeSessionId = sessionStore.createSession ({});
        sessionStore.setActiveSessionId (activeSessionId);
    }
    conversationShown = true;
    refreshChatHeader();
}

void AIPanelComponent::updateParallelSessionsBadge()
{
    const int n = owner.countBusyAiPanels();
    juce::String text;
    if (n > 0)
        text = juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x8f ")) + (getWidth() < 340 ? juce::String() : uiText ("Running ", "実行中 "))
             + juce::String (n);
    parallelSessionsBadge.setText (text, juce::dontSendNotification);
    parallelSessionsBadge.setTooltip (uiText ("AI sessions running in parallel. Open the session list to switch.",
                                              "並行して実行中のAIセッションです。セッション一覧から切り替えられます。"));
    cleanUpButton.setEnabled (n == 0);
    refreshSessionList();
    updateSendButton();
    resized();
    repaint();
}

void AIPanelComponent::showTooManySessionsMessage (int limit)
{
    const auto title = uiText ("Too many sessions running", "実行中のセッションが多すぎます");
    const auto message = uiText ("Up to ", "同時に開けるセッションは ") + juce::String (limit)
                       + uiText (" sessions can be open at once. Wait for one to finish, then try again.",
                                 " 件までです。どれかが終わるのを待ってから、もう一度お試しください。");
    if (alertAnswer)
    {
        alertAnswer (title, message);
        return;
    }
    if (owner.showAlert)
        owner.showAlert (title, message);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, message, {}, this);
}

void AIPanelComponent::showCleanUpMenu()
{
    if (generating.load() || owner.countBusyAiPanels() > 0)
        return;

    const auto now = wallNowMs();
    const auto t7 = now - sessionWeekMs;
    const auto t30 = now - sessionMonthMs;
    const int c7 = sessionStore.countSessionsUpdatedBefore (t7);
    const int c30 = sessionStore.countSessionsUpdatedBefore (t30);
    const int all = (int) sessionStore.getSessions().size();

    juce::PopupMenu menu;
    menu.addItem (1, uiText ("Delete sessions older than 7 days", "7日より前のセッションを削除") + " (" + juce::String (c7) + ")", c7 > 0);
    menu.addItem (2, uiText ("Delete sessions older than 1 month", "1か月より前のセッションを削除") + " (" + juce::String (c30) + ")", c30 > 0);
    menu.addSeparator();
    menu.addItem (3, uiText ("Delete all sessions", "すべてのセッションを削除") + " (" + juce::String (all) + ")", all > 0);

    juce::WeakReference<juce::Component> weak (this);
    // Counts and cut-off times are those the menu showed.
    auto onChoice = [weak, c7, c30, all, t7, t30] (int choice)
    {
        auto* panel = panelFromWeakReference (weak);
        if (panel == nullptr || choice < 1 || choice > 3)
            return;
        const int count = choice == 1 ? c7 : choice == 2 ? c30 : all;
        const auto range = choice == 1 ? uiText ("sessions older than 7 days", "7日より前のセッション")
                         : choice == 2 ? uiText ("sessions older than 1 month", "1か月より前のセッション")
                                       : uiText ("all sessions", "すべてのセッション");
        const auto title = uiText ("Delete Chat Sessions", "チャットセッションの削除");
        const auto message = uiText ("Permanently delete ", "完全に削除します: ") + juce::String (count) + " " + range
                           + uiText ("?\n\nProjects and exported files are not affected.", "?\n\nプロジェクトや書き出したファイルには影響しません。");

        auto onAnswer = [weak, choice, t7, t30] (int result)
        {
            auto* p = panelFromWeakReference (weak);
            if (p == nullptr || result != 1 || p->generating.load())
                return;
            if (choice == 1)
                p->sessionStore.removeSessionsUpdatedBefore (t7);
            else if (choice == 2)
                p->sessionStore.removeSessionsUpdatedBefore (t30);
            else
                p->sessionStore.clearAll();
            p->candidates.clear();
            p->refreshSessionList();
            p->refreshChatHeader();
            p->resized();
            p->repaint();
        };
        if (panel->alertAnswer)
        {
            onAnswer (panel->alertAnswer (title, message));
            return;
        }
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, message,
                                            uiText ("Delete", "削除"), uiText ("Cancel", "キャンセル"), nullptr,
                                            juce::ModalCallbackFunction::create (onAnswer));
    };

    if (cleanUpMenuAnswer)
    {
        onChoice (cleanUpMenuAnswer (menu));
        return;
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&cleanUpButton)
                            .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::upwards),
                        onChoice);
}

void AIPanelComponent::updateWelcomeVisibility()
{
    if (welcomePane == nullptr)
        return;
    const bool show = activePage == 0 && conversationShown && transcriptEditor.getTotalNumChars() == 0;
    welcomePane->setVisible (show);
    if (show)
    {
        welcomePane->toFront (false);
        if (backToSessionsButton.isVisible())
            backToSessionsButton.toFront (false);
        if (newSessionButton.isVisible())
            newSessionButton.toFront (false);
    }
}
