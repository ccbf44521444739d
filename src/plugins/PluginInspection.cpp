#include "PluginInspection.h"

#include "plugins/PluginFileWalk.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLookup.h"
#include "plugins/PluginScanWorker.h"
#include "plugins/PluginSounds.h"

#include <algorithm>

namespace
{
bool isInsideSearchPath (const juce::File& file, const juce::FileSearchPath& path)
{
    for (int i = 0; i < path.getNumPaths(); ++i)
    {
        const auto folder = path[i];
        if (file.isAChildOf (folder))
            return true;
    }
    return false;
}

void sortByName (std::vector<InstrumentCandidate>& list)
{
    std::stable_sort (list.begin(), list.end(), [] (const InstrumentCandidate& a, const InstrumentCandidate& b)
    {
        const auto& ka = a.name.isNotEmpty() ? a.name : a.path;
        const auto& kb = b.name.isNotEmpty() ? b.name : b.path;
        return ka.compareIgnoreCase (kb) < 0;
    });
}
} // namespace

juce::Array<juce::PluginDescription> resolvePlugin (PluginHost& host, const juce::String& fileOrIdentifier,
                                                    const juce::String& formatHint, bool saveListNow)
{
    juce::Array<juce::PluginDescription> added;

    juce::Array<juce::AudioPluginFormat*> order;
    const auto hint = formatHint.trim();
    for (auto* format : host.formatManager.getFormats())
    {
        if (hint.isNotEmpty() && format->getName().containsIgnoreCase (hint))
            order.insert (0, format);
        else
            order.add (format);
    }
    if (order.isEmpty())
        return added;

    // Only files the user installed in a plug-in folder are examined: a path from a project or a
    // model reply must not make the program run arbitrary code.
    const juce::File requested (juce::File::isAbsolutePath (fileOrIdentifier) ? juce::File (fileOrIdentifier) : juce::File());
    const auto searchFolders = host.getVst3SearchPath();
    juce::FileSearchPath searchPath;
    if (requested != juce::File() && requested.exists() && isInsideSearchPath (requested, searchFolders))
        searchPath.add (requested.getParentDirectory());
    else
        juce::Logger::writeToLog ("resolvePlugin: not inside a plug-in folder, not examined: '" + fileOrIdentifier + "'");

    const auto baseName = requested.getFileNameWithoutExtension();

    for (auto* format : order)
    {
        juce::StringArray found;
        try
        {
            found = findPluginFiles (*format, searchPath, true);
        }
        catch (const std::exception& e)
        {
            juce::Logger::writeToLog ("resolvePlugin: searchPaths exception for format " + format->getName() + ": " + e.what());
            continue;
        }
        catch (...)
        {
            juce::Logger::writeToLog ("resolvePlugin: searchPaths unknown exception for format " + format->getName());
            continue;
        }
        if (found.isEmpty())
            continue;

        // Exact path, then equal base name, then a name that contains the request: a plain
        // "contains" first would pick "Synth Pro.vst3" for a request of "Synth.vst3".
        juce::String chosen;
        for (const auto& f : found)
            if (isSamePluginPath (f, fileOrIdentifier)) { chosen = f; break; }
        if (chosen.isEmpty())
            for (const auto& f : found)
                if (juce::File (f).getFileNameWithoutExtension().equalsIgnoreCase (baseName)) { chosen = f; break; }
        if (chosen.isEmpty() && baseName.isNotEmpty())
            for (const auto& f : found)
                if (f.containsIgnoreCase (baseName)) { chosen = f; break; }
        if (chosen.isEmpty())
            chosen = fileOrIdentifier;
        if (! isInsideSearchPath (juce::File (chosen), searchFolders))
            continue;

        const auto result = runScanWorkerProcess (format->getName(), chosen, {}, nullptr);
        if (result == nullptr || ! result->hasTagName ("SCANRESULT"))
        {
            juce::Logger::writeToLog ("resolvePlugin: scan worker found nothing for '" + chosen + "'");
            continue;
        }

        for (const auto* child : result->getChildWithTagNameIterator ("PLUGIN"))
        {
            juce::PluginDescription d;
            if (d.loadFromXml (*child))
            {
                host.knownPlugins.addType (d);
                added.add (d);
            }
        }
        if (! added.isEmpty())
            break;
    }

    if (saveListNow)
        host.savePluginList();
    return added;
}

