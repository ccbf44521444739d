#include "core/FileRefusalText.h"

#include "core/Localisation.h"

namespace
{
// Whether text is prefix followed by " (...)"; inside gets what stands between the brackets.
bool bracketed (const juce::String& text, const juce::String& prefix, juce::String& inside)
{
    if (! text.startsWith (prefix + " (") || ! text.endsWith (")"))
        return false;
    inside = text.substring (prefix.length() + 2, text.length() - 1);
    return true;
}
} // namespace

juce::String shownFileRefusal (const juce::String& reason)
{
    struct Kind { const char* english; const char* japanese; };
    static const Kind kinds[] {
        { "a named pipe", "名前付きパイプ" },       { "a socket", "ソケット" },
        { "a character device", "キャラクターデバイス" }, { "a block device", "ブロックデバイス" },
        { "a folder", "フォルダー" },               { "a symbolic link", "シンボリックリンク" },
        { "of an unknown kind", "種類不明" },
    };
    juce::String inside;
    if (bracketed (reason, "not a regular file", inside))
    {
        for (const auto& kind : kinds)
            if (inside == kind.english)
                return uiText ("not a regular file", "通常のファイルではありません") + " (" + uiText (kind.english, kind.japanese) + ")";
        return uiText ("not a regular file", "通常のファイルではありません") + " (" + inside + ")";
    }
    if (reason == "the file does not exist")
        return uiText ("the file does not exist", "ファイルが存在しません");
    if (bracketed (reason, "it cannot be opened", inside))
        return uiText ("it cannot be opened", "開けません") + " (" + inside + ")";
    if (bracketed (reason, "it could not be read", inside))
        return uiText ("it could not be read", "読み込めませんでした") + " (" + inside + ")";
    if (reason.startsWith ("it is larger than ") && reason.endsWith (" bytes"))
        return uiText ("it is larger than the allowed size in bytes:", "許容サイズ (バイト) を超えています:") + " "
               + reason.fromFirstOccurrenceOf ("it is larger than ", false, false).upToLastOccurrenceOf (" bytes", false, false);
    if (reason == "file could not be read")
        return uiText ("file could not be read", "ファイルを読み込めませんでした");
    if (reason.startsWith ("file could not be read: "))
        return uiText ("file could not be read", "ファイルを読み込めませんでした") + ": "
               + shownFileRefusal (reason.fromFirstOccurrenceOf (": ", false, false));
    return reason;
}

juce::String shownFileReadFailure (const juce::String& failure)
{
    struct Heading { const char* english; const char* japanese; };
    static const Heading headings[] {
        { "Project file could not be read:", "プロジェクトファイルを読み込めませんでした:" },
        { "Project file does not exist:", "プロジェクトファイルが存在しません:" },
        { "Project file is empty:", "プロジェクトファイルが空です:" },
        { "Could not open MIDI file:", "MIDIファイルを開けませんでした:" },
    };
    for (const auto& heading : headings)
    {
        const juce::String first (heading.english);
        if (! failure.startsWith (first + "\n"))
            continue;
        auto rest = failure.substring (first.length());
        const auto open = rest.lastIndexOf ("\n(");
        if (open >= 0 && rest.endsWith (")"))
            rest = rest.substring (0, open) + "\n(" + shownFileRefusal (rest.substring (open + 2, rest.length() - 1)) + ")";
        return uiText (heading.english, heading.japanese) + rest;
    }
    return failure;
}
