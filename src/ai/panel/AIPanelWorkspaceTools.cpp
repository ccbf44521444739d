// The workspace tools of a Full-access run: get_plugin_status answered here, every other tool on a
// worker thread whose result comes back to the message thread, into the transcript and the step's
// result lines, before the run goes on. An installed VST3 is registered and scanned only after the
// user confirms it.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelQuorJobs.h"
#include "ai/tools/WorkspaceToolWorker.h"
#include "ai/tools/WorkspaceTools.h"
#include "core/AppData.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "plugins/PluginHost.h"

#include <cmath>

namespace
{
// Copied into the worker; the worker sees nothing else of the panel.
struct WorkspaceToolJob
{
    juce::WeakReference<juce::Component> panel;
    juce::String tool;
    juce::var arguments;
    juce::File workspace;
    std::shared_ptr<std::atomic<bool>> cancelFlag;
    int serial = 0;
};

struct WorkspaceToolCompletion
{
    juce::WeakReference<juce::Component> panel;
    juce::String tool;
    WorkspaceTools::WorkerOutcome outcome;
    int serial = 0;
    // A successful install_vst3: what the user is shown before the copy is scanned.
    juce::File installedPath, binary;
    juce::String binarySha256;
};

juce::String workspaceJson (const juce::var& value)
{
    return juce::JSON::toString (value, true, 15);
}

juce::int64 wholeArgument (const juce::var& arguments, const char* name, juce::int64 fallback)
{
    const auto value = arguments.getProperty (name, {});
    if (value.isVoid() || value.isUndefined())
        return fallback;
    const auto number = (double) value;
    return std::isfinite (number) ? (juce::int64) number : fallback;
}

// Long unbroken text (paths, digests) split into lines the alert box can show whole: after a
// "/" where possible, else at the limit.
juce::String breakIntoLines (const juce::String& text, int maxChars)
{
    juce::StringArray lines;
    auto rest = text;
    while (rest.length() > maxChars)
    {
        auto cut = rest.substring (0, maxChars).lastIndexOfChar ('/') + 1;
        if (cut <= 0)
            cut = maxChars;
        lines.add (rest.substring (0, cut));
        rest = rest.substring (cut);
    }
    lines.add (rest);
    return lines.joinIntoString ("\n");
}

AIPanelComponent* livePanelOfRequest (const juce::WeakReference<juce::Component>& weak, int serial)
{
    auto* panel = panelFromWeakReference (weak);
    return panel != nullptr && panel->requestSerial.load() == serial ? panel : nullptr;
}

// After Stop: "Generation stopped." is written and the step ends without its waiting calls.
bool endStoppedStep (AIPanelComponent& panel)
{
    if (! panel.completeStopRequest())
        return false;
    panel.deferredToolStep = nullptr;
    panel.agentJobPending = false;
    panel.agentStepActive = false;
    return true;
}

// Steps 5 to 7 of the completion: the one report message, then the step ends.
void finishWorkspaceTool (AIPanelComponent& panel, const juce::String& tool, const WorkspaceTools::WorkerOutcome& outcome,
                          const juce::String& declinedPath)
{
    auto report = outcome.result.isObject() && ! outcome.result.isArray() ? outcome.result : juce::var (new juce::DynamicObject());
    auto* object = report.getDynamicObject();
    const bool ok = outcome.error.isEmpty();
    object->setProperty ("ok", ok);
    if (! ok)
    {
        object->setProperty ("error", outcome.error);
        panel.deferredToolStep = nullptr;
    }
    if (declinedPath.isNotEmpty())
        object->setProperty ("status", "not_registered");

    panel.agentStepActive = true;
    panel.appendMessage (ok ? "system" : "error", tool + ": " + workspaceJson (report));
    if (declinedPath.isNotEmpty())
        panel.appendMessage ("system", "install_vst3: not registered; the user declined to scan " + declinedPath + ".");
    panel.resetGenerationFlags();
    panel.agentStepActive = false;
    panel.continueAfterTool();
}

// A plug-in as a confirmation box shows it: its path, library and the library's digest.
struct ShownPlugin
{
    juce::File path, binary;
    juce::String sha256;

