#pragma once

#include "../ui/UiTestSupport.h"

// Xlib names macros after JUCE classes.
#undef KeyPress

namespace velmora::test
{
// A GUI test in English with a private scratch folder for project files.
class ShellUiTest : public UiTest
{
protected:
    ShellUiTest()
    {
        setLanguage (UiLanguage::English);
        scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("velmora-app-ui-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        scratch.createDirectory();
    }

    ~ShellUiTest() override { scratch.deleteRecursively(); }

    // An existing file (parent folders made) with a fixed modification time.
    juce::File makeFile (const juce::String& relativePath, juce::Time modified = juce::Time (2026, 0, 2, 3, 4))
    {
        auto file = scratch.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
        file.setLastModificationTime (modified);
        return file;
    }

    static void pumpMessages (int milliseconds = 30)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    static juce::Image snapshot (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), false, 1.0f);
    }

    // Pixels in the area within `tolerance` per channel of `colour`.
    static int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 3)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (std::abs (p.getRed() - colour.getRed()) <= tolerance && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                    && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                    ++count;
            }
        return count;
    }

    juce::File scratch;
};
} // namespace velmora::test
