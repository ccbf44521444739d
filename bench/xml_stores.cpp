// Hostile XML through every store and MusicXML: attribute defaults declared in the internal subset
// (100 KB copied into 3,000 elements, 1 MB into 1,000) and 200,000 distinct element or attribute
// names, read by the settings file, the plug-in list, the scan state, the usage counts, a plug-in
// state in JUCE's binary form and a MusicXML file. Each read runs in a child process of its own:
// its time, and its peak resident memory (getrusage of the child) above an idle child's. The
// baseline of each is the same road reading a plain file of the same size (ordinary records),
// measured in the same run. Then a settings file of 100,000 keys is saved; its baseline is the
// atomic write of the same bytes.
// Goals: every read (read or refused) under 1 s and under 100 MB; the save under 1 s.

#include "core/AppData.h"
#include "core/SettingsFile.h"
#include "core/XmlReader.h"
#include "model/AtomicFile.h"
#include "plugins/PluginDiscovery.h"
#include "plugins/PluginHost.h"
#include "score/MusicXmlReader.h"
#include "score/ScoreDocument.h"

#include <JuceHeader.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

struct Store
{
    const char* name;
    const char* root;
    // Reads the file the store reads (already in place); the text says what came of it.
    std::function<juce::String (const juce::File& appData)> read;
    // Where the store's file lives.
    std::function<juce::File (const juce::File& appData)> file;
};

std::string hostileBody (const std::string& form)
{
    std::string body;
    if (form == "default100k" || form == "default1m")
    {
        const bool big = form == "default1m";
        const auto count = big ? 1000 : 3000;
        body.reserve ((size_t) count * 4);
        for (int i = 0; i < count; ++i)
            body += "<x/>";
    }
    else if (form == "elements")
    {
        for (int i = 0; i < 200000; ++i)
            body += "<n" + std::to_string (i) + "/>";
    }
    else // attributes
    {
        for (int i = 0; i < 200000; i += 1000)
        {
            body += "<e";
            for (int j = i; j < i + 1000; ++j)
                body += " a" + std::to_string (j) + "=\"\"";
            body += "/>";
        }
    }
    return body;
}

std::string hostileText (const std::string& form, const std::string& root)
{
    std::string subset;
    if (form == "default100k")
        subset = "<!DOCTYPE " + root + " [<!ATTLIST x pad CDATA \"" + std::string (100000, 'p') + "\">]>";
    else if (form == "default1m")
        subset = "<!DOCTYPE " + root + " [<!ATTLIST x pad CDATA \"" + std::string (1000000, 'p') + "\">]>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + subset + "<" + root + ">" + hostileBody (form) + "</" + root + ">\n";
}

// A plain document of (about) the given size: ordinary records of the kind every store holds.
std::string plainText (size_t size, const std::string& root)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">\n";
    for (int i = 0; text.size() + 64 < size; ++i)
        text += "  <VALUE name=\"key." + std::to_string (i) + "\" val=\"value " + std::to_string (i) + "\"/>\n";
    return text + "</" + root + ">\n";
}

std::vector<Store> stores()
{
    const auto readStore = [] (const char* tag)
    {
        return [tag] (const juce::File& file)
        { return juce::String (XmlReader::readStore (file, tag, "[Bench] ") != nullptr ? "read" : "refused"); };
    };
    return {
        { "settings file", "PROPERTIES",
          [] (const juce::File&) -> juce::String {
              SettingsFile settings;
              return juce::String (settings.getAllProperties().size()) + " keys";
          },
          [] (const juce::File&) -> juce::File { return settingsFile(); } },
        { "plug-in list", "KNOWNPLUGINS",
          [] (const juce::File&) -> juce::String {
              PluginHost host (false);
              host.loadPluginList();
              return juce::String (host.knownPlugins.getNumTypes()) + " plug-ins";
          },
          [] (const juce::File&) -> juce::File { return PluginHost::getPluginListFile(); } },
        { "scan state", "PLUGINSCAN", [readStore] (const juce::File&) -> juce::String { return readStore ("PLUGINSCAN") (getScanStateFile()); },
          [] (const juce::File&) -> juce::File { return getScanStateFile(); } },
        { "usage counts", "PluginUsage",
          [readStore] (const juce::File& appData) -> juce::String
          { return readStore ("PluginUsage") (appData.getChildFile ("plugin-usage.xml")); },
          [] (const juce::File& appData) -> juce::File { return appData.getChildFile ("plugin-usage.xml"); } },
        { "plug-in state", "STATE",
          [] (const juce::File& appData) -> juce::String {
              juce::MemoryBlock text;
              appData.getChildFile ("state.xml").loadFileAsData (text);
              juce::MemoryBlock state;
              juce::MemoryOutputStream out (state, false);
              out.writeInt (0x21324356);
              out.writeInt ((int) text.getSize());
              out.write (text.getData(), text.getSize());
              out.writeByte (0);
              out.flush();
              juce::String reason;
              return juce::String (XmlReader::rewriteBinaryState (state, &reason) ? "read" : "refused (" + reason + ")");
          },
          [] (const juce::File& appData) -> juce::File { return appData.getChildFile ("state.xml"); } },
        { "MusicXML", "score-partwise",
          [] (const juce::File& appData) -> juce::String {
              Score::Document doc;
              const auto r = MusicXmlReader::readFile (appData.getChildFile ("score.musicxml"), doc);
              return r.wasOk() ? juce::String ("read") : "refused (" + r.getErrorMessage() + ")";
          },
          [] (const juce::File& appData) -> juce::File { return appData.getChildFile ("score.musicxml"); } },
    };
}