juce::StringArray findPluginFiles (juce::AudioPluginFormat& format, const juce::FileSearchPath& searchPath, bool recursive)
{
    juce::StringArray found;
    for (int i = 0; i < searchPath.getNumPaths(); ++i)
    {
        PluginFileWalk walk;
        if (! recursive)
            walk.maxDepth = 1;
        // A plug-in file or bundle is taken and not gone into; other folders are searched.
        const auto end = walk.walk (searchPath[i], [&] (const PluginFileWalk::Entry& entry)
        {
            const auto path = juce::String::fromUTF8 (entry.path.data(), (int) entry.path.size());
            if (! format.fileMightContainThisPluginType (path))
                return true;
            found.add (path);
            return false;
        });
        if (end == PluginFileWalk::End::stopped)
            break;
    }
    return found;
}

std::vector<InstrumentCandidate> findVst3Bundles (const juce::FileSearchPath& searchPath, bool recursive)
{
    std::vector<InstrumentCandidate> list;
    juce::StringArray seen;
    for (int i = 0; i < searchPath.getNumPaths(); ++i)
    {
        // Bundles are gone into as well: a bundle may carry others.
        std::vector<juce::String> folders, files;
        PluginFileWalk walk;
        if (! recursive)
            walk.maxDepth = 1;
        const auto end = walk.walk (searchPath[i], [&] (const PluginFileWalk::Entry& entry)
        {
            const auto name = entry.name();
            if (name.size() >= 5 && juce::String (name.data() + name.size() - 5, 5).equalsIgnoreCase (".vst3"))
                (entry.isFolder() ? folders : files).push_back (juce::String::fromUTF8 (entry.path.data(), (int) entry.path.size()));
            return true;
        });
        for (const auto* found : { &folders, &files })
            for (const auto& path : *found)
            {
                const juce::File f (path);
                const auto key = f.getFullPathName().toLowerCase();
                if (seen.contains (key))
                    continue;
                seen.add (key);
                list.push_back ({ f.getFullPathName(), "VST3", f.getFileNameWithoutExtension(), true });
            }
        if (end == PluginFileWalk::End::stopped)
            break;
    }
    sortByName (list);
    return list;
}

std::vector<InstrumentCandidate> listInstrumentCandidates (const PluginHost& host)
{
    auto list = findVst3Bundles (host.getVst3SearchPath(), true);
    juce::StringArray seen;
    for (const auto& c : list)
        seen.add (c.path.toLowerCase());

    for (const auto& d : getInstrumentDescriptions (host))
    {
        const auto key = d.fileOrIdentifier.toLowerCase();
        if (seen.contains (key))
            continue;
        seen.add (key);
        list.push_back ({ d.fileOrIdentifier, d.pluginFormatName, d.name, d.pluginFormatName.containsIgnoreCase ("VST3") });
    }
    sortByName (list);
    return list;
}

std::vector<InstrumentCandidate> PluginHost::listPluginFiles() const
{
    return listInstrumentCandidates (*this);
}

