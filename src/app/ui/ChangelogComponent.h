#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The release notes as styled text: a small Markdown subset ("## " release headings, "### "
// section headings, "- " list items, body text after the first release) in the theme's fonts and
// colours. The title line and the introduction before the first release are left out; backticks
// are removed.
juce::AttributedString buildChangelogText (const juce::String& markdown);

// The compiled-in release notes (UTF-8 Markdown, no terminating zero) for an interface language
// name as uiLanguageName gives it: Japanese, Simplified or Traditional Chinese, else English.
juce::String changelogDocumentFor (const juce::String& languageName);

// Whether the release notes are written in that interface language (English, Japanese, Simplified
// or Traditional Chinese); the other languages are shown the English notes.
bool changelogIsWrittenIn (const juce::String& languageName);

// Scrolling view of the release notes in the interface language read at construction; where the
// notes are not written in that language, a line in it above them says which languages they are
// written in. Message thread only.
class ChangelogComponent : public juce::Component
{
public:
    // The scrolling text; viewed, not owned, by the viewport.
    class Content : public juce::Component
    {
    public:
        juce::AttributedString text;
        juce::TextLayout layout;
        int layoutWidth = -1; // width the layout was made for; -1 before the first
        int layoutCount = 0;  // layouts made so far

        void paint (juce::Graphics&) override;
    };

    ChangelogComponent();
    ~ChangelogComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Viewport& getViewport() noexcept { return viewport; }
    const Content& getContent() const noexcept { return content; }

private:
    juce::Viewport viewport;
    Content content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChangelogComponent)
};
