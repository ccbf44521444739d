#include "UiTestSupport.h"

#include "ui/Theme.h"
#include "ui/ThemeLookAndFeel.h"

#include <cmath>

using velmora::test::UiTest;

namespace
{
class LookAndFeelTest : public UiTest
{
};

// Sum of the alpha across one row, in units of the row's strongest pixel: the drawn thickness.
double coveredWidth (const juce::Image& image, int row)
{
    double sum = 0.0, peak = 0.0;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        const double a = image.getPixelAt (x, row).getFloatAlpha();
        sum += a;
        peak = juce::jmax (peak, a);
    }
    return peak > 0.0 ? sum / peak : 0.0;
}

// A panel of standard widgets, as a settings page would show them.
class SamplePanel final : public juce::Component
{
public:
    SamplePanel()
    {
        title.setText (uiText ("Audio and MIDI settings", "オーディオと MIDI の設定"), juce::dontSendNotification);
        title.setFont (Theme::localizedUiFont (20.0f, juce::Font::bold));
        body.setText (uiText ("Choose the output device and buffer size.", "出力デバイスとバッファーサイズを選んでください。"),
                      juce::dontSendNotification);
        body.setFont (Theme::localizedUiFont (14.0f));
        save.setButtonText (uiText ("Save", "保存"));
        cancel.setButtonText (uiText ("Cancel", "キャンセル"));
        toggle.setButtonText (uiText ("Start playback on load", "読み込み時に再生を開始"));
        toggle.setToggleState (true, juce::dontSendNotification);
        combo.addItem (uiText ("Speakers (default)", "スピーカー（既定）"), 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        field.setText (uiText ("My song", "私の曲"));
        slider.setRange (0.0, 1.0);
        slider.setValue (0.6, juce::dontSendNotification);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setValue (7.0, juce::dontSendNotification);
        knob.setRange (0.0, 10.0);
        tabs.addTab (uiText ("General", "一般"), Theme::Palette::backgroundPanel, -1);
        tabs.addTab (uiText ("Plug-ins", "プラグイン"), Theme::Palette::backgroundPanel, -1);
        progress.setTextToDisplay (uiText ("Scanning", "スキャン中"));

        for (auto* c : std::initializer_list<juce::Component*> { &title, &body, &save, &cancel, &toggle, &combo, &field, &slider, &knob, &tabs, &progress })
            addAndMakeVisible (c);

        setSize (520, 330);
    }

    void resized() override
    {
        title.setBounds (20, 14, 480, 30);
        body.setBounds (20, 46, 480, 24);
        tabs.setBounds (20, 76, 300, 34);
        combo.setBounds (20, 120, 260, 32);
        field.setBounds (290, 120, 210, 32);
        toggle.setBounds (20, 162, 300, 28);
        slider.setBounds (20, 198, 300, 24);
        knob.setBounds (400, 170, 70, 70);
        progress.setBounds (20, 232, 300, 22);
        cancel.setBounds (290, 276, 100, 36);
        save.setBounds (400, 276, 100, 36);
    }

    void paint (juce::Graphics& g) override { g.fillAll (Theme::Palette::backgroundPanel); }

    juce::Label title, body;
    juce::TextButton save, cancel;
    juce::ToggleButton toggle;
    juce::ComboBox combo;
    juce::TextEditor field;
    juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Slider knob;
    juce::TabbedButtonBar tabs { juce::TabbedButtonBar::TabsAtTop };
    double progressValue = 0.35;
    juce::ProgressBar progress { progressValue };
};
} // namespace

TEST_F (LookAndFeelTest, TextButtonIsFilledWithTheControlBackground)
{
    Theme::LookAndFeel theme;
    juce::TextButton button;
    button.setLookAndFeel (&theme);
    button.setSize (120, 36);

    const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (60, 18).getARGB(), 0xff1b1b1eu);
    // The outline is the default outline colour while not hovered.
    EXPECT_EQ (image.getPixelAt (60, 0).withAlpha ((juce::uint8) 255).getARGB() != 0xff1b1b1eu, true);

    button.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, ThinScrollBarIsFourPixelsAtRestAndSevenWhenHovered)
{
    Theme::LookAndFeel theme;
    juce::ScrollBar bar (true);

    struct Case
    {
        bool over, down;
        double thickness, thumbAlpha;
    };

    for (auto c : { Case { false, false, 4.0, 0.5 }, Case { true, false, 7.0, 0.68 }, Case { false, true, 7.0, 0.85 } })
    {
        juce::Image image (juce::Image::ARGB, 14, 120, true);
        {
            juce::Graphics g (image);
            theme.drawScrollbar (g, bar, 0, 0, 14, 120, true, 30, 40, c.over, c.down);
        }
        EXPECT_NEAR (coveredWidth (image, 50), c.thickness, 0.35); // through the thumb (edge blending is not linear)
        EXPECT_NEAR (coveredWidth (image, 100), c.thickness, 0.1); // track only

        // Thumb over track: 1 - (1 - 0.55) * (1 - thumb alpha).
        double peak = 0.0;
        for (int x = 0; x < 14; ++x)
            peak = juce::jmax (peak, (double) image.getPixelAt (x, 50).getFloatAlpha());
        EXPECT_NEAR (peak, 1.0 - 0.45 * (1.0 - c.thumbAlpha), 0.02);
    }
}

