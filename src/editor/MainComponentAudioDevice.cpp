// MainComponent: making sure the audio device is open when a window needs a live one.
#include "editor/MainComponentParts.h"

void MainComponent::reopenAudioDeviceIfClosed()
{
    // Opened here, the device must not be opened a second time by the first-show timer step.
    openAudioOnFirstShow = false;
    // Never opened: opens it as at start-up. Opened before but none running now: restarts the
    // selected device, or records and logs "The selected audio device could not be reopened.".
    audioEngine->reopenAudioDevice();
}
