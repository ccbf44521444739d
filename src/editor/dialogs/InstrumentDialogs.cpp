#include "editor/dialogs/InstrumentDialogs.h"

#include "core/Localisation.h"
#include "model/MusicProject.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLookup.h"
#include "ui/Theme.h"
#include "ui/ThemeLookAndFeel.h"
#include <cmath>

#include <ostream>

namespace
{
constexpr juce::uint32 dialogAccent = 0xffe2a55e;

juce::String buttonProperty (const juce::Component& c, const char* name)
{
    return c.getProperties()[name].toString();
}
} // namespace

//==============================================================================
juce::String DialogButtonLookAndFeel::styleOf (const juce::Component& button)
{
    const auto style = buttonProperty (button, "dialogBtnStyle");
    return style.isEmpty() ? juce::String ("secondary") : style;
}

juce::Font DialogButtonLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    if (styleOf (button) == "primary")
        return themeFont (juce::jlimit (14.0f, 18.0f, 0.42f * (float) buttonHeight), juce::Font::bold);
    return themeFont (juce::jlimit (13.0f, 16.0f, 0.4f * (float) buttonHeight));
}

void DialogButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                                    bool highlighted, bool down)
{
    if (variant == Variant::changeInstrument)
        drawFlatBackground (g, button, background, highlighted, down);
    else
        drawGlossyBackground (g, button, background, highlighted, down);
}

void DialogButtonLookAndFeel::drawGlossyBackground (juce::Graphics& g, juce::Button& button, juce::Colour base,
                                                    bool highlighted, bool down)
{
    const auto style = styleOf (button);
    const bool primary = style == "primary";
    auto r = button.getLocalBounds().toFloat().reduced (0.5f);
    if (down)
        r.translate (0.0f, 1.0f);

    if (highlighted)
        base = base.brighter (0.1f);
    if (down)
        base = base.darker (0.12f);
    if (! button.isEnabled())
        base = base.withMultipliedAlpha (0.45f);

    const float corner = primary ? 8.0f : 7.0f;
    g.setGradientFill (juce::ColourGradient (base.brighter (primary ? 0.22f : 0.15f), 0.0f, r.getY(),
                                             base.darker (primary ? 0.26f : 0.2f), 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, corner);

    auto gloss = r.reduced (1.0f);
    gloss.setHeight (gloss.getHeight() * 0.52f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (primary ? 0.2f : 0.12f), 0.0f, gloss.getY(),
                                             juce::Colours::transparentWhite, 0.0f, gloss.getBottom(), false));
    g.fillRoundedRectangle (gloss, juce::jmax (corner - 1.0f, 2.0f));

    if (primary)
    {
        g.setColour (base.brighter (0.45f).withAlpha (0.22f));
        g.drawRoundedRectangle (r.expanded (0.4f), corner + 0.6f, 2.0f);
    }
    else if (style == "neutral")
    {
        g.setColour (juce::Colour (0xff646469).withAlpha (0.35f));
        g.drawRoundedRectangle (r.expanded (0.2f), corner + 0.4f, 1.0f);
    }
    g.setColour (juce::Colours::black.withAlpha (0.62f));
    g.drawRoundedRectangle (r, corner, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.09f));
    g.drawRoundedRectangle (r.reduced (1.0f), juce::jmax (corner - 1.0f, 2.0f), 1.0f);
}

