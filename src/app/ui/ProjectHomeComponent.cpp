#include "app/ui/ProjectHomeComponent.h"

#include "core/Localisation.h"
#include "ui/Theme.h"

namespace P = Theme::Palette;

namespace
{
constexpr const char* timeFormat = "%Y/%m/%d %H:%M";
constexpr int scrollBarThickness = 12;

const char* const playIconSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
    R"(<polygon points="6,3 20,12 6,21" fill="#000000" stroke="#000000" stroke-width="2")"
    R"( stroke-linecap="round" stroke-linejoin="round"/></svg>)";

const char* const plusIconSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000000")"
    R"( stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<path d="M5 12h14"/><path d="M12 5v14"/></svg>)";

const char* const documentIconSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000000")"
    R"( stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<path d="M15 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V7Z"/>)"
    R"(<path d="M14 2v4a2 2 0 0 0 2 2h4"/></svg>)";

juce::String modificationTime (const juce::File& file)
{
    return file.getLastModificationTime().formatted (timeFormat);
}

int roundScaled (float value, float scale) noexcept
{
    return juce::roundToInt (value * scale);
}

int captionWidth (const juce::String& text, float k)
{
    return themeFont (16.0f * k, juce::Font::plain).getStringWidth (text);
}
} // namespace

RecentProjectEntry makeRecentProjectEntry (const juce::File& file)
{
    RecentProjectEntry entry;
    entry.file = file;
    entry.name = file.getFileNameWithoutExtension();

    const auto parent = file.getParentDirectory();
    entry.caption = parent.getFileName() == "recovered-projects" ? uiText ("Recovered from autosave", "自動保存から復元")
                                                                 : parent.getFullPathName();

    entry.available = file.existsAsFile();
    entry.modified = entry.available ? modificationTime (file) : uiText ("File unavailable", "ファイルが見つかりません");
    return entry;
}

//==============================================================================
void ProjectHomeComponent::HomeStyle::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                            const juce::Colour&, bool highlighted, bool down)
{
    const auto r = button.getLocalBounds().toFloat().reduced (0.5f);
    const float corner = 5.0f * scale;

    if (down || highlighted)
    {
        g.setColour (P::backgroundWindow.brighter (down ? 0.12f : 0.06f));
        g.fillRoundedRectangle (r, corner);
    }

    g.setColour (button.hasKeyboardFocus (true) ? P::accentBase : P::trackLine);
    g.drawRoundedRectangle (r, corner, 1.0f);
}

juce::Font ProjectHomeComponent::HomeStyle::getTextButtonFont (juce::TextButton&, int)
{
    return themeFont (16.0f * scale, juce::Font::bold);
}

void ProjectHomeComponent::HomeStyle::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                        bool highlighted, bool down)
{
    const float box = 23.0f * scale;
    const float height = (float) button.getHeight();
    drawTickBox (g, button, 0.0f, (height - box) / 2.0f, box, box, button.getToggleState(), button.isEnabled(),
                 highlighted, down);

    const int textLeft = juce::roundToInt (10.0f * scale + box);
    g.setColour (P::textPrimary);
    g.setFont (themeFont (16.0f * scale, juce::Font::plain));
    g.drawText (button.getButtonText(), juce::Rectangle<int> (textLeft, 0, button.getWidth() - textLeft, button.getHeight()),
                juce::Justification::centredLeft, true);

    if (button.hasKeyboardFocus (true))
    {
        g.setColour (P::accentBase);
        g.drawRect (button.getLocalBounds(), 1);
    }
}

//==============================================================================
ProjectHomeComponent::ProjectButton::ProjectButton() : juce::Button ("Project")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ProjectHomeComponent::ProjectButton::setIcon (const juce::String& svgText, juce::Colour colour)
{
    std::unique_ptr<juce::Drawable> drawable;
    if (auto xml = juce::parseXML (svgText))
        drawable = juce::Drawable::createFromSVG (*xml);

    if (drawable != nullptr)
        drawable->replaceColour (juce::Colours::black, colour);

    icon = std::move (drawable);
    repaint();
}

