#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelParts.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "ui/Theme.h"
#include "ui/ThemeLookAndFeel.h"

#include <cmath>

namespace
{
juce::Rectangle<int> unionOfPositive (std::initializer_list<const juce::Component*> components)
{
    juce::Rectangle<int> u;
    for (auto* c : components)
    {
        const auto b = c->getBounds();
        if (b.getWidth() > 0 && b.getHeight() > 0)
            u = u.isEmpty() ? b : u.getUnion (b);
    }
    return u;
}

int textWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}
} // namespace

juce::Rectangle<int> AIPanelComponent::composerControlsUnion (bool withAttach) const
{
    if (withAttach)
        return unionOfPositive ({ &promptEditor, &sendButton, &attachButton, &modeButton, &modelButton, &effortButton });
    return unionOfPositive ({ &promptEditor, &sendButton, &modeButton, &modelButton });
}

void AIPanelComponent::resized()
{
    const int W = getWidth(), H = getHeight();

    // 1. Tabs.
    const std::pair<juce::TextButton*, int> tabs[] { { &chatTab, 0 }, { &templatesTab, 1 }, { &historyTab, 2 }, { &instrumentsTab, 4 } };
    for (auto& [tab, page] : tabs)
    {
        tab->setToggleState (page == activePage, juce::dontSendNotification);
        tab->setColour (juce::TextButton::textColourOffId, juce::Colour (page == activePage ? 0xffffffff : 0xffe4e4e7));
    }

    // 2. Header.
    {
        int x = 8, w = juce::jmax (0, W - 16);
        const bool poppedOut = isPoppedOut();
        popOutButton.setButtonText (juce::String (juce::CharPointer_UTF8 (poppedOut ? "\xe2\x86\x99" : "\xe2\x86\x97")));
        popOutButton.setTooltip (poppedOut ? uiText ("Dock back into the main window", "メインウィンドウに戻す")
                                           : uiText ("Pop out into a separate window", "別ウィンドウに切り離す"));
        const int c = juce::jmin (32, w);
        popOutButton.setBounds (x + w - c, 4, c, 30);
        w -= c;
        w -= juce::jmin (6, w);

        const auto font = uiFontExactHeight (14.0f, juce::Font::bold);
        double natural[4], compact[4], total = 0, sum = 0;
        for (int i = 0; i < 4; ++i)
        {
            const double tw = font.getStringWidthFloat (tabs[i].first->getButtonText());
            natural[i] = juce::jmax (tw + 28.0, 112.0);
            compact[i] = tw + 20.0;
            total += natural[i];
            sum += compact[i];
        }
        const double avail = w - 6;
        for (int i = 0; i < 4; ++i)
        {
            double width;
            if (total <= avail)
                width = natural[i];
            else if (sum >= avail)
                width = compact[i] * avail / juce::jmax (sum, 1.0);
            else
                width = compact[i] + (avail - sum) * 0.25;
            const int rounded = juce::jlimit (0, w, juce::roundToInt (width));
            tabs[i].first->setBounds (x, 3, rounded, 32);
            x += rounded;
            w -= rounded;
            const int gap = juce::jmin (2, w);
            x += gap;
            w -= gap;
        }
    }

    // 3. Body.
    const int x = 8, cw = juce::jmax (0, W - 16);
    juce::Rectangle<int> body (x, juce::jmin (40, H), cw, juce::jmax (0, H - juce::jmin (40, H)));
    sessionStripBounds = {};
    if (activePage == 0)
    {
        sessionStripBounds = { 0, 40, W, 30 };
        body.removeFromTop (30);
    }
    body.removeFromTop (6);
    const juce::Rectangle<int> stripInner (sessionStripBounds.getX() + 8, sessionStripBounds.getY() + 2,
                                           juce::jmax (0, sessionStripBounds.getWidth() - 16),
                                           juce::jmax (0, sessionStripBounds.getHeight() - 4));

    // 4. Log In row, on every page while signed out.
    if (signedInQuery ? signedInQuery() : owner.getAuthManager().isSignedIn())
    {
        loginButton.setVisible (false);
    }
    else
    {
        loginButton.setVisible (true);
        const auto row = body.removeFromTop (34);
        const int b = juce::jmin (cw, 96);
        loginButton.setBounds (x + cw - b, row.getY() + 2, b, juce::jmax (0, row.getHeight() - 4));
        body.removeFromTop (4);
    }

    // 5. Local CLI sign-in notice.
    const bool showCliNotice = pendingSignInModelId.isNotEmpty() && (activePage == 0 || activePage == 1);
    cliSignInNotice.setVisible (showCliNotice);
    cliSignInButton.setVisible (showCliNotice);
    if (showCliNotice)
    {
        const auto label = body.removeFromTop (42);
        cliSignInNotice.setBounds (x + 2, label.getY(), juce::jmax (0, cw - 4), label.getHeight());
        const auto row = body.removeFromTop (32);
        const int b = juce::jmin (cw, 96);
        cliSignInButton.setBounds (x + cw - b, row.getY() + 1, b, juce::jmax (0, row.getHeight() - 2));
        cliSignInButton.setEnabled (! generating.load());
        body.removeFromTop (4);
    }

    // 6. Hide everything the pages show.
    templatesViewport.setVisible (false);
    welcomePane->setVisible (false);
    transcriptEditor.setVisible (false);
    attachmentStripButton.setVisible (false);
    candidateOverlay.setVisible (false);
    candidateOverlay.stopTimer();
    processingIndicator.setVisible (false);
    transcriptUnderlay.setVisible (false);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &historyList, &historyDetailEditor, &usePromptButton, &reapplyButton, &revertButton })
        c->setVisible (false);
    if (activePage >= 2)
        for (juce::Component* c : std::initializer_list<juce::Component*> { &promptEditor, &sendButton, &modelButton, &modeButton, &effortButton, &accessButton, &attachButton })
            c->setVisible (false);
    setSettingsViewVisible (*this, false);
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &tabSearchEditor, &trackTabList, &addTabButton, &assistantTitleLabel, &sessionTitleLabel, &parallelSessionsBadge,
             &noSessionsLabel, &sessionSearchEditor, &sessionRangeBox, &sessionList, &newSessionButton, &cleanUpButton,
             &backToSessionsButton, instrumentBrowser.get() })
        c->setVisible (false);

    // 7.
    const int y = body.getY(), h = body.getHeight();
    const int P = h - juce::jmin (h, 12);
    const int L = juce::jmax (0, h - 20);

    // 8. The composer; returns the body above it.
    auto layoutComposer = [&] (int m) -> juce::Rectangle<int>
    {
        for (juce::Component* c : std::initializer_list<juce::Component*> { &promptEditor, &sendButton, &modelButton, &modeButton, &accessButton })
            c->setVisible (true);
        effortButton.setVisible (false);
        attachButton.setVisible (activePage == 0);

        const int e = promptEditorHeight < 64 ? 64 : juce::jmin (m, promptEditorHeight);
        const int R = juce::jmin (P, e + 42);
        juce::Rectangle<int> composer (x, y + P - R, cw, R);
        const juce::Rectangle<int> above (x, y, cw, juce::jmax (0, P - R));

        auto rest = composer;
        const auto row = rest.removeFromBottom (38);
        const int bh = row.getHeight();
        const int s = juce::jmin (cw, 42);
        sendButton.setBounds (x + cw - s + 1, row.getY() + 1, juce::jmax (0, s - 2), juce::jmax (0, bh - 2));
        int w1 = cw - s - juce::jmin (cw - s, 4);
        if (activePage == 0)
        {
            const int a = juce::jmin (w1, 40);
            attachButton.setBounds (x + w1 - a + 2, row.getY() + 3, juce::jmax (0, a - 4), juce::jmax (0, bh - 6));
            w1 -= a;
        }
        const int mw = juce::jmin (w1, juce::jmin (96, juce::jmax (74, w1 / 4)));
        modeButton.setBounds (x + 3, row.getY() + 5, juce::jmax (0, mw - 6), juce::jmax (0, bh - 10));
        layoutModelControls ({ x + mw, row.getY(), juce::jmax (0, w1 - mw), bh });

        int t = R - bh;
        t -= juce::jmin (2, t);
        const int b = juce::jmin (2, t);
        promptEditor.setBounds (x + 2, composer.getY() + b, juce::jmax (0, cw - 4), juce::jmax (0, t - b));
        updatePromptEditorHeight();

        auto bodyAbove = above;
        if (activePage == 0)
            layoutAttachmentStrip (bodyAbove);
        return bodyAbove;
    };

    if (activePage == 0 && conversationShown)
    {
        // 9. Conversation view.
        auto strip = stripInner;
        const int b = juce::jmin (118, strip.getWidth());
        backToSessionsButton.setBounds (strip.removeFromLeft (b));
        backToSessionsButton.setVisible (true);
        strip.removeFromLeft (juce::jmin (8, strip.getWidth()));
        if (parallelSessionsBadge.getText().isNotEmpty())
        {
            parallelSessionsBadge.setVisible (true);
            const int bw = juce::jmin (strip.getWidth(), textWidth (parallelSessionsBadge.getFont(), parallelSessionsBadge.getText()) + 8);
            parallelSessionsBadge.setBounds (strip.removeFromRight (bw));
            strip.removeFromRight (juce::jmin (6, strip.getWidth()));
        }
        sessionTitleLabel.setVisible (true);
        sessionTitleLabel.setBounds (strip);

        auto area = layoutComposer (juce::jmin (280, juce::jmax (64, P - 126)));
        area.removeFromBottom (juce::jmin (6, area.getHeight()));
        const juce::Rectangle<int> transcript (juce::jmin (W - 2, area.getX()), area.getY(), juce::jmax (0, W - 2 - area.getX()), area.getHeight());

        transcriptUnderlay.setBounds (transcript);
        transcriptUnderlay.setVisible (true);
        if (! transcriptUnderlay.isTimerRunning())
            transcriptUnderlay.startTimer (125);
        transcriptEditor.setBounds (transcript);
        transcriptEditor.setVisible (true);
        if (streamingTurnOpen)
            streamDirty = true;
        rewrapTranscriptForWidth();
        layoutProcessingIndicator();

        candidateOverlay.setBounds (transcript);
        candidateOverlay.setVisible (! candidates.empty());
        if (! candidates.empty())
        {
            if (! candidateOverlay.isTimerRunning())
                candidateOverlay.startTimer (125);
            candidateOverlay.toFront (false);
        }

        welcomePane->setBounds (transcript);
        if (transcriptEditor.isEmpty())
        {
            welcomePane->setVisible (true);
            welcomePane->toFront (false);
            backToSessionsButton.toFront (false);
        }
    }
    else if (activePage == 0)
    {
        // 10. Session list view.
        auto area = layoutComposer (juce::jmin (280, juce::jmax (64, P - 204)));

        auto strip = stripInner;
        const int titleWidth = juce::jmin (juce::jmin (textWidth (assistantTitleLabel.getFont(), assistantTitleLabel.getText()) + 6, 96), strip.getWidth());
        assistantTitleLabel.setBounds (strip.removeFromLeft (titleWidth));
        assistantTitleLabel.setVisible (true);
        strip.removeFromLeft (juce::jmin (8, strip.getWidth()));
        newSessionButton.setButtonText (uiText ("+ New Session", "+ 新しいセッション"));
        newSessionButton.setBounds (strip.removeFromRight (juce::jmin (128, strip.getWidth())));
        newSessionButton.setVisible (true);
        strip.removeFromRight (juce::jmin (4, strip.getWidth()));
        cleanUpButton.setBounds (strip.removeFromRight (juce::jmin (64, strip.getWidth())));
        cleanUpButton.setVisible (true);
        cleanUpButton.setEnabled (owner.countBusyAiPanels() == 0);
        strip.removeFromRight (juce::jmin (8, strip.getWidth()));
        if (parallelSessionsBadge.getText().isNotEmpty())
        {
            parallelSessionsBadge.setVisible (true);
            parallelSessionsBadge.setMinimumHorizontalScale (1.0f);
            parallelSessionsBadge.setBounds (strip);
        }

        const int lx = area.getX() + 8, ly = area.getY() + 4;
        const int lw = juce::jmax (0, area.getWidth() - 16);
        const int lh = juce::jmax (0, area.getHeight() - juce::jmin (10, area.getHeight()) - 8);
        juce::Rectangle<int> column (lx, ly, lw, lh);
        column.removeFromTop (2);
        auto search = column.removeFromTop (36);
        // The range choice shows its longest choice on one line in every language; the search
        // field keeps the rest.
        const int rangeWidth = juce::jmax (104, Theme::comboBoxWidthForChoices (sessionRangeBox));
        sessionRangeBox.setBounds (search.removeFromRight (juce::jmin (rangeWidth, lw)));
        search.removeFromRight (juce::jmin (6, search.getWidth()));
        sessionSearchEditor.setBounds (search);
        column.removeFromTop (8);
        sessionList.setBounds (column);
        for (juce::Component* c : std::initializer_list<juce::Component*> { &sessionRangeBox, &sessionSearchEditor, &sessionList })
            c->setVisible (true);

        if (sessionListModel != nullptr && sessionListModel->getNumRows() == 0)
        {
            noSessionsLabel.setBounds (column.getX() + 20, column.getY() + 20, juce::jmax (0, column.getWidth() - 40),
                                       juce::jmax (0, column.getHeight() - 40));
            noSessionsLabel.setVisible (true);
            noSessionsLabel.toFront (false);
        }
    }
    else if (activePage == 1)
    {
        // 11. Templates.
        auto area = layoutComposer (juce::jmin (280, juce::jmax (64, P - 204)));
        area.removeFromBottom (juce::jmin (6, area.getHeight()));
        area.removeFromTop (28);
        templatesViewport.setBounds (area);
        templatesViewport.setVisible (true);

        if (templatesContent != nullptr)
        {
            const int b = juce::jmax (cw - 12, 120);
            juce::String lastCategory;
            int o = 0, header = 0, button = 0;
            for (const auto& entry : templateList)
            {
                const auto category = entry.getProperty ("category", {}).toString();
                if (category != lastCategory)
                {
                    lastCategory = category;
                    if (header < templateHeaders.size())
                    {
                        if (o > 0)
                            o += 8;
                        templateHeaders[header++]->setBounds (2, o, b - 4, 20);
                        o += 24;
                    }
                }
                if (button < templateButtons.size())
                {
                    templateButtons[button++]->setBounds (0, o, b, 36);
                    o += 40;
                }
            }
            showScoreButton.setBounds (0, o + 8, b, 36);
            templatesContent->setSize (b, o + 52);
        }
    }
    else if (activePage == 2)
    {
        // 12. History.
        for (juce::Component* c : std::initializer_list<juce::Component*> { &historyList, &historyDetailEditor, &usePromptButton, &reapplyButton, &revertButton })
            c->setVisible (true);
        historyHeaderY = y + 2;
        auto area = body;
        area.removeFromTop (28);
        auto row = area.removeFromBottom (40);
        const int third = (cw - 12) / 3;
        usePromptButton.setBounds (row.removeFromLeft (juce::jmin (cw, third)));
        row.removeFromLeft (juce::jmin (6, row.getWidth()));
        reapplyButton.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), third)));
        row.removeFromLeft (juce::jmin (6, row.getWidth()));
        revertButton.setBounds (row);

        area.removeFromBottom (juce::jmin (8, area.getHeight()));
        const int k = area.getHeight();
        const int listHeight = juce::jmin (k, k / 2 < 140 ? 140 : juce::jmin (k / 2, 260));
        historyList.setBounds (area.removeFromTop (listHeight));
        area.removeFromTop (juce::jmin (8, area.getHeight()));
        historyDetailEditor.setBounds (area);
    }
    else if (activePage == 3)
    {
        // 13. Song tabs.
        for (juce::Component* c : std::initializer_list<juce::Component*> { &tabSearchEditor, &trackTabList, &addTabButton })
            c->setVisible (true);
        refreshTrackTabPage();
        juce::Rectangle<int> inner (x + 10, y + 10, juce::jmax (0, cw - 20), L);
        tabSearchEditor.setBounds (inner.removeFromTop (36));
        inner.removeFromTop (juce::jmin (inner.getHeight(), 10));
        const int k = inner.getHeight();
        const auto row = inner.removeFromBottom (42);
        addTabButton.setBounds (inner.getX(), row.getY() + 1, inner.getWidth(), juce::jmax (0, row.getHeight() - 2));
        const int rowHeight = row.getHeight();
        trackTabList.setBounds (inner.getX(), inner.getY(), inner.getWidth(),
                                juce::jmax (0, k - rowHeight - juce::jmin (k - rowHeight, 10)));
    }
    else if (activePage == 4)
    {
        // 14. Instruments.
        instrumentBrowser->setBounds (x, y, cw, h);
        instrumentBrowser->setVisible (true);
    }
    else if (activePage == 5)
    {
        // 15. Settings.
        setSettingsViewVisible (*this, true);
        juce::Rectangle<int> area (x + 12, y + 10, juce::jmax (0, cw - 24), L);
        auto take = [&area] (int n) { return area.removeFromTop (n); };
        const std::pair<juce::Component*, int> rows[] { { &responseLanguageBox, 34 }, { &noteFormatBox, 34 }, { &applyModeBox, 34 },
                                                         { &chatFontSlider, 32 }, { &promptFontSlider, 32 } };
        juce::Label* labels[] { &responseLanguageLabel, &noteFormatLabel, &applyModeLabel, &chatFontLabel, &promptFontLabel };
        for (int i = 0; i < 5; ++i)
        {
            labels[i]->setBounds (take (18));
            take (4);
            rows[i].first->setBounds (take (rows[i].second));
            take (10);
        }
        customPromptLabel.setBounds (take (18));
        take (4);
        const int k = area.getHeight();
        customPromptEditor.setBounds (take (juce::jmin (k, juce::jmax (86, k - 84))));
        take (8);
        settingsStatusLabel.setBounds (take (20));
        take (6);
        auto row = take (36);
        const int aw = row.getWidth();
        const int f = juce::jmin (aw, juce::jmax (120, aw / 2 - 4));
        fullSettingsButton.setBounds (row.removeFromLeft (f));
        row.removeFromLeft (juce::jmin (8, aw - f));
        saveSettingsButton.setBounds (row);
    }
}