    static ShownPlugin of (const juce::File& path)
    {
        ShownPlugin plugin { path, WorkspaceTools::findInstalledPluginBinary (path), {} };
        if (plugin.binary != juce::File())
            plugin.sha256 = WorkspaceTools::sha256InsideInstall (path, plugin.binary);
        return plugin;
    }

    // Still the files that were shown: no link out of the bundle, the same library bytes.
    bool unchanged() const
    {
        const auto now = of (path);
        return WorkspaceTools::installedLinksStayInside (path) && now.binary == binary && now.sha256 == sha256;
    }
};

// The answer of the install box: Apply scans the copy (only it). Cancel
// removes the declined copy (its source stays in the workspace): left in the managed folder, a
// later scan of that folder would run it after all. The answer holds even when the run has ended
// meanwhile.
void handleInstallAnswer (const WorkspaceToolCompletion& completion, bool apply)
{
    // The copy is scanned only as it was shown: a link changed since then to lead out of the
    // bundle, or a library with other bytes, refuses it like a declined one.
    const bool unchanged = ! apply
                           || ShownPlugin { completion.installedPath, completion.binary, completion.binarySha256 }.unchanged();
    if (! apply || ! unchanged)
        completion.installedPath.deleteRecursively (false);
    auto* panel = panelFromWeakReference (completion.panel);
    if (panel == nullptr)
        return;
    // Only the bundle the user applied is examined; its folder is never a scan folder.
    if (apply && unchanged)
        panel->owner.getPluginHost().startScanOf ({ completion.installedPath.getFullPathName() });
    if (panel->requestSerial.load() != completion.serial)
        return;
    if (endStoppedStep (*panel))
        return;
    auto outcome = completion.outcome;
    if (! unchanged)
        outcome.error = WorkspaceTools::pluginCopyFailedText;
    finishWorkspaceTool (*panel, completion.tool, outcome,
                         apply ? juce::String() : completion.installedPath.getFullPathName());
}

void askToRegisterInstall (AIPanelComponent& panel, WorkspaceToolCompletion completion)
{
    const auto name = completion.installedPath.getFileNameWithoutExtension();
    juce::String message;
    message << uiText ("The AI copied a VST3 plug-in into Velmora's managed plug-in folder. Scanning it runs the plug-in's code.",
                       "AI が VST3 プラグインを Velmora の管理フォルダーにコピーしました。スキャンするとプラグインのコードが実行されます。")
            << "\n\n"
            << uiText ("Plug-in: ", "プラグイン: ") << name << "\n"
            << uiText ("Installed at:", "インストール先:") << "\n"
            << breakIntoLines (completion.installedPath.getFullPathName(), 44) << "\n";
    if (completion.binarySha256.isNotEmpty())
        message << "SHA-256 (" << completion.binary.getFileName() << "):\n" << breakIntoLines (completion.binarySha256, 32);
    else
        message << uiText ("SHA-256: no plug-in library (.so) was found in the copy.",
                           "SHA-256: コピーにプラグインのライブラリ (.so) が見つかりません。");
    message << "\n\n"
            << uiText ("Apply scans and registers this plug-in now. Cancel removes this copy unregistered; its source in "
                       "the agent workspace stays.",
                       "適用するとこのプラグインを今すぐスキャンして登録します。キャンセルすると登録せずにこのコピーを削除します"
                       "(エージェントのワークスペースにある元のファイルは残ります)。");

    auto shared = std::make_shared<WorkspaceToolCompletion> (std::move (completion));
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (uiText ("Register Installed VST3?", "インストールした VST3 を登録しますか?"))
                                      .withMessage (message)
                                      .withButton (uiText ("Apply", "適用"))
                                      .withButton (uiText ("Cancel", "キャンセル"))
                                      .withAssociatedComponent (&panel),
                                  [shared] (int result) { handleInstallAnswer (*shared, result == 1); });
}