void ProjectHomeComponent::ProjectButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float s = scale;
    const auto m = [s] (float v) { return roundScaled (v, s); };
    const auto bounds = getLocalBounds().toFloat();
    const float corner = isRecentRow ? 0.0f : 6.0f * s;

    auto background = (isRecentRow && isCurrent) ? P::backgroundSelected : P::backgroundWindow;
    if (down)
        background = background.brighter (0.1f);
    else if (highlighted)
        background = background.brighter (0.05f);
    g.setColour (background);
    g.fillRoundedRectangle (bounds.reduced (0.5f), corner);

    if (hasKeyboardFocus (true))
    {
        g.setColour (P::accentBase);
        g.drawRoundedRectangle (bounds.reduced (1.5f), corner, 1.5f);
    }
    else if (isRecentRow)
    {
        g.setColour (P::outlineDefault);
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
    }

    const int margin = m (24.0f);
    const int textLeft = m (84.0f);

    if (icon != nullptr)
    {
        const float size = 25.0f * s;
        icon->drawWithin (g, { (float) margin, ((float) getHeight() - size) / 2.0f, size, size },
                          juce::RectanglePlacement::centred, isEnabled() ? 1.0f : 0.4f);
    }

    const int top = isRecentRow ? m (11.0f) : m (23.0f);
    const int timeColumn = isRecentRow ? m (175.0f) : 0;
    const int textWidth = juce::jmax (20, getWidth() - textLeft - margin - timeColumn);
    const auto secondary = isEnabled() ? P::textSubtle : P::textSubtle.withAlpha (0.55f);

    g.setColour (isEnabled() ? P::textPrimary : P::textSubtle.withAlpha (0.55f));
    g.setFont (isRecentRow ? themeFont (17.0f * s, juce::Font::plain) : themeFont (20.0f * s, juce::Font::bold));
    g.drawText (title, juce::Rectangle<int> (textLeft, top, textWidth, m (26.0f)), juce::Justification::centredLeft, true);

    g.setColour (secondary);
    g.setFont (themeFont ((isRecentRow ? 14.0f : 16.0f) * s, juce::Font::plain));
    g.drawText (subtitle, juce::Rectangle<int> (textLeft, top + m (26.0f), textWidth, m (23.0f)),
                juce::Justification::centredLeft, true);

    g.setFont (themeFont (14.0f * s, juce::Font::plain));
    if (isRecentRow)
        g.drawText (detail, juce::Rectangle<int> (getWidth() - margin - timeColumn, 0, timeColumn, getHeight()),
                    juce::Justification::centredRight, true);
    else
        g.drawText (detail, juce::Rectangle<int> (textLeft, top + m (49.0f), textWidth, m (23.0f)),
                    juce::Justification::centredLeft, true);
}

void ProjectHomeComponent::ProjectButton::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
        viewport->mouseWheelMove (e.getEventRelativeTo (viewport), wheel);
    else
        juce::Component::mouseWheelMove (e, wheel);
}

//==============================================================================
bool ProjectHomeComponent::RecentViewport::scrollByWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto vertical = wheel;
    if (vertical.deltaY == 0.0f)
        vertical.deltaY = vertical.deltaX;
    vertical.deltaX = 0.0f;
    return useMouseWheelMoveIfNeeded (e.getEventRelativeTo (this), vertical);
}

void ProjectHomeComponent::RecentViewport::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // juce::Viewport passes an unused wheel to its parent, the page, which would send it back here.
    scrollByWheel (e, wheel);
}

