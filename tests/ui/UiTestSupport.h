#pragma once

#include "core/Localisation.h"
#include "ui/JapaneseLookAndFeel.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#undef KeyPress // an X11 event number; clashes with juce::KeyPress in the headers that follow

namespace velmora::test
{
// JUCE installs its tolerant X error handlers only in a standalone application; on a bare Xvfb
// (no window manager, so no WM_STATE atom) xlib's default handler would end the test process.
struct TolerantXErrors
{
    TolerantXErrors() { XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; }); }
};

// JUCE's GUI runtime with the program's default look-and-feel, as the application installs it.
class UiTest : public ::testing::Test
{
protected:
    UiTest() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }

    ~UiTest() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        setLanguage (UiLanguage::English);
    }

    // The language is fixed per process in the program; tests switch it and drop cached faces.
    static void setLanguage (UiLanguage language)
    {
        setCurrentUiLanguage (language);
        juce::Typeface::clearTypefaceCache();
    }

    static juce::File snapshotFolder()
    {
        auto folder = juce::File (VELMORA_BINARY_DIR).getChildFile ("ui-snapshots");
        folder.createDirectory();
        return folder;
    }

    static void savePng (const juce::Image& image, const juce::String& name)
    {
        auto file = snapshotFolder().getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    TolerantXErrors xErrors;
    juce::ScopedJuceInitialiser_GUI gui;
    JapaneseLookAndFeel lookAndFeel;
};
} // namespace velmora::test
