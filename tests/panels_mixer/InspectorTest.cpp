#include "MixerTestSupport.h"

#include "panels/InspectorLookAndFeel.h"

using namespace velmora::test;

TEST_F (MixerTest, InspectorLayoutsFollowTheSize)
{
    EXPECT_TRUE (InspectorComponent::isStackedLayout (379, 300));
    EXPECT_FALSE (InspectorComponent::isStackedLayout (380, 300));
    EXPECT_TRUE (InspectorComponent::isStackedLayout (500, 800));

    auto& inspector = *editor->getInspector();
    inspector.setSize (250, 719);
    EXPECT_FALSE (inspector.eqCard.isVisible());
    EXPECT_FALSE (inspector.addEffectButton.isVisible());
    EXPECT_GE (inspector.faders->getHeight(), 96);
    EXPECT_EQ (inspector.faders->getBottom(), inspector.deleteTrackButton.getY() - 10);
    EXPECT_TRUE (inspector.midiInputButton.isVisible());

    inspector.setSize (250, 720);
    EXPECT_EQ (inspector.faders->getHeight(), 210);
    EXPECT_TRUE (inspector.eqCard.isVisible());
    EXPECT_EQ (inspector.eqCard.getY(), inspector.compCard.getY());
    EXPECT_EQ (inspector.reverbCard.getY(), inspector.eqCard.getBottom() + 6);
    EXPECT_EQ (inspector.reverbCard.getX(), inspector.eqCard.getX());

    // Side by side: right content width = 723 - 20 - 240 - 10 - 24 = 429.
    inspector.setSize (723, 400);
    EXPECT_FALSE (inspector.midiInputButton.isVisible());
    EXPECT_TRUE (inspector.trackHeading.isVisible());
    EXPECT_NE (inspector.eqCard.getY(), inspector.reverbCard.getY());
    inspector.setSize (724, 400);
    EXPECT_EQ (inspector.eqCard.getY(), inspector.delayCard.getY());
    EXPECT_LT (inspector.compCard.getX(), inspector.reverbCard.getX());
    EXPECT_FALSE (inspector.deleteTrackButton.isVisible());
    EXPECT_FALSE (inspector.instrumentEditorButton.isVisible());

    inspector.setSize (250, 778);
    for (auto* b : { &inspector.muteButton, &inspector.soloButton, &inspector.instrumentEditorButton })
    {
        EXPECT_TRUE (b->isVisible());
        EXPECT_EQ (b->getHeight(), 38);
    }
    EXPECT_FALSE (inspector.instrumentLabel.isVisible());
}

TEST_F (MixerTest, RefreshShowsRoutingTrackAndRole)
{
    auto& inspector = *editor->getInspector();
    auto& midi = editor->getMidiEngine();

    midi.openAllInputs();
    midi.keyOverrideEnabled = true;
    midi.octaveShift = 1;
    midi.transpose = 0;
    inspector.refreshFromSelection();
    EXPECT_EQ (inspector.midiInputButton.getButtonText(), "All MIDI inputs  Key +12");

    midi.octaveShift = 1;
    midi.transpose = -12; // shifts that cancel add nothing
    inspector.refreshFromSelection();
    EXPECT_EQ (inspector.midiInputButton.getButtonText(), "All MIDI inputs");

    midi.keyOverrideEnabled = false;
    midi.openCustomInputs ({ "no-such-port" });
    inspector.refreshFromSelection();
    EXPECT_EQ (inspector.midiInputButton.getButtonText(), "Selected input ports");
    midi.openInput ("unplugged-device-id");
    inspector.refreshFromSelection();
    EXPECT_EQ (inspector.midiInputButton.getButtonText(), "Disabled");
    midi.closeInputs();

    // The windowless editor opens no audio device.
    if (engine().getDeviceManager().getCurrentAudioDevice() == nullptr)
        EXPECT_EQ (inspector.audioOutputButton.getButtonText(), "Output disabled");

    const struct { const char* role; juce::uint32 colour; } roles[] = {
        { "drums", 0xff9db26a }, { "Drums", 0xff6f96cf }, { "pad", 0xffd99a5b }, { "whatever", 0xff6f96cf },
    };
    for (const auto& r : roles)
    {
        song().tracks[0].role = r.role;
        inspector.refreshFromSelection();
        EXPECT_EQ (inspector.roleLabel.getText(), juce::String (r.role).toUpperCase());
        EXPECT_EQ (inspector.roleLabel.findColour (juce::Label::textColourId), juce::Colour (r.colour).withBrightness (0.88f)) << r.role;
    }

    song().tracks[0].instrument.pluginProgramName = "Warm Keys";
    inspector.refreshFromSelection();
    EXPECT_EQ (inspector.changeInstrumentButton.getButtonText(), "Warm Keys");
    song().tracks[0].instrument.pluginProgramName = {};
    inspector.refreshFromSelection();
    EXPECT_TRUE (inspector.changeInstrumentButton.getTooltip().contains (" / "));
    EXPECT_TRUE (inspector.deleteTrackButton.isEnabled());

    editor->selectTrack (-1);
    inspector.refreshFromSelection();
    EXPECT_EQ (inspector.trackNameLabel.getText(), "No Track");
    EXPECT_EQ (inspector.instrumentLabel.getText(), "-");
    EXPECT_EQ (inspector.changeInstrumentButton.getButtonText(), "Change Instrument");
    EXPECT_FALSE (inspector.changeInstrumentButton.isEnabled());
    EXPECT_FALSE (inspector.deleteTrackButton.isEnabled());
}