juce::String buildInspectionReport (const PluginInspection& r)
{
    const auto& d = r.description;
    if (! r.ok)
        return "Plugin inspection failed\n\nPlugin: " + d.name + "\nError: " + r.error + "\n";

    juce::String s;
    const auto line = [&s] (const juce::String& text) { s << text << "\n"; };
    line ("Plugin Inspection (JUCE-visible)");
    line ("================================");
    line ({});
    line ("Name: " + d.name);
    line ("Reported Name: " + r.reportedName);
    line ("Vendor: " + d.manufacturerName);
    line ("Category: " + d.category);
    line ("Version: " + d.version);
    line ("Format: " + d.pluginFormatName);
    line ("Identifier: " + d.createIdentifierString());
    if (d.fileOrIdentifier.isNotEmpty())
        line ("File: " + d.fileOrIdentifier);
    line (juce::String ("Instrument: ") + (d.isInstrument ? "yes" : "no"));
    line ("Programs (getNumPrograms): " + juce::String (r.numPrograms));
    line ("Current Program Index: " + juce::String (r.currentProgram));
    line ({});
    line ("[Programs]");
    if (r.programNames.isEmpty())
        line ("- (none exposed via getNumPrograms/getProgramName)");
    for (int i = 0; i < r.programNames.size(); ++i)
        line ("- [" + juce::String (i) + "] " + r.programNames[i] + (i == r.currentProgram ? "  <current>" : ""));
    line ({});
    line ("[Parameters] count=" + juce::String ((int) r.parameters.size()));
    for (size_t i = 0; i < r.parameters.size(); ++i)
    {
        const auto& p = r.parameters[i];
        juce::String t = "- #" + juce::String ((int) i);
        if (p.id.isNotEmpty())
            t << " id=" << p.id;
        t << " name=" << (p.name.isNotEmpty() ? p.name : juce::String ("(unnamed)"));
        if (p.label.isNotEmpty())
            t << " [" << p.label << "]";
        t << " current=\"" << p.currentText << "\" steps=" << p.steps;
        if (p.discrete) t << " discrete";
        if (p.boolean) t << " boolean";
        if (p.automatable) t << " automatable";
        line (t);
        for (const auto& [j, text] : p.choices)
            line ("    choice[" + juce::String (j) + "] = " + text);
    }
    return s;
}

PluginInspection inspectPlugin (PluginHost& host, const juce::PluginDescription& description,
                                double sampleRate, int blockSize)
{
    PluginInspection r;
    r.description = description;

    // Through the host's loader: the isolation rule, the fault guards and the file location check.
    juce::String error;
    auto plugin = host.loadPlugin (description, sampleRate, blockSize, error);
    if (plugin == nullptr)
    {
        r.error = error.isNotEmpty() ? error : juce::String ("Failed to create plugin instance");
        r.report = buildInspectionReport (r);
        return r;
    }

    // A plug-in that faults is kept by its owner, never called again, not even to be destroyed.
    if (! plugin.prepare (sampleRate, blockSize))
    {
        r.error = "Plugin crashed while preparing to play";
        r.report = buildInspectionReport (r);
        return r;
    }
    const auto read = plugin.call ([&] (auto& instance)
    {
        r.reportedName = instance.getName();
        r.numPrograms = juce::jmax (0, instance.getNumPrograms());
        r.currentProgram = r.numPrograms > 0 ? instance.getCurrentProgram() : -1;
        for (int i = 0; i < r.numPrograms; ++i)
        {
            const auto name = instance.getProgramName (i).trim();
            r.programNames.add (name.isNotEmpty() ? name : "(program " + juce::String (i) + ")");
        }

        for (auto* param : instance.getParameters())
        {
            PluginInspectionParameter p;
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
                p.id = withId->paramID;
            else if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (param))
                p.id = hosted->getParameterID();
            p.name = param->getName (128);
            p.label = param->getLabel();
            p.currentText = param->getCurrentValueAsText();
            p.steps = param->getNumSteps();
            p.discrete = param->isDiscrete();
            p.boolean = param->isBoolean();
            p.automatable = param->isAutomatable();
            if (p.discrete && p.steps >= 2 && p.steps <= 256)
            {
                juce::StringArray seen;
                for (int j = 0; j < p.steps; ++j)
                {
                    const auto value = juce::jlimit (0.0f, 1.0f, (float) j / (float) (p.steps - 1));
                    const auto text = param->getText (value, 128).trim();
                    if (text.isEmpty() || seen.contains (text))
                        continue;
                    seen.add (text);
                    p.choices.emplace_back (j, text);
                }
            }
            r.parameters.push_back (std::move (p));
        }
    });
    if (! read)
    {
        r = PluginInspection {};
        r.description = description;
        r.error = "Plugin crashed while its programs and parameters were read";
        r.report = buildInspectionReport (r);
        return r;
    }
    r.ok = true;
    r.report = buildInspectionReport (r);
    plugin.release();
    return r;
}
