#include "PluginLookup.h"

#include "plugins/PluginHost.h"
#include "plugins/PluginInspection.h"

namespace
{
juce::Array<juce::PluginDescription> knownTypes (const PluginHost& host)
{
    return host.knownPlugins.getTypes();
}

bool matchesText (const juce::PluginDescription& d, const juce::String& text)
{
    if (d.createIdentifierString().equalsIgnoreCase (text) || d.fileOrIdentifier.equalsIgnoreCase (text)
        || d.name.equalsIgnoreCase (text))
        return true;
    if (juce::File::isAbsolutePath (text) && juce::File::isAbsolutePath (d.fileOrIdentifier))
        return juce::File (text) == juce::File (d.fileOrIdentifier);
    return false;
}

juce::String inferredFormat (const juce::String& text, bool dllMeansVst)
{
    if (text.containsIgnoreCase (".vst3"))
        return "VST3";
    if (! dllMeansVst || text.endsWithIgnoreCase (".dll"))
        return "VST";
    return {};
}

bool isPartialNameHit (const juce::String& name, const juce::String& text)
{
    return name.containsIgnoreCase (text) || (name.length() >= 6 && text.containsIgnoreCase (name));
}
} // namespace

juce::Array<juce::PluginDescription> getInstrumentDescriptions (const PluginHost& host)
{
    juce::Array<juce::PluginDescription> result;
    for (const auto& d : knownTypes (host))
        if (d.isInstrument && ! isVst2FormatName (d.pluginFormatName))
            result.add (d);
    return result;
}

juce::Array<juce::PluginDescription> getEffectDescriptions (const PluginHost& host)
{
    juce::Array<juce::PluginDescription> result;
    for (const auto& d : knownTypes (host))
        if (! d.isInstrument && ! isVst2FormatName (d.pluginFormatName))
            result.add (d);
    return result;
}

juce::StringArray getKnownEffectFiles (const PluginHost& host)
{
    juce::StringArray files;
    for (const auto& d : knownTypes (host))
    {
        const auto file = d.fileOrIdentifier.trim().toLowerCase();
        if (! d.isInstrument && file.isNotEmpty())
            files.addIfNotAlreadyThere (file);
    }
    return files;
}

bool findKnownPlugin (const PluginHost& host, const juce::String& rawText, juce::PluginDescription& description)
{
    const auto text = rawText.trim();
    if (text.isEmpty())
        return false;
    for (const auto& d : knownTypes (host))
    {
        if (matchesText (d, text))
        {
            description = d;
            return true;
        }
    }
    return false;
}

bool findPlugin (PluginHost& host, const juce::String& rawText, juce::PluginDescription& description,
                 const juce::String& formatHint)
{
    const auto text = rawText.trim();
    if (text.isEmpty())
        return false;
    if (findKnownPlugin (host, text, description))
        return true;
    if (! host.resolveUnknownFiles || ! juce::File::isAbsolutePath (text))
        return false;

    auto format = formatHint.trim();
    if (format.isEmpty())
        format = inferredFormat (text, true);
    const auto found = resolvePlugin (host, text, format);
    if (found.isEmpty())
        return false;
    description = found.getFirst();
    return true;
}

bool findInstrument (PluginHost& host, const juce::String& rawText, juce::PluginDescription& description,
                     const juce::String& formatHint)
{
    const auto text = rawText.trim();
    if (text.isEmpty())
        return false;
    for (const auto& d : knownTypes (host))
    {
        if (d.isInstrument && matchesText (d, text))
        {
            description = d;
            return true;
        }
    }
    if (! host.resolveUnknownFiles || ! juce::File::isAbsolutePath (text))
        return false;

    auto format = formatHint.trim();
    if (format.isEmpty())
        format = inferredFormat (text, false);
    for (const auto& d : resolvePlugin (host, text, format))
    {
        if (d.isInstrument)
        {
            description = d;
            return true;
        }
    }
    return false;
}