TEST_F (MixerTest, CollapseByMouseAndEffectWindowsById)
{
    auto& inspector = *editor->getInspector();
    std::vector<bool> requests;
    inspector.onCollapsedChanged = [&] (bool c) { requests.push_back (c); inspector.setCollapsed (c); };
    inspector.setSize (250, 800);

    inspector.mouseUp (mouseAt (inspector, { 120.0f, 300.0f }));
    EXPECT_TRUE (requests.empty());
    inspector.mouseUp (mouseAt (inspector, { 230.0f, 20.0f })); // "<<"
    ASSERT_EQ (requests, std::vector<bool> ({ true }));
    EXPECT_FALSE (inspector.faders->isVisible());

    inspector.setSize (30, 800);
    inspector.mouseUp (mouseAt (inspector, { 15.0f, 400.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (requests.size(), 1u);
    inspector.mouseUp (mouseAt (inspector, { 15.0f, 400.0f }));
    ASSERT_EQ (requests, std::vector<bool> ({ true, false }));
    inspector.setSize (250, 800);
    EXPECT_TRUE (inspector.faders->isVisible());
    EXPECT_FALSE (inspector.instrumentHeading.isVisible());

    auto& windows = inspector.getEffectWindows();
    inspector.openTrackEffectWindowById ("EQ");
    ASSERT_NE (windows.eqWindow, nullptr);
    inspector.openTrackEffectWindowById ("compressor");
    EXPECT_NE (windows.compWindow, nullptr);
    inspector.openTrackEffectWindowById ("chorus");
    EXPECT_EQ (windows.reverbWindow, nullptr);
    inspector.openMasterEffectWindowById ("master_eq");
    EXPECT_EQ (windows.eqWindow->getName(), "Master EQ");
    windows.eqWindow.reset();
    windows.compWindow.reset();
}

TEST_F (MixerTest, Snapshots)
{
    growSongTo (6);
    song().tracks[1].muted = true;
    song().tracks[2].solo = true;
    MixerWorkspaceComponent mixer (*editor);
    mixer.meterDemo = true;
    for (const auto& [height, name] : { std::pair (600, "mixer-tall.png"), std::pair (190, "mixer-compact.png") })
    {
        mixer.setSize (1200, height);
        for (int i = 0; i < 40; ++i)
            mixer.timerCallback();
        const auto image = snapshot (mixer);
        savePng (image, name);
        if (height == 600)
        {
            const auto s0 = MixerWorkspaceComponent::getFaderBounds (mixer.getStripBounds (0));
            const auto column0 = s0.getCentreX();
            EXPECT_EQ (image.getPixelAt (column0, s0.getBottom() - 4).getARGB(), 0xffff9138u);
            const auto s2 = MixerWorkspaceComponent::getFaderBounds (mixer.getStripBounds (2));
            const auto top = s2.getBottom() - (int) std::ceil ((float) s2.getHeight() * mixer.trackMeters[2].level) + 3;
            EXPECT_EQ (image.getPixelAt (s2.getCentreX(), top).getARGB(), 0xffef4444u);
        }
    }

    auto& inspector = *editor->getInspector();
    inspector.faders->meterDemo = true;
    inspector.refreshFromSelection();
    for (const auto& [w, h, name] : { std::tuple (250, 800, "inspector-stacked.png"), std::tuple (900, 400, "inspector-side.png") })
    {
        inspector.setSize (w, h);
        for (int i = 0; i < 40; ++i)
            inspector.faders->timerCallback();
        savePng (snapshot (inspector), name);
    }

    // One button of every style, enabled and disabled.
    struct Board final : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff151618)); }
    } board;
    board.setLookAndFeel (&InspectorLookAndFeel::getShared());
    board.setSize (2 * 170, 10 * 46);
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    const char* styles[] = { "trackState", "instrumentValue", "routing", "effectCard", "compactCta", "instrumentCta",
                             "primary", "icon", "toggle", "" };
    for (int row = 0; row < 10; ++row)
        for (int col = 0; col < 2; ++col)
        {
            auto& b = *buttons.emplace_back (std::make_unique<juce::TextButton> (styles[row][0] ? styles[row] : "plain"));
            applyInspectorStyle (b, styles[row], juce::Colour (0xff28282c), juce::Colour (0xffe4e4e7));
            b.getProperties().set ("trackStateActive", true);
            b.setToggleState (row == 3, juce::dontSendNotification);
            b.setEnabled (col == 0);
            b.setBounds (col * 170 + 5, row * 46 + 4, 160, 40);
            board.addAndMakeVisible (b);
        }
    savePng (board.createComponentSnapshot (board.getLocalBounds(), true, 1.0f), "inspector-styles.png");
    board.setLookAndFeel (nullptr);
}