TEST_F (LookAndFeelTest, AlertWidthFollowsTitleAndButtonsAreLaidOutRightToLeft)
{
    struct Case
    {
        const char* title;
        const char* button1;
        const char* button2;
        int buttons;
        int expectedWidth;
    };

    const juce::String longTitle ("A remarkably long alert title that certainly needs far more than six hundred pixels to show itself in full");

    for (auto c : { Case { "Saved", "OK", "", 1, 420 },
                    Case { longTitle.toRawUTF8(), "OK", "", 1, 600 },
                    Case { "Delete track?", "Delete", "Cancel", 2, 420 } })
    {
        SCOPED_TRACE (c.title);
        std::unique_ptr<juce::AlertWindow> alert (lookAndFeel.createAlertWindow (c.title, "The message text.", c.button1, c.button2, {},
                                                                                  juce::MessageBoxIconType::NoIcon, c.buttons, nullptr));
        EXPECT_EQ (alert->getWidth(), c.expectedWidth);
        EXPECT_EQ (alert->getProperties()["dialogMessage"].toString(), "The message text.");

        juce::Array<juce::TextButton*> buttons;
        for (auto* child : alert->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                buttons.add (b);
        ASSERT_EQ (buttons.size(), c.buttons);

        std::sort (buttons.begin(), buttons.end(), [] (auto* a, auto* b) { return JapaneseLookAndFeel::alertButtonIndex (*a) < JapaneseLookAndFeel::alertButtonIndex (*b); });

        // Button 0 is right-most, 24 px from the right and bottom edges; 12 px gaps to the left.
        int right = alert->getWidth() - 24;
        for (auto* b : buttons)
        {
            EXPECT_EQ (b->getHeight(), 38);
            EXPECT_GE (b->getWidth(), 96);
            EXPECT_EQ (b->getRight(), right);
            EXPECT_EQ (b->getBottom(), alert->getHeight() - 24);
            right = b->getX() - 12;
        }

        if (juce::String (c.button1).length() == 2)
        {
            EXPECT_EQ (buttons[0]->getWidth(), 96);
        }

        savePng (alert->createComponentSnapshot (alert->getLocalBounds()), "alert-" + juce::String (c.expectedWidth) + "-" + juce::String (c.buttons) + ".png");
    }
}

TEST_F (LookAndFeelTest, ShownAlertKeepsItsLayout)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions().withTitle ("Saved").withMessage ("All good.").withButton ("OK").withButton ("Cancel"),
                                  nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    juce::AlertWindow* alert = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* a = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            alert = a;

    ASSERT_NE (alert, nullptr);
    EXPECT_TRUE (alert->isVisible());
    EXPECT_EQ (alert->getWidth(), 420);

    for (auto* child : alert->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
        {
            EXPECT_EQ (b->getBottom(), alert->getHeight() - 24);
            if (JapaneseLookAndFeel::alertButtonIndex (*b) == 0)
            {
                EXPECT_EQ (b->getRight(), 420 - 24);
            }
        }

    savePng (alert->createComponentSnapshot (alert->getLocalBounds()), "alert-shown.png");
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

TEST_F (LookAndFeelTest, TitleBarButtonsAreFiftyEightPixelsFromTheRight)
{
    juce::DocumentWindow window ("Velmora  test", Theme::Palette::backgroundDeepest, juce::DocumentWindow::allButtons, false);
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (JapaneseLookAndFeel::titleBarHeight);
    window.setSize (800, 500);

    juce::Array<JapaneseLookAndFeel::TitleBarButton*> buttons;
    for (auto* child : window.getChildren())
        if (auto* b = dynamic_cast<JapaneseLookAndFeel::TitleBarButton*> (child))
            buttons.add (b);
    ASSERT_EQ (buttons.size(), 3);

    const auto titleBar = window.getTitleBarArea();
    EXPECT_EQ (titleBar.getHeight(), 40);

    for (auto* b : buttons)
    {
        EXPECT_EQ (b->getName(), "titlebar");
        EXPECT_EQ (b->getWidth(), 58);
        EXPECT_EQ (b->getHeight(), 40);
        EXPECT_EQ (b->getY(), titleBar.getY());
        const int slot = b->getButtonType() == juce::DocumentWindow::closeButton ? 1 : (b->getButtonType() == juce::DocumentWindow::maximiseButton ? 2 : 3);
        EXPECT_EQ (b->getX(), titleBar.getRight() - 58 * slot);
    }

    // A hovered close button is filled red; the others only lighten.
    for (auto* b : buttons)
    {
        juce::Image image (juce::Image::ARGB, 58, 40, true);
        {
            juce::Graphics g (image);
            b->paintButton (g, true, false);
        }
        if (b->getButtonType() == juce::DocumentWindow::closeButton)
        {
            EXPECT_EQ (image.getPixelAt (4, 4).getARGB(), 0xffe0402au);
        }
        else
        {
            EXPECT_LT (image.getPixelAt (4, 4).getAlpha(), 30);
        }
    }

    savePng (window.createComponentSnapshot ({ 0, 0, 800, 40 }), "title-bar.png");

    // The maximise button shows the restore glyph while the window is full screen.
    auto* maximise = *std::find_if (buttons.begin(), buttons.end(), [] (auto* b) { return b->getButtonType() == juce::DocumentWindow::maximiseButton; });
    const auto paintMaximise = [maximise]
    {
        juce::Image image (juce::Image::ARGB, 58, 40, true);
        juce::Graphics g (image);
        maximise->paintButton (g, false, false);
        return image;
    };
    const auto square = paintMaximise();
    window.setFullScreen (true);
    const auto restore = paintMaximise();
    window.setFullScreen (false);
    // Around the centre (29, 20): the square's top edge is the row y = 14.6 (pixel row 14); the
    // restore glyph has no line there but its back square's edge at y = 15.6 (pixel row 15).
    EXPECT_GT (square.getPixelAt (29, 14).getAlpha(), 200);
    EXPECT_LT (restore.getPixelAt (29, 14).getAlpha(), 60);
    EXPECT_GT (restore.getPixelAt (29, 15).getAlpha(), 200);
    EXPECT_LT (square.getPixelAt (29, 16).getAlpha(), 60);

}

TEST_F (LookAndFeelTest, SamplePanelDrawsInInterAndNotoSansJp)
{
    struct Case
    {
        UiLanguage language;
        const char* file;
        const char* family;
    };

    for (auto c : { Case { UiLanguage::English, "panel-en.png", "Inter" }, Case { UiLanguage::Japanese, "panel-ja.png", "Noto Sans JP" } })
    {
        setLanguage (c.language);
        SamplePanel panel;

        // Every text of the panel has real glyphs in the face it is drawn with (no missing-glyph boxes).
        const auto check = [&] (const juce::Font& font, const juce::String& text, bool localized = true)
        {
            auto typeface = font.getTypefacePtr();
            // Theme-family text in a Latin language draws with the "Segoe UI" stand-in (Noto Sans where installed).
            if (localized || c.language == UiLanguage::Japanese)
            {
                EXPECT_EQ (typeface->getName(), c.family) << text;
            }
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            typeface->getGlyphPositions (text, glyphs, offsets);
            EXPECT_FALSE (glyphs.contains (0)) << text;
        };

        check (panel.title.getFont(), panel.title.getText());
        check (panel.body.getFont(), panel.body.getText());
        check (lookAndFeel.getTextButtonFont (panel.save, 36), panel.save.getButtonText(), false);
        check (Theme::localizedUiFont (14.0f), panel.toggle.getButtonText());
        check (lookAndFeel.getComboBoxFont (panel.combo), panel.combo.getText(), false);

        const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 2.0f);
        savePng (image, c.file);

        // The title really put ink on the panel.
        int inked = 0;
        for (int y = 28; y < 88; ++y)
            for (int x = 40; x < 600; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                    ++inked;
        EXPECT_GT (inked, 300);
    }
}