juce::Result findInstrumentByName (const PluginHost& host, const juce::String& rawText,
                                   juce::PluginDescription& description)
{
    const auto text = rawText.trim();
    if (text.isEmpty())
        return juce::Result::fail ("Specify a VST instrument name.");

    int bestRank = 3;
    juce::Array<juce::PluginDescription> kept;
    for (const auto& d : getInstrumentDescriptions (host))
    {
        int rank = 3;
        if (d.createIdentifierString().equalsIgnoreCase (text))
            rank = 0;
        else if (d.name.equalsIgnoreCase (text))
            rank = 1;
        else if (d.name.containsIgnoreCase (text) || d.manufacturerName.containsIgnoreCase (text))
            rank = 2;
        if (rank > 2 || rank > bestRank)
            continue;
        if (rank < bestRank)
        {
            kept.clear();
            bestRank = rank;
        }
        kept.add (d);
    }

    if (kept.size() == 1)
    {
        description = kept.getFirst();
        return juce::Result::ok();
    }
    if (kept.size() > 1)
    {
        juce::StringArray parts;
        for (const auto& d : kept)
            parts.add (d.name + " (" + d.pluginFormatName + "): " + d.createIdentifierString());
        return juce::Result::fail ("Ambiguous VST name. Use an exact plugin identifier: " + parts.joinIntoString ("; "));
    }
    return juce::Result::fail ("VST instrument not found or its format is unavailable.");
}

juce::String resolveInstrumentText (const PluginHost& host, const juce::String& rawText)
{
    const auto text = rawText.trim();
    if (text.isEmpty())
        return {};

    juce::Array<juce::PluginDescription> named;
    for (const auto& d : getInstrumentDescriptions (host))
        if (d.name.isNotEmpty())
            named.add (d);

    const auto idOf = [] (const juce::PluginDescription& d)
    {
        const auto id = d.createIdentifierString();
        return id.isNotEmpty() ? id : d.fileOrIdentifier;
    };
    for (const auto& d : named)
        if (d.name.equalsIgnoreCase (text))
            return idOf (d);
    for (const auto& d : named)
        if (isPartialNameHit (d.name, text))
            return idOf (d);

    const auto effectFiles = getKnownEffectFiles (host);
    const auto candidates = listInstrumentCandidates (host);
    const auto usable = [&effectFiles] (const InstrumentCandidate& c)
    { return c.path.isNotEmpty() && ! effectFiles.contains (c.path.trim().toLowerCase()); };

    for (const auto& c : candidates)
        if (c.name.isNotEmpty() && c.name.equalsIgnoreCase (text) && usable (c))
            return c.path;
    for (const auto& c : candidates)
        if (c.name.isNotEmpty() && isPartialNameHit (c.name, text) && usable (c))
            return c.path;
    return {};
}

juce::StringArray getInstrumentNames (const PluginHost& host)
{
    juce::StringArray names;
    for (const auto& d : getInstrumentDescriptions (host))
        if (d.name.isNotEmpty() && ! names.contains (d.name))
            names.add (d.name);

    const auto effectFiles = getKnownEffectFiles (host);
    for (const auto& c : listInstrumentCandidates (host))
        if (! effectFiles.contains (c.path.trim().toLowerCase()) && ! names.contains (c.name))
            names.add (c.name);
    return names;
}

juce::StringArray splitNameWords (const juce::String& text)
{
    juce::StringArray pieces;
    pieces.addTokens (text.toLowerCase(), " _-", {});
    juce::StringArray words;
    for (const auto& p : pieces)
        if (p.length() > 2)
            words.add (p);
    return words;
}

juce::PluginDescription suggestInstrumentForRole (const PluginHost& host, const juce::String& role,
                                                  const juce::String& instrumentName)
{
    const auto candidates = getInstrumentDescriptions (host);
    if (candidates.isEmpty())
        return {};
    const auto nameWords = splitNameWords (instrumentName);
    if (nameWords.isEmpty())
        return {};

    auto roleWords = splitNameWords (role);
    if (role == "drums")
        roleWords.addArray ({ "drum", "kit", "percussion", "battery" });
    else if (role == "bass")
        roleWords.addArray ({ "bass", "sub" });
    else if (role == "melody" || role == "chords" || role == "pad")
        roleWords.addArray ({ "piano", "synth", "keys", "analog", "pad" });

    juce::PluginDescription best;
    int bestScore = 0;
    for (const auto& d : candidates)
    {
        const auto n = d.name.toLowerCase();
        const auto c = d.category.toLowerCase();
        int score = 0;
        for (const auto& w : nameWords)
            score += (n.contains (w) ? 10 : 0) + (c.contains (w) ? 5 : 0);
        if (score == 0)
            continue;
        for (const auto& w : roleWords)
            score += (n.contains (w) ? 2 : 0) + (c.contains (w) ? 1 : 0);
        if (score > bestScore)
        {
            best = d;
            bestScore = score;
        }
    }
    return best;
}
