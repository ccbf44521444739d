#pragma once

#include "score/ProjectScore.h"
#include "score/ScoreDocument.h"
#include "score/ScorePage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// How the owner of a score view connects it to the song and the transport.
struct ScoreViewCallbacks
{
    std::function<juce::Result (const Score::ProjectScoreOptions&, Score::Document&)> buildScore;
    std::function<void (const Score::Document&)> importScore; // the export menu's "Add to Song as MIDI"
    std::function<juce::String()> songTitle;
    std::function<double()> playheadQuarters;
    std::function<bool()> isPlaying;
    std::function<void (double)> seekToQuarters;
    std::function<bool (const juce::KeyPress&)> handleKeyPress;
};

// Where the playhead is drawn, in page points; page -1 (all else 0) shows nothing.
struct ScorePlayheadPosition
{
    int page = -1;
    float x = 0.0f, top = 0.0f, bottom = 0.0f, barLeft = 0.0f, barRight = 0.0f;

    bool operator== (const ScorePlayheadPosition& o) const noexcept
    {
        return page == o.page && x == o.x && top == o.top && bottom == o.bottom && barLeft == o.barLeft && barRight == o.barRight;
    }
    bool operator!= (const ScorePlayheadPosition& o) const noexcept { return ! operator== (o); }
};

// A file dialog request; a view with a fileDialog hook set asks it instead of opening the native
// dialog. The hook answers (possibly later, on the message thread) with the chosen file, or with an
// empty File when cancelled.
struct ScoreFileDialogRequest
{
    juce::String title;
    juce::File initialFile;
    juce::String patterns;
    bool save = false;
};
using ScoreFileDialog = std::function<void (const ScoreFileDialogRequest&, std::function<void (const juce::File&)>)>;

// The score window's content: engraved pages of the song, an opened MusicXML file or a handed-in
// score, with a toolbar, a playhead that follows the transport and exports. Message thread only;
// engraving runs on a worker with a private copy of the document.
class ScoreViewComponent : public juce::Component, private juce::Timer
{
public:
    class ToolButton : public juce::Button
    {
    public:
        ToolButton (const juce::String& text, std::unique_ptr<juce::Drawable> icon, std::unique_ptr<juce::Drawable> trailingIcon);
        ~ToolButton() override;
        int getPreferredWidth() const;
        void paintButton (juce::Graphics&, bool mouseOver, bool buttonDown) override;

    private:
        std::unique_ptr<juce::Drawable> icon, trailing;
    };

    class PageView : public juce::Component
    {
    public:
        PageView();
        void setPages (const std::vector<Score::Page>* pages, float zoom);
        juce::Rectangle<int> pageBounds (int index) const;
        juce::Rectangle<int> highlightBounds() const;
        void setPosition (const ScorePlayheadPosition& position, bool playing);
        const ScorePlayheadPosition& getPosition() const noexcept { return position; }
        bool isPlaying() const noexcept { return playing; }
        bool getLastPaintedPlaying() const noexcept { return lastPaintedPlaying; }
        float getZoom() const noexcept { return zoom; }
        const std::vector<juce::Image>& getImageCache() const noexcept { return imageCache; }
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        std::function<void (int, juce::Point<float>)> onBarClicked;

    private:
        int pageCount() const noexcept { return pages != nullptr ? (int) pages->size() : 0; }
        float scale() const noexcept { return zoom * 96.0f / 72.0f; }

        const std::vector<Score::Page>* pages = nullptr;
        float zoom = 1.0f;
        std::vector<juce::Image> imageCache;
        ScorePlayheadPosition position;
        bool playing = false;
        bool lastPaintedPlaying = false;
    };

    struct MeasureLocation
    {
        int page = -1, system = -1, measure = -1;
    };

    explicit ScoreViewComponent (ScoreViewCallbacks callbacks);
    ~ScoreViewComponent() override;

