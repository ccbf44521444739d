#include "score/ui/ScoreViewComponent.h"

#include "core/Localisation.h"
#include "score/MusicFontCache.h"
#include "score/MusicXmlReader.h"
#include "score/ScoreEngraver.h"
#include "score/ScoreMidi.h"
#include "score/ScorePageImage.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
struct RhythmChoice
{
    const char* label;
    const char* tooltip;
    int code;
};

const RhythmChoice rhythmChoices[] = {
    { "Auto", "Picks 8ths or 16ths per beat and detects triplets; short release gaps are absorbed.", 0 },
    { "1/4", "Snap to quarter notes: the simplest reading.", 3 },
    { "1/8", "Snap to 8th notes.", 2 },
    { "1/16", "Snap to 16th notes.", 1 },
    { "1/32", "Snap to 32nd notes: for fast runs and ornaments.", 4 },
    { "Triplet", "Snap every beat to 8th-note triplets (shuffle, 6/8 feel).", 5 },
};
constexpr int numRhythms = (int) std::size (rhythmChoices);

const juce::Colour toolbarText { 0xfff2f2f3 };
const juce::Colour labelText { 0xffcfcfd5 };
const juce::Colour statusText { 0xffe4e4e7 };

std::unique_ptr<juce::Drawable> makeIcon (const char* paths, juce::Colour colour)
{
    const juce::String svg = juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\" "
                                           "fill=\"none\" stroke=\"#000000\" stroke-width=\"2\" stroke-linecap=\"round\" "
                                           "stroke-linejoin=\"round\">")
                             + paths + "</svg>";
    auto xml = juce::parseXML (svg);
    if (xml == nullptr)
        return {};
    auto drawable = juce::Drawable::createFromSVG (*xml);
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colours::black, colour);
    return drawable;
}

const char* const refreshIcon = "<path d=\"M21 12a9 9 0 0 0-15.5-6.2L3 8\"/><path d=\"M3 3v5h5\"/>"
                                "<path d=\"M3 12a9 9 0 0 0 15.5 6.2L21 16\"/><path d=\"M21 21v-5h-5\"/>";
const char* const openIcon = "<path d=\"M3 19V6a2 2 0 0 1 2-2h4l2 2h7a2 2 0 0 1 2 2v2\"/>"
                             "<path d=\"M3 19l3-8h16l-3 8z\"/>";
const char* const exportIcon = "<path d=\"M12 3v12\"/><path d=\"m7 10 5 5 5-5\"/><path d=\"M4 15v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4\"/>";
const char* const chevronIcon = "<path d=\"m6 9 6 6 6-6\"/>";

// Brighter by k: each channel c becomes 255 - (255 - c) / (1 + k).
juce::Colour brighterBy (juce::Colour c, float k)
{
    auto channel = [k] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) v) / (1.0f + k)); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

int roundHalfEven (float v) { return (int) std::nearbyint (v); }

int measureLength (const Score::MeasureInfo& m)
{
    if (m.actualLength > 0)
        return m.actualLength;
    return m.beats * 1920 / std::max (m.beatType, 1);
}

bool isExportFormat (const juce::String& f)
{
    return f == "pdf" || f == "musicxml" || f == "xml" || f == "midi" || f == "mid";
}
} // namespace

