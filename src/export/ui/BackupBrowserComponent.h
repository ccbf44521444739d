#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Stand-in of the backup browser overlay: hidden until the backup issue fills it.
class BackupBrowserComponent final : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Asked before a restore replaces the song; false keeps it.
        virtual bool confirmReplaceProject() = 0;
    };

    BackupBrowserComponent();
    void paint (juce::Graphics&) override;

    Listener* listener = nullptr;
};