void DialogButtonLookAndFeel::drawFlatBackground (juce::Graphics& g, juce::Button& button, juce::Colour colour,
                                                  bool highlighted, bool down)
{
    const auto style = styleOf (button);
    const bool primary = style == "primary";
    const bool tab = style == "tab";
    const bool activeTab = tab && (bool) button.getProperties()["dialogTabActive"];
    auto r = button.getLocalBounds().toFloat().reduced (0.5f);
    if (down)
        r.translate (0.0f, 1.0f);

    auto base = primary ? juce::Colour (0xffa87c46) : activeTab ? juce::Colour (0xff232326) : colour;
    const bool hovered = highlighted && button.isEnabled();
    if (hovered)
        base = primary ? base.brighter (0.1f) : base.interpolatedWith (juce::Colour (0xff242427).brighter (0.25f), 0.7f);
    if (down)
        base = base.darker (0.14f);
    if (! button.isEnabled())
        base = base.withMultipliedAlpha (0.44f);

    const float corner = primary ? 8.0f : 7.0f;
    g.setColour (base);
    g.fillRoundedRectangle (r, corner);

    const auto outline = r.reduced (0.5f);
    if (primary)
    {
        g.setColour (juce::Colour (0xffc9c9cd).withAlpha (hovered ? 0.85f : 0.55f));
        g.drawRoundedRectangle (outline, corner, 1.2f);
    }
    else
    {
        g.setColour (hovered ? juce::Colour (0xffb8b8c0).withAlpha (0.55f) : juce::Colour (0xff2b2b2f).withAlpha (0.85f));
        g.drawRoundedRectangle (outline, corner, 1.0f);
    }

    if (activeTab)
    {
        const float barHeight = juce::jmin (r.getHeight(), 3.0f);
        g.setColour (juce::Colour (dialogAccent));
        g.fillRoundedRectangle (r.withTop (r.getBottom() - barHeight), 1.5f);
    }

    if (primary && button.isEnabled())
    {
        auto gloss = r.reduced (1.0f);
        gloss.setHeight (gloss.getHeight() * 0.45f);
        g.setColour (juce::Colours::white.withAlpha (0.14f));
        g.fillRoundedRectangle (gloss, 7.0f);
    }
    else if (style == "neutral")
    {
        g.setColour (juce::Colour (0xff3a3a3e).withAlpha (0.35f));
        g.drawRoundedRectangle (r.expanded (0.2f), corner + 0.4f, 1.0f);
    }
}

namespace
{
juce::Font badgeFont()
{
    return themeFont (13.0f, juce::Font::bold);
}
} // namespace

int DialogButtonLookAndFeel::badgeWidthFor (const juce::String& badge)
{
    // The pill grows with its word, keeping a margin of 7 on each side.
    return juce::jmax (54, (int) std::ceil (badgeFont().getStringWidthFloat (badge)) + 14);
}

void DialogButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);

    const auto badge = buttonProperty (button, "badge");
    const auto subtitle = buttonProperty (button, "subtitle");
    const bool rich = variant == Variant::addTrack && styleOf (button) == "primary"
                      && (badge.isNotEmpty() || subtitle.isNotEmpty());
    if (! rich)
    {
        g.setFont (getTextButtonFont (button, button.getHeight()));
        g.setColour (colour);
        Theme::drawWholeText (g, button.getButtonText(), button.getLocalBounds().reduced (10, 0),
                              juce::Justification::centred, 1);
        return;
    }

    const int h = button.getHeight();
    auto area = juce::Rectangle<int> (14, 0, juce::jmax (0, button.getWidth() - 28), h);
    if (badge.isNotEmpty())
    {
        const int padding = 7;
        const int pillWidth = juce::jmin (juce::jmax (badgeWidthFor (badge), (int) button.getProperties()["badgeWidth"]),
                                          area.getWidth());
        const auto pill = juce::Rectangle<int> (area.getX(), (h - 18) / 2, pillWidth, 18);
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.fillRoundedRectangle (pill.toFloat(), 4.0f);
        g.setColour (colour.withMultipliedAlpha (0.95f));
        g.setFont (badgeFont());
        Theme::drawWholeText (g, badge, pill.reduced (juce::jmin (padding, pill.getWidth() / 2), 0), juce::Justification::centred, 1);
        area.removeFromLeft (pillWidth);
        area.removeFromLeft (juce::jmin (8, area.getWidth()));
    }

    const auto chevron = area.removeFromRight (juce::jmin (20, area.getWidth()));
    g.setColour (colour.withMultipliedAlpha (0.7f));
    g.setFont (themeFont (13.0f, juce::Font::bold));
    g.drawText (juce::String::charToString ((juce::juce_wchar) 0x203a), chevron, juce::Justification::centredRight, false);

    g.setColour (colour);
    g.setFont (themeFont (16.0f, juce::Font::bold));
    if (subtitle.isEmpty())
    {
        Theme::drawWholeText (g, button.getButtonText(), area, juce::Justification::centredLeft, 1);
        return;
    }
    auto top = area.removeFromTop (juce::jmin (h, h / 2 + 2));
    Theme::drawWholeText (g, button.getButtonText(), top, juce::Justification::centredLeft, 1);
    g.setColour (colour.withMultipliedAlpha (0.65f));
    g.setFont (themeFont (13.0f));
    Theme::drawWholeText (g, subtitle, area, juce::Justification::centredLeft, 1);
}

//==============================================================================
juce::String instrumentCategoryLabel (const juce::String& category)
{
    if (category == "strings")   return uiText ("Strings", "弦");
    if (category == "brass")     return uiText ("Brass", "金管");
    if (category == "woodwinds") return uiText ("Woodwinds", "木管");
    if (category == "keys")      return uiText ("Keys", "鍵盤");
    if (category == "drums")     return uiText ("Drums", "ドラム");
    if (category == "synth")     return uiText ("Synth", "シンセ");
    return uiText ("Other", "その他");
}

