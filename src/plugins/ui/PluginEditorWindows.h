#pragma once

#include "plugins/PluginHost.h"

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

    juce::AudioProcessor* getProcessor() const noexcept { return processor; }

    std::function<bool (const juce::KeyPress&)> unusedKeys;

private:
    juce::AudioProcessor* processor = nullptr;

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
