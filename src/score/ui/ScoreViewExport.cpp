#include "score/ui/ScoreViewComponent.h"

#include "core/Localisation.h"
#include "score/ScoreFileWriters.h"
#include "model/ExportFolders.h"

void ScoreViewComponent::showExportMenu()
{
    enum { pdfItem = 1, musicXmlItem, midiItem, addToSongItem };
    juce::PopupMenu menu;
    menu.addItem (pdfItem, uiText ("PDF - printable A4", nullptr));
    menu.addItem (musicXmlItem, uiText ("MusicXML - for MuseScore / Finale / Dorico", nullptr));
    menu.addItem (midiItem, uiText ("MIDI file - one track per part", nullptr));
    menu.addSeparator();
    menu.addItem (addToSongItem, uiText ("Add to Song as MIDI", "MIDIとして曲に追加"), canAddToSong());

    auto chosen = [] (ScoreViewComponent& view, int result)
    {
        if (result == addToSongItem)
            view.addToSong();
        else if (result >= pdfItem && result <= midiItem)
            view.beginExport (result == pdfItem ? "pdf" : (result == musicXmlItem ? "musicxml" : "midi"));
    };

    if (exportMenuAnswer)
    {
        chosen (*this, exportMenuAnswer (menu));
        return;
    }

    juce::WeakReference<ScoreViewComponent> weak (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&exportButton),
                        [weak, chosen] (int result)
                        {
                            if (auto* view = weak.get(); view != nullptr && result > 0)
                                chosen (*view, result);
                        });
}

bool ScoreViewComponent::canAddToSong() const
{
    return ! document.parts.empty() && callbacks.importScore != nullptr;
}

bool ScoreViewComponent::addToSong()
{
    if (! canAddToSong())
        return false;
    // A copy: the owner's import may replace what this view shows.
    const auto shown = document;
    callbacks.importScore (shown);
    return true;
}

bool ScoreViewComponent::beginExport (const juce::String& format)
{
    if (format == "pdf")
        launchSaveChooser (uiText ("Save PDF", "PDFを保存"), "pdf",
                           [this] (const juce::File& f, juce::String& reason) { return writeScorePdfFile (pages, document.title, f, reason); });
    else if (format == "musicxml" || format == "xml")
        launchSaveChooser (uiText ("Save MusicXML", "MusicXMLを保存"), "musicxml",
                           [this] (const juce::File& f, juce::String& reason) { return writeScoreMusicXmlFile (document, f, reason); });
    else if (format == "midi" || format == "mid")
        launchSaveChooser (uiText ("Save MIDI", "MIDIを保存"), "mid",
                           [this] (const juce::File& f, juce::String& reason) { return writeScoreMidiFile (document, f, reason); });
    else
        return false;
    return true;
}

bool ScoreViewComponent::exportScoreAs (const juce::String& format)
{
    const auto f = format.trim().toLowerCase();
    if (document.parts.empty())
        return false;
    if (f != "pdf" && f != "musicxml" && f != "xml" && f != "midi" && f != "mid")
        return false;
    if (engraving)
    {
        pendingExportFormat = f;
        return true;
    }
    return beginExport (f);
}

void ScoreViewComponent::launchSaveChooser (const juce::String& title, const juce::String& extension, Writer writer)
{
    if (document.parts.empty())
        return;
    auto name = juce::File::createLegalFileName (document.title).substring (0, 80);
    // A name of only ".pdf" would be a hidden file on this platform.
    if (name.isEmpty())
        name = "Untitled";
    const int id = partCombo.getSelectedId();
    if (id >= 2 && extension == "pdf" && (size_t) (id - 2) < document.parts.size())
        name << " - " << juce::File::createLegalFileName (document.parts[(size_t) id - 2].name);

    ScoreFileDialogRequest request { title,
                                     juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (name + "." + extension),
                                     "*." + extension, true };
    juce::WeakReference<ScoreViewComponent> weak (this);
    runFileDialog (request,
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting,
                   [weak, writer, extension] (const juce::File& chosen)
                   {
                       auto* view = weak.get();
                       if (view == nullptr)
                           return;
                       auto file = chosen;
                       if (! file.hasFileExtension (extension))
                           file = file.withFileExtension (extension);
                       juce::String reason;
                       ExportFolders::remember (file.getParentDirectory());
                       if (writer (file, reason))
                           view->setStatus (uiText ("Saved: ", "保存しました: ") + file.getFullPathName());
                       else
                           view->setStatus (uiText ("Could not save: ", "保存できませんでした: ") + file.getFullPathName()
                                            + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String()));
                   });
}

bool ScoreViewComponent::exportPdf (const juce::File& file)
{
    juce::String reason;
    return writeScorePdfFile (pages, document.title, file, reason);
}
