#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
class AudioProcessor;
}

namespace IsolatedPlugin
{
struct IsolatedSharedBlock;

// Worker side: the plug-in's editor shown as a window of the worker process. It reports through
// the block's editorOpen field whether it is showing. Message thread of the worker.
class EditorWindow final : public juce::DocumentWindow
{
public:
    EditorWindow (juce::AudioProcessor& plugin, IsolatedSharedBlock* block);
    ~EditorWindow() override;

    // Creates the plug-in's editor when the window has none yet (false when the plug-in offers
    // none), then centres, raises and shows the window and sets editorOpen to 1.
    bool showEditor();

    // Hides the window and clears editorOpen; the window stays for a later showEditor().
    void closeButtonPressed() override;

private:
    void setEditorOpen (bool open) noexcept;

    juce::AudioProcessor& plugin;
    IsolatedSharedBlock* block = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorWindow)
};
} // namespace IsolatedPlugin