// The box of a model's rescan: new plug-ins are scanned (their code run) only after Apply, and
// only those still as shown.
void askToScanNewPlugins (AIPanelComponent& panel, std::vector<ShownPlugin> plugins)
{
    juce::String message;
    message << uiText ("The AI asked for a plug-in scan. These plug-ins are new; scanning them runs their code.",
                       "AI がプラグインのスキャンを求めました。次のプラグインは新しいもので、スキャンするとそのコードが実行されます。")
            << "\n";
    for (const auto& plugin : plugins)
    {
        message << "\n" << uiText ("Plug-in: ", "プラグイン: ") << plugin.path.getFileNameWithoutExtension() << "\n"
                << breakIntoLines (plugin.path.getFullPathName(), 44) << "\n";
        if (plugin.sha256.isNotEmpty())
            message << "SHA-256 (" << plugin.binary.getFileName() << "):\n" << breakIntoLines (plugin.sha256, 32) << "\n";
        else
            message << uiText ("SHA-256: no plug-in library (.so) was found in the copy.",
                               "SHA-256: コピーにプラグインのライブラリ (.so) が見つかりません。") << "\n";
    }
    message << "\n"
            << uiText ("Apply scans and registers these plug-ins now. Cancel leaves them unscanned.",
                       "適用するとこれらのプラグインを今すぐスキャンして登録します。キャンセルするとスキャンしません。");

    auto shown = std::make_shared<std::vector<ShownPlugin>> (std::move (plugins));
    juce::Component::SafePointer<AIPanelComponent> safePanel (&panel);
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (uiText ("Scan New Plug-ins?", "新しいプラグインをスキャンしますか?"))
                                      .withMessage (message)
                                      .withButton (uiText ("Apply", "適用"))
                                      .withButton (uiText ("Cancel", "キャンセル"))
                                      .withAssociatedComponent (&panel),
                                  [shown, safePanel] (int result)
                                  {
                                      if (result != 1 || safePanel == nullptr)
                                          return;
                                      juce::StringArray files;
                                      for (const auto& plugin : *shown)
                                          if (plugin.unchanged())
                                              files.add (plugin.path.getFullPathName());
                                      safePanel->owner.getPluginHost().startScanOf (files);
                                  });
}

// On the message thread, once the worker has finished.
void completeWorkspaceTool (WorkspaceToolCompletion completion)
{
    auto* panel = livePanelOfRequest (completion.panel, completion.serial);
    if (panel == nullptr)
        return;
    if (endStoppedStep (*panel))
        return;

    if (completion.tool == "install_vst3" && completion.outcome.error.isEmpty())
    {
        askToRegisterInstall (*panel, std::move (completion));
        return;
    }
    finishWorkspaceTool (*panel, completion.tool, completion.outcome, {});
}

void runWorkspaceToolWorker (const WorkspaceToolJob& job)
{
    WorkspaceToolCompletion completion;
    completion.panel = job.panel;
    completion.tool = job.tool;
    completion.serial = job.serial;

    auto flag = job.cancelFlag;
    const WorkspaceTools::CancelCheck cancelled = [flag] { return flag != nullptr && flag->load(); };
    completion.outcome = WorkspaceTools::runCatchingEverything ([&] (juce::var& result)
    {
        auto done = WorkspaceTools::execute (job.tool, job.arguments, job.workspace, cancelled, result);
        if (done.wasOk() && job.tool == "install_vst3")
        {
            // The user sees what a scan would run before it does.
            completion.installedPath = juce::File (result["installedPath"].toString());
            const auto shown = ShownPlugin::of (completion.installedPath);
            completion.binary = shown.binary;
            completion.binarySha256 = shown.sha256;
        }
        return done;
    });

    juce::MessageManager::callAsync ([completion = std::move (completion)]() mutable
    {
        completeWorkspaceTool (std::move (completion));
    });
}
} // namespace