//==============================================================================
ProjectHomeComponent::ProjectHomeComponent()
{
    setLookAndFeel (&style);
    setOpaque (true);
    setWantsKeyboardFocus (true);

    for (auto* child : std::initializer_list<juce::Component*> { &resumeButton, &newProjectButton, &openFileButton,
                                                                 &closeButton, &autoResumeToggle, &recentViewport })
        addAndMakeVisible (child);

    recentViewport.setViewedComponent (&recentList, false);
    recentViewport.setScrollBarsShown (true, false);
    recentViewport.setScrollBarThickness (scrollBarThickness);
    recentViewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, P::textDisabled);
    recentViewport.getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId, P::backgroundBar);

    resumeButton.setComponentID ("resume");
    newProjectButton.setComponentID ("new");
    openFileButton.setComponentID ("browse");
    closeButton.setComponentID ("close");
    autoResumeToggle.setComponentID ("autoResume");
    recentViewport.setComponentID ("recentProjects");
    updateTexts();

    resumeButton.setIcon (playIconSvg, P::accentBase);
    newProjectButton.setIcon (plusIconSvg, P::accentBase);

    resumeButton.onClick = [this]
    {
        if (onOpenProject && lastProjectFile.existsAsFile())
            onOpenProject (lastProjectFile);
    };
    newProjectButton.onClick = [this]
    {
        if (onNewProject)
            onNewProject();
    };
    openFileButton.onClick = [this]
    {
        if (onOpenFile)
            onOpenFile();
    };
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    autoResumeToggle.onClick = [this]
    {
        if (onAutoResumeChanged)
            onAutoResumeChanged (autoResumeToggle.getToggleState());
    };

    for (auto* button : { &openFileButton, &closeButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::textColourOffId, P::textPrimary);
    }
}

ProjectHomeComponent::~ProjectHomeComponent()
{
    setLookAndFeel (nullptr);
}

float ProjectHomeComponent::scaleForWidth (int width) noexcept
{
    return juce::jlimit (0.85f, 1.25f, (float) width / 1280.0f);
}

int ProjectHomeComponent::scaled (float value) const noexcept
{
    return roundScaled (value, k);
}

void ProjectHomeComponent::updateTexts()
{
    resumeButton.title = uiText ("Resume", "前回を再開");
    newProjectButton.title = uiText ("New project", "新規作成");
    newProjectButton.subtitle = uiText ("Start with an empty project", "空のプロジェクトから始める");
    openFileButton.setButtonText (uiText ("Open file", "ファイルを開く"));
    closeButton.setButtonText (uiText ("Close (Esc)", "閉じる (Esc)"));
    autoResumeToggle.setButtonText (uiText ("Resume the previous project on startup", "起動時に前回のプロジェクトを再開"));
    resumeButton.repaint();
    newProjectButton.repaint();
    repaint();
}

void ProjectHomeComponent::update (const std::vector<RecentProjectEntry>& entries, const juce::File& lastProject,
                                   bool autoResume)
{
    updateTexts();
    lastProjectFile = lastProject;

    const bool hasLast = lastProject.existsAsFile();
    resumeButton.subtitle = hasLast ? lastProject.getFileNameWithoutExtension()
                                    : uiText ("No previous project", "前回のプロジェクトはありません");
    resumeButton.detail = hasLast ? modificationTime (lastProject) : juce::String();
    for (const auto& entry : entries)
        if (entry.file == lastProject)
        {
            resumeButton.subtitle = entry.name;
            resumeButton.detail = entry.modified;
            break;
        }
    resumeButton.setEnabled (hasLast);

    autoResumeToggle.setToggleState (autoResume, juce::dontSendNotification);

    recentRows.clear();
    for (const auto& entry : entries)
    {
        auto row = std::make_unique<ProjectButton>();
        row->isRecentRow = true;
        row->isCurrent = entry.file == lastProject;
        row->setIcon (documentIconSvg, P::textSubtle);
        row->title = entry.name;
        row->subtitle = entry.caption;
        row->detail = entry.modified;
        row->setName (entry.name);
        row->setTooltip (entry.file.getFullPathName());
        row->setEnabled (entry.available);
        row->onClick = [this, file = entry.file]
        {
            if (onOpenProject)
                onOpenProject (file);
        };
        recentList.addAndMakeVisible (row.get());
        recentRows.push_back (std::move (row));
    }

    resized();
    repaint();
}

