#include "editor/MainWindowUtilities.h"
#include "ui/WindowPlacement.h"

#include "core/Localisation.h"
#include "model/MusicProject.h"

void centreOnMainWindow (juce::TopLevelWindow& window, const juce::Component& main, int width, int height)
{
    window.setSize (width, height);
    WindowPlacement::placeOverRequester (window, &main);
}

juce::Rectangle<int> fitBoundsToArea (juce::Rectangle<int> bounds, juce::Rectangle<int> area)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return bounds;
    const int width = juce::jmin (bounds.getWidth(), area.getWidth());
    const int height = juce::jmin (bounds.getHeight(), area.getHeight());
    const int x = bounds.getX() < area.getX() ? area.getX() : juce::jmin (bounds.getX(), area.getX() + juce::jmax (0, area.getWidth() - width));
    const int y = bounds.getY() < area.getY() ? area.getY() : juce::jmin (bounds.getY(), area.getY() + juce::jmax (0, area.getHeight() - height));
    return { x, y, width, height };
}

void fitWindowToDisplay (juce::TopLevelWindow& window, const juce::Component* requester)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* over = WindowPlacement::windowToOpenOver (window, requester);
    const auto* display = over != nullptr ? displays.getDisplayForRect (over->getScreenBounds()) : displays.getPrimaryDisplay();
    if (display != nullptr)
        if (auto* resizable = dynamic_cast<juce::ResizableWindow*> (&window))
            if (auto* constrainer = resizable->getConstrainer())
                constrainer->setMaximumSize (juce::jmin (constrainer->getMaximumWidth(), display->userArea.getWidth()),
                                             juce::jmin (constrainer->getMaximumHeight(), display->userArea.getHeight()));
    WindowPlacement::placeOverRequester (window, requester);
}

void performUndoableAction (juce::UndoManager& undoManager, juce::UndoableAction* action, const juce::String& name)
{
    if (action == nullptr)
        return;
    const auto transaction = name.isNotEmpty() ? name : juce::String ("edit");
    undoManager.beginNewTransaction (transaction);
    undoManager.perform (action, transaction);
}

bool trackHasVstInstrument (const Track& track)
{
    const auto& in = track.instrument;
    return (in.kind == "vst3" || in.kind == "vst") && in.pluginId.isNotEmpty();
}

bool isTextInputFocused()
{
    for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (c))
            return ! editor->isReadOnly();
    return false;
}

juce::String makeUniqueTabName (const MusicProject& project, const juce::String& requested)
{
    // A name with anything but blanks is kept as given, blanks included.
    auto name = requested;
    if (name.trim().isEmpty())
        name = uiText ("Tab ", "タブ ") + juce::String ((int) project.tabs.size() + 1);

    auto taken = [&project] (const juce::String& candidate)
    {
        return std::any_of (project.tabs.begin(), project.tabs.end(), [&] (const ProjectTab& tab) { return tab.name == candidate; });
    };
    auto candidate = name;
    for (int k = 2; taken (candidate); ++k)
        candidate = name + " " + juce::String (k);
    return candidate;
}

void fallBackToBuiltinSynth (MusicProject& project, int firstTrack)
{
    for (size_t i = (size_t) juce::jmax (firstTrack, 0); i < project.tracks.size(); ++i)
    {
        auto& in = project.tracks[i].instrument;
        if (in.kind == "builtin_synth" || ! (in.pluginId.isEmpty() || in.pluginId.containsIgnoreCase ("InstaComposer")))
            continue;
        in.kind = "builtin_synth";
        in.pluginId.clear();
        in.pluginProgramName.clear();
        in.pluginProgramIndex = -1;
        in.clearPluginState();
        if (in.preset.isEmpty())
            in.preset = "Built-in Synth";
    }
}

juce::DialogWindow* launchResizableDialog (const juce::String& title, juce::Component* content, juce::Colour background,
                                           juce::Component* centreAround)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = background;
    options.content.setOwned (content);
    options.componentToCentreAround = centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = true;
    auto* window = options.launchAsync();
    if (window != nullptr)
        WindowPlacement::placeOverRequester (*window, centreAround);
    return window;
}