void AIPanelComponent::runRescanPluginsTool()
{
    auto& host = owner.getPluginHost();
    const auto unknown = host.findUnknownPluginFiles();
    if (unknown.isEmpty())
    {
        host.startBackgroundScan (true, true);
        agentStepResults.add ("rescan_plugins: scan requested asynchronously; completion is shown in Plugin Manager. No newly installed "
                              "plugin is confirmed until discovery completes.");
        appendMessage ("system", uiText ("Scanning installed plug-ins. Results update in Instruments and Plugin Manager.",
                                         "インストール済みのプラグインをスキャンしています。結果は楽器パネルとプラグインマネージャーに反映されます。"));
        return;
    }
    // New and replaced plug-ins (an agent may have written them) are listed first and run only
    // after the box.
    std::vector<ShownPlugin> plugins;
    for (const auto& file : unknown)
        plugins.push_back (ShownPlugin::of (juce::File (file)));
    agentStepResults.add ("rescan_plugins: " + juce::String ((int) plugins.size()) + " new plug-in(s) found; none is scanned or "
                          "registered until the user confirms: " + unknown.joinIntoString (", ") + ".");
    appendMessage ("system", uiText ("New plug-ins were found. They are scanned only after you confirm them.",
                                     "新しいプラグインが見つかりました。確認した後にだけスキャンします。"));
    askToScanNewPlugins (*this, std::move (plugins));
}

void AIPanelComponent::runWorkspaceTool (const juce::String& tool, const juce::var& arguments)
{
    // 1.
    if (const auto valid = WorkspaceTools::validateArguments (tool, arguments); valid.failed())
    {
        appendMessage ("error", tool + ": " + valid.getErrorMessage());
        return;
    }

    // 2.
    if (tool == "get_plugin_status")
    {
        auto& host = owner.getPluginHost();
        const auto types = host.knownPlugins.getTypes();
        const auto total = (juce::int64) types.size();
        const auto offset = juce::jmax ((juce::int64) 0, wholeArgument (arguments, "offset", 0));
        const auto limit = juce::jlimit ((juce::int64) 1, (juce::int64) 128, wholeArgument (arguments, "limit", 64));

        juce::Array<juce::var> plugins;
        for (auto i = offset; i < total && i < offset + limit; ++i)
        {
            const auto& description = types.getReference ((int) i);
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("name", description.name);
            entry->setProperty ("pluginId", description.createIdentifierString());
            entry->setProperty ("instrument", description.isInstrument);
            entry->setProperty ("format", description.pluginFormatName);
            plugins.add (juce::var (entry));
        }
        const auto next = offset + plugins.size();

        auto* status = new juce::DynamicObject();
        status->setProperty ("scanning", host.isScanning());
        status->setProperty ("status", host.getScanStatusText());
        status->setProperty ("plugins", plugins);
        status->setProperty ("total", total);
        status->setProperty ("nextOffset", next < total ? juce::var (next) : juce::var());
        appendMessage ("system", tool + ": " + workspaceJson (juce::var (status)));
        return;
    }

    // 3. Also refused here when a call reaches the runner without the dispatcher's policy.
    if (requestAgentAccess != 2)
    {
        appendMessage ("error", "Full access is required.");
        return;
    }
    if (requestMode == 2 || requestMode == 5)
    {
        appendMessage ("error", uiText ("This action requires Full access and an editing mode.",
                                        "この操作にはフルアクセスと編集モードが必要です。"));
        return;
    }

    // 4.
    const auto workspace = appDataDirectory().getChildFile ("ai-cli-workspace").getChildFile ("full");
    if (const auto made = WorkspaceTools::makeAgentWorkspace (workspace); made.failed())
    {
        appendMessage ("error", tool + ": " + made.getErrorMessage());
        return;
    }

    // 5.
    agentJobPending = true;
    generating = true;
    updateSendButton();
    startActivityTimer();
    if (requestCancelFlag == nullptr)
        requestCancelFlag = std::make_shared<std::atomic<bool>> (false);

    // 6.
    WorkspaceToolJob job;
    job.panel = juce::WeakReference<juce::Component> (this);
    job.tool = tool;
    job.arguments = arguments.clone();
    job.workspace = workspace;
    job.cancelFlag = requestCancelFlag;
    job.serial = requestSerial.load();
    try
    {
        launchMultiStepWorker ([job = std::move (job)] { runWorkspaceToolWorker (job); });
    }
    catch (const std::exception& e)
    {
        agentJobPending = false;
        resetGenerationFlags();
        appendMessage ("error", tool + ": " + juce::String (e.what()));
    }
}
