#include "PluginDiscovery.h"
#include "core/XmlReader.h"

#include "core/AppData.h"
#include "core/Localisation.h"
#include "plugins/PluginBackgroundScan.h"
#include "plugins/PluginInspection.h"
#include "plugins/PluginScanWorker.h"
#include "plugins/PluginSounds.h"

#include <algorithm>

namespace
{
struct ScanPair
{
    juce::String format;
    juce::String file;
};

std::unique_ptr<juce::XmlElement> readScanState()
{
    if (auto xml = XmlReader::readStore (getScanStateFile(), "PLUGINSCAN", "PluginHost::BackgroundScan: scan state "))
        return xml;
    return std::make_unique<juce::XmlElement> ("PLUGINSCAN");
}

void saveScanState (const juce::XmlElement& state)
{
    // A failed save is not fatal: the pass goes on and the next save tries again.
    if (! writeXmlAtomically (state, getScanStateFile()))
        juce::Logger::writeToLog ("PluginHost::BackgroundScan: could not write " + getScanStateFile().getFullPathName());
}

juce::XmlElement* findRecord (juce::XmlElement& state, const ScanPair& pair)
{
    for (auto* record : state.getChildWithTagNameIterator ("FILE"))
        if (isSamePluginPath (record->getStringAttribute ("path"), pair.file)
            && record->getStringAttribute ("format") == pair.format)
            return record;
    return nullptr;
}

std::vector<ScanPair> collectPluginFiles (const PluginHost::BackgroundScan& scan)
{
    std::vector<ScanPair> pairs;
    if (! scan.onlyFiles.isEmpty())
    {
        for (const auto& file : scan.onlyFiles)
            pairs.push_back ({ "VST3", file });
        return pairs;
    }
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    for (auto* format : formats.getFormats())
    {
        const auto name = format->getName();
        if (name != "VST3" && name != "VST")
            continue;
        const auto files = findPluginFiles (*format, name == "VST3" ? scan.vst3Path : scan.vst2Path, true);
        for (const auto& file : files)
        {
            const bool duplicate = std::any_of (pairs.begin(), pairs.end(), [&] (const ScanPair& p)
                                                { return p.format == name && isSamePluginPath (p.file, file); });
            if (! duplicate)
                pairs.push_back ({ name, file });
        }
    }
    return pairs;
}
} // namespace

juce::File getScanStateFile()
{
    return appDataDirectory().getChildFile ("plugin-scan-state.xml");
}

juce::StringArray findChangedPluginFiles (const juce::StringArray& files)
{
    juce::StringArray changed;
    const auto state = readScanState();
    for (const auto& file : files)
        for (auto* record : state->getChildWithTagNameIterator ("FILE"))
            if (isSamePluginPath (record->getStringAttribute ("path"), file)
                && record->getStringAttribute ("fingerprint") != computeFileFingerprint (file))
            {
                changed.addIfNotAlreadyThere (file);
                break;
            }
    return changed;
}

bool readScanOkFlag (const juce::XmlElement& record)
{
    const auto value = record.getStringAttribute ("ok");
    if (value.isEmpty())
        return false;
    const auto c = value[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

void runDiscoveryPass (PluginHost::BackgroundScan& scan)
{
    auto state = readScanState();
    const auto pairs = collectPluginFiles (scan);

    // Known files that vanished from disk leave the list (reported once, before any examination).
    for (const auto& known : scan.knownSnapshot)
    {
        const auto& path = known.fileOrIdentifier;
        if (juce::File::isAbsolutePath (path) && ! juce::File (path).exists())
            scan.addFinding ({ path, {} });
    }

    int checked = 0, unchanged = 0, unavailable = 0;
    const auto n = (int) pairs.size();
    const auto shouldCancel = [&scan] { return scan.threadShouldExit(); };

    for (int index = 0; index < n && ! scan.threadShouldExit(); ++index)
    {
        const auto& pair = pairs[(size_t) index];
        const auto fingerprint = computeFileFingerprint (pair.file);
        if (fingerprint.isEmpty())
            break; // the walk of the bundle was stopped: the thread is asked to end
        auto* record = findRecord (*state, pair);

        const bool known = std::any_of (scan.knownSnapshot.begin(), scan.knownSnapshot.end(),
                                        [&] (const juce::PluginDescription& d)
                                        { return isSamePluginPath (d.fileOrIdentifier, pair.file)
                                              && d.pluginFormatName == pair.format; });

        if (record != nullptr && record->getStringAttribute ("fingerprint") == fingerprint)
        {
            const bool ok = readScanOkFlag (*record);
            if (ok && known)
            {
                ++unchanged;
                continue;
            }
            if (! ok && ! scan.retryUnavailable)
            {
                ++unavailable;
                continue;
            }
        }

        // New and replaced files wait for the box that shows them.
        if (scan.knownUnchangedOnly && ! (known && record != nullptr && record->getStringAttribute ("fingerprint") == fingerprint))
        {
            ++unavailable;
            continue;
        }

        // The failed record is on disk before the examination starts (a crash leaves it failed).
        if (record == nullptr)
        {
            record = state->createNewChildElement ("FILE");
            record->setAttribute ("path", pair.file);
            record->setAttribute ("format", pair.format);
        }
        record->setAttribute ("fingerprint", fingerprint);
        record->setAttribute ("ok", 0);
        saveScanState (*state);

        scan.setStatusText (uiText ("Checking ", "確認中 ") + juce::String (index + 1) + "/" + juce::String (n) + "  "
                            + juce::File (pair.file).getFileName());

        const auto result = runScanWorkerProcess (pair.format, pair.file, {}, shouldCancel);

        if (scan.threadShouldExit())
        {
            // An interrupted examination leaves no record.
            state->removeChildElement (record, true);
            break;
        }

        juce::Array<juce::PluginDescription> descriptions;
        if (result != nullptr && result->hasTagName ("SCANRESULT"))
        {
            for (const auto* child : result->getChildIterator())
            {
                juce::PluginDescription d;
                if (d.loadFromXml (*child))
                    descriptions.add (d);
            }
        }

        record->setAttribute ("ok", descriptions.isEmpty() ? 0 : 1);

        if (descriptions.isEmpty())
        {
            ++unavailable;
            continue;
        }

        ++checked;
        juce::StringArray identifiers;
        for (const auto& d : scan.knownSnapshot)
            if (isSamePluginPath (d.fileOrIdentifier, pair.file))
                identifiers.add (d.createIdentifierString());
        for (const auto& d : descriptions)
            identifiers.add (d.createIdentifierString());
        removeStaleSoundEntries (identifiers, fingerprint);

        scan.addFinding ({ pair.file, descriptions });
    }

    saveScanState (*state);

    const auto head = scan.threadShouldExit() ? uiText ("Stopped", "停止しました") : uiText ("Ready", "準備完了");
    scan.setStatusText (head + "  " + juce::String (checked) + uiText (" checked, ", " 件確認、")
                        + juce::String (unchanged) + uiText (" unchanged, ", " 件変更なし、")
                        + juce::String (unavailable) + uiText (" unavailable", " 件利用不可"));
}
