#include "ai/tools/chat/OutputToolArguments.h"

#include "ai/tools/chat/ArgumentValues.h"

#include <climits>
#include <filesystem>

namespace
{
juce::String lowerTrimmedOutputArgument (const juce::var& arguments, const char* key)
{
    const auto value = arguments.getProperty (key, {});
    return value.isVoid() ? juce::String() : value.toString().trim().toLowerCase();
}

// The canonical form of an existing path (symbolic links resolved); nothing when it cannot be
// resolved.
std::optional<std::filesystem::path> canonicalScorePathOf (const juce::String& path)
{
    std::error_code error;
    auto canonical = std::filesystem::canonical (std::filesystem::path (path.toStdString()), error);
    if (error)
        return std::nullopt;
    return canonical;
}

// Whether inner lies inside (or is) outer, component by component.
bool isScorePathWithin (const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
    {
        if (o->empty())
            continue; // a trailing separator
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

bool hasScoreExtension (const juce::String& name)
{
    const auto lower = name.toLowerCase();
    return lower.endsWith (".musicxml") || lower.endsWith (".xml") || lower.endsWith (".mxl");
}
} // namespace

juce::String readExportScope (const juce::var& arguments, const juce::String& toolName)
{
    if (arguments.getDynamicObject() == nullptr)
        return {};
    const auto scope = lowerTrimmedOutputArgument (arguments, "scope");
    if (scope.isNotEmpty() && scope != "active_tab")
        return toolName + ": only scope=active_tab is currently supported.";
    return {};
}

juce::String readTransportArguments (const juce::var& arguments, juce::String& action, int& bar)
{
    action = lowerTrimmedOutputArgument (arguments, "action");
    bar = 0;
    if (action == "play" || action == "pause" || action == "stop")
        return {};
    if (action != "seek")
        return "transport: action must be play, pause, stop or seek.";

    const auto value = arguments.getProperty ("bar", {});
    const auto whole = (value.isInt() || value.isInt64() || value.isDouble()) ? readArgumentWholeNumber (value) : std::nullopt;
    if (! whole || *whole < 1 || *whole > 100000)
        return "transport: seek needs bar >= 1.";
    bar = (int) *whole;
    return {};
}

int barStartTick (int bar, int ppq, int numerator, int denominator)
{
    const juce::int64 length = (juce::int64) ppq * numerator * 4 / (denominator < 2 ? 1 : denominator);
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) INT_MAX, ((juce::int64) bar - 1) * length);
}

juce::String readUndoRedoArguments (const juce::var& arguments, juce::String& action, int& steps)
{
    action = lowerTrimmedOutputArgument (arguments, "action");
    if (action != "undo" && action != "redo")
        return "undo_redo: action must be undo or redo.";
    const auto number = readArgumentWholeNumber (arguments.getProperty ("steps", {}));
    steps = number ? (int) juce::jlimit ((juce::int64) 1, (juce::int64) 20, *number) : 1;
    return {};
}

bool isOpenScorePathAllowed (const juce::String& pathText, const juce::File& home, const juce::File& appDataParent,
                             juce::File& resolved)
{
    const auto path = pathText.trim();
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! hasScoreExtension (path))
        return false;

    const auto target = canonicalScorePathOf (path);
    const auto homePath = canonicalScorePathOf (home.getFullPathName());
    if (! target || ! homePath || ! std::filesystem::is_regular_file (*target))
        return false;
    if (! hasScoreExtension (juce::String (target->string())) || ! isScorePathWithin (*target, *homePath) || *target == *homePath)
        return false;

    // The application data may not exist yet; a missing folder holds nothing to protect.
    if (const auto guarded = canonicalScorePathOf (appDataParent.getFullPathName()); guarded && isScorePathWithin (*target, *guarded))
        return false;

    resolved = juce::File (juce::String (target->string()));
    return true;
}
