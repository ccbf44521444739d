#include "FuzzXmlStoresTargets.h"

#include "core/AppData.h"
#include "core/SettingsFile.h"
#include "core/XmlReader.h"

#include <utility>
#include <vector>

namespace velmora::fuzz
{
namespace
{
int depthOf (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> stack { { &root, 1 } };
    while (! stack.empty())
    {
        const auto [element, depth] = stack.back();
        stack.pop_back();
        deepest = std::max (deepest, depth);
        for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            stack.emplace_back (child, depth + 1);
    }
    return deepest;
}

std::string checkResult (const XmlReader::Result& r, const char* road)
{
    if (! r.ok())
        return r.reason.isEmpty() ? std::string (road) + ": a refusal without a reason" : std::string();
    if (depthOf (*r.root) > XmlReader::maxNesting)
        return std::string (road) + ": a tree deeper than the limit";
    const auto written = r.root->toString (XmlReader::compactFormat());
    const auto again = XmlReader::parse (written);
    if (! again.ok())
        return std::string (road) + ": a tree that does not read back: " + again.reason.toStdString();
    if (! again.root->isEquivalentTo (r.root.get(), false))
        return std::string (road) + ": a tree that reads back different";
    return {};
}

// The store either reads and stays, or is set aside with its bytes unchanged.
std::string checkStore (const juce::File& file, bool read, const juce::MemoryBlock& bytes, const char* road)
{
    const auto kept = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".unreadable-*");
    if (read)
        return file.existsAsFile() && kept.isEmpty() ? std::string() : std::string (road) + ": a store that read was moved";
    if (file.exists() || kept.size() != 1)
        return std::string (road) + ": a store that failed was not set aside once";
    juce::MemoryBlock keptBytes;
    kept[0].loadFileAsData (keptBytes);
    return keptBytes == bytes ? std::string() : std::string (road) + ": the set-aside store lost bytes";
}

void clear (const juce::File& folder)
{
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        f.deleteFile();
}
} // namespace

std::string xmlStoresOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    if (auto failure = checkResult (XmlReader::parseUtf8 (text, size), "text"); ! failure.empty())
        return failure;
    if (auto failure = checkResult (XmlReader::parseBinary (data, size), "binary"); ! failure.empty())
        return failure;
    if (size == 0)
        return {}; // an empty file stands for no file on no road below

    const auto folder = appDataDirectory();
    folder.createDirectory();
    clear (folder);
    const juce::MemoryBlock bytes (data, size);

    // Velmora.settings through the settings file, each value holding XML read as the device state is.
    const auto settings = settingsFile();
    if (! settings.replaceWithData (data, size))
        return {};
    const bool read = XmlReader::parseFile (settings, "PROPERTIES").ok();
    {
        auto options = createSettingsFileOptions();
        options.millisecondsBeforeSaving = -1;
        SettingsFile file (options);
        const auto& values = file.getAllProperties();
        for (const auto& value : values.getAllValues())
            if (auto failure = checkResult (XmlReader::parse (value), "settings value"); ! failure.empty())
                return failure;
    }
    if (auto failure = checkStore (settings, read, bytes, "settings"); ! failure.empty())
        return failure;

    // A plug-in store.
    clear (folder);
    const auto store = folder.getChildFile ("plugin-list.xml");
    if (! store.replaceWithData (data, size))
        return {};
    const bool storeRead = XmlReader::readStore (store, "KNOWNPLUGINS", "[Fuzz] ") != nullptr;
    auto failure = checkStore (store, storeRead, bytes, "plug-in list");
    clear (folder);
    return failure;
}
} // namespace velmora::fuzz