void AIPanelComponent::relayoutComposer()
{
    const auto before = composerControlsUnion (true);
    resized();
    const auto after = composerControlsUnion (true);
    auto area = before.isEmpty() ? after : (after.isEmpty() ? before : before.getUnion (after));
    if (! area.isEmpty())
        repaint (area.expanded (10));
}

void AIPanelComponent::repaintComposerArea()
{
    const auto area = composerControlsUnion (true);
    if (! area.isEmpty())
        repaint (area.expanded (10));
}

void AIPanelComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    // 1. Background and left edge.
    g.fillAll (juce::Colour (0xff151517));
    g.setColour (juce::Colour (0xff333338));
    g.drawLine (0.0f, 0.0f, 0.0f, (float) H, 1.0f);

    // 2. Header.
    g.setColour (juce::Colour (0xff151517));
    g.fillRect (0, 0, W, 40);
    g.setColour (juce::Colour (0x12ffffff));
    g.drawHorizontalLine (39, 0.0f, (float) W);

    // 3. Session strip.
    if (sessionStripBounds.getWidth() > 0 && sessionStripBounds.getHeight() > 0)
    {
        g.setColour (juce::Colour (0xff101012));
        g.fillRect (sessionStripBounds);
        g.setColour (juce::Colour (0x4cb8b8c0));
        g.drawHorizontalLine (sessionStripBounds.getBottom() - 1, 0.0f, (float) W);
    }

    // 4. Composer box.
    if (promptEditor.isVisible())
    {
        const auto u = composerControlsUnion (false).toFloat();
        const auto box = u.expanded (6.0f);
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        const bool focused_ = focused != nullptr && (focused == &promptEditor || promptEditor.isParentOf (focused));
        const bool busy = generating.load();

        if (focused_ && ! busy)
        {
            for (int i = 1; i <= 3; ++i)
            {
                const float s = (float) (4 - i);
                g.setColour (juce::Colour (0xffe2a55e).withAlpha ((float) i * 0.045f));
                g.drawRoundedRectangle (box.expanded (s), 6.0f + s, 1.6f);
            }
        }
        g.setColour (juce::Colour (0xff0e0e10));
        g.fillRoundedRectangle (box, 6.0f);

        const auto outline = box.reduced (0.5f);
        if (busy)
        {
            g.setColour (juce::Colour (0x8cc9c9cd));
            g.drawRoundedRectangle (outline, 6.0f, 1.0f);
        }
        else if (focused_)
        {
            g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xd9e2a55e), box.getY(), juce::Colour (0x99a87c46), box.getBottom()));
            g.drawRoundedRectangle (outline, 6.0f, 1.2f);
        }
        else
        {
            g.setColour (juce::Colour (0xff3a3a3e));
            g.drawRoundedRectangle (outline, 6.0f, 1.0f);
        }

        if (! busy && promptEditor.getText().trim().isNotEmpty() && sendButton.isVisible())
        {
            const auto send = sendButton.getBounds().toFloat().expanded (4.0f);
            g.setColour (juce::Colour (0x24e2a55e));
            g.fillRoundedRectangle (send, send.getHeight() / 2.0f);
        }

        g.setColour (juce::Colour (0x0dffffff));
        g.drawHorizontalLine (promptEditor.getBottom() + 4, box.getX() + 8.0f, box.getRight() - 8.0f);
    }

    auto frame = [&g] (juce::Rectangle<float> r, juce::Colour outline)
    {
        g.setColour (outline);
        g.drawRoundedRectangle (r.reduced (0.5f), 7.0f, 1.0f);
    };

    // 5. History frame.
    if (historyList.isVisible())
    {
        const auto r = historyList.getBounds().getUnion (historyDetailEditor.getBounds()).expanded (6).toFloat();
        g.setColour (juce::Colour (0xff151517));
        g.fillRoundedRectangle (r, 7.0f);
        frame (r, juce::Colour (0x14ffffff));
    }

    // 6. Settings frame.
    if (responseLanguageBox.isVisible())
    {
        const auto top = juce::jmin (H, 50);
        const juce::Rectangle<float> r (8.0f, (float) top, (float) (W - 16), (float) (H - top));
        g.setColour (juce::Colour (0xff151517));
        g.fillRoundedRectangle (r, 7.0f);
        frame (r, juce::Colour (0x14ffffff));
    }

    // 7. Song-tabs frame.
    if (trackTabList.isVisible())
    {
        const auto r = tabSearchEditor.getBounds().getUnion (trackTabList.getBounds()).getUnion (addTabButton.getBounds()).expanded (6).toFloat();
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff1e1e20), r.getY(), juce::Colour (0xff171719), r.getBottom()));
        g.fillRoundedRectangle (r, 7.0f);
        frame (r, juce::Colour (0x1ae2e2e6));
    }

    // 8. History heading.
    if (historyList.isVisible())
    {
        g.setColour (juce::Colours::white);
        g.setFont (localizedUiFont (14.0f, juce::Font::bold));
        g.drawText (uiText ("AI History", "AI履歴"), juce::Rectangle<int> (14, historyHeaderY, juce::jmax (0, W - 28), 20),
                    juce::Justification::centredLeft, true);
    }
}

