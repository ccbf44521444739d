// MainComponent: update checks and installation. UpdateManager runs the feed, download and
// staging on its own threads; every callback arrives on the message thread and first checks
// that this component still exists. At most one check and one installation at a time, and no
// check while an installation runs.
#include "editor/MainComponentParts.h"

#include "core/AppArguments.h"

void MainComponent::checkForUpdates (bool silent)
{
    if (updateCheckInProgress || updateInstallInProgress)
        return;
    updateCheckInProgress = true;

    if (! silent)
        setStatusText (uiText ("Checking for updates...", "アップデートを確認中..."));

    UpdateManager::checkForUpdatesAsync ([weak = juce::WeakReference<MainComponent> (this), silent] (bool ok, bool available,
                                                                                                   UpdateManager::UpdateInfo info)
    {
        if (auto* self = weak.get())
            self->onUpdateCheckFinished (ok, available, AvailableUpdate (info), silent);
    });
}

void MainComponent::onUpdateCheckFinished (bool ok, bool available, const AvailableUpdate& info, bool silent)
{
    updateCheckInProgress = false;

    if (ok && available)
    {
        availableUpdate = std::make_unique<AvailableUpdate> (info);
        if (toolbar != nullptr)
            toolbar->setUpdateAvailable (info, info.notes);
        if (! silent)
            setStatusMessage (uiText ("Version ", "バージョン ") + info.version
                              + uiText (" is available. Click Update in the toolbar to install.", " が利用できます。ツールバーの「更新」で導入できます。"));
    }
    else if (ok)
    {
        availableUpdate.reset();
        if (toolbar != nullptr)
            toolbar->setUpdateAvailable ({}, {});
        if (! silent)
            setStatusMessage ("Velmora " + appVersionString() + uiText (" is the latest version.", " は最新バージョンです。"));
    }
    else if (! silent)
    {
        setStatusMessage (uiText ("Could not check for updates. Check your connection and try again.",
                                  "アップデートを確認できませんでした。接続を確認して再度お試しください。"));
    }
}

void MainComponent::installAvailableUpdate()
{
    if (updateInstallInProgress)
        return;
    if (availableUpdate == nullptr)
    {
        checkForUpdates (false);
        return;
    }

    updateInstallInProgress = true;
    const UpdateManager::UpdateInfo info = *availableUpdate;
    const juce::WeakReference<MainComponent> weak (this);
    UpdateManager::installUpdateAsync (
        info,
        [weak] (double fraction, juce::String stage)
        {
            if (auto* self = weak.get())
                self->onUpdateInstallProgress (fraction, stage);
        },
        [weak] (bool ok, juce::String error)
        {
            auto* self = weak.get();
            if (self == nullptr)
                return;
            self->setStatusText ({});
            self->updateInstallInProgress = false;
            if (ok)
                UpdateManager::armRelaunchAndQuit();
            else
                self->alert (uiText ("Update Failed", "アップデートに失敗しました"), error);
        });
}

void MainComponent::onUpdateInstallProgress (double fraction, const juce::String& stage)
{
    juce::String text;
    if (stage == "Downloading")
        text = uiText ("Downloading update", "アップデートをダウンロード中");
    else if (stage == "Verifying")
        text = uiText ("Verifying update", "アップデートを検証中");
    else if (stage == "Extracting")
        text = uiText ("Extracting update", "アップデートを展開中");
    else if (stage == "Installed" || stage == "Ready to restart")
        text = uiText ("Update installed", "アップデート完了");
    else
        text = uiText ("Installing update", "アップデートをインストール中");

    if (fraction >= 0.0)
        text << " " << juce::roundToInt (fraction * 100.0) << "%";
    setStatusMessage (text);
}

void MainComponent::showDemoUpdate()
{
    auto demo = std::make_unique<AvailableUpdate>();
    demo->version = "9.9.9";
    demo->notes = "Demo update (--update-demo). Not a real release.";
    availableUpdate = std::move (demo);
    if (toolbar != nullptr)
        toolbar->setUpdateAvailable (*availableUpdate, {});
}
