#include "score/ScoreFileWriters.h"

#include "core/Localisation.h"
#include "model/AtomicFile.h"
#include "score/MusicXmlWriter.h"
#include "score/ScoreDocument.h"
#include "score/ScoreMidi.h"
#include "score/ScorePage.h"
#include "score/ScorePdfWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

bool writeScorePdfFile (const std::vector<Score::Page>& pages, const juce::String& title, const juce::File& file,
                        juce::String& reason)
{
    if (pages.empty())
    {
        reason = uiText ("The score has no engraved pages.", "楽譜に浄書済みのページがありません。");
        return false;
    }
    const auto bytes = writeScorePdf (pages, title);
    return writeBytesFileAtomically (file, bytes.getData(), bytes.getSize(), reason);
}

bool writeScoreMusicXmlFile (const Score::Document& document, const juce::File& file, juce::String& reason)
{
    return writeTextFileAtomically (file, MusicXmlWriter::write (document), reason);
}

bool writeScoreMidiFile (const Score::Document& document, const juce::File& file, juce::String& reason)
{
    const auto midi = scoreToMidiFile (document);
    return writeStreamFileAtomically (file, [&midi] (juce::OutputStream& out, juce::String&) { return midi.writeTo (out, 1); },
                                      reason);
}