//==============================================================================
ScoreViewComponent::ToolButton::ToolButton (const juce::String& text, std::unique_ptr<juce::Drawable> i, std::unique_ptr<juce::Drawable> t)
    : juce::Button (text), icon (std::move (i)), trailing (std::move (t))
{
    setButtonText (text);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ScoreViewComponent::ToolButton::~ToolButton()
{
    icon.reset();
    trailing.reset();
}

int ScoreViewComponent::ToolButton::getPreferredWidth() const
{
    const auto textWidth = localizedUiFont (13.0f).getStringWidthFloat (getButtonText());
    return juce::roundToInt (textWidth) + (trailing != nullptr ? 67 : 49);
}

void ScoreViewComponent::ToolButton::paintButton (juce::Graphics& g, bool mouseOver, bool buttonDown)
{
    auto b = getLocalBounds().toFloat();
    b = b.withSizeKeepingCentre (std::max (0.0f, b.getWidth() - 1.0f), std::max (0.0f, b.getHeight() - 1.0f));
    const float a = isEnabled() ? 1.0f : 0.4f;

    auto fill = juce::Colour (0xff232326);
    if (isEnabled())
        fill = brighterBy (fill, buttonDown ? 0.18f : (mouseOver ? 0.09f : 0.0f));
    g.setColour (fill.withMultipliedAlpha (a));
    g.fillRoundedRectangle (b, 5.0f);
    g.setColour (juce::Colour (0xff3a3a3e).withMultipliedAlpha (a));
    g.drawRoundedRectangle (b, 5.0f, 1.0f);
    if (hasKeyboardFocus (false))
    {
        g.setColour (juce::Colour (0xfff3c489));
        g.drawRoundedRectangle (b.withSizeKeepingCentre (std::max (0.0f, b.getWidth() - 2.0f), std::max (0.0f, b.getHeight() - 2.0f)), 5.0f, 1.5f);
    }

    auto content = b.withX (b.getX() + 12.0f).withWidth (std::max (0.0f, b.getWidth() - 24.0f));
    if (trailing != nullptr)
    {
        const auto box = content.removeFromRight (std::min (14.0f, content.getWidth()));
        trailing->drawWithin (g, box.withSizeKeepingCentre (14.0f, 14.0f), juce::RectanglePlacement::centred, a);
    }
    if (icon != nullptr)
    {
        const auto box = content.removeFromLeft (std::min (16.0f, content.getWidth()));
        icon->drawWithin (g, box.withSizeKeepingCentre (16.0f, 16.0f), juce::RectanglePlacement::centred, a);
    }
    content.removeFromLeft (std::min (7.0f, content.getWidth()));
    g.setColour (toolbarText.withMultipliedAlpha (a));
    g.setFont (localizedUiFont (13.0f));
    g.drawFittedText (getButtonText(), content.toNearestInt(), juce::Justification::centredLeft, 1, 1.0f);
}

//==============================================================================
ScoreViewComponent::PageView::PageView() { setWantsKeyboardFocus (true); }

void ScoreViewComponent::PageView::setPages (const std::vector<Score::Page>* newPages, float newZoom)
{
    zoom = newZoom;
    pages = newPages;
    imageCache.clear();
    imageCache.resize ((size_t) pageCount());

    const float s = scale();
    int widest = 0, height = 24;
    for (int i = 0; i < pageCount(); ++i)
    {
        const auto& page = (*pages)[(size_t) i];
        widest = std::max (widest, roundHalfEven (s * page.width));
        height += roundHalfEven (s * page.height) + 24;
    }
    const int parentWidth = getParentComponent() != nullptr ? getParentComponent()->getWidth() : 0;
    setSize (std::max (parentWidth, widest + 48), height);
    repaint();
}

juce::Rectangle<int> ScoreViewComponent::PageView::pageBounds (int index) const
{
    if (index < 0 || index >= pageCount())
        return {};
    const float s = scale();
    int y = 24;
    for (int i = 0; i < index; ++i)
        y += roundHalfEven (s * (*pages)[(size_t) i].height) + 24;
    const auto& page = (*pages)[(size_t) index];
    const int w = roundHalfEven (s * page.width), h = roundHalfEven (s * page.height);
    return { (getWidth() - w) / 2, y, w, h };
}

juce::Rectangle<int> ScoreViewComponent::PageView::highlightBounds() const
{
    if (position.page < 0)
        return {};
    const auto p = pageBounds (position.page).toFloat();
    const float s = scale();
    const float left = p.getX() + s * std::min (position.x, position.barLeft) - 3.0f;
    const float right = p.getX() + s * std::max (position.x, position.barRight) + 3.0f;
    const float top = p.getY() + s * position.top, bottom = p.getY() + s * position.bottom;
    return juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom).getSmallestIntegerContainer();
}

void ScoreViewComponent::PageView::setPosition (const ScorePlayheadPosition& newPosition, bool isNowPlaying)
{
    position = newPosition;
    playing = isNowPlaying;
}