void AIPanelComponent::layoutModelControls (juce::Rectangle<int> row)
{
    const int x = row.getX(), y = row.getY(), w = row.getWidth(), h = row.getHeight();

    updateAgentAccessButton();
    accessButton.setVisible (true);
    const int part = juce::jmin (w, 34);
    accessButton.setBounds (x + (w - part) + 2, y + 3, juce::jmax (0, part - 4), juce::jmax (0, h - 6));
    accessButton.setEnabled (! generating.load());
    const int a = w - part;

    auto& lf = aiPanelLookAndFeel();
    const int e = juce::jlimit (34, 62, textWidth (lf.getTextButtonFont (effortButton, 22), effortButton.getButtonText()) + 20);
    const bool showEffort = ! supportedEffortLevels().isEmpty() && a >= e + 60;
    effortButton.setVisible (showEffort);

    const int m = juce::jlimit (140, 310, textWidth (lf.getTextButtonFont (modelButton, h - 6), modelButton.getButtonText()) + 32);
    const int t = showEffort ? juce::jmax (a - e, 60) : a;
    const int v = juce::jmin (t, juce::jmin (m, a));
    modelButton.setBounds (x + 4, y + 3, juce::jmax (0, v - 8), juce::jmax (0, h - 6));
    if (showEffort)
        effortButton.setBounds (x + v + 2, y + 3, juce::jmax (0, juce::jmin (a - v, e) - 4), juce::jmax (0, h - 6));
}

void AIPanelComponent::layoutAttachmentStrip (juce::Rectangle<int>& bodyAbove)
{
    if (pendingAttachments.empty())
    {
        attachmentStripButton.setVisible (false);
        return;
    }
    attachmentStripButton.setBounds (bodyAbove.removeFromBottom (28));
    attachmentStripButton.setVisible (true);
}

