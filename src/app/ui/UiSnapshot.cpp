#include "UiSnapshot.h"

#include "MainWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

void saveUiSnapshot (const juce::String& path)
{
    MainWindow* window = nullptr;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows() && window == nullptr; ++i)
        window = dynamic_cast<MainWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));

    if (window == nullptr || window->getWidth() <= 0 || window->getHeight() <= 0)
    {
        juce::Logger::writeToLog ("[Debug] UI snapshot: no window found.");
        return;
    }

    const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    bool written = false;
    if (juce::FileOutputStream out (file); out.openedOk())
        written = juce::PNGImageFormat().writeImageToStream (image, out);

    juce::Logger::writeToLog (written ? "[Debug] UI snapshot saved: " + path
                                      : "[Debug] UI snapshot: could not write " + path);
}