void ScoreViewComponent::PageView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2a2a2e));
    const float c = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const float s = scale();
    const auto clip = g.getClipBounds();

    for (int i = 0; i < pageCount(); ++i)
    {
        const auto r = pageBounds (i);
        if (r.getWidth() <= 0 || r.getHeight() <= 0 || clip.getWidth() <= 0 || clip.getHeight() <= 0 || ! r.intersects (clip))
            continue;
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillRect (r.translated (3, 4));
        auto& image = imageCache[(size_t) i];
        if (! image.isValid() || image.getWidth() != roundHalfEven ((float) r.getWidth() * c))
            image = renderScorePageImage ((*pages)[(size_t) i], s * c);
        g.setOpacity (1.0f);
        if (image.isValid())
            g.drawImage (image, r.toFloat(), juce::RectanglePlacement::stretchToFit);
    }
    lastPaintedPlaying = playing;

    if (position.page >= 0 && position.page < pageCount())
    {
        const auto p = pageBounds (position.page).toFloat();
        const float top = p.getY() + s * position.top, bottom = p.getY() + s * position.bottom;
        const juce::Colour accent (0xffe2a55e);
        g.setColour (accent.withAlpha (0.1f));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (p.getX() + s * position.barLeft, top, p.getX() + s * position.barRight, bottom));
        g.setColour (accent.withAlpha (playing ? 0.95f : 0.6f));
        g.fillRect (juce::Rectangle<float> (p.getX() + s * position.x - 1.0f, top, 2.5f, bottom - top));
    }
}

void ScoreViewComponent::PageView::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    if (! e.mods.isLeftButtonDown() || onBarClicked == nullptr)
        return;
    const float s = scale();
    for (int i = 0; i < pageCount(); ++i)
    {
        const auto r = pageBounds (i);
        if (r.contains (e.getPosition()))
        {
            onBarClicked (i, { (e.position.x - (float) r.getX()) / s, (e.position.y - (float) r.getY()) / s });
            return;
        }
    }
}

//==============================================================================
ScoreViewComponent::ScoreViewComponent (ScoreViewCallbacks cb)
    : callbacks (std::move (cb)),
      refreshButton (uiText ("Refresh", "更新"), makeIcon (refreshIcon, toolbarText), nullptr),
      openButton (uiText ("Open", "開く"), makeIcon (openIcon, toolbarText), nullptr),
      exportButton (uiText ("Export", "書き出し"), makeIcon (exportIcon, toolbarText), makeIcon (chevronIcon, labelText))
{
    refreshButton.setTooltip (uiText ("Notate the tracks of the current tab again (use after editing the song).", nullptr));
    openButton.setTooltip (uiText ("Open a MusicXML score (.musicxml / .xml / .mxl) from MuseScore, Finale, Dorico or AI output.", nullptr));
    exportButton.setTooltip (uiText ("Save this score as PDF (print), MusicXML (other notation software) or MIDI.", nullptr));
    refreshButton.onClick = [this] { refreshFromSong(); };
    openButton.onClick = [this] { chooseScoreFile(); };
    exportButton.onClick = [this] { showExportMenu(); };
    for (auto* b : { &refreshButton, &openButton, &exportButton })
        addAndMakeVisible (*b);

    for (auto* l : { &rhythmLabel, &partLabel })
    {
        l->setFont (localizedUiFont (12.5f, juce::Font::bold));
        l->setColour (juce::Label::textColourId, labelText);
        l->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (*l);
    }
    rhythmLabel.setText (uiText ("Rhythm", "リズム"), juce::dontSendNotification);
    rhythmLabel.setTooltip (uiText ("How finely the song's MIDI timing is written as note values.", nullptr));
    partLabel.setText (uiText ("Part", "パート"), juce::dontSendNotification);

    for (int i = 0; i < numRhythms; ++i)
    {
        auto button = std::make_unique<juce::TextButton> (uiText (rhythmChoices[i].label, nullptr));
        button->setTooltip (uiText (rhythmChoices[i].tooltip, nullptr));
        int edges = 0;
        if (i > 0)
            edges |= juce::Button::ConnectedOnLeft;
        if (i < numRhythms - 1)
            edges |= juce::Button::ConnectedOnRight;
        button->setConnectedEdges (edges);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff232326));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff4a3820));
        button->setColour (juce::TextButton::textColourOffId, statusText);
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (0xfff3c489));
        button->setClickingTogglesState (false);
        button->onClick = [this, i] { selectRhythm (i + 1, true); };
        addAndMakeVisible (*button);
        rhythmButtons.push_back (std::move (button));
    }
    updateRhythmToggles();

    partCombo.addItem (uiText ("Full score", "フルスコア"), 1);
    partCombo.setSelectedId (1, juce::dontSendNotification);
    partCombo.setTooltip (uiText ("Show every part, or one part on its own (part score for players).", nullptr));
    partCombo.onChange = [this] { startEngraving(); };
    addAndMakeVisible (partCombo);

    for (const int percent : { 50, 75, 100, 125, 150, 200 })
        zoomCombo.addItem (juce::String (percent) + "%", percent);
    zoomCombo.setSelectedId (100, juce::dontSendNotification);
    zoomCombo.setTooltip (uiText ("Zoom", "ズーム"));
    zoomCombo.onChange = [this] { takePagesAgain(); };
    addAndMakeVisible (zoomCombo);

    statusLabel.setFont (localizedUiFont (12.0f));
    statusLabel.setColour (juce::Label::textColourId, statusText);
    addAndMakeVisible (statusLabel);

    pageView.onBarClicked = [this] (int page, juce::Point<float> point) { barClicked (page, point); };
    viewport.setViewedComponent (&pageView, false);
    viewport.setScrollBarsShown (true, true);
    addAndMakeVisible (viewport);

    setWantsKeyboardFocus (true);
    setSize (1100, 820);
    startEngraving();
    startTimerHz (30);
}

