#pragma once

#include "plugins/PluginHost.h"

#include <vector>

// The window that shows one in-process plug-in editor. Its close button only hides it: the window
// stays in PluginHost's editor list with its editor until the host shows another processor's
// editor, closes all editors or is destroyed. Message thread.
class PluginHost::PluginEditorWindow final : public juce::DocumentWindow
{
public:
    PluginEditorWindow (const juce::String& title, juce::AudioProcessor& processor, juce::Component* ownedEditor);

    void closeButtonPressed() override;
    // Keys the editor did not use go to unusedKeys.
    bool keyPressed (const juce::KeyPress& key) override;
    // Every size change of the window reaches the plug-in's view (its onSize): under the guard.
    void resized() override;

    juce::AudioProcessor* getProcessor() const noexcept { return processor; }
    bool hasFaulted() const noexcept { return faulted; }
    const std::vector<int>& loopBeforeEditor() const noexcept { return loopBefore; }

    // After a fault in the editor's code: nothing of the plug-in runs for this window again. The
    // instance is marked faulted at once (the audio thread sees it at its next block), the
    // descriptors the editor put on the host's event loop come off it, and the window leaves the
    // screen without its components being told. The window itself is kept by the caller
    // (HostedPlugin::keepWindow), never deleted.
    void stopPluginCode (const juce::String& what);

    std::function<bool (const juce::KeyPress&)> unusedKeys;
    // Called when a fault stopped the window on a road of its own (a resize, its close button): the
    // host takes it out of its list, if it is there, and keeps it.
    std::function<void (PluginEditorWindow&)> onFault;

private:
    juce::AudioProcessor* processor = nullptr;
    // The host's event-loop descriptors before the editor came into the window.
    std::vector<int> loopBefore;
    bool faulted = false;
    // Once the host showed it, the window's own size changes run last in an event-loop round (see
    // PluginEditorWindows.cpp); one layout pending at a time.
    bool deferred = false, layoutPending = false;

    void faultedOnItsOwn (const juce::String& what);
    void layOutNow();

    friend class PluginHost;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditorWindow)
};

// Where an editor window of the given size goes: beside the anchor (right, left, below, above,
// the first that does not overlap it), inside the work area of the anchor's display (or of the
// primary display without an anchor, where it is centred).
juce::Rectangle<int> placeEditorWindow (juce::Rectangle<int> bounds, juce::Rectangle<int> anchor);

// The same rule with the work area given (the display look-up left out).
juce::Rectangle<int> placeEditorWindowInArea (juce::Rectangle<int> bounds, juce::Rectangle<int> anchor,
                                              juce::Rectangle<int> area);

// Saves a picture of the window for the instrument browser 2500 ms later, if the window still
// shows by then; nothing for an empty name.
void scheduleEditorThumbnail (juce::Component* window, const juce::String& thumbnailName, const juce::String& identifier);

// Writes the thumbnail PNG now: false (and no file) when the window is gone or hidden, its picture
// is smaller than 32 x 32, or almost black (mean brightness below 0.02, an editor not yet painted).
bool saveEditorThumbnail (juce::Component* window, const juce::String& thumbnailName, const juce::String& identifier);

// Mean brightness (largest colour component / 255) over a grid of about 16 x 16 samples.
float editorImageBrightness (const juce::Image& image);
