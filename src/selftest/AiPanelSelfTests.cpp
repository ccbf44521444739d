#include "selftest/AiPanelSelfTests.h"

#include "ai/panel/AIPanelComponent.h"
#include "ai/panel/AIPanelParts.h"
#include "ai/panel/ChatSessionList.h"
#include "ai/panel/AssistantWelcomeContent.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"

#include <iostream>

namespace
{
bool writePanelPng (const juce::Image& image, const juce::File& file)
{
    juce::FileOutputStream stream (file, 32768);
    if (stream.failedToOpen())
        return false;
    stream.setPosition (0);
    if (stream.truncate().failed())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream);
}

bool writePaneSnapshot (juce::Component& pane, const juce::File& folder, const juce::String& name)
{
    return writePanelPng (pane.createComponentSnapshot (pane.getLocalBounds(), true, 1.0f), folder.getChildFile (name + ".png"));
}

bool welcomeCheck (bool passed, const char* name)
{
    std::cout << (passed ? "PASS " : "FAIL ") << name << std::endl;
    return passed;
}

bool runWelcomeLanguage (const juce::File& folder, const juce::String& prefix, bool japanese)
{
    bool ok = true;
    auto pane = std::make_unique<AssistantWelcomePane>();
    auto& content = pane->content;
    auto& viewport = pane->viewport;
    pane->setVisible (true);
    pane->setSize (393, 555);
    ok &= writePaneSnapshot (*pane, folder, prefix + "normal");

    bool fits = content.cardBounds.size() == 4 && ! viewport.getVerticalScrollBar().isVisible();
    ok &= welcomeCheck (fits, "all four welcome cards fit without scrolling");
    if (japanese)
        ok &= ! content.suggestions.empty()
              && content.suggestions.front().title == juce::String (juce::CharPointer_UTF8 ("\xe6\x96\xb0\xe3\x81\x97\xe3\x81\x84\xe6\x9b\xb2\xe3\x82\x92\xe4\xbd\x9c\xe3\x82\x8b"));

    pane->setSize (320, 280);
    ok &= writePaneSnapshot (*pane, folder, prefix + "short-top");

    viewport.setViewPosition (0, content.getHeight());
    juce::Point<int> c;
    if (! content.cardBounds.empty())
        c = content.cardBounds.back().getCentre();
    ok &= welcomeCheck (viewport.getViewArea().contains (c), "last card is reachable by scrolling");

    const auto inPane = pane->getLocalPoint (&content, c);
    ok &= welcomeCheck (pane->getComponentAt (inPane) == &content, "last card receives mouse input after scrolling");

    int recorded = 0;
    pane->onSuggestion = [&recorded] (const AssistantWelcomeContent::Suggestion& s) { recorded = s.modeId; };
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), c.toFloat(), juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                               juce::MouseInputSource::defaultTiltY, &content, &content, now, c.toFloat(), now, 1, false);
    content.mouseUp (up);
    ok &= welcomeCheck (recorded == 2, "last card forwards its original action");
    ok &= writePaneSnapshot (*pane, folder, prefix + "short-bottom");

    pane->setSize (393, 555);
    ok &= welcomeCheck (viewport.getViewPositionY() == 0 && content.getWidth() == 393,
                        "expanding after scrolling restores the layout");
    ok &= writePaneSnapshot (*pane, folder, prefix + "resized");
    pane.reset();
    return ok;
}
} // namespace

bool runAiWelcomeLayoutSmoke (const juce::File& folder)
{
    if (! folder.createDirectory())
        return false;
    const auto previous = currentUiLanguage();
    bool ok = true;
    setCurrentUiLanguage (UiLanguage::Japanese);
    ok &= runWelcomeLanguage (folder, "ja-", true);
    setCurrentUiLanguage (UiLanguage::English);
    ok &= runWelcomeLanguage (folder, "en-", false);
    setCurrentUiLanguage (previous);
    return ok;
}

bool runSessionRowStatesSmoke (MainComponent& main, const juce::File& folder)
{
    auto* panel = main.getAiPanel();
    if (panel == nullptr)
        return false;

    const auto kept = panel->candidates;
    panel->candidates.push_back (MusicCandidate {});
    panel->activePage = 0;
    panel->conversationShown = true;
    panel->resized();
    const bool overlayShown = panel->candidateOverlay.isVisible();

    panel->conversationShown = false;
    panel->updateSendButton();
    panel->refreshSessionList();
    panel->resized();
    panel->repaint();
    panel->candidateOverlay.timerCallback();

    const bool layoutPassed = overlayShown && ! panel->candidateOverlay.isVisible() && ! panel->candidateOverlay.isTimerRunning()
                              && ! panel->transcriptEditor.isVisible() && panel->sessionList.isVisible();
    panel->candidates = kept;

    // A session row accepts clicks across its whole width and opens its session once.
    int opened = 0;
    ChatSessionRowButton row ([&opened] (const juce::String& id) { opened += id == "fixture" ? 1 : 0; });
    row.setSize (360, 48);
    row.setSession ("fixture", "Classical piece", "This subtitle must not be painted", 0);
    const bool hitsPassed = row.hitTest (1, 24) && row.hitTest (359, 24);
    row.triggerClick();
    for (int waited = 0; opened == 0 && waited < 50; ++waited)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    const bool clickPassed = opened == 1;

    // The row in its three button states, at twice the size.
    juce::Image image (juce::Image::ARGB, 720, 288, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff151517));
        g.addTransform (juce::AffineTransform::scale (2.0f));
        const std::pair<bool, bool> states[] = { { false, false }, { true, false }, { true, true } };
        for (int i = 0; i < 3; ++i)
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (0, 48 * i);
            row.paintButton (g, states[i].first, states[i].second);
        }
    }
    bool written = false;
    juce::FileOutputStream out (folder.getChildFile ("session-row-states.png"));
    if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
        written = juce::PNGImageFormat().writeImageToStream (image, out);

    return layoutPassed && hitsPassed && clickPassed && written;
}

bool runQuorCompositionSmoke()
{
    const bool commands = runQuorCommandCases();
    const bool compositions = runQuorComposeCases();
    const bool transport = runQuorTransportSmoke();
    return commands && compositions && transport;
}