ScoreViewComponent::~ScoreViewComponent()
{
    engraver.removeAllJobs (false, -1);
    stopTimer();
    viewport.setViewedComponent (nullptr, false);
}

float ScoreViewComponent::currentZoom() const { return (float) std::max (zoomCombo.getSelectedId(), 25) / 100.0f; }

void ScoreViewComponent::takePagesAgain() { pageView.setPages (&pages, currentZoom()); }

void ScoreViewComponent::setStatus (const juce::String& text) { statusLabel.setText (text, juce::dontSendNotification); }

void ScoreViewComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1b1b1e));
    g.setColour (juce::Colour (0xff333337));
    g.drawHorizontalLine (95, 0.0f, (float) getWidth());
}

void ScoreViewComponent::resized()
{
    auto r = getLocalBounds();
    auto toolbar = r.removeFromTop (96).reduced (16, 10);
    auto row1 = toolbar.removeFromTop (34);
    toolbar.removeFromTop (8);
    auto row2 = toolbar;

    refreshButton.setBounds (row1.removeFromLeft (refreshButton.getPreferredWidth()));
    row1.removeFromLeft (10);
    openButton.setBounds (row1.removeFromLeft (openButton.getPreferredWidth()));
    row1.removeFromLeft (10);
    exportButton.setBounds (row1.removeFromRight (exportButton.getPreferredWidth()));

    rhythmLabel.setBounds (row2.removeFromLeft (52));
    row2.removeFromLeft (10);
    for (auto& b : rhythmButtons)
        b->setBounds (row2.removeFromLeft (56));
    row2.removeFromLeft (28);
    zoomCombo.setBounds (row2.removeFromRight (84));
    row2.removeFromRight (10);
    partLabel.setBounds (row2.removeFromLeft (52));
    row2.removeFromLeft (10);
    partCombo.setBounds (row2.removeFromLeft (std::min (240, row2.getWidth())));

    statusLabel.setBounds (r.removeFromBottom (24).reduced (8, 2));
    viewport.setBounds (r);
    takePagesAgain();
}

bool ScoreViewComponent::keyPressed (const juce::KeyPress& key)
{
    return callbacks.handleKeyPress != nullptr && callbacks.handleKeyPress (key);
}

