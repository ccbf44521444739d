#include "FuzzCreateScoreTargets.h"

#include "ai/tools/CreateScoreMusicXml.h"
#include "core/JsonReader.h"
#include "score/MusicXmlReader.h"
#include "score/ScoreDocument.h"

namespace velmora::fuzz
{
std::string createScoreOneInput (const uint8_t* data, size_t size)
{
    const auto arguments = JsonReader::parse (data, size).value;
    CreateScoreMusicXml out;
    const auto built = buildCreateScoreMusicXml (arguments, out);
    if (built.failed())
    {
        if (! built.getErrorMessage().startsWith ("Score: "))
            return "a create_score refusal that does not begin with Score:";
        if (out.text.isNotEmpty() || out.warning.isNotEmpty())
            return "a refused score still gave text";
        return {};
    }

    Score::Document document;
    if (const auto read = MusicXmlReader::read (out.text, document); read.failed())
        return "a built score does not read back: " + read.getErrorMessage().toStdString();

    const auto* parts = arguments.getProperty ("parts", {}).getArray();
    const auto* measures = parts != nullptr && ! parts->isEmpty() ? parts->getReference (0).getProperty ("measures", {}).getArray() : nullptr;
    if (parts == nullptr || measures == nullptr)
        return "a score was built without parts or measures";
    if (document.parts.size() < (size_t) parts->size())
        return "a built score lost parts";
    if (document.measureInfo.size() != (size_t) measures->size())
        return "a built score reads back with another bar count";
    return {};
}
} // namespace velmora::fuzz