juce::Colour instrumentCategoryColour (const juce::String& category)
{
    if (category == "strings")   return juce::Colour (0xffd99a5b);
    if (category == "brass")     return juce::Colour (0xffcf8a68);
    if (category == "woodwinds") return juce::Colour (0xff9db26a);
    if (category == "keys")      return juce::Colour (0xff6f96cf);
    if (category == "drums")     return juce::Colour (0xffc98599);
    if (category == "synth")     return juce::Colour (0xffa583d9);
    return juce::Colour (0xff9a9aa3);
}

juce::String guessInstrumentCategory (const MusicInstrument& instrument, const juce::String& role, const juce::String& name)
{
    if (role == "drums" || instrument.midiChannel == 10)
        return "drums";

    struct Rule { const char* category; std::initializer_list<const char*> words; };
    static const Rule rules[] = {
        { "drums",     { "drum", "perc", "kit" } },
        { "strings",   { "string", "violin", "viola", "cello", "celli", "bass section", "harp" } },
        { "brass",     { "brass", "trumpet", "trombone", "horn", "tuba" } },
        { "woodwinds", { "flute", "oboe", "clarinet", "bassoon", "sax", "wood", "reed", "pipe" } },
        { "keys",      { "piano", "keys", "organ", "rhodes", "harpsichord", "bass" } },
        { "synth",     { "synth", "pad", "lead", "arp" } },
    };
    const auto lower = name.toLowerCase();
    for (const auto& rule : rules)
        for (const auto* word : rule.words)
            if (lower.contains (word))
                return rule.category;

    if (instrument.kind == "builtin_synth" && instrument.gmProgram >= 0)
    {
        const int p = instrument.gmProgram;
        if (p <= 23)  return "keys";
        if (p <= 31)  return "other";
        if (p <= 39)  return "keys";
        if (p <= 55)  return "strings";
        if (p <= 63)  return "brass";
        if (p <= 79)  return "woodwinds";
        if (p <= 103) return "synth";
        return "other";
    }
    return "other";
}

void drawPresetRowBackground (juce::Graphics& g, int width, int height, bool selected)
{
    g.fillAll (juce::Colour (0xff0e0e10));
    const auto accent = juce::Colour (dialogAccent);
    g.setColour (selected ? juce::Colour (0xff232326).interpolatedWith (accent, 0.1f) : juce::Colour (0xff1a1a1c));
    g.fillRoundedRectangle (4.0f, 2.0f, (float) (width - 8), (float) (height - 4), 7.0f);
    const auto outline = juce::Rectangle<float> (4.5f, 2.5f, (float) juce::jmax (width - 9, 0), (float) juce::jmax (height - 5, 0));
    if (selected)
    {
        g.setColour (accent.withAlpha (0.85f));
        g.drawRoundedRectangle (outline, 7.0f, 1.5f);
    }
    else
    {
        g.setColour (juce::Colour (0xff2b2b2f).withAlpha (0.6f));
        g.drawRoundedRectangle (outline, 7.0f, 1.0f);
    }
}

int drawCategoryChip (juce::Graphics& g, const juce::String& category, int rowHeight)
{
    const auto colour = instrumentCategoryColour (category);
    const auto label = instrumentCategoryLabel (category);
    const auto font = themeFont (13.0f, juce::Font::bold);
    const int y = rowHeight / 2 - 10;
    // One width for every row: that of the longest category label in the language in use.
    float longest = 0.0f;
    for (const char* each : { "strings", "brass", "woodwinds", "keys", "drums", "synth", "other" })
        longest = juce::jmax (longest, font.getStringWidthFloat (instrumentCategoryLabel (each)));
    const int width = juce::jmax (68, (int) std::ceil (longest) + 12);
    const auto chip = juce::Rectangle<int> (10, y, width, 20);
    g.setColour (colour.withAlpha (0.16f));
    g.fillRoundedRectangle (chip.toFloat(), 4.0f);
    g.setColour (colour.withAlpha (0.75f));
    g.drawRoundedRectangle (10.5f, (float) y + 0.5f, (float) width - 1.0f, 19.0f, 4.0f, 1.0f);
    g.setColour (colour.brighter (0.35f));
    g.setFont (font);
    g.drawText (label, chip, juce::Justification::centred, false);
    return chip.getRight() + 8;
}

