#pragma once

#include "plugins/IsolatedPluginWorker.h"

namespace IsolatedPlugin
{
// The worker's editor windows: each one an EditorWindow (IsolatedEditorWindow.h).
WorkerEditorFactory makeWorkerEditorFactory();
} // namespace IsolatedPlugin
