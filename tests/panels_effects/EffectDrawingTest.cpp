#include "EffectTestSupport.h"

#include <cmath>

using namespace velmora::test;

namespace
{
constexpr juce::uint32 combinedCurveColour = 0xff6ab4f0;
constexpr juce::uint32 compAccent = 0xff9a6fd8;

int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

// Rows of column x whose pixel is within `tolerance` of the colour.
std::vector<int> rowsWithColour (const juce::Image& image, int x, juce::uint32 argb, int top, int bottom, int tolerance = 0)
{
    std::vector<int> rows;
    for (int y = top; y < bottom; ++y)
        if (colourDistance (image.getPixelAt (x, y), juce::Colour (argb)) <= tolerance)
            rows.push_back (y);
    return rows;
}

bool anyRowNear (const std::vector<int>& rows, float y, float within)
{
    for (const int r : rows)
        if (std::abs ((float) r + 0.5f - y) <= within + 0.5f)
            return true;
    return false;
}

float plotX (float f, int plotW)
{
    return (std::log10 (f) - std::log10 (20.0f)) / (std::log10 (22000.0f) - std::log10 (20.0f)) * (float) plotW;
}

juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }
} // namespace

TEST (EqBandResponse, CookbookCurvesAt44100)
{
    EXPECT_NEAR (eqBandResponseDb (1, 1000.0f, 1000.0f, 6.0f, 0.707f), 6.0f, 0.05f);
    EXPECT_NEAR (eqBandResponseDb (1, 1000.0f, 20.0f, 6.0f, 0.707f), 0.0f, 0.5f);
    EXPECT_NEAR (eqBandResponseDb (1, 1000.0f, 22000.0f, 6.0f, 0.707f), 0.0f, 0.5f);

    // Shelves: the full gain far on their side, none far on the other, half at the corner.
    EXPECT_NEAR (eqBandResponseDb (0, 100.0f, 20.0f, 12.0f, 0.707f), 12.0f, 0.5f);
    EXPECT_NEAR (eqBandResponseDb (0, 100.0f, 10000.0f, 12.0f, 0.707f), 0.0f, 0.1f);
    EXPECT_NEAR (eqBandResponseDb (0, 100.0f, 100.0f, 12.0f, 0.707f), 6.0f, 0.1f);
    EXPECT_NEAR (eqBandResponseDb (2, 8000.0f, 21000.0f, -9.0f, 0.707f), -9.0f, 0.6f);
    EXPECT_NEAR (eqBandResponseDb (2, 8000.0f, 50.0f, -9.0f, 0.707f), 0.0f, 0.1f);

    for (const int band : { 0, 1, 2 })
        for (const float f : { 20.0f, 440.0f, 5000.0f, 22000.0f })
            EXPECT_NEAR (eqBandResponseDb (band, 1000.0f, f, 0.0f, 1.0f), 0.0f, 1.0e-3f) << band << " " << f;
}

