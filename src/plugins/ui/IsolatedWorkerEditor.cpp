#include "IsolatedWorkerEditor.h"

#include "plugins/ui/IsolatedEditorWindow.h"

namespace IsolatedPlugin
{
namespace
{
class WindowedEditor final : public WorkerEditor
{
public:
    WindowedEditor (juce::AudioProcessor& plugin, IsolatedSharedBlock* block) : window (plugin, block) {}

    bool showEditor() override { return window.showEditor(); }

private:
    EditorWindow window;
};
} // namespace

WorkerEditorFactory makeWorkerEditorFactory()
{
    return [] (juce::AudioProcessor& plugin, IsolatedSharedBlock* block) -> std::unique_ptr<WorkerEditor>
    { return std::make_unique<WindowedEditor> (plugin, block); };
}
} // namespace IsolatedPlugin
