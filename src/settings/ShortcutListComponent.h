#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// A read-only reference card of the program's keyboard and mouse shortcuts: seven titled
// sections of action / key lines, the keys drawn as key caps. Fixed English texts; the user's own
// bindings are not reflected. Message thread only.
struct ShortcutListSection
{
    struct Line
    {
        juce::String actionText, keysText;
    };

    juce::String title;
    std::vector<Line> lines;
};

class ShortcutListContent final : public juce::Component
{
public:
    explicit ShortcutListContent (std::vector<ShortcutListSection> sections);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // 16, plus 44 + 24 per line for each section, plus 16.
    static int contentHeight (const std::vector<ShortcutListSection>& sections);

    // Draws keysText as caps from x within the key column [x, x + width) of one line; returns the
    // tokens whose cap was drawn (the caps past the first one that overflows are left out).
    static juce::StringArray drawKeyCaps (juce::Graphics& g, const juce::String& keysText,
                                          int x, int lineTop, int width, int lineHeight);

private:
    std::vector<ShortcutListSection> sections;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutListContent)
};

class ShortcutListComponent final : public juce::Component
{
public:
    ShortcutListComponent();
    ~ShortcutListComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static std::vector<ShortcutListSection> defaultSections();

    ShortcutListContent& getContent() noexcept { return *content; }
    juce::Viewport& getViewport() noexcept { return viewport; }

private:
    std::vector<ShortcutListSection> sections;
    juce::Viewport viewport;
    std::unique_ptr<ShortcutListContent> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutListComponent)
};
