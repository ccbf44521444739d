#pragma once

// Text scanning shared by the reply readers (private to src/ai/service/formats). Replies are read
// as UTF-8 bytes through string_views: every step is linear in the reply, whatever its shape.

#include "ai/service/AISuggestion.h"
#include "ai/service/Utf8Decode.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace replyscan
{
using sv = std::string_view;

inline bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline sv trim (sv s) noexcept
{
    while (! s.empty() && isBlank (s.front())) s.remove_prefix (1);
    while (! s.empty() && isBlank (s.back()))  s.remove_suffix (1);
    return s;
}

inline bool startsWith (sv s, sv prefix) noexcept { return s.substr (0, prefix.size()) == prefix; }
inline bool endsWith (sv s, sv suffix) noexcept
{
    return s.size() >= suffix.size() && s.substr (s.size() - suffix.size()) == suffix;
}
inline bool contains (sv s, sv part) noexcept { return s.find (part) != sv::npos; }

inline char lowerAscii (char c) noexcept { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; }
inline char upperAscii (char c) noexcept { return c >= 'a' && c <= 'z' ? (char) (c - 'a' + 'A') : c; }

inline std::string lower (sv s)
{
    std::string out (s);
    for (auto& c : out) c = lowerAscii (c);
    return out;
}

inline std::string upper (sv s)
{
    std::string out (s);
    for (auto& c : out) c = upperAscii (c);
    return out;
}

inline bool startsWithIgnoreCase (sv s, sv prefix) noexcept
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii (s[i]) != lowerAscii (prefix[i]))
            return false;
    return true;
}

inline bool equalsIgnoreCase (sv a, sv b) noexcept { return a.size() == b.size() && startsWithIgnoreCase (a, b); }

