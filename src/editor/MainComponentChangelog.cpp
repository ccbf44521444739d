// The changelog dialog and the MIDI reference generator window.
#include "editor/MainComponentParts.h"

#include "app/ui/ChangelogComponent.h"
#include "editor/MainWindowUtilities.h"
#include "panels/generator/MidiReferenceGeneratorComponent.h"
#include "platform/X11WindowState.h"
#include "ui/WindowPlacement.h"

void MainComponent::showChangelog()
{
    // Any number may be open; each deletes itself when closed, so nothing keeps a reference.
    if (auto* window = launchResizableDialog (uiText ("Changelog", "更新履歴"), new ChangelogComponent(), juce::Colour (0xff151517), this))
        window->setResizeLimits (420, 320, 1000, 1200);
}

void MainComponent::showMidiReferenceGenerator()
{
    if (midiReferenceGeneratorWindow != nullptr)
    {
        midiReferenceGeneratorWindow->setVisible (true);
        midiReferenceGeneratorWindow->toFront (true);
        return;
    }

    auto window = std::make_unique<MidiReferenceGeneratorWindow> (uiText ("MIDI Reference Generator", "MIDI リファレンス ジェネレーター"));
    auto* view = new MidiReferenceGeneratorComponent (*this);
    view->setSize (980, 720);
    window->setContentOwned (view, true);
    window->setResizeLimits (720, 520, 1600, 1200);
    WindowPlacement::centreOnMainScreen (*window, 980, 720);
    fitWindowToDisplay (*window, this);
    juce::WeakReference<MainComponent> weak (this);
    juce::Component::SafePointer<juce::DocumentWindow> closing (window.get());
    window->onClose = [weak, closing]
    {
        // A posted close of a window that is no longer the stored one leaves the stored one alone.
        if (auto* main = weak.get(); main != nullptr && closing != nullptr
                                     && main->midiReferenceGeneratorWindow.get() == closing.getComponent())
            main->midiReferenceGeneratorWindow.reset();
    };
    velmora::platform::showToolWindow (*window, *this);
    midiReferenceGeneratorWindow = std::move (window);
}
