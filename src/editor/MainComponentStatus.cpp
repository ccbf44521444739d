// MainComponent: toast, status reports and the small commands the command line reaches.
#include "editor/MainComponentParts.h"

#include "core/FileRefusalText.h"
#include "platform/RegularFileOpen.h"
#include "plugins/ui/PluginManagerWindow.h"

void MainComponent::showToast (const juce::String& text, bool success)
{
    if (toast == nullptr)
        return;
    if (toast->getParentComponent() != this)
        addChildComponent (*toast, -1);
    toast->showText (text, success);
    const int width = juce::jlimit (220, 560, getWidth() - 96);
    toast->setBounds ((getWidth() - width) / 2, 72, width, 58);
    toast->toFront (false);
}

juce::String MainComponent::noRegularFileText (const juce::File& file)
{
    return uiText ("This file is not a regular file and was not read:", "通常のファイルではないため、読み込みませんでした:") + "\n"
           + file.getFullPathName() + "\n(" + shownFileRefusal (velmora::platform::regularFileRefusal (file)) + ")";
}

void MainComponent::showPluginManager()
{
    ::showPluginManager (*pluginHost, this);
}
