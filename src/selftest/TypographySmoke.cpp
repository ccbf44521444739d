#include "selftest/TypographySmoke.h"

#include "core/AppArguments.h"
#include "core/Localisation.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"
#include "editor/async/LoadingOverlay.h"
#include "editors/ArrangementComponent.h"
#include "editors/TimelineComponent.h"
#include "model/MusicProject.h"
#include "panels/InspectorComponent.h"
#include "panels/ToolbarComponent.h"
#include "panels/ToolbarMenus.h"
#include "panels/workspaces/LowerPanelComponent.h"
#include "platform/EmbeddedFonts.h"
#include "platform/SystemFonts.h"
#include "selftest/AiPanelSelfTests.h"
#include "selftest/InterfaceCallbacks.h"
#include "selftest/LocalizationSmoke.h"
#include "selftest/InspectorPicture.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/SelfTestSupport.h"
#include "settings/SettingsComponent.h"
#include "settings/SettingsSelfTestSupport.h"
#include "settings/SettingsUi.h"
#include "ui/Theme.h"
#include "ui/ThemeLookAndFeel.h"

#include <algorithm>

#include <functional>
#include <iostream>
#include <memory>
#include <set>

namespace
{

void useLanguage (UiLanguage language)
{
    setCurrentUiLanguage (language);
    juce::Typeface::clearTypefaceCache();
}

bool near (float value, float target)
{
    return std::abs (value - target) <= 0.01f;
}

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

template <typename ComponentType>
ComponentType* directChild (juce::Component& parent, const juce::String& id)
{
    for (auto* child : parent.getChildren())
        if (child->getComponentID() == id)
            if (auto* typed = dynamic_cast<ComponentType*> (child))
                return typed;
    return nullptr;
}

bool isCjk (UiLanguage language)
{
    return language == UiLanguage::Japanese || language == UiLanguage::ChineseSimplified || language == UiLanguage::Korean
           || language == UiLanguage::ChineseTraditional;
}

juce::String typefaceNameOf (juce::LookAndFeel& lookAndFeel, const juce::Font& font)
{
    if (auto typeface = lookAndFeel.getTypefaceForFont (font))
        return typeface->getName();
    if (auto* typeface = font.getTypefacePtr().get())
        return typeface->getName();
    return {};
}

bool endsWithEllipsis (const juce::String& label)
{
    const auto trimmed = label.trimEnd();
    return trimmed.endsWith ("...") || trimmed.endsWithChar ((juce::juce_wchar) 0x2026);
}

// Compact label sizes (12, the smallest interface font, to 15 units, in the interface font of
// English and Japanese) come back unchanged from the font every look-and-feel of the program draws
// a label with.
bool compactLabelsKeepTheirSize()
{
    Theme::LookAndFeel theme;
    SettingsUi::SettingsLookAndFeel settingsLook;
    std::vector<juce::LookAndFeel*> looks { &juce::LookAndFeel::getDefaultLookAndFeel(), &theme, &settingsLook };
    bool ok = true;
    const ScopedUiLanguageValue restorer;
    for (const auto language : { UiLanguage::English, UiLanguage::Japanese })
    {
        useLanguage (language);
        for (auto* look : looks)
            for (const float size : { 12.0f, 13.0f, 14.0f, 15.0f })
            {
                juce::Label label ({}, uiText ("Volume", "音量"));
                label.setFont (localizedUiFont (size));
                label.setLookAndFeel (look);
                const auto drawn = look->getLabelFont (label).getHeight();
                label.setLookAndFeel (nullptr);
                if (! near (drawn, size))
                {
                    std::cerr << "compact label of " << size << " units drawn at " << drawn << " in "
                              << uiLanguageName (language) << std::endl;
                    ok = false;
                }
            }
    }
    return ok;
}

void runOpeningChecks (bool& passed)
{
    const auto check = [&passed] (const juce::String& label, bool ok) { printSmokeCheck (label, ok, passed); };

    check ("application version matches this release", appVersionString().startsWith ("1.1.1-"));
    check ("compact labels retain requested size", compactLabelsKeepTheirSize());

    const ScopedUiLanguageValue restorer;
    setCurrentUiLanguage (UiLanguage::English);
    check ("English UTF-8 dash survives translation",
           uiText ("MIDI Filter  \xe2\x80\x94  tick a message type to discard it", "")
               == utf8 ("MIDI Filter  \xe2\x80\x94  tick a message type to discard it"));
    check ("English UTF-8 ellipsis survives translation", uiText ("Fetching models\xe2\x80\xa6", "") == utf8 ("Fetching models\xe2\x80\xa6"));
    setCurrentUiLanguage (UiLanguage::Japanese);
    check ("Japanese empty-translation fallback is UTF-8", uiText ("Fallback \xe2\x80\x94 \xe2\x80\xa6", "") == utf8 ("Fallback \xe2\x80\x94 \xe2\x80\xa6"));
    setCurrentUiLanguage (UiLanguage::ChineseTraditional);
    check ("Untranslated fallback is UTF-8", uiText ("Fallback \xe2\x80\x94 \xe2\x80\xa6", "") == utf8 ("Fallback \xe2\x80\x94 \xe2\x80\xa6"));
}

void runNativeNameChecks (bool& passed)
{
    printSmokeCheck ("Spanish native name is UTF-8", uiLanguageDisplayName (UiLanguage::Spanish) == utf8 ("Espa\xc3\xb1ol"), passed);
    printSmokeCheck ("French native name is UTF-8", uiLanguageDisplayName (UiLanguage::French) == utf8 ("Fran\xc3\xa7" "ais"), passed);
    printSmokeCheck ("Portuguese native name is UTF-8", uiLanguageDisplayName (UiLanguage::Portuguese) == utf8 ("Portugu\xc3\xaas"), passed);
}

void prepareFixtureSong (MainComponent& main)
{
    auto& project = main.getProject();
    Track track = project.tracks.size() > 0 ? Track (project.tracks[0]) : Track();
    track.name = "Vibraphone";
    track.instrument.kind = "builtin_synth";
    track.instrument.preset = "SampleTank 4";
    track.instrument.pluginId.clear();
    project.tracks.clear();
    project.tracks.push_back (track);
    main.selectTrack (0);
}

void setFixtureInstrument (MainComponent& main, const juce::String& kind, const juce::String& pluginId)
{
    auto& project = main.getProject();
    Track track = project.tracks[0];
    track.instrument.kind = kind;
    track.instrument.pluginId = pluginId;
    project.tracks.clear();
    project.tracks.push_back (track);
}

void runLanguage (MainComponent& main, UiLanguage language, const juce::File& folder, bool& passed)
{
    const auto name = uiLanguageName (language);
    const auto check = [&passed, &name] (const juce::String& label, bool ok) { printSmokeCheck (name + label, ok, passed); };
    auto& defaultLookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();

    auto toolbar = std::make_unique<ToolbarComponent> (main);
    toolbar->setSize (1400, 60);
    for (auto* child : toolbar->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button->getProperties()["toolbarStyle"].toString() == "menu")
                check (" top menu retains its designed size",
                       near (button->getLookAndFeel().getTextButtonFont (*button, button->getHeight()).getHeight(), 14.5f));

    const auto popupFont = defaultLookAndFeel.getPopupMenuFont();
    check (" popup retains 16 units", near (popupFont.getHeight(), 16.0f));
    if (! isCjk (language))
        check (" popup actually uses Inter", typefaceNameOf (defaultLookAndFeel, popupFont).contains ("Inter"));

    if (language == UiLanguage::English || language == UiLanguage::Japanese)
    {
        juce::Image image (juce::Image::ARGB, 380, 136, true);
        {
            juce::Graphics g (image);
            defaultLookAndFeel.drawPopupMenuBackground (g, 380, 136);
            const juce::String items[] = { uiText ("New Project", "新規プロジェクト"), uiText ("Open Project", "プロジェクトを開く"),
                                           uiText ("Save", "保存"), uiText ("Export", "エクスポート") };
            for (int i = 0; i < 4; ++i)
                defaultLookAndFeel.drawPopupMenuItem (g, { 0, 34 * i, 380, 34 }, false, true, false, false, false, items[i], {},
                                                      nullptr, nullptr);
        }
        check (" main popup rendered", saveImagePng (image, folder.getChildFile ("main-menu-" + name + ".png")));
    }

    auto inspector = std::make_unique<InspectorComponent> (main);
    inspector->setSize (250, 778);
    inspector->refreshFromSelection();
    auto* trackName = directChild<juce::Label> (*inspector, "trackName");
    check (" track name retains its 15-unit layout size",
           trackName != nullptr && trackName->getFont().getHeight() == 15.0f && ! trackName->getFont().isBold());
    auto* instrument = directChild<juce::TextButton> (*inspector, "instrumentValue");
    check (" instrument product name preserved", instrument != nullptr && instrument->getButtonText() == "SampleTank 4");
    if (instrument != nullptr)
    {
        const auto font = instrument->getLookAndFeel().getTextButtonFont (*instrument, instrument->getHeight());
        check (" compact regular instrument value", font.getHeight() == 13.0f && ! font.isBold());
    }
    check (" inspector screenshot", saveInspectorPicture (*inspector, folder.getChildFile ("inspector-" + name + ".png"), 2.0f));

    // A plug-in instrument's editor opens from the buttons a built-in instrument shows too: the
    // plug-in layout adds no button of its own.
    const auto visibleButtons = [&inspector]
    {
        std::set<juce::Component*> shown;
        for (auto* child : inspector->getChildren())
            if (dynamic_cast<juce::TextButton*> (child) != nullptr && child->isVisible())
                shown.insert (child);
        return shown;
    };
    inspector->resized();
    const auto builtInButtons = visibleButtons();
    setFixtureInstrument (main, "vst3", "test-plugin");
    inspector->refreshFromSelection();
    inspector->resized();
    {
        juce::StringArray added;
        for (auto* button : visibleButtons())
            if (builtInButtons.count (button) == 0)
                added.add (static_cast<juce::TextButton*> (button)->getButtonText());
        if (! added.isEmpty())
            std::cerr << name << ": buttons shown only for a plug-in: " << added.joinIntoString (", ") << std::endl;
        check (" redundant sound editor button removed",
               added.isEmpty() && directChild<juce::TextButton> (*inspector, "instrumentSoundEditor") == nullptr);
    }
    check (" plugin inspector screenshot",
           saveInspectorPicture (*inspector, folder.getChildFile ("plugin-inspector-" + name + ".png"), 2.0f));
    // A wide panel lays the inspector out side by side.
    inspector->setSize (960, 360);
    check (" side-by-side inspector screenshot",
           saveInspectorPicture (*inspector, folder.getChildFile ("inspector-wide-" + name + ".png"), 2.0f));
    setFixtureInstrument (main, "builtin_synth", {});

    // The View menu's language submenu as the toolbar builds it, once for every stored language.
    for (int ticked = 0; ticked <= 10; ++ticked)
    {
        {
            SettingsFile settings;
            settings.setValue ("ui.language", uiLanguageName (static_cast<UiLanguage> (ticked)));
            settings.save();
        }
        const auto view = ToolbarMenus::toPopupMenu (ToolbarMenus::viewMenu (main));
        const juce::PopupMenu* languages = nullptr;
        for (juce::PopupMenu::MenuItemIterator it (view, false); it.next();)
            if (auto* sub = it.getItem().subMenu.get())
            {
                juce::PopupMenu::MenuItemIterator first (*sub, false);
                if (first.next() && first.getItem().itemID == 100)
                    languages = sub;
            }
        int count = 0, tickedCount = 0;
        bool inOrder = languages != nullptr, rightTick = false;
        if (languages != nullptr)
            for (juce::PopupMenu::MenuItemIterator it (*languages, false); it.next();)
            {
                const auto& item = it.getItem();
                inOrder = inOrder && item.itemID == 100 + count && item.isEnabled && item.text.isNotEmpty();
                ++count;
                if (item.isTicked)
                {
                    ++tickedCount;
                    rightTick = item.itemID == 100 + ticked;
                }
            }
        check (" language menu complete with one selection", inOrder && count == 11 && tickedCount == 1 && rightTick);
    }

    // The track header's context menu: its dialog entries carry no ellipsis in any language.
    {
        const auto trackMenu = main.getTimeline() != nullptr ? main.getTimeline()->getArrangement().buildTrackMenu (0)
                                                             : juce::PopupMenu();
        for (const int id : { 2, 7, 8, 3 }) // Change Instrument, Change Track Colour, Add to Collection, Rename Track
        {
            juce::String label;
            for (juce::PopupMenu::MenuItemIterator it (trackMenu, false); it.next();)
                if (it.getItem().itemID == id)
                    label = it.getItem().text;
            if (label.isEmpty() || endsWithEllipsis (label))
                std::cerr << name << ": track menu entry " << id << " reads \"" << label << "\"" << std::endl;
            check (" context label without ellipsis", label.isNotEmpty() && ! endsWithEllipsis (label));
        }
    }

    if (language == UiLanguage::Japanese)
        printSmokeCheck ("Japanese instrument wording", uiText ("Change Instrument", "音源を変更") == utf8 ("音源を変更"), passed);
}

// Checks the four compact controls of the MIDI editor, depth first below the lower panel.
void runLowerPanelChecks (UiLanguage language, const juce::File& folder, bool& passed)
{
    const auto name = uiLanguageName (language);
    const auto check = [&passed, &name] (const juce::String& label, bool ok) { printSmokeCheck (name + label, ok, passed); };
    useLanguage (language);

    auto main = std::make_unique<MainComponent> (false);
    main->setSize (1400, 860);
    main->setPluginHostingForRun (false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    main->getLoadingOverlay().hide();
    main->showLowerPanelPage (0);

    if (auto* lower = main->getLowerPanel())
    {
        int found = 0;
        // Four controls, each ID met once: a control that took another's ID leaves one unmet.
        std::set<juce::String> seen;
        auto& defaultLookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
        // Passes when the control sets the colour itself or, asking no parent, resolves the default's.
        const auto paletteKept = [&defaultLookAndFeel] (juce::Component& control, int colourId)
        {
            return control.isColourSpecified (colourId)
                   || control.getLookAndFeel().findColour (colourId) == defaultLookAndFeel.findColour (colourId);
        };

        std::function<void (juce::Component&)> checkMidiControlStyles = [&] (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                const auto id = child->getComponentID();
                if (id == "midiVerticalView" || id == "midiOtherTracks")
                {
                    ++found;
                    seen.insert (id);
                    for (const int colourId : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId,
                                                juce::TextButton::textColourOffId, juce::TextButton::textColourOnId })
                        check (" " + id + " retains original button palette", paletteKept (*child, colourId));
                    bool fontKept = false;
                    if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    {
                        const auto reference = defaultLookAndFeel.getTextButtonFont (*button, button->getHeight());
                        const auto actual = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
                        const bool actualBold = actual.isBold() || actual.getTypefaceStyle().containsIgnoreCase ("Medium");
                        fontKept = reference.getHeight() == actual.getHeight() && reference.isBold() == actualBold;
                    }
                    check (" " + id + " retains button text size and weight", fontKept);
                }
                else if (id == "midiTrackSelector" || id == "midiQuantizeGrid")
                {
                    ++found;
                    seen.insert (id);
                    for (const int colourId : { juce::ComboBox::backgroundColourId, juce::ComboBox::outlineColourId,
                                                juce::ComboBox::textColourId })
                        check (" " + id + " retains original selector palette", paletteKept (*child, colourId));
                }
                checkMidiControlStyles (*child);
            }
        };
        checkMidiControlStyles (*lower);
        check (" all four MIDI controls verified", found == 4 && seen.size() == 4);
        check (" lower MIDI editor rendered", saveComponentSnapshotPng (*lower, folder.getChildFile ("lower-midi-" + name + ".png"), 2.0f));

        main->showLowerPanelPage (2);
        juce::ScrollBar* scrollBar = nullptr;
        makeHorizontalScrollBarFinder (scrollBar) (*lower);
        check (" effects horizontal overflow available", scrollBar != nullptr && scrollBar->isVisible());
        if (scrollBar != nullptr)
        {
            scrollBar->setCurrentRangeStart (0.0, juce::sendNotificationSync);
            auto* wheelTarget = scrollBar->getParentComponent();
            const auto wheel = [wheelTarget] (float deltaY)
            {
                const juce::Point<float> centre ((float) (wheelTarget->getWidth() / 2), (float) (wheelTarget->getHeight() / 2));
                const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys(),
                                              juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                              wheelTarget, wheelTarget, juce::Time::getCurrentTime(), centre,
                                              juce::Time::getCurrentTime(), 0, false);
                juce::MouseWheelDetails details;
                details.deltaX = 0.0f;
                details.deltaY = deltaY;
                details.isReversed = false;
                details.isSmooth = false;
                details.isInertial = false;
                wheelTarget->mouseWheelMove (event, details);
            };
            wheel (-0.5f);
            check (" vertical wheel scrolls effect cards horizontally", scrollBar->getCurrentRangeStart() > 0.0);
            wheel (0.5f);
            check (" reverse wheel returns effect cards to start", scrollBar->getCurrentRangeStart() == 0.0);
            check (" effects screenshot", saveComponentSnapshotPng (*lower, folder.getChildFile ("effects-" + name + ".png"), 2.0f));
        }
    }

    main->showLowerPanelPage (0);
    check (" main editor snapshot", saveComponentSnapshotPng (*main, folder.getChildFile ("main-editor-" + name + ".png"), 1.0f));
}
} // namespace

