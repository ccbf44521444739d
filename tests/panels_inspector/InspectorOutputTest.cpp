#include "../panels_mixer/MixerTestSupport.h"

#include "audio/AudioSwitchTestType.h"
#include "audio/HeadlessAudioDevice.h"

using namespace velmora::test;

namespace
{
using InspectorOutputTest = MixerTest;

// The routing box names the output device whenever the device changes, not only when another
// track is selected.
TEST_F (InspectorOutputTest, OutputBoxFollowsADeviceChange)
{
    engine().createDeviceTypes = []
    {
        std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
        types.push_back (std::make_unique<HeadlessAudioDeviceType>());
        auto card = std::make_unique<AudioSwitchTestType> ("ALSA");
        card->deviceNames = { "USB Interface" };
        types.push_back (std::move (card));
        return types;
    };
    editor->reopenAudioDeviceIfClosed();
    auto& manager = engine().getDeviceManager();
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    auto& output = editor->getInspector()->audioOutputButton;
    EXPECT_TRUE (pumpUntil ([&] { return output.getButtonText() == "Headless output"; }, 2000)) << output.getButtonText();

    manager.setCurrentAudioDeviceType ("ALSA", true);
    ASSERT_EQ (manager.getCurrentAudioDevice()->getName(), "USB Interface");
    EXPECT_TRUE (pumpUntil ([&] { return output.getButtonText() == "USB Interface"; }, 2000)) << output.getButtonText();

    manager.closeAudioDevice();
    EXPECT_TRUE (pumpUntil ([&] { return output.getButtonText() == "Output disabled"; }, 2000)) << output.getButtonText();
    EXPECT_EQ (editor->getSelectedTrack(), 0) << "no other track was selected on the way";
}
} // namespace