    // Called with the document title after every display update.
    std::function<void (const juce::String&)> onTitleChanged;
    // When set, the open and save dialogs go through it instead of the native chooser.
    ScoreFileDialog fileDialog;
    // When set, the export menu is handed to it instead of being shown; it returns the chosen item
    // id (0 for none).
    std::function<int (const juce::PopupMenu&)> exportMenuAnswer;

    void refreshFromSong();
    void setScoreDocument (Score::Document&& document, const juce::String& title);
    void openScoreFile (const juce::File& file);
    void chooseScoreFile();
    void selectRhythm (int index, bool refresh);
    bool selectPartByName (const juce::String& name);
    bool setRhythmByName (const juce::String& name);

    void startEngraving();
    bool waitForEngraving (int timeoutMs);
    ScorePlayheadPosition locateTick (double tick) const;
    double tickAtPagePoint (int page, juce::Point<float> point) const;
    void barClicked (int page, juce::Point<float> point);

    void showExportMenu();
    // True when the view shows a document with parts and the owner takes scores into the song.
    bool canAddToSong() const;
    // Hands the shown document to the owner's import (which asks its own question); false when
    // canAddToSong is false.
    bool addToSong();
    bool beginExport (const juce::String& format);
    bool exportScoreAs (const juce::String& format);
    bool exportPdf (const juce::File& file);

    const Score::Document& getDocument() const noexcept { return document; }
    const std::vector<Score::Page>& getPages() const noexcept { return pages; }
    bool isEngraving() const noexcept { return engraving; }
    int getRhythmIndex() const noexcept { return rhythmIndex; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    const std::vector<int>& getBarStartTicks() const noexcept { return barStartTicks; }
    const std::vector<int>& getMeasureSequence() const noexcept { return measureSequence; }
    const juce::String& getPendingExportFormat() const noexcept { return pendingExportFormat; }
    PageView& getPageView() noexcept { return pageView; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::ComboBox& getPartCombo() noexcept { return partCombo; }
    juce::ComboBox& getZoomCombo() noexcept { return zoomCombo; }
    juce::Button& getExportButton() noexcept { return exportButton; }
    juce::Button& getRhythmButton (int index) { return *rhythmButtons[(size_t) index - 1]; }

    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    // Writes the view's content to the file; false with the reason on failure.
    using Writer = std::function<bool (const juce::File&, juce::String& reason)>;

    void timerCallback() override { updatePlayhead(); }
    void updateScoreDisplay();
    void updatePlayhead();
    void rebuildPartChoice();
    void updateRhythmToggles();
    void setStatus (const juce::String& text);
    float currentZoom() const;
    void takePagesAgain();
    void acceptEngraving (int generation, std::shared_ptr<std::vector<Score::Page>> result);
    void launchSaveChooser (const juce::String& title, const juce::String& extension, Writer writer);
    void runFileDialog (const ScoreFileDialogRequest& request, int flags, std::function<void (const juce::File&)> onChosen);

    ScoreViewCallbacks callbacks;
    Score::Document document;
    std::vector<Score::Page> pages;
    bool sourceIsSong = false;
    juce::String viewTitle;
    int rhythmIndex = 1;

    bool engraving = false;
    int engraveGeneration = 0;
    std::vector<int> measureSequence;
    std::vector<int> barStartTicks;
    std::vector<MeasureLocation> measureLocations;
    bool wasPlaying = false, userScrolled = false;
    int lastFollowY = -1;

    std::unique_ptr<juce::FileChooser> chooser;
    juce::String pendingExportFormat;

    ToolButton refreshButton, openButton, exportButton;
    juce::Label rhythmLabel, partLabel;
    std::vector<std::unique_ptr<juce::TextButton>> rhythmButtons;
    juce::ComboBox partCombo, zoomCombo;
    juce::Label statusLabel;
    juce::TooltipWindow tooltipWindow { this, 450 };
    juce::Viewport viewport;
    PageView pageView;
    // The engraving thread is the view's own: a view that goes waits for the engrave that runs, so
    // none outlives it (or the fonts it measures with at exit).
    juce::ThreadPool engraver { 1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScoreViewComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScoreViewComponent)
};