bool runTypographySmoke (const juce::File& outputFolder)
{
    bool passed = true;
    auto restorer = std::make_unique<ScopedUiLanguageValue>();

    runOpeningChecks (passed);
    runNativeNameChecks (passed);

    auto main = std::make_unique<MainComponent> (false);
    main->setSize (1400, 860);
    printSmokeCheck ("windowless component created", main->getPeer() == nullptr, passed);
    main->hideProjectHome();
    prepareFixtureSong (*main);

    for (int value = (int) UiLanguage::English; value <= (int) UiLanguage::ChineseTraditional; ++value)
    {
        useLanguage (static_cast<UiLanguage> (value));
        runLanguage (*main, static_cast<UiLanguage> (value), outputFolder, passed);
    }

    {
        SettingsFile settings;
        settings.setValue ("ui.language", "en");
        settings.save();
    }
    useLanguage (UiLanguage::English);
    for (const auto language : { UiLanguage::English, UiLanguage::Japanese })
        runLowerPanelChecks (language, outputFolder, passed);

    passed = runSharedThemeControlsSmoke (outputFolder) && passed;
    passed = runSessionRowStatesSmoke (*main, outputFolder) && passed;
    passed = runSettingsLanguageSmoke (*main, outputFolder) && passed;

    setCurrentUiLanguage (UiLanguage::Japanese);
    auto toolbar = std::make_unique<ToolbarComponent> (*main);
    toolbar->setSize (1400, 60);
    printSmokeCheck ("Settings shortcut remains", directChild<juce::Component> (*toolbar, "settings") != nullptr, passed);
    bool accountShown = false;
    for (auto* child : toolbar->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            accountShown = accountShown || button->getButtonText() == uiText ("Account", "アカウント");
    printSmokeCheck ("Account shortcut removed from toolbar", ! accountShown, passed);
    printSmokeCheck ("toolbar screenshot", saveComponentSnapshotPng (*toolbar, outputFolder.getChildFile ("toolbar-Japanese.png"), 2.0f), passed);

    restorer.reset();
    std::cout << smokeVerdictLine ("Typography smoke", passed) << std::endl;
    toolbar.reset();
    main.reset();
    return passed;
}

bool runSharedThemeControlsSmoke (const juce::File& outputFolder)
{
    auto lookAndFeel = std::make_unique<Theme::LookAndFeel>();
    const std::pair<int, juce::uint32> palette[] = {
        { juce::ToggleButton::textColourId, 0xfff2f2f3 },
        { juce::ProgressBar::backgroundColourId, 0xff101012 },
        { juce::TooltipWindow::backgroundColourId, 0xff1a1a1c },
        { juce::Slider::rotarySliderFillColourId, 0xffe2a55e },
    };
    bool ok = true;
    for (const auto& [colourId, argb] : palette)
        ok = ok && lookAndFeel->findColour (colourId) == juce::Colour (argb);

    {
        const ScopedUiLanguageValue restorer;
        for (const auto language : { UiLanguage::English, UiLanguage::Japanese })
        {
            useLanguage (language);
            juce::Component gallery;
            gallery.setLookAndFeel (lookAndFeel.get());
            gallery.setSize (720, 430);

            juce::TextButton apply (uiText ("Apply", "適用")), selected (uiText ("Selected", "選択中")),
                unavailable (uiText ("Unavailable", "利用不可"));
            selected.setClickingTogglesState (true);
            selected.setToggleState (true, juce::dontSendNotification);
            unavailable.setEnabled (false);
            juce::ToggleButton enable (uiText ("Enable effect", "エフェクトを有効化"));
            enable.setToggleState (true, juce::dontSendNotification);
            juce::TextEditor name;
            name.setFont (localizedUiFont (14.0f));
            name.setText (uiText ("Project name", "プロジェクト名"), false);
            juce::ComboBox output;
            output.addItem (uiText ("Audio output", "オーディオ出力"), 1);
            output.setSelectedId (1, juce::dontSendNotification);
            juce::Slider linear (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
            linear.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 24);
            linear.setRange (0.0, 1.0);
            linear.setValue (0.65, juce::dontSendNotification);
            juce::Slider rotary (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
            rotary.setRange (0.0, 1.0);
            rotary.setValue (0.65, juce::dontSendNotification);
            double progress = 0.64;
            juce::ProgressBar bar (progress);

            const std::pair<juce::Component*, juce::Rectangle<int>> layout[] = {
                { &apply, { 20, 20, 180, 36 } },    { &selected, { 216, 20, 180, 36 } }, { &unavailable, { 412, 20, 180, 36 } },
                { &enable, { 20, 72, 300, 32 } },   { &name, { 20, 116, 330, 36 } },     { &output, { 370, 116, 330, 36 } },
                { &linear, { 20, 170, 530, 34 } },  { &rotary, { 606, 158, 80, 80 } },   { &bar, { 20, 222, 530, 24 } },
            };
            for (const auto& [control, bounds] : layout)
            {
                gallery.addAndMakeVisible (control);
                control->setBounds (bounds);
            }

            auto image = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);
            {
                juce::Graphics g (image);
                const struct
                {
                    juce::String text;
                    bool active, highlighted, ticked, subMenu;
                } rows[] = {
                    { uiText ("Save project", "プロジェクトを保存"), true, false, true, false },
                    { uiText ("More settings", "詳細設定"), true, true, false, true },
                    { uiText ("Unavailable", "利用不可"), false, false, false, false },
                };
                for (int i = 0; i < 3; ++i)
                    lookAndFeel->drawPopupMenuItem (g, { 20, 268 + 38 * i, 330, 38 }, false, rows[i].active, rows[i].highlighted,
                                                    rows[i].ticked, rows[i].subMenu, rows[i].text, {}, nullptr, nullptr);

                juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (390, 292);
                const juce::Rectangle<float> card (0.5f, 0.5f, 279.0f, 43.0f);
                g.setColour (juce::Colour (0xff1a1a1c));
                g.fillRoundedRectangle (card, 5.0f);
                g.setColour (juce::Colour (0xff2b2b2f));
                g.drawRoundedRectangle (card, 5.0f, 1.0f);
                g.setColour (juce::Colour (0xfff2f2f3));
                g.setFont (localizedUiFont (13.0f));
                g.drawFittedText (uiText ("Open instrument settings", "音源の設定を開く"), { 8, 4, 264, 36 },
                                  juce::Justification::centredLeft, 8, 0.0f);
            }
            ok = saveImagePng (image, outputFolder.getChildFile ("shared-controls-" + uiLanguageName (language) + ".png")) && ok;
            gallery.setLookAndFeel (nullptr);
            gallery.removeAllChildren();
        }
    }
    juce::Typeface::clearTypefaceCache();
    std::cout << smokeVerdictLine ("Shared theme smoke", ok) << std::endl;
    return ok;
}

namespace
{
// The typeface family expected for the language control: the embedded Japanese face, else the
// installed stand-in of the Windows family the interface names.
bool typefaceMatches (UiLanguage language, const juce::String& name)
{
    if (language == UiLanguage::Japanese)
        return name.contains ("Noto Sans JP");
    const char* windowsFamily = language == UiLanguage::ChineseSimplified    ? "Microsoft YaHei UI"
                                : language == UiLanguage::Korean             ? "Malgun Gothic"
                                : language == UiLanguage::ChineseTraditional ? "Microsoft JhengHei UI"
                                                                             : "Segoe UI";
    const auto standIn = platform::installedFamilyFor (windowsFamily);
    return standIn.isNotEmpty() ? name == standIn : name == "Inter";
}

// The characters the named face itself maps (no fallback face): the embedded faces from their
// data, the others from their installed file.
Platform::FontCoverage ownCoverage (const juce::String& family)
{
    const void* data = nullptr;
    std::size_t size = 0;
    if (family.contains ("Noto Sans JP") && Theme::embeddedFontBytes (Theme::EmbeddedFont::NotoSansJpRegular, data, size))
        return Platform::fontCoverage (data, size);
    if (family == "Inter" && Theme::embeddedFontBytes (Theme::EmbeddedFont::InterRegular, data, size))
        return Platform::fontCoverage (data, size);
    return platform::installedFontCoverage (family, false);
}

juce::TabbedComponent* tabsOf (juce::Component& settings)
{
    for (auto* child : settings.getChildren())
        if (auto* tabs = dynamic_cast<juce::TabbedComponent*> (child))
            return tabs;
    return nullptr;
}

int currentTab (juce::Component& settings)
{
    auto* tabs = tabsOf (settings);
    return tabs != nullptr ? tabs->getCurrentTabIndex() : -1;
}

template <typename ComponentType>
ComponentType* findControl (juce::Component& root, const juce::String& id)
{
    return dynamic_cast<ComponentType*> (findComponentById (root, id));
}

UiLanguage savedLanguageChoice()
{
    const SettingsFile settings;
    return parseUiLanguage (settings.getValue ("ui.language", "Auto"));
}

void saveLanguageChoice (const juce::String& value)
{
    SettingsFile settings;
    settings.setValue ("ui.language", value);
    settings.save();
}

void runSettingsLanguage (MainComponent& main, UiLanguage language, const juce::File& folder, juce::String& report, bool& passed)
{
    const auto name = uiLanguageName (language);
    const auto check = [&passed, &name] (const juce::String& label, bool ok) { printSmokeCheck (name + label, ok, passed); };

    saveLanguageChoice (name);
    useLanguage (language);
    auto settings = std::make_unique<SettingsComponent> (&main, -1, false);
    auto* tabs = tabsOf (*settings);
    check (" General is first and selected",
           tabs != nullptr && tabs->getCurrentTabIndex() == 0 && tabs->getTabNames()[0] == uiText ("General", "一般"));

    auto* box = findControl<juce::ComboBox> (*settings, "interfaceLanguage");
    check (" language control exists", box != nullptr);
    if (box == nullptr)
        return;

    check (" all languages are selectable", box->getNumItems() == 11);

    const auto font = localizedUiFont (16.0f);
    const auto typefaceName = font.getTypefaceName();
    const auto settingsText = uiText ("Settings", "設定");
    const auto other = language == UiLanguage::English ? UiLanguage::Japanese : UiLanguage::English;
    box->setSelectedId ((int) other + 1, juce::sendNotificationSync);
    check (" changing preference saves next startup language", savedLanguageChoice() == other);
    const auto after = localizedUiFont (16.0f);
    check (" changing preference preserves active workspace text and typeface",
           uiLanguageName (currentUiLanguage()) == name && uiText ("Settings", "設定") == settingsText
               && after.getTypefaceName() == typefaceName && after.getHeight() == font.getHeight());
    box->setSelectedId ((int) language + 1, juce::sendNotificationSync);
    check (" saved language round trips", savedLanguageChoice() == language);

    auto& lookAndFeel = box->getLookAndFeel();
    const auto controlFont = lookAndFeel.getComboBoxFont (*box);
    check (" language selector and popup keep locale-independent sizes",
           near (controlFont.getHeight(), 18.0f) && near (lookAndFeel.getPopupMenuFont().getHeight(), 18.0f));

    if (language == UiLanguage::English)
    {
        juce::Image image (juce::Image::ARGB, 100, 60, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (controlFont);
            g.drawText ("H", image.getBounds(), juce::Justification::centredLeft, false);
        }
        int top = 60, bottom = -1;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 100; ++x)
                if (image.getPixelAt (x, y).getAlpha() >= 128)
                {
                    top = std::min (top, y);
                    bottom = std::max (bottom, y);
                }
        const int inkHeight = bottom - top + 1;
        report << "English capital ink height: " << inkHeight << "px\n";
        printSmokeCheck ("English visible capitals remain legible at 100 percent scale", inkHeight >= 10, passed);
    }

    const auto typeface = lookAndFeel.getTypefaceForFont (controlFont);
    report << name << ": " << (typeface != nullptr ? typeface->getName() : juce::String ("MISSING")) << ", "
           << juce::String (controlFont.getHeight()) << "px\n"
           << "  Rendered font: " << controlFont.getTypefaceName() << "\n";
    check (" locale typeface resolves", typeface != nullptr && typefaceMatches (language, typeface->getName()));

    bool glyphs = typeface != nullptr;
    if (glyphs)
    {
        const auto coverage = ownCoverage (typeface->getName());
        for (const auto c : uiLanguageDisplayName (language))
            if (! juce::CharacterFunctions::isWhitespace (c))
                glyphs = glyphs && std::binary_search (coverage.characters.begin(), coverage.characters.end(), c);
    }
    check (" native language glyphs present", glyphs);

    const auto bounds = settings->getLocalArea (box, box->getLocalBounds());
    check (" language visible at start without scrolling", bounds.getY() < 400 && bounds.getBottom() < 460);
    check (" settings snapshot", saveComponentSnapshotPng (*settings, folder.getChildFile ("settings-" + name + ".png"), 1.0f));

    const juce::Colour background (0xff151517);
    juce::Image popup (juce::Image::ARGB, 380, 396, true);
    {
        juce::Graphics g (popup);
        g.fillAll (background);
        for (int k = 0; k <= 10; ++k)
        {
            const auto text = k == 0 ? "Auto (" + uiLanguageDisplayName (detectSystemUiLanguage()) + ")"
                                     : uiLanguageDisplayName (static_cast<UiLanguage> (k));
            lookAndFeel.drawPopupMenuItem (g, { 0, 36 * k, 380, 36 }, false, true, false, k == (int) language, false, text, {},
                                           nullptr, nullptr);
        }
    }
    check (" popup paint flushed", popup.getPixelAt (2, 2) == background);
    check (" popup rows render", saveImagePng (popup, folder.getChildFile ("language-menu-" + name + ".png")));
}

void runSettingsPages (MainComponent& main, const juce::File& folder, std::vector<std::unique_ptr<SettingsComponent>>& keep,
                       bool& passed)
{
    const auto check = [&passed] (const juce::String& label, bool ok) { printSmokeCheck (label, ok, passed); };

    for (const auto& [page, tab, label] : { std::tuple { 0, 1, "Audio deep link retained" },
                                            std::tuple { 2, 3, "Account deep link retained" },
                                            std::tuple { 3, 4, "AI deep link retained" } })
    {
        keep.push_back (std::make_unique<SettingsComponent> (&main, page, false));
        check (label, currentTab (*keep.back()) == tab);
    }

    saveLanguageChoice ("Japanese");
    setCurrentUiLanguage (UiLanguage::Japanese);
    {
        auto settings = std::make_unique<SettingsComponent> (&main, -1, false);
        auto* interval = findControl<juce::ComboBox> (*settings, "unifiedAutosaveInterval");
        check ("one combined save interval defaults to 30 minutes", interval != nullptr && interval->getSelectedId() == 30);
        if (interval != nullptr)
        {
            auto* viewport = interval->findParentComponentOfClass<juce::Viewport>();
            if (viewport != nullptr)
                viewport->setViewPosition (0, std::max (0, interval->getY() - 150));
            check ("unified backup settings snapshot", saveComponentSnapshotPng (*settings, folder.getChildFile ("unified-backup-ja.png"), 1.0f));
            if (viewport != nullptr)
                viewport->setViewPosition (0, 0);
        }
    }

    const juce::String testKey = "violet-canyon-river-bell7";
    {
        auto a = std::make_unique<SettingsComponent> (&main, 5, false);
        auto* provider = findControl<juce::ComboBox> (*a, "apiProvider");
        auto* model = findControl<juce::TextEditor> (*a, "apiModel");
        auto* baseUrl = findControl<juce::TextEditor> (*a, "apiBaseUrl");
        auto* key = findControl<juce::TextEditor> (*a, "apiKey");
        auto* save = findControl<juce::TextButton> (*a, "apiSave");
        auto* login = findControl<juce::TextButton> (*a, "openCodeLogin");
        const bool found = provider != nullptr && model != nullptr && baseUrl != nullptr && key != nullptr && save != nullptr
                           && login != nullptr;
        check ("OpenCode setup controls exist", found);
        if (found)
        {
            check ("Go deep link opens AI page with provider selected", currentTab (*a) == 4 && provider->getSelectedId() == 3);
            check ("Opencode go preset does not force a model",
                   model->getText().isEmpty() && provider->getText() == "Opencode go"
                       && baseUrl->getText().startsWith ("https://") && baseUrl->getText().endsWith ("/zen/go/v1"));
            check ("Go key is masked and login button visible", key->getPasswordCharacter() != 0 && login->isVisible());
            check ("Go key field and login button do not overlap",
                   ! key->getBounds().intersects (login->getBounds()) && key->getWidth() >= 160);

            model->setText ("test-provider-model", true);
            key->setText (testKey, true);
            if (save->onClick != nullptr)
                save->onClick();
            {
                auto b = std::make_unique<SettingsComponent> (&main, 3, false);
                auto* keyAgain = findControl<juce::TextEditor> (*b, "apiKey");
                auto* modelAgain = findControl<juce::TextEditor> (*b, "apiModel");
                check ("Go connection survives settings recreation",
                       keyAgain != nullptr && modelAgain != nullptr && keyAgain->getText() == testKey
                           && modelAgain->getText() == "test-provider-model");
            }
            {
                const SettingsFile settings;
                check ("Go secret is encrypted on disk",
                       ! settings.containsKey ("ai.apiKey") && ! settings.getFile().loadFileAsString().contains (testKey));
            }
            key->clear();
            check ("OpenCode connection snapshot", saveComponentSnapshotPng (*a, folder.getChildFile ("opencode-go.png"), 1.0f));
        }
    }

    for (const auto language : { UiLanguage::Japanese, UiLanguage::English })
    {
        setCurrentUiLanguage (language);
        auto settings = std::make_unique<SettingsComponent> (&main, 0, false);
        auto* tabs = tabsOf (*settings);
        auto* content = tabs != nullptr ? tabs->getTabContentComponent (1) : nullptr;
        if (content == nullptr)
            continue;
        for (auto* child : content->getChildren())
        {
            auto* viewport = dynamic_cast<juce::Viewport*> (child);
            if (viewport == nullptr || viewport->getViewedComponent() == nullptr)
                continue;
            auto& viewed = *viewport->getViewedComponent();
            bool inside = true;
            for (auto* control : viewed.getChildren())
                if (control->isVisible())
                    inside = inside && viewed.getLocalBounds().contains (control->getBounds());
            check ("Audio/MIDI controls stay inside scrollable page", inside);
            check ("Audio/MIDI full page snapshot",
                   saveComponentSnapshotPng (viewed, folder.getChildFile (language == UiLanguage::Japanese ? "audio-midi-v3-ja.png"
                                                                                                           : "audio-midi-v3-en.png"),
                                             1.0f));
        }
    }

    useLanguage (UiLanguage::English);
    keep.push_back (std::make_unique<SettingsComponent> (&main, -1, false));
    auto& english = *keep.back();
    if (auto* tabs = tabsOf (english))
    {
        for (int k = 0; k < tabs->getNumTabs(); ++k)
        {
            tabs->setCurrentTabIndex (k, true);
            check ("English settings tab snapshot " + juce::String (k),
                   saveComponentSnapshotPng (english, folder.getChildFile ("english-tab-" + juce::String (k) + ".png"), 1.0f));
            if (k == 0)
                continue;
            if (auto* content = tabs->getTabContentComponent (k))
                for (auto* child : content->getChildren())
                    if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
                    {
                        if (auto* viewed = viewport->getViewedComponent())
                            viewport->setViewPosition (0, viewed->getHeight());
                        check ("English settings bottom snapshot " + juce::String (k),
                               saveComponentSnapshotPng (english, folder.getChildFile ("english-tab-" + juce::String (k) + "-bottom.png"),
                                                         1.0f));
                    }
        }
    }
}
} // namespace

bool runSettingsLanguageSmoke (MainComponent& main, const juce::File& outputFolder)
{
    bool passed = true;
    juce::String report;
    for (int value = (int) UiLanguage::English; value <= (int) UiLanguage::ChineseTraditional; ++value)
        runSettingsLanguage (main, static_cast<UiLanguage> (value), outputFolder, report, passed);

    std::vector<std::unique_ptr<SettingsComponent>> keep;
    runSettingsPages (main, outputFolder, keep, passed);

    printSmokeCheck ("font report saved", writeSmokeTextFile (outputFolder.getChildFile ("font-families.txt"), report),
                     passed);
    return passed;
}