//==============================================================================
void ScoreViewComponent::refreshFromSong()
{
    if (callbacks.buildScore == nullptr)
        return;
    Score::ProjectScoreOptions options;
    options.rhythm = rhythmChoices[juce::jlimit (1, numRhythms, rhythmIndex) - 1].code;
    options.closeGaps = true;
    options.activeTabOnly = true;
    options.title = callbacks.songTitle != nullptr ? callbacks.songTitle() : juce::String();
    Score::Document built;
    const auto r = callbacks.buildScore (options, built);
    sourceIsSong = true;
    viewTitle = uiText ("Current song", "現在の曲");
    if (r.failed())
    {
        document = Score::Document();
        startEngraving();
        setStatus (uiText ("Nothing to notate: ", "譜面にできません: ") + r.getErrorMessage());
        return;
    }
    document = std::move (built);
    rebuildPartChoice();
    startEngraving();
}

void ScoreViewComponent::setScoreDocument (Score::Document&& newDocument, const juce::String& title)
{
    sourceIsSong = false;
    viewTitle = title;
    document = std::move (newDocument);
    rebuildPartChoice();
    startEngraving();
}

void ScoreViewComponent::openScoreFile (const juce::File& file)
{
    Score::Document read;
    const auto r = MusicXmlReader::readFile (file, read);
    if (r.failed())
    {
        setStatus (uiText ("Could not open: ", "開けませんでした: ") + r.getErrorMessage());
        return;
    }
    if (read.title.isEmpty() || read.title == "Untitled")
        read.title = file.getFileNameWithoutExtension();
    viewTitle = file.getFileName();
    sourceIsSong = false;
    document = std::move (read);
    rebuildPartChoice();
    startEngraving();
}

void ScoreViewComponent::runFileDialog (const ScoreFileDialogRequest& request, int flags, std::function<void (const juce::File&)> onChosen)
{
    juce::WeakReference<ScoreViewComponent> weak (this);
    auto guarded = [weak, onChosen] (const juce::File& file)
    {
        if (weak.get() != nullptr && file != juce::File())
            onChosen (file);
    };
    if (fileDialog != nullptr)
    {
        chooser.reset();
        fileDialog (request, guarded);
        return;
    }
    chooser = std::make_unique<juce::FileChooser> (request.title, request.initialFile, request.patterns, true);
    chooser->launchAsync (flags, [guarded] (const juce::FileChooser& fc) { guarded (fc.getResult()); });
}

void ScoreViewComponent::chooseScoreFile()
{
    ScoreFileDialogRequest request { uiText ("Open MusicXML", "MusicXMLを開く"),
                                     juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                     "*.musicxml;*.xml;*.mxl", false };
    runFileDialog (request, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   [this] (const juce::File& file) { openScoreFile (file); });
}

void ScoreViewComponent::rebuildPartChoice()
{
    partCombo.clear (juce::dontSendNotification);
    partCombo.addItem (uiText ("Full score", "フルスコア"), 1);
    for (size_t i = 0; i < document.parts.size(); ++i)
        partCombo.addItem (uiText ("Part: ", "パート: ") + document.parts[i].name, (int) i + 2);
    partCombo.setSelectedId (1, juce::dontSendNotification);
}

void ScoreViewComponent::updateRhythmToggles()
{
    for (int k = 0; k < (int) rhythmButtons.size(); ++k)
        rhythmButtons[(size_t) k]->setToggleState (k + 1 == rhythmIndex, juce::dontSendNotification);
}

void ScoreViewComponent::selectRhythm (int index, bool refresh)
{
    rhythmIndex = index <= 0 ? 1 : std::min (index, (int) rhythmButtons.size());
    updateRhythmToggles();
    if (! refresh)
        return;
    if (sourceIsSong || document.parts.empty())
        refreshFromSong();
    else
        setStatus (uiText ("Rhythm applies when notating the current song; press \"Refresh\".", nullptr));
}

