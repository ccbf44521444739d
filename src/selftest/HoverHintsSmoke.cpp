#include "selftest/HoverHintsSmoke.h"

#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editor/async/HoverHintsRouter.h"
#include "editors/ToolStripComponent.h"
#include "editors/pianoroll/NoteToolStripComponent.h"
#include "panels/InspectorComponent.h"
#include "selftest/fixtures/SelfTestSupport.h"
#include "ui/ClickableCursor.h"


namespace HoverHintsSmoke
{
namespace
{
// A plain area standing in for a detached editor window.
class Surface final : public juce::Component
{
public:
    Surface() { setSize (440, 180); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1c1c1f)); }
};

juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 0, false);
}

bool isTrackStateLetter (const juce::String& text)
{
    return text == "M" || text == "S" || text == "I";
}

void checkInspectorButtons (MainComponent& main, const juce::File& folder, const juce::String& languageName,
                            const CheckRecorder& record)
{
    InspectorComponent inspector (main);
    inspector.setSize (250, 778);
    inspector.refreshFromSelection();

    int described = 0, trackStateButtons = 0;
    juce::Rectangle<int> row;
    for (auto* child : inspector.getChildren())
    {
        auto* button = dynamic_cast<juce::Button*> (child);
        if (button == nullptr)
            continue;
        if (button->getTooltip().isNotEmpty())
            ++described;
        if (! isTrackStateLetter (button->getButtonText()))
            continue;

        ++trackStateButtons;
        row = row.isEmpty() ? button->getBounds() : row.getUnion (button->getBounds());
        record ("M S I keep their existing hit area", button->getHeight() == 38);
        auto* textButton = dynamic_cast<juce::TextButton*> (button);
        record ("M S I restore the original 14.5 font",
                textButton != nullptr
                    && textButton->getLookAndFeel().getTextButtonFont (*textButton, textButton->getHeight()).getHeight() == 14.5f);
        record ("M S I retain hover explanation", button->getTooltip().isNotEmpty());
        applyClickableCursor (button);
        record ("M S I use hand cursor", button->getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    }
    record ("inspector instrument effect and state controls retain descriptions", trackStateButtons == 3 && described >= 12);

    const auto area = row.getIntersection (inspector.getLocalBounds());
    record ("M S I row actual renderer saved",
            saveComponentAreaSnapshotPng (inspector, area, folder.getChildFile ("MSI-" + languageName + ".png"), 2.0f));
}

// Moves over each tool at (20 + 36 i, 15), then leaves at (-1, -1).
template <typename Strip>
void checkToolStrip (Strip& strip, int tools, const juce::String& kind, const CheckRecorder& record)
{
    for (int i = 0; i < tools; ++i)
    {
        strip.mouseMove (mouseEventAt (strip, { (float) (20 + 36 * i), 15.0f }));
        record (kind + " edit tools show explanation on mouse enter", strip.getTooltip().isNotEmpty());
        record (kind + " edit tools show hand cursor", strip.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    }
    strip.mouseExit (mouseEventAt (strip, { -1.0f, -1.0f }));
    record (kind + " strip clears hint and cursor outside buttons",
            strip.getTooltip().isEmpty() && strip.getMouseCursor() == juce::MouseCursor::NormalCursor);
}

void checkLanguage (MainComponent& main, const juce::File& folder, UiLanguage language, const juce::String& languageName,
                    const CheckRecorder& record)
{
    setCurrentUiLanguage (language);
    checkInspectorButtons (main, folder, languageName, record);

    NoteToolStripComponent noteStrip (main);
    noteStrip.setSize (200, 34);
    checkToolStrip (noteStrip, 3, "note", record);

    ToolStripComponent arrangementStrip (main);
    arrangementStrip.setSize (450, 34);
    checkToolStrip (arrangementStrip, 7, "arrangement", record);
}

void checkClickableCursorRule (const CheckRecorder& record)
{
    juce::TextButton apply ("Apply");
    juce::Label content;
    apply.addAndMakeVisible (content);

    applyClickableCursor (&content);
    record ("nested button content gets clickable cursor", apply.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    record ("nested content actually resolves to the hand cursor",
            content.getLookAndFeel().getMouseCursorFor (content) == juce::MouseCursor::PointingHandCursor);

    apply.setEnabled (false);
    applyClickableCursor (&content);
    record ("disabled button reverts hand cursor", apply.getMouseCursor() == juce::MouseCursor::NormalCursor);

    apply.setEnabled (true);
    apply.setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    applyClickableCursor (&content);
    record ("explicit custom cursors are preserved", apply.getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor);

    apply.removeChildComponent (&content);
}

void checkTooltipRouting (MainComponent& main, juce::TooltipWindow& tooltipWindow, HoverHintsRouter& router,
                          const juce::File& folder, const CheckRecorder& record)
{
    Surface editor;
    juce::TextButton edit ("Edit");
    edit.setBounds (24, 24, 120, 34);
    edit.setTooltip (uiText ("Open editor", "編集画面を開く"));
    editor.addAndMakeVisible (edit);

    router.routeToTopLevel (*edit.getTopLevelComponent());
    record ("tooltip follows detached editor instead of DAW window", tooltipWindow.getParentComponent() == &editor);

    tooltipWindow.displayTip (editor.localPointToGlobal (juce::Point<int> (40, 62)), edit.getTooltip());
    record ("detached editor tooltip is visible with text", tooltipWindow.isVisible() && tooltipWindow.getWidth() > 0);

    // A tooltip window with a peer of its own is a desktop window, not a part of the editor's picture.
    const bool drawnInside = tooltipWindow.getPeer() == nullptr;
    const bool saved = drawnInside && saveComponentSnapshotPng (editor, folder.getChildFile ("detached-hover-hint.png"), 2.0f);
    record ("detached tooltip is rendered inside existing window", drawnInside && saved);
    tooltipWindow.hideTip();

    Surface settingsWindow;
    juce::TooltipWindow ownTooltips (&settingsWindow, 450);
    juce::TextButton settings ("Settings");
    settings.setBounds (24, 24, 120, 34);
    settingsWindow.addAndMakeVisible (settings);

    router.routeToTopLevel (*settings.getTopLevelComponent());
    record ("window with its own tooltip keeps one tooltip service", tooltipWindow.getParentComponent() == &main);
    router.routeToTopLevel (*edit.getTopLevelComponent());
    record ("routing returns to editor after settings", tooltipWindow.getParentComponent() == &editor);
    router.routeToTopLevel (main);
    record ("routing returns to main window", tooltipWindow.getParentComponent() == &main);

    tooltipWindow.hideTip();
    // The surfaces go next: the shared tooltip window must not be left inside one of them.
    if (tooltipWindow.getParentComponent() == &editor || tooltipWindow.getParentComponent() == &settingsWindow)
        main.addChildComponent (tooltipWindow);
    settingsWindow.removeChildComponent (&settings);
    editor.removeChildComponent (&edit);
}
} // namespace

void runWithRecorder (MainComponent& main, juce::TooltipWindow& tooltipWindow, HoverHintsRouter& router,
                      const juce::File& folder, const CheckRecorder& record)
{
    checkLanguage (main, folder, UiLanguage::Japanese, "Japanese", record);
    checkLanguage (main, folder, UiLanguage::English, "English", record);
    checkClickableCursorRule (record);
    checkTooltipRouting (main, tooltipWindow, router, folder, record);
}
} // namespace HoverHintsSmoke