void ProjectHomeComponent::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    k = scaleForWidth (width);
    style.scale = k;
    resumeButton.scale = k;
    newProjectButton.scale = k;
    for (auto& row : recentRows)
        row->scale = k;

    const int content = juce::jmin (scaled (1012.0f), width - 48);
    const int left = (width - content) / 2;

    const int gap = scaled (12.0f);
    const int half = (content - gap) / 2;
    resumeButton.setBounds (left, scaled (138.0f), half, scaled (113.0f));
    newProjectButton.setBounds (left + half + gap, scaled (138.0f), content - half - gap, scaled (113.0f));

    const int closeWidth = juce::jmax (captionWidth (closeButton.getButtonText(), k) + 28, scaled (122.0f));
    closeButton.setBounds (width - scaled (44.0f) - closeWidth, scaled (12.0f), closeWidth, scaled (36.0f));

    const int listTop = scaled (333.0f);
    const int openWidth = juce::jmax (captionWidth (openFileButton.getButtonText(), k) + 28, scaled (142.0f));
    openFileButton.setBounds (left + content - openWidth, listTop - scaled (48.0f), openWidth, scaled (36.0f));

    const int viewportHeight = juce::jmax (height - scaled (108.0f) - listTop, 74);
    recentViewport.setBounds (left, listTop, content, viewportHeight);

    const int rowHeight = scaled (68.0f);
    const int listHeight = (int) recentRows.size() * rowHeight;
    const int listWidth = listHeight > viewportHeight ? content - recentViewport.getScrollBarThickness() : content;
    recentList.setSize (listWidth, listHeight);
    for (size_t i = 0; i < recentRows.size(); ++i)
        recentRows[i]->setBounds (0, (int) i * rowHeight, listWidth, rowHeight);

    autoResumeToggle.setBounds (left, height - scaled (75.0f), content, scaled (32.0f));
}

void ProjectHomeComponent::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const int content = juce::jmin (scaled (1012.0f), width - 48);
    const int left = (width - content) / 2;

    g.fillAll (P::backgroundDeepest);

    g.setColour (P::outlineDefault);
    g.fillRect (0, scaled (60.0f), width, 1);

    g.setColour (P::textPrimary);
    g.setFont (themeFont (24.0f * k, juce::Font::plain));
    g.drawText ("Velmora", juce::Rectangle<int> (scaled (44.0f), 0, 400, scaled (60.0f)), juce::Justification::centredLeft,
                true);

    g.setFont (themeFont (28.0f * k, juce::Font::bold));
    g.drawText (uiText ("Projects", "プロジェクト"), juce::Rectangle<int> (left, scaled (87.0f), content, scaled (46.0f)),
                juce::Justification::centredLeft, true);

    const int listTop = scaled (333.0f);
    g.setFont (themeFont (22.0f * k, juce::Font::bold));
    g.drawText (uiText ("Recent projects", "最近のプロジェクト"),
                juce::Rectangle<int> (left, listTop - scaled (51.0f), content - scaled (180.0f), scaled (45.0f)),
                juce::Justification::centredLeft, true);

    if (recentRows.empty())
    {
        g.setColour (P::textSubtle);
        g.setFont (themeFont (17.0f * k, juce::Font::plain));
        g.drawText (uiText ("Your projects will appear here", "保存したプロジェクトがここに表示されます"),
                    recentViewport.getBounds().reduced (24), juce::Justification::centred, true);
    }

    if (statusText.isNotEmpty())
    {
        g.setColour (P::accentBase);
        g.setFont (themeFont (16.0f * k, juce::Font::plain));
        g.drawFittedText (statusText, juce::Rectangle<int> (left, height - scaled (44.0f), content, scaled (36.0f)),
                          juce::Justification::centredLeft, 2);
    }
}

bool ProjectHomeComponent::keyPressed (const juce::KeyPress& key)
{
    if (! key.isKeyCode (juce::KeyPress::escapeKey))
        return false;

    if (onClose)
        onClose();
    return true;
}

void ProjectHomeComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    recentViewport.scrollByWheel (e, wheel);
}
