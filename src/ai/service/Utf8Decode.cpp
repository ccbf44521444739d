#include "ai/service/Utf8Decode.h"

#include <string>

juce::String decodeReplyUtf8 (const char* data, size_t size)
{
    // Only well-formed sequences reach juce::String: it trusts its bytes, and an overlong form of
    // NUL (C0 80) would make its length and its terminator disagree.
    std::string clean;
    clean.reserve (size);
    const auto* p = reinterpret_cast<const unsigned char*> (data);
    const auto* end = p + size;
    while (p < end)
    {
        const unsigned char c = *p;
        if (c == 0)
        {
            ++p;
            continue;
        }
        const int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : -1;
        juce::uint32 code = extra == 0 ? c : extra == 1 ? (c & 0x1fu) : extra == 2 ? (c & 0x0fu) : (c & 0x07u);
        bool ok = extra >= 0 && end - p > extra;
        for (int i = 1; ok && i <= extra; ++i)
        {
            ok = (p[i] & 0xc0) == 0x80;
            code = (code << 6) | (p[i] & 0x3fu);
        }
        const juce::uint32 minimum = extra == 1 ? 0x80u : extra == 2 ? 0x800u : extra == 3 ? 0x10000u : 0u;
        ok = ok && code >= minimum && code <= 0x10ffffu && (code < 0xd800u || code > 0xdfffu);
        if (ok)
        {
            clean.append (reinterpret_cast<const char*> (p), (size_t) extra + 1);
            p += extra + 1;
        }
        else
        {
            clean.append ("\xef\xbf\xbd");
            ++p;
        }
    }
    return juce::String::fromUTF8 (clean.data(), (int) clean.size());
}