bool ScoreViewComponent::selectPartByName (const juce::String& name)
{
    const auto wanted = name.trim();
    int id = 1;
    if (wanted.isNotEmpty())
    {
        id = 0;
        for (size_t i = 0; i < document.parts.size() && id == 0; ++i)
            if (document.parts[i].name.equalsIgnoreCase (wanted))
                id = (int) i + 2;
        if (id == 0)
            return false;
    }
    partCombo.setSelectedId (id, juce::sendNotificationAsync);
    return true;
}

bool ScoreViewComponent::setRhythmByName (const juce::String& name)
{
    auto wanted = name.trim().toLowerCase();
    if (wanted.isEmpty())
        wanted = "auto";
    static const char* const names[][3] = {
        { "auto", "automatic", nullptr }, { "quarter", "4th", "1/4" },      { "8th", "eighth", "1/8" },
        { "16th", "sixteenth", "1/16" },  { "32nd", "thirtysecond", "1/32" }, { "triplet", "triplets", "8th triplet" },
    };
    for (int b = 0; b < numRhythms; ++b)
        for (const char* accepted : names[b])
            if (accepted != nullptr && wanted == accepted)
            {
                rhythmIndex = b + 1;
                updateRhythmToggles();
                return true;
            }
    return false;
}

//==============================================================================
void ScoreViewComponent::startEngraving()
{
    ScoreEngraveOptions options;
    const int id = partCombo.getSelectedId();
    options.partIndex = id >= 2 ? id - 2 : -1;
    options.staffSpace = 4.96f;
    const int generation = ++engraveGeneration;

    if (document.parts.empty())
    {
        pages.clear();
        engraving = false;
        updateScoreDisplay();
        return;
    }

    engraving = true;
    exportButton.setEnabled (false);
    setStatus (uiText ("Engraving score...", "浄書中..."));

    auto copy = std::make_shared<const Score::Document> (document);
    juce::WeakReference<ScoreViewComponent> weak (this);
    auto job = [weak, copy, options, generation]
    {
        auto result = std::make_shared<std::vector<Score::Page>>();
        try
        {
            *result = engraveScore (*copy, options);
        }
        catch (...)
        {
            result->clear();
        }
        juce::MessageManager::callAsync ([weak, result, generation]() mutable
                                         {
                                             if (auto* view = weak.get())
                                                 view->acceptEngraving (generation, std::move (result));
                                         });
    };
    engraver.removeAllJobs (false, 0); // an engrave still waiting is stale now
    engraver.addJob (std::function<void()> (std::move (job)));
}

void ScoreViewComponent::acceptEngraving (int generation, std::shared_ptr<std::vector<Score::Page>> result)
{
    if (generation != engraveGeneration || result == nullptr)
        return;
    pages = std::move (*result);
    engraving = false;
    updateScoreDisplay();
}

bool ScoreViewComponent::waitForEngraving (int timeoutMs)
{
    if (! engraving)
        return true;
    if (timeoutMs <= 0)
        return false;
    const juce::uint32 start = juce::Time::getMillisecondCounter();
    const juce::uint32 limit = (juce::uint32) timeoutMs;
    auto* mm = juce::MessageManager::getInstance();
    while (engraving && juce::Time::getMillisecondCounter() - start < limit)
        mm->runDispatchLoopUntil (10);
    return ! engraving;
}

