#include "FuzzMusicXmlTargets.h"

#include "score/MusicXmlReader.h"
#include "score/ScoreDocument.h"

namespace velmora::fuzz
{
std::string musicXmlOneInput (const uint8_t* data, size_t size)
{
    Score::Document document;
    document.title = "untouched";

    juce::Result result = juce::Result::ok();
    if (size >= 2 && data[0] == 'P' && data[1] == 'K')
    {
        const juce::TemporaryFile archive (".mxl");
        if (! archive.getFile().replaceWithData (data, size))
            return {};
        result = MusicXmlReader::readFile (archive.getFile(), document);
    }
    else
    {
        result = MusicXmlReader::read (MusicXmlReader::decodeText (data, size), document);
    }

    if (result.failed())
    {
        if (result.getErrorMessage().isEmpty())
            return "a refusal without a reason";
        if (document.title != "untouched" || ! document.parts.empty())
            return "a refused score changed the document";
    }
    else if (document.parts.empty())
    {
        return "a score was read without parts";
    }
    return {};
}
} // namespace velmora::fuzz