// Lines split at LF, CR LF and lone CR. A text ending in a line break has a further, empty line;
// an empty text has none.
inline std::vector<sv> splitLines (sv text)
{
    std::vector<sv> lines;
    if (text.empty())
        return lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.push_back (text.substr (start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    lines.push_back (text.substr (start));
    return lines;
}

// Lines split at LF only (the text was normalised before).
inline std::vector<sv> splitAtLineFeeds (sv text)
{
    std::vector<sv> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n')
        {
            lines.push_back (text.substr (start, i - start));
            start = i + 1;
        }
    return lines;
}

inline std::string normaliseEol (sv text)
{
    std::string out;
    out.reserve (text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\r')
        {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
        else
        {
            out += text[i];
        }
    }
    return out;
}

// A juce::String of the bytes, made only of well-formed UTF-8: juce::String trusts its bytes (a lead
// byte announces how many follow; an overlong NUL makes length and terminator disagree), so every
// malformed sequence becomes U+FFFD here rather than a read past the end later.
inline juce::String str (sv s) { return decodeReplyUtf8 (s.data(), s.size()); }
inline std::string utf8 (const juce::String& s) { return s.toStdString(); }

inline size_t countCharacters (sv s) noexcept
{
    size_t n = 0;
    for (const char c : s)
        n += ((unsigned char) c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

constexpr size_t maxReplyCharacters = 8000000;

inline bool tooLong (sv s) noexcept { return s.size() > maxReplyCharacters && countCharacters (s) > maxReplyCharacters; }

// Like the C function atoi: leading blanks, an optional sign, digits up to the first other
// character; no digits give 0. Saturates at the 32-bit range instead of wrapping.
inline int readAtoi (sv s) noexcept
{
    size_t i = 0;
    while (i < s.size() && isBlank (s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        value = std::min<int64_t> (value * 10 + (s[i] - '0'), (int64_t) std::numeric_limits<int>::max() + 1);
    value = negative ? -value : value;
    return (int) std::clamp<int64_t> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// A decimal number with an optional fraction, the leading part only (no exponent); 0 without one.
inline double readLeadingDouble (sv s) noexcept
{
    size_t i = 0;
    while (i < s.size() && isBlank (s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    double value = 0.0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        value = value * 10.0 + (s[i] - '0');
    if (i < s.size() && s[i] == '.')
    {
        double scale = 0.1;
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale *= 0.1)
            value += (s[i] - '0') * scale;
    }
    if (! std::isfinite (value))
        value = std::numeric_limits<double>::max();
    return negative ? -value : value;
}

// Every tick a reader writes lies within the model's range.
inline int clampTick (int64_t tick, int64_t lowest = 0) noexcept
{
    return (int) std::clamp<int64_t> (tick, lowest, maxProjectTick);
}

// Halves away from zero.
inline int64_t roundHalfAway (double value) noexcept
{
    const double limit = 9.0e18;
    return (int64_t) std::round (std::clamp (value, -limit, limit));
}

// a * b for non-negative factors, saturating instead of wrapping.
inline int64_t multiplySaturated (int64_t a, int64_t b) noexcept
{
    if (a <= 0 || b <= 0)
        return 0;
    return a > std::numeric_limits<int64_t>::max() / b ? std::numeric_limits<int64_t>::max() : a * b;
}

// How much one reply may expand into: beyond these the rest is dropped like unreadable input.
struct Budget
{
    static constexpr int64_t maxNotes = 1000000;
    static constexpr int64_t maxClips = 20000;

    int64_t notes = 0, clips = 0;

    bool clipFits() const noexcept { return clips < maxClips; }
    int64_t notesLeft() const noexcept { return maxNotes - notes; }
};

// Identifiers of the details keys, made once (a juce::Identifier looks its text up in a shared pool).
struct Keys
{
    const juce::Identifier bpm { "bpm" }, numerator { "numerator" }, denominator { "denominator" },
        keyRootNote { "keyRootNote" }, key { "key" }, scale { "scale" }, name { "name" }, role { "role" },
        midiChannel { "midiChannel" }, gmProgram { "gmProgram" }, instrumentKind { "instrumentKind" },
        instrumentPreset { "instrumentPreset" }, templateName { "templateName" },
        collectionEntryId { "collectionEntryId" }, favoriteLabel { "favoriteLabel" }, pluginId { "pluginId" },
        pluginProgramName { "pluginProgramName" }, startTick { "startTick" }, lengthTick { "lengthTick" },
        notes { "notes" }, pitch { "pitch" }, velocity { "velocity" }, durationTick { "durationTick" },
        noteIds { "noteIds" }, clipIndex { "clipIndex" };

    static const Keys& get()
    {
        static const Keys keys;
        return keys;
    }
};

// Texts written once per clip, made once: a juce::String made from a literal allocates each time.
struct Actions
{
    const juce::String addClip { "ADD_CLIP" }, addNotes { "ADD_NOTES" }, clipName { "Clip" };

    static const Actions& get()
    {
        static const Actions actions;
        return actions;
    }
};

inline juce::var makeDetailsObject (std::initializer_list<std::pair<juce::Identifier, juce::var>> members)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        object->setProperty (name, value);
    return juce::var (object);
}

// An ADD_CLIP's details: name, startTick, lengthTick. A property set takes room for eight members
// at its first; one with more than twice its members' room is cut to fit when a member goes, so
// a fourth member set and removed leaves the three in a block of their own size. A reply of 20,000
// clips then holds 2.7 MB of clip details instead of 5.1 MB, and touches that much less new memory.
inline juce::var makeClipDetails (const juce::var& name, int startTick, int lengthTick)
{
    static const juce::Identifier spare ("spare");
    const auto& k = Keys::get();
    auto* object = new juce::DynamicObject();
    auto& properties = object->getProperties();
    properties.set (k.name, name);
    properties.set (k.startTick, startTick);
    properties.set (k.lengthTick, lengthTick);
    properties.set (spare, {});
    properties.remove (spare);
    return juce::var (object);
}

inline AISuggestion makeSuggestion (const juce::String& action, const juce::var& details,
                                    const juce::String& trackId = {}, const juce::String& clipId = {})
{
    AISuggestion s;
    s.action = action;
    s.details = details.isVoid() ? juce::var (new juce::DynamicObject()) : details;
    s.trackId = trackId;
    s.clipId = clipId;
    return s;
}

inline juce::var noteObject (int pitch, int startTick, int durationTick, int velocity)
{
    const auto& k = Keys::get();
    return makeDetailsObject ({ { k.pitch, pitch }, { k.startTick, startTick }, { k.durationTick, durationTick }, { k.velocity, velocity } });
}

// Key root names: C 0, C# 1, DB 1 ... B 11; -1 for any other text.
inline int keyRootPitchClass (sv root)
{
    const auto name = upper (trim (root));
    static constexpr std::pair<const char*, int> table[] {
        { "C", 0 }, { "C#", 1 }, { "DB", 1 }, { "D", 2 }, { "D#", 3 }, { "EB", 3 }, { "E", 4 }, { "F", 5 }, { "F#", 6 },
        { "GB", 6 }, { "G", 7 }, { "G#", 8 }, { "AB", 8 }, { "A", 9 }, { "A#", 10 }, { "BB", 10 }, { "B", 11 },
    };
    for (const auto& [text, pc] : table)
        if (name == text)
            return pc;
    return -1;
}
// The byte forms of the shared text operations (ReplyText.cpp).
sv stripFence (sv text) noexcept;
std::string declaredIntent (sv text);
sv trimUnquoteView (sv text) noexcept;
std::string trackRole (sv word);
} // namespace replyscan