struct Measured
{
    double seconds = 0;
    double peakMiB = 0;
    std::string outcome;
};

// Runs the read in a child of its own with the file in a fresh app-data folder.
Measured measureInChild (const Store& store, const std::string& text, const juce::File& base)
{
    static int serial = 0;
    const auto appData = base.getChildFile ("run" + juce::String (++serial));
    appData.createDirectory();
    ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
    const auto file = store.file (appData);
    file.replaceWithData (text.data(), text.size());

    std::fflush (stdout); // the child must not write our buffered lines again
    int pipeFds[2];
    if (::pipe (pipeFds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close (pipeFds[0]);
        const auto start = Clock::now();
        const auto outcome = text.empty() ? juce::String ("idle") : store.read (appData);
        const double seconds = std::chrono::duration<double> (Clock::now() - start).count();
        const auto line = juce::String (seconds, 6) + " " + outcome;
        [[maybe_unused]] const auto written = ::write (pipeFds[1], line.toRawUTF8(), line.getNumBytesAsUTF8());
        ::_exit (0);
    }
    ::close (pipeFds[1]);
    std::string reply;
    char buffer[4096];
    for (ssize_t got; (got = ::read (pipeFds[0], buffer, sizeof (buffer))) > 0;)
        reply.append (buffer, (size_t) got);
    ::close (pipeFds[0]);
    int status = 0;
    rusage usage {};
    ::wait4 (child, &status, 0, &usage);
    Measured m;
    m.seconds = std::atof (reply.c_str());
    m.peakMiB = (double) usage.ru_maxrss / 1024.0;
    const auto space = reply.find (' ');
    m.outcome = space == std::string::npos ? "child failed (status " + std::to_string (status) + ")" : reply.substr (space + 1);
    appData.deleteRecursively();
    return m;
}

bool benchSettingsSave (const juce::File& base)
{
    const auto appData = base.getChildFile ("save");
    appData.createDirectory();
    ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
    std::map<juce::String, juce::String> values;
    for (int i = 0; i < 100000; ++i)
        values["key." + juce::String (i)] = i % 10 == 0 ? "<v n=\"" + juce::String (i) + "\"/>" : "value " + juce::String (i);

    double saveSeconds = 0, readSeconds = 0;
    {
        SettingsFile settings;
        settings.getAllProperties().addMap (values);
        const auto start = Clock::now();
        const bool saved = settings.save();
        saveSeconds = std::chrono::duration<double> (Clock::now() - start).count();
        if (! saved)
            return false;
    }
    {
        const auto start = Clock::now();
        SettingsFile settings;
        readSeconds = std::chrono::duration<double> (Clock::now() - start).count();
        if (settings.getAllProperties().size() != 100000)
            return false;
    }
    const auto text = settingsFile().loadFileAsString();
    const auto copy = appData.getChildFile ("copy.settings");
    const auto start = Clock::now();
    writeTextFileAtomically (copy, text);
    const double baseline = std::chrono::duration<double> (Clock::now() - start).count();

    std::printf ("\nsettings file of 100,000 keys (%.1f MiB)\n", (double) text.getNumBytesAsUTF8() / (1024.0 * 1024.0));
    std::printf ("  save %.3f s, atomic write of the same bytes %.3f s, ratio %.1f; goal < 1 s: %s\n", saveSeconds, baseline,
                 saveSeconds / baseline, saveSeconds < 1.0 ? "met" : "NOT MET");
    std::printf ("  read back %.3f s\n", readSeconds);
    return saveSeconds < 1.0;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-bench-xml-stores")
                          .getNonexistentSibling();
    base.createDirectory();

    const auto idle = measureInChild (stores().front(), {}, base);
    std::printf ("idle child: peak %.1f MiB (subtracted below)\n\n", idle.peakMiB);
    std::printf ("%-15s %-22s %9s %9s %8s %9s %9s %8s  %s\n", "store", "form", "time s", "plain s", "ratio", "MiB", "plain MiB",
                 "ratio", "outcome");

    const std::pair<const char*, const char*> forms[] {
        { "default100k", "100 KB default x 3,000" },
        { "default1m", "1 MB default x 1,000" },
        { "elements", "200,000 element names" },
        { "attributes", "200,000 attribute names" },
    };
    bool allMet = true;
    for (const auto& store : stores())
    {
        for (const auto& [form, label] : forms)
        {
            const auto hostile = hostileText (form, store.root);
            const auto plain = plainText (hostile.size(), store.root);
            const auto h = measureInChild (store, hostile, base);
            const auto p = measureInChild (store, plain, base);
            const double hMiB = std::max (0.0, h.peakMiB - idle.peakMiB), pMiB = std::max (0.1, p.peakMiB - idle.peakMiB);
            const bool met = h.seconds < 1.0 && hMiB < 100.0 && h.outcome.rfind ("child failed", 0) != 0;
            allMet = allMet && met;
            std::printf ("%-15s %-22s %9.3f %9.3f %8.2f %9.1f %9.1f %8.2f  %s%s\n", store.name, label, h.seconds, p.seconds,
                         h.seconds / std::max (p.seconds, 1e-6), hMiB, pMiB, hMiB / pMiB, h.outcome.c_str(), met ? "" : "  NOT MET");
        }
    }
    std::printf ("every read under 1 s and 100 MB: %s\n", allMet ? "met" : "NOT MET");

    const bool saveMet = benchSettingsSave (base);
    base.deleteRecursively();
    return allMet && saveMet ? 0 : 1;
}
