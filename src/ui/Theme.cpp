#include "ui/Theme.h"

#include "core/Localisation.h"
#include "platform/EmbeddedFonts.h"
#include "platform/FallbackTypeface.h"
#include "platform/SymbolIcons.h"
#include "platform/SystemFonts.h"

#include <JuceHeader.h>

#include <map>
#include <mutex>

namespace Theme
{
namespace
{
bool isHeavyWeightStyle (const juce::String& style)
{
    // Weight names W5..W9 count as bold.
    return style.length() == 2 && style[0] == 'W' && style[1] >= '5' && style[1] <= '9';
}

bool isBoldFont (const juce::Font& font)
{
    return font.isBold() || isHeavyWeightStyle (font.getTypefaceStyle());
}

juce::Typeface::Ptr embeddedLatin (bool bold)
{
    return embeddedTypeface (bold ? EmbeddedFont::InterMedium : EmbeddedFont::InterRegular);
}

juce::Typeface::Ptr embeddedJapanese (bool bold)
{
    return embeddedTypeface (bold ? EmbeddedFont::NotoSansJpMedium : EmbeddedFont::NotoSansJpRegular);
}

// An installed interface face that draws the characters it lacks with the embedded Japanese face
// and the other cuts of the CJK collection, as the font fallback of Windows does (made once per
// family and weight); null when the family is not installed.
juce::Typeface::Ptr installedWithCjkFallbacks (const juce::String& installedFamily, bool bold)
{
    static std::mutex mutex;
    static std::map<std::pair<juce::String, bool>, juce::Typeface::Ptr> cache;

    if (installedFamily.isEmpty())
        return nullptr;

    const std::lock_guard<std::mutex> lock (mutex);
    const auto key = std::make_pair (installedFamily, bold);

    if (auto found = cache.find (key); found != cache.end())
        return found->second;

    juce::Typeface::Ptr typeface;
    if (auto installed = platform::installedTypeface (installedFamily, bold))
        typeface = Platform::typefaceWithFallbacks (installed, platform::installedFontCoverage (installedFamily, bold),
                                                    cjkFallbackFaces (bold, installedFamily));

    cache[key] = typeface;
    return typeface;
}

// The face standing in for a Windows interface family; the embedded faces (which fall back to the
// installed CJK cuts themselves) when nothing is installed.
juce::Typeface::Ptr systemTypefaceForWindowsFamily (const juce::String& windowsFamily, bool bold, bool cjk)
{
    if (auto typeface = installedWithCjkFallbacks (platform::installedFamilyFor (windowsFamily), bold))
        return typeface;
    return cjk ? embeddedJapanese (bold) : embeddedLatin (bold);
}
} // namespace

void applyThemePalette (juce::LookAndFeel_V4& lf)
{
    using namespace juce;
    namespace P = Palette;

    const auto set = [&lf] (std::initializer_list<int> ids, Colour colour)
    {
        for (auto id : ids)
            lf.setColour (id, colour);
    };

    set ({ TextButton::textColourOffId, TextButton::textColourOnId, ToggleButton::textColourId,
           ToggleButton::tickColourId, TextEditor::textColourId, TextEditor::highlightedTextColourId,
           CaretComponent::caretColourId, Label::textColourId, Label::textWhenEditingColourId,
           PopupMenu::textColourId, PopupMenu::headerTextColourId, PopupMenu::highlightedTextColourId,
           ComboBox::textColourId, ComboBox::arrowColourId, PropertyComponent::labelTextColourId,
           TextPropertyComponent::textColourId, ListBox::textColourId, Slider::textBoxTextColourId,
           DocumentWindow::textColourId, AlertWindow::textColourId, TooltipWindow::textColourId,
           Toolbar::labelTextColourId, DrawableButton::textColourId, DrawableButton::textColourOnId,
           GroupComponent::textColourId, TableHeaderComponent::textColourId,
           DirectoryContentsDisplayComponent::textColourId, DirectoryContentsDisplayComponent::highlightedTextColourId,
           FileChooserDialogBox::titleTextColourId, SidePanel::titleTextColour,
           FileBrowserComponent::currentPathBoxTextColourId, FileBrowserComponent::currentPathBoxArrowColourId,
           FileBrowserComponent::filenameBoxTextColourId, TabbedButtonBar::tabTextColourId,
           TabbedButtonBar::frontTextColourId, KeyboardComponentBase::upDownButtonArrowColourId,
           MPEKeyboardComponent::blackNoteColourId, MPEKeyboardComponent::noteCircleFillColourId,
           CodeEditorComponent::defaultTextColourId, ColourSelector::labelTextColourId,
           KeyMappingEditorComponent::textColourId },
         P::textPrimary);

    set ({ TextButton::buttonColourId, ComboBox::buttonColourId, ComboBox::backgroundColourId,
           TextPropertyComponent::backgroundColourId, BooleanPropertyComponent::backgroundColourId,
           Slider::textBoxBackgroundColourId, FileBrowserComponent::currentPathBoxBackgroundColourId,
           FileBrowserComponent::filenameBoxBackgroundColourId },
         P::backgroundControl);

    set ({ TextEditor::backgroundColourId, ProgressBar::backgroundColourId }, P::backgroundInput);

    set ({ ResizableWindow::backgroundColourId, PropertyComponent::backgroundColourId,
           AlertWindow::backgroundColourId, TooltipWindow::backgroundColourId, BubbleComponent::backgroundColourId,
           SidePanel::backgroundColour,
           ColourSelector::backgroundColourId },
         P::backgroundWindow);

    set ({ TreeView::backgroundColourId, ListBox::backgroundColourId, FileSearchPathListComponent::backgroundColourId,
           CodeEditorComponent::backgroundColourId },
         P::backgroundWidget);

    set ({ PopupMenu::backgroundColourId }, P::backgroundMenu);
    set ({ Toolbar::backgroundColourId, TableHeaderComponent::backgroundColourId }, P::backgroundBar);

    set ({ TextButton::buttonOnColourId, TreeView::selectedItemBackgroundColourId,
           PopupMenu::highlightedBackgroundColourId, DrawableButton::backgroundOnColourId,
           Toolbar::buttonMouseDownBackgroundColourId, TableHeaderComponent::highlightColourId },
         P::backgroundSelected);

    set ({ Toolbar::buttonMouseOverBackgroundColourId, KeyboardComponentBase::upDownButtonBackgroundColourId,
           CodeEditorComponent::lineNumberBackgroundId },
         P::backgroundHover);

    set ({ TreeView::linesColourId, ComboBox::outlineColourId, TextEditor::outlineColourId,
           TextPropertyComponent::outlineColourId, BooleanPropertyComponent::outlineColourId,
           ListBox::outlineColourId, Slider::textBoxOutlineColourId, AlertWindow::outlineColourId,
           TooltipWindow::outlineColourId, TabbedComponent::outlineColourId, TabbedButtonBar::tabOutlineColourId,
           TabbedButtonBar::frontOutlineColourId, Toolbar::separatorColourId, GroupComponent::outlineColourId,
           BubbleComponent::outlineColourId, TableHeaderComponent::outlineColourId,
           Label::outlineWhenEditingColourId },
         P::outlineDefault);

    set ({ TextEditor::focusedOutlineColourId, ComboBox::focusedOutlineColourId,
           Toolbar::editingModeOutlineColourId, TreeView::dragAndDropIndicatorColourId,
           SidePanel::dismissButtonOverColour, SidePanel::dismissButtonDownColour },
         P::focusRing);

    set ({ TextEditor::highlightColourId, Slider::textBoxHighlightColourId,
           DirectoryContentsDisplayComponent::highlightColourId, CodeEditorComponent::highlightColourId,
           LassoComponent<int>::lassoFillColourId, MidiKeyboardComponent::mouseOverKeyOverlayColourId },
         P::focusRing.withAlpha (0.22f));

    set ({ LassoComponent<int>::lassoOutlineColourId }, P::focusRing.withAlpha (0.65f));

    set ({ ToggleButton::tickDisabledColourId, SidePanel::dismissButtonNormalColour,
           CodeEditorComponent::lineNumberTextId, MidiKeyboardComponent::whiteNoteColourId,
           MPEKeyboardComponent::whiteNoteColourId },
         P::textSoft);

    set ({ ScrollBar::thumbColourId, Slider::thumbColourId }, P::thumbFill);

    set ({ ScrollBar::trackColourId, Slider::trackColourId, Slider::rotarySliderOutlineColourId,
           MidiKeyboardComponent::keySeparatorLineColourId },
         P::trackLine);

    // JUCE 7 has no MPE keyboard shadow colour nor toolbar customisation-dialog colour.
    set ({ Slider::rotarySliderFillColourId, ProgressBar::foregroundColourId, HyperlinkButton::textColourId },
         P::accentBase);

    set ({ MidiKeyboardComponent::keyDownOverlayColourId }, P::accentBase.withAlpha (0.65f));

    set ({ MidiKeyboardComponent::blackNoteColourId, MidiKeyboardComponent::textLabelColourId,
           MPEKeyboardComponent::textLabelColourId },
         P::backgroundDeepest);

    set ({ TextEditor::shadowColourId, Label::backgroundColourId, Label::outlineColourId,
           ScrollBar::backgroundColourId, TreeView::oddItemsColourId, TreeView::evenItemsColourId,
           Slider::backgroundColourId, TabbedComponent::backgroundColourId, DrawableButton::backgroundColourId,
           SidePanel::shadowBaseColour, MidiKeyboardComponent::shadowColourId,
           KeyMappingEditorComponent::backgroundColourId },
         Colour (0x00000000));
}

juce::Font themeFont (float height, int styleFlags)
{
    return juce::Font (themeFontFamily, juce::jmax (height, minimumFontHeight), styleFlags);
}

juce::Font localizedUiFont (float height, int styleFlags)
{
    height = juce::jmax (height, minimumFontHeight);

    if (usesEmbeddedLatinFont())
        if (auto typeface = embeddedLatin ((styleFlags & juce::Font::bold) != 0))
            return juce::Font (typeface).withHeight (height);

    return themeFont (height, styleFlags);
}

juce::Font uiFontExactHeight (float height, int styleFlags)
{
    return localizedUiFont (height, styleFlags).withHeight (height);
}

bool usesEmbeddedLatinFont()
{
    switch (currentUiLanguage())
    {
        case UiLanguage::Japanese:
        case UiLanguage::ChineseSimplified:
        case UiLanguage::Korean:
        case UiLanguage::ChineseTraditional:
            return false;
        default:
            return true;
    }
}

juce::Typeface::Ptr typefaceForUiLanguage (const juce::Font& font)
{
    const auto family = font.getTypefaceName();

    if (family != juce::Font::getDefaultSansSerifFontName() && family != themeFontFamily)
        return nullptr;

    const bool bold = isBoldFont (font);

    switch (currentUiLanguage())
    {
        case UiLanguage::Japanese:           return embeddedJapanese (bold);
        case UiLanguage::ChineseSimplified:  return systemTypefaceForWindowsFamily ("Microsoft YaHei UI", bold, true);
        case UiLanguage::Korean:             return systemTypefaceForWindowsFamily ("Malgun Gothic", bold, true);
        case UiLanguage::ChineseTraditional: return systemTypefaceForWindowsFamily ("Microsoft JhengHei UI", bold, true);
        default:                             return systemTypefaceForWindowsFamily ("Segoe UI", bold, false);
    }
}

juce::Typeface::Ptr typefaceForNamedFamily (const juce::Font& font)
{
    const auto family = font.getTypefaceName();
    const bool bold = isBoldFont (font);

    // Fonts derived from an embedded face (a copy made bold, say) keep coming from it.
    if (family == "Inter")
        return embeddedLatin (bold);

    if (family == "Noto Sans CJK JP" || family == "Noto Sans JP")
        return embeddedJapanese (bold);

    const auto standIn = platform::installedFamilyFor (family);

    if (standIn.isNotEmpty())
        return platform::installedTypeface (standIn, bold);

    // JUCE's own font list skips collections (.ttc); families found only there load from the file.
    static const auto juceFamilies = juce::Font::findAllTypefaceNames();

    if (family.startsWithChar ('<') || juceFamilies.contains (family))
        return nullptr;

    return platform::installedTypeface (family, bold);
}

void drawSymbolGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::juce_wchar codePoint,
                      float size, juce::Colour colour)
{
    auto path = symbolIconPath (codePoint, size);
    const auto bounds = path.getBounds();

    if (! (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f))
        return;

    path.applyTransform (juce::AffineTransform::translation (area.getCentre() - bounds.getCentre()));
    g.setColour (colour);
    g.fillPath (path);
}
} // namespace Theme