void ScoreViewComponent::updateScoreDisplay()
{
    takePagesAgain();

    measureSequence = Score::playbackMeasureOrder (document);
    barStartTicks.assign (1, 0);
    const int numMeasures = (int) document.measureInfo.size();
    for (const int m : measureSequence)
        barStartTicks.push_back (barStartTicks.back() + (m >= 0 && m < numMeasures ? measureLength (document.measureInfo[(size_t) m]) : 0));

    measureLocations.assign ((size_t) numMeasures, MeasureLocation {});
    for (size_t p = 0; p < pages.size(); ++p)
        for (size_t s = 0; s < pages[p].systems.size(); ++s)
            for (size_t r = 0; r < pages[p].systems[s].measures.size(); ++r)
            {
                const int m = pages[p].systems[s].measures[r].measure;
                if (m >= 0 && m < numMeasures)
                    measureLocations[(size_t) m] = { (int) p, (int) s, (int) r };
            }

    updatePlayhead();
    exportButton.setEnabled (! pages.empty());

    if (! pages.empty())
    {
        int notes = 0;
        for (const auto& part : document.parts)
            for (const auto& measure : part.measures)
                for (const auto& e : measure.events)
                    if (! e.rest)
                        for (const auto& pitch : e.pitches)
                            if (! pitch.tieStop)
                                ++notes;
        juce::String summary;
        summary << viewTitle << "  |  " << uiCount ((int) document.parts.size(), "%1 part|%1 parts", nullptr) << ", "
                << uiCount (numMeasures, "%1 bar|%1 bars", nullptr) << ", " << uiCount (notes, "%1 note|%1 notes", nullptr) << ", "
                << uiCount ((int) pages.size(), "%1 page|%1 pages", nullptr);
        if (callbacks.seekToQuarters != nullptr)
            summary << "  |  " << uiText ("Click a bar to move the playhead", nullptr);
        setStatus (summary);
    }
    else if (document.parts.empty())
    {
        setStatus (uiText ("Press \"Refresh\" to notate the song, or \"Open\" for a MusicXML file.", nullptr));
    }
    else if (! engraving)
    {
        // The engraving came back empty: the status must not go on saying that it is under way.
        setStatus (MusicFontCache::instance().loaded()
                       ? uiText ("Could not engrave the score: the chosen part has no bars or staves to notate.", nullptr)
                       : uiText ("Could not engrave the score: the music font could not be loaded.", nullptr));
    }

    if (onTitleChanged != nullptr)
        onTitleChanged (document.title);

    if (! pages.empty() && pendingExportFormat.isNotEmpty())
    {
        const auto format = pendingExportFormat.trim().toLowerCase();
        pendingExportFormat = {};
        if (! document.parts.empty() && isExportFormat (format))
        {
            if (engraving)
                pendingExportFormat = format;
            else
                beginExport (format);
        }
    }
}

ScorePlayheadPosition ScoreViewComponent::locateTick (double tick) const
{
    if (tick < 0.0 || barStartTicks.size() < 2 || tick >= (double) barStartTicks.back())
        return {};
    const auto floorTick = (int) std::floor (tick);
    const auto it = std::upper_bound (barStartTicks.begin(), barStartTicks.end(), floorTick);
    const auto i = (size_t) (it - barStartTicks.begin()) - 1;
    if (i >= measureSequence.size())
        return {};
    const int m = measureSequence[i];
    if (m < 0 || (size_t) m >= measureLocations.size())
        return {};
    const auto loc = measureLocations[(size_t) m];
    if (loc.page < 0 || loc.page >= (int) pages.size())
        return {};
    const auto& system = pages[(size_t) loc.page].systems[(size_t) loc.system];
    const auto& region = system.measures[(size_t) loc.measure];

    ScorePlayheadPosition pos;
    pos.page = loc.page;
    pos.top = system.top;
    pos.bottom = system.bottom;
    pos.barLeft = region.left;
    pos.barRight = region.right;

    const double t = tick - barStartTicks[i];
    const auto& anchors = region.anchors;
    if (anchors.empty())
        pos.x = region.left;
    else if ((double) anchors.front().tick >= t)
        pos.x = anchors.front().x;
    else
    {
        pos.x = anchors.back().x;
        for (size_t j = 1; j < anchors.size(); ++j)
            if ((double) anchors[j].tick >= t)
            {
                const auto& a = anchors[j - 1];
                const auto& b = anchors[j];
                pos.x = (float) (a.x + (t - a.tick) / std::max (b.tick - a.tick, 1) * (b.x - a.x));
                break;
            }
    }
    return pos;
}

