#pragma once

#include "ui/ThemeLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// One row of the home screen's recent-project list.
struct RecentProjectEntry
{
    juce::File file;
    juce::String name;     // row title, normally the file name without extension
    juce::String caption;  // second line: the folder, or a status such as the autosave note
    juce::String modified; // "%Y/%m/%d %H:%M", or the unavailable note
    bool available = false;
};

// The entry for one project file: an autosave copy (parent folder "recovered-projects") says so in
// its caption; a missing file is unavailable.
RecentProjectEntry makeRecentProjectEntry (const juce::File& file);

// The start page laid over the main editor: resume, new project, open a file, reopen a recent
// project, and the auto-resume switch. It knows no settings; the owner fills it with update() and
// receives every choice through the callbacks. Message thread only.
class ProjectHomeComponent : public juce::Component
{
public:
    std::function<void()> onNewProject;
    std::function<void()> onOpenFile;
    std::function<void()> onClose;
    std::function<void (const juce::File&)> onOpenProject;
    std::function<void (bool)> onAutoResumeChanged;

    // The page's own button drawing; sizes follow `scale` (the page's k).
    class HomeStyle : public Theme::LookAndFeel
    {
    public:
        float scale = 1.0f;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                                   bool highlighted, bool down) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    };

    // A large action button or one recent row: icon, title, subtitle and detail.
    class ProjectButton : public juce::Button
    {
    public:
        ProjectButton();

        // Parses the SVG and recolours its pure black to `colour`; replaces the previous icon.
        void setIcon (const juce::String& svgText, juce::Colour colour);

        juce::String title, subtitle, detail;
        bool isRecentRow = false;
        bool isCurrent = false;
        float scale = 1.0f;
        std::unique_ptr<juce::Drawable> icon;

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    };

    // Scrolls vertically only: a purely horizontal swipe scrolls vertically. A wheel the list cannot
    // use is dropped, never handed to the page, which sends every wheel here.
    class RecentViewport : public juce::Viewport
    {
    public:
        // Moves the list by the wheel; false when it cannot move that way.
        bool scrollByWheel (const juce::MouseEvent&, const juce::MouseWheelDetails&);
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    };

    ProjectHomeComponent();
    ~ProjectHomeComponent() override;

    // Refills everything: the rows, the resume target (may be missing or empty) and the switch.
    void update (const std::vector<RecentProjectEntry>& entries, const juce::File& lastProject, bool autoResume);

    // All captions in the interface language.
    void updateTexts();

    // Error text of a failed load, drawn at the bottom; set and cleared by the owner.
    juce::String statusText;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // The page's scale for its current width: width / 1280 clamped to 0.85..1.25.
    static float scaleForWidth (int width) noexcept;

    HomeStyle& getStyle() noexcept { return style; }
    ProjectButton& getResumeButton() noexcept { return resumeButton; }
    ProjectButton& getNewProjectButton() noexcept { return newProjectButton; }
    juce::TextButton& getOpenFileButton() noexcept { return openFileButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::ToggleButton& getAutoResumeToggle() noexcept { return autoResumeToggle; }
    RecentViewport& getRecentViewport() noexcept { return recentViewport; }
    juce::Component& getRecentList() noexcept { return recentList; }
    const std::vector<std::unique_ptr<ProjectButton>>& getRecentRows() const noexcept { return recentRows; }
    const juce::File& getLastProjectFile() const noexcept { return lastProjectFile; }

private:
    int scaled (float value) const noexcept;

    // Declaration order is the destruction order in reverse: rows, list, viewport, buttons, style.
    HomeStyle style;
    ProjectButton resumeButton, newProjectButton;
    juce::TextButton openFileButton, closeButton;
    juce::ToggleButton autoResumeToggle;
    RecentViewport recentViewport;
    juce::Component recentList;
    std::vector<std::unique_ptr<ProjectButton>> recentRows;
    juce::File lastProjectFile;
    float k = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectHomeComponent)
};