//==============================================================================
juce::Rectangle<int> PresetGrid::tileBounds (int index, int gridWidth)
{
    const int w = (gridWidth - columnGap) / 2;
    return { (index % 2) * (w + columnGap), (index / 2) * rowPitch, w, tileHeight };
}

int PresetGrid::itemAt (juce::Point<int> point, int gridWidth, int itemCount)
{
    for (int i = 0; i < itemCount; ++i)
        if (tileBounds (i, gridWidth).contains (point))
            return i;
    return -1;
}

//==============================================================================
juce::PluginDescription makeBuiltinInstrumentRow (const juce::String& name, const juce::String& identifier,
                                                  const juce::String& category)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "BuiltIn";
    d.fileOrIdentifier = identifier;
    d.manufacturerName = uiText ("Built-in MIDI sound", "内蔵MIDI音源");
    d.category = category;
    d.isInstrument = true;
    return d;
}

juce::String generalMidiFamilyName (int program)
{
    switch (juce::jlimit (0, 127, program) / 8)
    {
        case 0:  return uiText ("Piano", "ピアノ");
        case 1:  return uiText ("Chromatic Percussion", "クロマチック打楽器");
        case 2:  return uiText ("Organ", "オルガン");
        case 3:  return uiText ("Guitar", "ギター");
        case 4:  return uiText ("Bass", "ベース");
        case 5:  return uiText ("Strings", "ストリングス");
        case 6:  return uiText ("Ensemble", "アンサンブル");
        case 7:  return uiText ("Brass", "ブラス");
        case 8:  return uiText ("Reed", "リード");
        case 9:  return uiText ("Pipe", "パイプ");
        case 10: return uiText ("Synth Lead", "シンセリード");
        case 11: return uiText ("Synth Pad", "シンセパッド");
        case 12: return uiText ("Synth Effects", "シンセ効果音");
        case 13: return uiText ("Ethnic", "民族楽器");
        case 14: return uiText ("Percussive", "打楽器");
        default: return uiText ("Sound Effects", "効果音");
    }
}

juce::Array<juce::PluginDescription> gatherPluginInstrumentEntries (const PluginHost& host)
{
    juce::Array<juce::PluginDescription> entries;
    const bool vst2 = host.isVstFormatAvailable();
    for (const auto& d : getInstrumentDescriptions (host))
        if (vst2 || ! isVst2FormatName (d.pluginFormatName))
            entries.add (d);

    std::stable_sort (entries.begin(), entries.end(), [] (const juce::PluginDescription& a, const juce::PluginDescription& b)
    {
        return a.name.compareIgnoreCase (b.name) < 0;
    });
    return entries;
}

juce::Array<juce::PluginDescription> gatherInstrumentEntries (const PluginHost& host, bool vstOnly)
{
    auto entries = gatherPluginInstrumentEntries (host);
    if (vstOnly)
        return entries;

    entries.add (makeBuiltinInstrumentRow ("GM Drums", "builtin:drums", uiText ("Drums", "ドラム")));
    for (int p = 0; p < 128; ++p)
    {
        juce::String name (juce::MidiMessage::getGMInstrumentName (p));
        if (name.isEmpty())
            name = "Built-in Synth";
        entries.add (makeBuiltinInstrumentRow (name, "builtin:gm:" + juce::String (p), generalMidiFamilyName (p)));
    }
    return entries;
}

//==============================================================================
bool reportPickerCheck (std::ostream& out, const juce::String& name, bool ok)
{
    out << (ok ? "PASS " : "FAIL ") << name.toStdString() << std::endl;
    return ok;
}

bool pickerListFitsEightRows (int listHeight, int rowHeight)
{
    return rowHeight > 0 && listHeight / rowHeight >= 8;
}

juce::Image drawPresetRowsSample()
{
    juce::Image image (juce::Image::ARGB, 520, 364, true);
    juce::Graphics g (image);
    const char* categories[] = { "strings", "brass", "woodwinds", "keys", "drums", "synth", "other" };
    for (int i = 0; i < 7; ++i)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (0, i * 52);
        g.reduceClipRegion (0, 0, 520, 52);
        drawPresetRowBackground (g, 520, 52, i == 0);
        const int textX = drawCategoryChip (g, categories[i], 52);
        g.setColour (juce::Colour (0xfff2f2f7));
        g.setFont (themeFont (15.0f, juce::Font::bold));
        g.drawText ("Template " + juce::String (i + 1), juce::Rectangle<int> (textX, 6, 506 - textX, 20), juce::Justification::centredLeft, true);
    }
    return image;
}
