#include "IsolatedEditorWindow.h"

#include "plugins/IsolatedSharedBlock.h"
#include "ui/WindowPlacement.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace IsolatedPlugin
{
EditorWindow::EditorWindow (juce::AudioProcessor& p, IsolatedSharedBlock* b)
    : juce::DocumentWindow (p.getName(), juce::Colours::black, juce::DocumentWindow::closeButton, true),
      plugin (p),
      block (b)
{
    setUsingNativeTitleBar (true);
}

EditorWindow::~EditorWindow()
{
    // The editor belongs to the window; the plug-in must see it deleted before the plug-in goes.
    clearContentComponent();
    setEditorOpen (false);
}

bool EditorWindow::showEditor()
{
    if (getContentComponent() == nullptr)
    {
        auto* editor = plugin.createEditorIfNeeded();
        if (editor == nullptr)
            return false;
        setContentOwned (editor, true);
    }

    WindowPlacement::centreOnMainScreen (*this, getWidth(), getHeight());
    setAlwaysOnTop (true);
    setVisible (true);
    toFront (true);
    setEditorOpen (true);
    return true;
}

void EditorWindow::closeButtonPressed()
{
    setVisible (false);
    setEditorOpen (false);
}

void EditorWindow::setEditorOpen (bool open) noexcept
{
    if (block != nullptr)
        block->editorOpen = open ? 1 : 0;
}
} // namespace IsolatedPlugin