TEST (EffectLabels, TextsFromSliderValues)
{
    using EQ = EQWindow::EQContent;
    const struct { juce::String text, expected; } cases[] = {
        { EQ::frequencyText (999.7), "999" },
        { EQ::frequencyText (1000.0), "1.0k" },
        { EQ::frequencyText (8000.0), "8.0k" },
        { EQ::frequencyText (100.0), "100" },
        { EQ::gainText (0.0), "+0.0" },
        { EQ::gainText (3.5), "+3.5" },
        { EQ::gainText (-2.0), "-2.0" },
        { EQ::qText (0.707), "0.71" },
        { EQ::qText (1.0), "1.00" },
        { CompWindow::CompContent::decibelText (-24.0), "-24.0 dB" },
        { CompWindow::CompContent::decibelText (0.0), "+0.0 dB" },
        { DelayWindow::DelayContent::timeText (437.2831), "437.283 ms" },
        { DelayWindow::DelayContent::timeText (250.0), "250 ms" },
        { DelayWindow::DelayContent::timeText (1.5), "1.5 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.text, c.expected);
    EXPECT_EQ (EffectEditorLook::truncatedPercent (0.35), 35);
    EXPECT_EQ (EffectEditorLook::truncatedPercent ((double) 0.35f), 34);
}

TEST (CompressorDrawing, MeterBarAndTransferCurve)
{
    using Comp = CompWindow::CompContent;
    EXPECT_EQ (Comp::gainReductionBarHeight (40.0f), 180);
    EXPECT_EQ (Comp::gainReductionBarHeight (35.0f), 180);
    EXPECT_EQ (Comp::gainReductionBarHeight (17.5f), 90);
    EXPECT_EQ (Comp::gainReductionBarHeight (0.0f), 0);
    EXPECT_EQ (Comp::gainReductionBarHeight (-3.0f), 0);

    const int cw = 460;
    for (int i = 0; i < cw; i += 23)
    {
        const float unity = 234.0f - (float) i / (float) cw * 180.0f;
        EXPECT_NEAR (Comp::transferCurveY (i, cw, 0.0f, 4.0f), unity, 1.0e-3f) << "threshold 0 dB: the unity line, column " << i;
        EXPECT_NEAR (Comp::transferCurveY (i, cw, -60.0f, 1.0f), unity, 1.0e-3f);
    }
    // Above a -24 dB threshold at 4:1 the output rises a quarter as fast.
    EXPECT_NEAR (Comp::transferCurveY (cw / 2, cw, -24.0f, 4.0f), 234.0f - 30.0f / 60.0f * 180.0f, 1.0e-3f);
    EXPECT_NEAR (Comp::transferCurveY (cw - 1, cw, -24.0f, 4.0f) - Comp::transferCurveY (276, cw, -24.0f, 4.0f),
                 -(59.8696f - 36.0f) / 4.0f * 3.0f, 0.01f);
}

TEST_F (EffectEditorTest, ValueLabelsFollowTheSlidersAndTheModel)
{
    CompWindow::CompContent comp (*editor, 0);
    const juce::StringArray compTexts { "-24.0 dB", "4.0:1", "10.0 ms", "100.0 ms", "+0.0 dB" };
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (comp.valueLabels[(size_t) k].getText(), compTexts[k]);
    EXPECT_EQ (comp.powerToggle.getButtonText(), "Compressor Off");

    DelayWindow::DelayContent delay (*editor, 0);
    auto& feedback = delay.sliders[DelayWindow::DelayContent::feedback];
    EXPECT_EQ (delay.valueLabels[DelayWindow::DelayContent::time].getText(), "250 ms");
    EXPECT_EQ (delay.valueLabels[DelayWindow::DelayContent::feedback].getText(), "FB 34%") << "0.35f from the model";
    feedback.setValue (0.0, juce::dontSendNotification);
    feedback.setValue (0.35, juce::sendNotificationSync);
    EXPECT_EQ (delay.valueLabels[DelayWindow::DelayContent::feedback].getText(), "FB 35%");

    ReverbWindow::ReverbContent reverb (*editor, 0);
    EXPECT_EQ (reverb.valueLabels[ReverbWindow::ReverbContent::width].getText(), "Width 100%");
    song().tracks[0].reverb.mix = 0.45f;
    reverb.refreshFromSettings();
    EXPECT_EQ (reverb.valueLabels[ReverbWindow::ReverbContent::mix].getText(), "Mix 44%");

    EQWindow::EQContent eq (*editor, 0);
    EXPECT_EQ (eq.bands[1].frequencyLabel.getText(), "1.0k");
    EXPECT_EQ (eq.bands[0].qLabel.getText(), "0.71");
    EXPECT_EQ (eq.bands[2].gainLabel.getText(), "+0.0");
}

TEST_F (EffectEditorTest, SkewedSlidersPutTheirMidPointsInTheMiddle)
{
    EQWindow::EQContent eq (*editor, 0);
    const double mids[3] = { 100.0, 1000.0, 8000.0 };
    for (int b = 0; b < 3; ++b)
    {
        EXPECT_NEAR (eq.bands[(size_t) b].frequencySlider.valueToProportionOfLength (mids[b]), 0.5, 1.0e-9) << b;
        EXPECT_NEAR (eq.bands[(size_t) b].qSlider.valueToProportionOfLength (1.0), 0.5, 1.0e-9) << b;
        EXPECT_NEAR (eq.bands[(size_t) b].gainSlider.valueToProportionOfLength (0.0), 0.5, 1.0e-9) << b;
    }
    EXPECT_DOUBLE_EQ (eq.bands[0].frequencySlider.getMinimum(), 20.0);
    EXPECT_DOUBLE_EQ (eq.bands[2].frequencySlider.getMaximum(), 20000.0);
}

TEST_F (EffectEditorTest, CompressorMeterReadsTheEngineAndRepaintsOnlyOnRealChanges)
{
    CompWindow::CompContent comp (*editor, 0);
    EXPECT_FALSE (comp.showGainReduction (0.05f));
    EXPECT_FALSE (comp.showGainReduction (-0.05f));
    EXPECT_FLOAT_EQ (comp.getShownGainReduction(), 0.0f);
    EXPECT_TRUE (comp.showGainReduction (0.06f));
    EXPECT_FALSE (comp.showGainReduction (0.1f)) << "0.04 dB from the shown value";
    EXPECT_FLOAT_EQ (comp.getShownGainReduction(), 0.06f);

    // The 30 ms timer takes the track processor's reading.
    engine().getTrackProcessor (0)->gainReductionDb.store (12.5f);
    EXPECT_TRUE (pumpUntil ([&] { return comp.getShownGainReduction() == 12.5f; }, 2000));
    engine().getTrackProcessor (0)->gainReductionDb.store (0.0f);

    CompWindow::CompContent missing (*editor, 99);
    EXPECT_EQ (missing.readGainReductionDb(), 0.0f) << "no processor: 0";
    CompWindow::CompContent master (*editor, -1);
    EXPECT_EQ (master.readGainReductionDb(), engine().getMasterGainReductionDb());
}

TEST_F (EffectEditorTest, EqPlotDrawsTheCombinedCurve)
{
    {
        auto& track = song().tracks[0];
        track.eq = {};
        track.eq.lowEnabled = false;
        track.eq.highEnabled = false;
        track.eq.midGainDb = 6.0f;
    }
    EQWindow::EQContent eq (*editor, 0);
    ASSERT_EQ (eq.getWidth(), 720);
    ASSERT_EQ (eq.getHeight(), 500);
    const auto image = snapshot (eq);
    savePng (image, "eq.png");

    const int plotW = 720 - 160;
    const int x1k = (int) plotX (1000.0f, plotW);
    const float y6 = 46.0f + 115.0f - 6.0f / 18.0f * (0.44f * 230.0f);
    EXPECT_EQ ((int) y6, 127);
    EXPECT_TRUE (anyRowNear (rowsWithColour (image, x1k, combinedCurveColour, 46, 276), y6, 1.0f)) << "curve at +6 dB over 1 kHz";
    // The edges approach 0 dB (y 161).
    EXPECT_TRUE (anyRowNear (rowsWithColour (image, 3, combinedCurveColour, 46, 276), 161.0f, 1.0f));
    EXPECT_TRUE (anyRowNear (rowsWithColour (image, plotW - 3, combinedCurveColour, 46, 276), 161.0f, 1.5f));

    // Every band off: one flat line at 0 dB.
    for (auto& band : eq.bands)
        band.enableToggle.setToggleState (false, juce::dontSendNotification);
    const auto flat = snapshot (eq);
    for (const int x : { 5, x1k, plotW - 5 })
    {
        const auto rows = rowsWithColour (flat, x, combinedCurveColour, 46, 276);
        ASSERT_FALSE (rows.empty()) << x;
        EXPECT_TRUE (anyRowNear (rows, 161.0f, 1.0f)) << x;
        EXPECT_LE (rows.back() - rows.front(), 2) << "a flat line at column " << x;
    }
}

TEST_F (EffectEditorTest, CompressorSnapshotShowsTheKneeAndEverySliderInsideTheWindow)
{
    song().tracks[0].comp.thresholdDb = -24.0f;
    song().tracks[0].comp.ratio = 4.0f;
    CompWindow::CompContent comp (*editor, 0);
    comp.showGainReduction (17.5f);
    // The content of the 700 x 450 window under its 26-pixel title bar: every slider and value
    // label inside it, left of the side bar and below the curve box.
    comp.setSize (700, 450 - 26);
    for (size_t k = 0; k < comp.sliders.size(); ++k)
        for (const auto* control : { (juce::Component*) &comp.sliders[k], (juce::Component*) &comp.valueLabels[k] })
        {
            EXPECT_TRUE (comp.getLocalBounds().withTrimmedRight (160).withTrimmedTop (234).contains (control->getBounds()))
                << "row " << k << " at " << control->getBounds().toString().toStdString();
            EXPECT_GE (control->getWidth(), 80) << "row " << k;
        }
    const auto image = snapshot (comp);
    savePng (image, "compressor.png");

    const int cw = 700 - 240;
    const int kneeColumn = (int) ((-24.0f + 60.0f) / 60.0f * (float) cw);
    // Either side of the knee (the threshold marker tints the knee's own column).
    for (const int i : { 60, kneeColumn - 3, kneeColumn + 3, 400 })
    {
        const float y = CompWindow::CompContent::transferCurveY (i, cw, -24.0f, 4.0f);
        EXPECT_TRUE (anyRowNear (rowsWithColour (image, 70 + i, compAccent, 56, 233, 24), y, 1.5f)) << "curve at column " << i;
    }
    // Past the knee the curve lies below the unity line.
    EXPECT_FALSE (anyRowNear (rowsWithColour (image, 470, compAccent, 56, 233, 24), 234.0f - 400.0f / cw * 180.0f, 3.0f));
    // Meter bar of 17.5 dB: 90 pixels up from the box's bottom edge.
    EXPECT_EQ (image.getPixelAt (38, 233).getARGB(), 0xffff6644u);
    EXPECT_EQ (image.getPixelAt (38, 234 - 90).getARGB(), 0xffff6644u);
    EXPECT_NE (image.getPixelAt (38, 234 - 92).getARGB(), 0xffff6644u);
}

TEST_F (EffectEditorTest, ReverbAndDelaySnapshots)
{
    song().tracks[0].reverb.enabled = true;
    ReverbWindow::ReverbContent reverb (*editor, 0);
    DelayWindow::DelayContent delay (*editor, 0);
    ASSERT_EQ (reverb.getWidth(), 600);
    ASSERT_EQ (delay.getHeight(), 320);
    EXPECT_EQ (reverb.resetButton.getBounds(), juce::Rectangle<int> (448, 230, 144, 30));
    EXPECT_EQ (delay.sliders[2].getBounds(), juce::Rectangle<int> (8, 154, 374, 20));
    EXPECT_EQ (reverb.presetButtons[3].getBounds(), juce::Rectangle<int> (448, 184, 144, 30));
    const auto reverbImage = snapshot (reverb);
    const auto delayImage = snapshot (delay);
    savePng (reverbImage, "reverb.png");
    savePng (delayImage, "delay.png");
    EXPECT_EQ (reverbImage.getPixelAt (600 - 160, 300).getARGB(), 0xff262630u) << "side bar edge";
    EXPECT_EQ (delayImage.getPixelAt (100, 45).getARGB(), 0xff2c2c34u) << "header strip line";
}