double ScoreViewComponent::tickAtPagePoint (int page, juce::Point<float> point) const
{
    if (page < 0 || page >= (int) pages.size())
        return -1.0;
    const auto& systems = pages[(size_t) page].systems;
    const Score::SystemRegion* nearest = nullptr;
    float best = 0.0f;
    for (const auto& system : systems)
    {
        const float d = point.y < system.top ? system.top - point.y : (point.y > system.bottom ? point.y - system.bottom : 0.0f);
        if (nearest == nullptr || d < best)
        {
            nearest = &system;
            best = d;
        }
    }
    if (nearest == nullptr || best > 60.0f || nearest->measures.empty())
        return -1.0;

    const auto& regions = nearest->measures;
    const Score::MeasureRegion* region = &regions.front();
    for (const auto& r : regions)
        if (r.left <= point.x)
            region = &r;
    if (point.x < regions.front().left - 20.0f || point.x > regions.back().right + 20.0f)
        return -1.0;

    const int m = region->measure;
    const double playhead = callbacks.playheadQuarters != nullptr ? callbacks.playheadQuarters() * 480.0 : 0.0;
    int found = -1;
    double bestDistance = 0.0;
    for (size_t i = 0; i < measureSequence.size() && i < barStartTicks.size(); ++i)
        if (measureSequence[i] == m)
        {
            const double d = std::abs ((double) barStartTicks[i] - playhead);
            if (found < 0 || d < bestDistance)
            {
                found = (int) i;
                bestDistance = d;
            }
        }
    if (found < 0)
        return -1.0;

    const double base = barStartTicks[(size_t) found];
    const auto& anchors = region->anchors;
    if (anchors.empty())
        return base;
    if (point.x <= anchors.front().x)
        return base + anchors.front().tick;
    for (size_t j = 1; j < anchors.size(); ++j)
        if (anchors[j].x >= point.x)
        {
            const auto& a = anchors[j - 1];
            const auto& b = anchors[j];
            const float fraction = (point.x - a.x) / std::max (b.x - a.x, 0.01f);
            return base + a.tick + (double) (fraction * (float) (b.tick - a.tick));
        }
    return base + anchors.back().tick;
}

void ScoreViewComponent::barClicked (int page, juce::Point<float> point)
{
    const double t = tickAtPagePoint (page, point);
    if (t < 0.0 || callbacks.seekToQuarters == nullptr)
        return;
    callbacks.seekToQuarters (t / 480.0);
    userScrolled = false;
    updatePlayhead();
}

void ScoreViewComponent::updatePlayhead()
{
    if (! isVisible())
        return;
    const bool playing = callbacks.isPlaying != nullptr && callbacks.isPlaying();
    ScorePlayheadPosition pos;
    if (! engraving && callbacks.playheadQuarters != nullptr)
        pos = locateTick (callbacks.playheadQuarters() * 480.0);

    const auto oldBounds = pageView.highlightBounds();
    const auto oldPosition = pageView.getPosition();
    pageView.setPosition (pos, playing);
    const auto newBounds = pageView.highlightBounds();
    if (oldBounds != newBounds || oldPosition.page != pos.page || oldPosition.x != pos.x || playing != pageView.getLastPaintedPlaying())
    {
        pageView.repaint (oldBounds);
        pageView.repaint (newBounds);
    }

    if (! playing)
    {
        wasPlaying = false;
        lastFollowY = -1;
        return;
    }
    if (! wasPlaying)
        userScrolled = false;
    wasPlaying = true;

    const auto v = viewport.getViewArea();
    if (lastFollowY >= 0 && v.getY() != lastFollowY)
        userScrolled = true;
    lastFollowY = v.getY();
    if (userScrolled || pos.page < 0)
        return;

    const float s = currentZoom() * 96.0f / 72.0f;
    const auto p = pageView.pageBounds (pos.page);
    const int sysTop = p.getY() + juce::roundToInt (s * pos.top);
    const int sysBottom = p.getY() + juce::roundToInt (s * pos.bottom);
    const int px = p.getX() + juce::roundToInt (s * pos.x);
    int newY = v.getY(), newX = v.getX();
    if (sysTop < v.getY() || sysBottom > v.getBottom())
        newY = std::max (0, sysTop - std::min (v.getHeight() / 8, 60));
    if (px < v.getX() || px > v.getRight())
        newX = std::max (0, px - v.getWidth() / 3);
    if (newX != v.getX() || newY != v.getY())
    {
        viewport.setViewPosition (newX, newY);
        lastFollowY = viewport.getViewArea().getY();
    }
}
