#include "ai/panel/conversation/AIConversationText.h"
#include "core/JsonReader.h"

#include "ai/service/AISuggestion.h"
#include "ai/service/ToolCallJson.h"
#include "core/Localisation.h"
#include "model/MusicProject.h"

#include <cwctype>
#include <limits>
#include <string>

namespace
{
const char* const transcriptTrimMarker = "\n\n[older chat trimmed]\n\n";

std::u32string convToU32 (const juce::String& s)
{
    std::u32string out;
    out.reserve ((size_t) s.length());
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
        out.push_back ((char32_t) p.getAndAdvance());
    return out;
}

juce::String convFromU32 (const std::u32string& s)
{
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (s.c_str())), s.size());
}

bool convIsBlank (char32_t c) { return juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c); }

bool convStartsAt (const std::u32string& text, size_t pos, const std::u32string& prefix)
{
    return text.compare (pos, prefix.size(), prefix) == 0 && pos + prefix.size() <= text.size();
}

const std::u32string convPlainFence = U"```";

juce::String convTrimmedLastLine (const std::u32string& out, size_t& lineFeedEnd)
{
    size_t end = out.size();
    while (end > 0 && convIsBlank (out[end - 1]))
        --end;
    const auto lf = out.rfind (U'\n', end == 0 ? 0 : end - 1);
    lineFeedEnd = (lf == std::u32string::npos || end == 0) ? 0 : lf + 1;
    return convFromU32 (out.substr (lineFeedEnd, end - lineFeedEnd)).trim();
}

bool convIsFenceLine (const juce::String& line)
{
    return line == "```" || line == "```json";
}

// Drops a trailing line that only opens a fence; keeps everything up to its line feed.
void convDropTrailingFenceLine (std::u32string& out)
{
    size_t end = out.size();
    while (end > 0 && convIsBlank (out[end - 1]))
        --end;
    out.resize (end);
    const auto lf = out.rfind (U'\n');
    const size_t lineStart = lf == std::u32string::npos ? 0 : lf + 1;
    if (convIsFenceLine (convFromU32 (out.substr (lineStart)).trim()))
        out.resize (lineStart);
}

// Scans a bracket block from `start`; returns its end, or npos when the text ends inside it.
size_t convScanBracketBlock (const std::u32string& text, size_t start)
{
    std::u32string expected;
    bool inString = false, escaped = false;
    for (size_t j = start; j < text.size(); ++j)
    {
        const auto c = text[j];
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == U'\\')
                escaped = true;
            else if (c == U'"')
                inString = false;
            continue;
        }
        if (c == U'"')
            inString = true;
        else if (c == U'{')
            expected.push_back (U'}');
        else if (c == U'[')
            expected.push_back (U']');
        else if (c == U'}' || c == U']')
        {
            if (expected.empty() || expected.back() != c)
                return juce::jmax (j, start + 1);
            expected.pop_back();
            if (expected.empty())
                return j + 1;
        }
    }
    return std::u32string::npos;
}

struct ConvText
{
    const char* en;
    const char* ja;
    juce::String text() const { return uiText (en, ja); }
};
} // namespace

juce::String transcriptRoleLabel (const juce::String& role)
{
    if (role == "reasoning")
        return uiText ("Internal thinking\n", "内部の思考\n");
    if (role == "user" || role == "assistant" || role == "tool" || role == "system")
        return {};
    if (role == "error")
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x95 "));
    if (role == "warning")
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\xa0 "));
    return "[" + role + "]\n";
}

juce::String breakLongRuns (const juce::String& text)
{
    std::u32string out;
    out.reserve ((size_t) text.length() + 16);
    int run = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        out.push_back ((char32_t) c);
        if (std::iswspace ((wint_t) c))
        {
            run = 0;
            continue;
        }
        if (++run == 64)
        {
            out.push_back (U'\r');
            run = 0;
        }
    }
    return convFromU32 (out);
}

juce::String trimmedTranscriptText (const juce::String& text)
{
    const int length = text.length();
    if (length <= transcriptTrimLimit)
        return text;
    const juce::String marker (transcriptTrimMarker);
    return marker + text.substring (length - (transcriptTrimLimit - marker.length()));
}

void shiftTranscriptRanges (std::vector<juce::Range<int>>& ranges, int shift)
{
    std::vector<juce::Range<int>> kept;
    for (const auto& r : ranges)
    {
        const int start = r.getStart() - shift;
        const int end = juce::jmax (start, r.getEnd() - shift);
        if (end <= 0)
            continue;
        kept.emplace_back (juce::jmax (0, start), end);
    }
    ranges = std::move (kept);
}

int firstShownTurnIndex (const std::vector<int>& turnLengths)
{
    const int count = (int) turnLengths.size();
    if (count == 0)
        return 0;
    const int earliest = juce::jmax (0, count - 40);
    int first = count - 1;
    juce::int64 cost = juce::jmin (turnLengths[(size_t) first], transcriptTrimLimit) + 48;
    while (first > earliest && cost < transcriptTrimLimit)
    {
        --first;
        cost += juce::jmin (turnLengths[(size_t) first], transcriptTrimLimit) + 48;
    }
    return first;
}

juce::String stripToolCallJson (const juce::String& text, bool streaming)
{
    const auto trimmed = text.trim();
    if (streaming && trimmed.isNotEmpty() && juce::String ("```json").startsWith (trimmed))
        return {};

    const auto in = convToU32 (text);
    std::u32string out;
    bool found = false, inFence = false;
    size_t i = 0;
    while (i < in.size())
    {
        if (inFence)
        {
            size_t p = i;
            while (p < in.size() && convIsBlank (in[p]))
                ++p;
            if (convStartsAt (in, p, convPlainFence))
            {
                inFence = false;
                i = p + 3;
                continue;
            }
            if (streaming && convPlainFence.compare (0, in.size() - p, in, p, in.size() - p) == 0)
                break;
        }

        const auto c = in[i];
        if (c == U'{' || c == U'[')
        {
            auto end = convScanBracketBlock (in, i);
            if (end == std::u32string::npos)
            {
                if (streaming)
                {
                    convDropTrailingFenceLine (out);
                    return convFromU32 (out).trim();
                }
                end = in.size();
            }
            const auto block = in.substr (i, end - i);
            // Text streamed from a model: read through the hardened reader.
            const auto parsed = JsonReader::parse (convFromU32 (block));
            if (parsed.ok() && isToolCallJson (parsed.value))
            {
                found = true;
                size_t lineStart = 0;
                if (convIsFenceLine (convTrimmedLastLine (out, lineStart)))
                {
                    out.resize (lineStart);
                    inFence = true;
                }
            }
            else
            {
                out += block;
            }
            i = end;
            continue;
        }
        out.push_back (c);
        ++i;
    }
    return found ? convFromU32 (out).trim() : text;
}

juce::String toolDisplayName (const juce::String& toolName)
{
    static const std::pair<const char*, ConvText> table[] = {
        { "compose", { "Compose music", "作曲" } },
        { "compose_with_templates", { "Compose with templates", "テンプレートで作曲" } },
        { "create_score", { "Write sheet music", "楽譜を作成" } },
        { "show_score", { "Show the score", "楽譜を表示" } },
        { "export_score", { "Export the score", "楽譜を書き出す" } },
        { "open_score", { "Open a score", "楽譜を開く" } },
        { "set_volume", { "Volume / pan / mute", "音量 / パン / ミュート" } },
        { "rename_track", { "Rename track", "トラック名の変更" } },
        { "rescan_plugins", { "Scan plug-ins", "プラグインのスキャン" } },
        { "set_instrument", { "Change instrument", "楽器の変更" } },
        { "change_vst", { "Assign VST", "VST の割り当て" } },
        { "get_vst_sounds", { "Read VST sounds", "VST の音色を読む" } },
        { "open_vst_editor", { "Open VST window", "VST ウィンドウを開く" } },
        { "close_vst_editors", { "Close VST windows", "VST ウィンドウを閉じる" } },
        { "manage_vst_fx", { "Manage VST effects", "VST エフェクトの管理" } },
        { "get_vst_parameters", { "Read VST settings", "VST の設定を読む" } },
        { "set_vst_parameters", { "Adjust VST settings", "VST の設定を調整" } },
        { "recommend_vst", { "Recommend VSTs", "VST のおすすめ" } },
        { "delete_track", { "Delete track", "トラックの削除" } },
        { "set_tempo", { "Change tempo", "テンポの変更" } },
        { "set_time_signature", { "Change time signature", "拍子の変更" } },
        { "set_track_eq", { "Track EQ", "トラック EQ" } },
        { "set_track_compressor", { "Track compressor", "トラックコンプレッサー" } },
        { "quantize_notes", { "Quantize", "クオンタイズ" } },
        { "move_notes", { "Move notes", "ノートの移動" } },
        { "edit_controller", { "Pedal / controller lane", "ペダル / コントローラーレーン" } },
        { "export_midi", { "Export MIDI", "MIDI の書き出し" } },
        { "export_audio", { "Export audio", "オーディオの書き出し" } },
        { "transport", { "Playback control", "再生の操作" } },
        { "set_key", { "Set key", "キーの設定" } },
        { "undo_redo", { "Undo / redo", "元に戻す / やり直す" } },
        { "save_project", { "Save project", "プロジェクトの保存" } },
    };
    for (const auto& [name, label] : table)
        if (toolName == name)
            return label.text();
    return toolName.replaceCharacter ('_', ' ');
}

juce::String rotatingStatusPhrase (const juce::String& stageText, int serial)
{
    // Localised once; function-local statics are initialised thread-safely.
    static const std::vector<juce::StringArray> groups = []
    {
        const std::vector<std::vector<ConvText>> source = {
            { { "Starting the AI", "AIを起動しています" }, { "Waking the model", "モデルを起こしています" },
              { "Getting the AI ready", "AIを準備しています" }, { "Opening a session", "セッションを開いています" } },
            { { "Thinking", "考えています" }, { "Working out an approach", "方針を考えています" },
              { "Mulling it over", "じっくり検討しています" }, { "Weighing the options", "選択肢を比べています" } },
            { { "Thinking about the request", "依頼について考えています" }, { "Reading the request closely", "依頼をよく読んでいます" },
              { "Sizing up the task", "作業を見積もっています" }, { "Planning the steps", "手順を計画しています" } },
            { { "Writing the answer", "回答を書いています" }, { "Putting the answer together", "回答をまとめています" },
              { "Drafting a reply", "返信を下書きしています" }, { "Phrasing the answer", "回答の言い回しを整えています" } },
            { { "Composing", "作曲しています" }, { "Laying down notes", "ノートを置いています" },
              { "Writing the music", "音楽を書いています" }, { "Building the arrangement", "アレンジを組み立てています" } },
            { { "Sending the request", "リクエストを送信しています" }, { "Handing the request over", "リクエストを渡しています" },
              { "Passing it to the AI", "AIに渡しています" } },
            { { "Connecting to the AI", "AIに接続しています" }, { "Reaching the AI", "AIに連絡しています" },
              { "Opening the line", "回線を開いています" } },
            { { "Checking the generated result", "生成結果を確認しています" }, { "Reviewing what came back", "返ってきた内容を見直しています" },
              { "Proofreading the result", "結果を校正しています" } },
            { { "Building the composition", "曲を組み立てています" }, { "Assembling the piece", "曲をまとめています" },
              { "Shaping the composition", "曲の形を整えています" } },
        };
        std::vector<juce::StringArray> built;
        for (const auto& group : source)
        {
            juce::StringArray phrases;
            for (const auto& phrase : group)
                phrases.add (phrase.text());
            built.push_back (phrases);
        }
        return built;
    }();

    for (const auto& group : groups)
        if (group.contains (stageText))
            return group[juce::jmax (0, serial) % group.size()];
    return stageText;
}

StreamStatusClass classifyStreamStatus (const juce::String& statusText, bool composingTurn)
{
    auto stage = [] (const juce::String& text) { return StreamStatusClass { StreamStatusClass::stage, text }; };
    const auto line = statusText.trim().upToFirstOccurrenceOf ("\n", false, false);

    // The reader's root is always an object or an array.
    const auto parsedEvent = JsonReader::parse (line);
    if (parsedEvent.ok())
    {
        const auto& event = parsedEvent.value;
        juce::String type, item;
        juce::int64 elapsedMs = 0;
        if (auto* obj = event.getDynamicObject())
        {
            if (obj->hasProperty ("type"))
                type = obj->getProperty ("type").toString().toLowerCase();
            if (obj->hasProperty ("item"))
                item = obj->getProperty ("item").toString().toLowerCase();
            elapsedMs = (juce::int64) obj->getProperty ("elapsedMs");
        }
        if (type == "tool.preparing")
            return stage (uiText ("Preparing: ", "準備中: ") + toolDisplayName (item));
        if (type == "codex.working")
        {
            auto text = uiText ("Codex is still working", "Codex はまだ作業中です");
            if (elapsedMs > 0)
                text << "  (" << juce::String (elapsedMs / 1000) << uiText ("s", "秒") << ")";
            return { StreamStatusClass::detail, text };
        }
        if (type.contains ("failed") || type.contains ("error"))
            return stage (uiText ("The AI request encountered an error", "AIリクエストでエラーが発生しました"));
        if (item.contains ("reasoning") || type.contains ("turn.started"))
            return stage (uiText ("Thinking about the request", "依頼について考えています"));
        if (type.contains ("completed"))
            return stage (composingTurn ? uiText ("Checking the generated result", "生成結果を確認しています")
                                        : uiText ("Finishing the response", "回答を仕上げています"));
        if (type.contains ("launch") || type.contains ("waiting") || type.contains ("exec.started") || type.contains ("thread.started"))
            return stage (uiText ("Starting the AI", "AIを起動しています"));
        return stage (composingTurn ? uiText ("Building the composition", "曲を組み立てています")
                                    : uiText ("Generating a response", "回答を生成しています"));
    }

    struct Row
    {
        std::vector<const char*> fragments;
        ConvText stageText;
    };
    static const Row rows[] = {
        { { "stopping", "cancelling" }, { "Stopping generation", "生成を停止しています" } },
        { { "waiting" }, { "Waiting for the AI response", "AIの応答を待っています" } },
        { { "sending" }, { "Sending the request", "リクエストを送信しています" } },
        { { "connect" }, { "Connecting to the AI", "AIに接続しています" } },
        { { "starting", "launch" }, { "Connecting to the AI", "AIに接続しています" } },
        { { "receiv" }, { "Receiving the response", "応答を受信しています" } },
        { { "think", "reason", "analy" }, { "Reading the brief and planning", "依頼を読んで計画しています" } },
        { { "pars", "valid" }, { "Checking the generated arrangement", "生成されたアレンジを確認しています" } },
        { { "check", "final" }, { "Checking the generated arrangement", "生成されたアレンジを確認しています" } },
        { { "compos", "generat", "stream" }, { "Building the composition", "曲を組み立てています" } },
    };
    for (const auto& row : rows)
        for (const auto* fragment : row.fragments)
            if (line.containsIgnoreCase (fragment))
                return stage (row.stageText.text());
    if (line.isEmpty())
        return {};
    if (line.length() <= 72 && ! line.containsAnyOf ("<>"))
        return stage (line);
    return stage (uiText ("Working on the composition", "曲に取り組んでいます"));
}

std::unique_ptr<MusicProject> makeSingleTabProject (const MusicProject& source, const std::vector<int>& trackIndices)
{
    auto result = std::make_unique<MusicProject>();
    result->copyFrom (source);
    result->tracks.clear();
    result->tabs.clear();
    for (const int index : trackIndices)
        if (index >= 0 && index < (int) source.tracks.size())
            result->tracks.push_back (source.tracks[(size_t) index]);

    const bool haveTab = source.activeTabIndex >= 0 && source.activeTabIndex < (int) source.tabs.size();
    ProjectTab tab;
    if (haveTab)
    {
        const auto& active = source.tabs[(size_t) source.activeTabIndex];
        tab.id = active.id;
        tab.name = active.name;
        tab.markers = active.markers;
    }
    else
    {
        tab.id = createProjectId();
        tab.name = uiText ("Tab ", "タブ ") + "1";
        tab.markers = source.markers;
    }
    for (int i = 0; i < (int) result->tracks.size(); ++i)
        tab.trackIndices.push_back (i);
    result->markers.clear();
    result->tabs.push_back (std::move (tab));
    result->activeTabIndex = 0;
    return result;
}

juce::String suggestionTrackReference (const AISuggestion& suggestion)
{
    if (suggestion.trackId.isNotEmpty())
        return suggestion.trackId.trim();
    if (suggestion.details.isObject())
        for (const auto* key : { "trackId", "trackName", "track" })
        {
            const auto value = suggestion.details.getProperty (key, {}).toString().trim();
            if (value.isNotEmpty())
                return value;
        }
    return {};
}

int countDrumPatternSteps (const juce::var& row)
{
    const auto steps = row.getProperty ("steps", {});
    if (const auto* array = steps.getArray())
    {
        int count = 0;
        for (const auto& step : *array)
            if ((bool) step || (int) step > 0)
                ++count;
        return count;
    }
    if (auto* obj = row.getDynamicObject(); obj != nullptr && obj->hasProperty ("pattern"))
    {
        int count = 0;
        for (auto p = obj->getProperty ("pattern").toString().getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            count += (c == '1' || c == 'X' || c == 'x') ? 1 : 0;
        }
        return count;
    }
    return 0;
}

juce::String progressDurationText (double elapsedMs)
{
    const double ms = juce::jmax (0.0, elapsedMs);
    if (ms < 10000.0)
        return juce::String (ms / 1000.0, 1) + uiText ("s", "秒");
    return juce::String ((juce::int64) (ms / 1000.0)) + uiText ("s", "秒");
}

namespace
{
int csvClampedInt (const juce::String& text)
{
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(),
                               text.trim().getLargeIntValue());
}
} // namespace

void MidiCsvCounters::consume (const juce::String& chunk)
{
    csvBytesReceived += (juce::int64) chunk.getNumBytesAsUTF8();
    csvLineBuffer += chunk;
    for (int lf = csvLineBuffer.indexOfChar ('\n'); lf >= 0; lf = csvLineBuffer.indexOfChar ('\n'))
    {
        const auto line = csvLineBuffer.substring (0, lf).trim();
        csvLineBuffer = csvLineBuffer.substring (lf + 1);
        juce::StringArray tokens;
        tokens.addTokens (line, ",", "\"");
        if (tokens.size() <= 2)
            continue;
        const auto type = tokens[2].trim();
        const int tick = csvClampedInt (tokens[1]);
        if (type == "Header" && tokens.size() > 5)
        {
            const int ppq = csvClampedInt (tokens[5]);
            csvTicksPerQuarter = ppq <= 24 ? 24 : ppq;
        }
        else if (type == "Start_track")
        {
            ++csvTrackCount;
            csvTrackTitle.clear();
        }
        else if (type == "Title_t" && tokens.size() > 3)
        {
            csvTrackTitle = tokens[3].trim().unquoted().substring (0, 40);
        }
        else if (type == "Note_on_c" && tokens.size() > 5 && csvClampedInt (tokens[5]) > 0)
        {
            ++csvNoteCount;
            csvLastNoteTick = juce::jmax (csvLastNoteTick, tick);
        }
    }
    if (csvLineBuffer.length() > 4000)
        csvLineBuffer = csvLineBuffer.getLastCharacters (400);
}

juce::int64 MidiCsvCounters::bars() const
{
    return (juce::int64) csvLastNoteTick / juce::jmax ((juce::int64) csvTicksPerQuarter * 4, (juce::int64) 1) + 1;
}

juce::String MidiCsvCounters::progressText (bool japanese) const
{
    if (csvTrackCount == 0 && csvNoteCount == 0)
        return uiText ("receiving data (", "データ受信中 (") + juce::String ((double) csvBytesReceived / 1024.0, 1) + "KB"
               + uiText (")", ")");
    const auto track = juce::String (juce::jmax (csvTrackCount, 1));
    const auto bar = juce::String (bars());
    if (japanese)
    {
        auto text = juce::String (juce::CharPointer_UTF8 ("\xe3\x83\x88\xe3\x83\xa9\xe3\x83\x83\xe3\x82\xaf ")) + track; // トラック
        if (csvTrackTitle.isNotEmpty())
            text << juce::String (juce::CharPointer_UTF8 (" \xe3\x80\x8c")) << csvTrackTitle << juce::String (juce::CharPointer_UTF8 ("\xe3\x80\x8d"));
        return text + juce::String (juce::CharPointer_UTF8 ("\xe3\x80\x81")) + bar
               + juce::String (juce::CharPointer_UTF8 ("\xe5\xb0\x8f\xe7\xaf\x80\xe7\x9b\xae\xe3\x81\xbe\xe3\x81\xa7")); // 、N小節目まで
    }
    auto text = "track " + track;
    if (csvTrackTitle.isNotEmpty())
        text << " \"" << csvTrackTitle << "\"";
    return text + ", up to bar " + bar;
}

juce::String streamCompletionLine (const MidiCsvCounters& counters, juce::int64 seconds, bool japanese)
{
    const juce::String check (juce::CharPointer_UTF8 ("\xe2\x9c\x93 "));
    if (counters.csvNoteCount >= 1)
    {
        if (japanese)
            return check + juce::String (counters.csvTrackCount) + juce::String (juce::CharPointer_UTF8 ("\xe3\x83\x88\xe3\x83\xa9\xe3\x83\x83\xe3\x82\xaf\xe3\x80\x81"))
                   + juce::String (counters.bars()) + juce::String (juce::CharPointer_UTF8 ("\xe5\xb0\x8f\xe7\xaf\x80\xe3\x82\x92\xe4\xbd\x9c\xe6\x9b\xb2 ("))
                   + juce::String (seconds) + juce::String (juce::CharPointer_UTF8 ("\xe7\xa7\x92)"));
        return check + "Composed " + juce::String (counters.csvTrackCount) + " tracks, " + juce::String (counters.bars())
               + " bars (" + juce::String (seconds) + "s)";
    }
    if (seconds >= 3)
        return check + juce::String (seconds) + (japanese ? juce::String (juce::CharPointer_UTF8 ("\xe7\xa7\x92")) : juce::String ("s"));
    return {};
}

juce::String replaceGeneratedScoreAnswer (const juce::String& answer)
{
    if (! answer.contains ("VLMX_"))
        return answer;
    return uiText ("(generated score: ", "(生成された楽譜: ") + juce::String (answer.length()) + uiText (" chars)", " 文字)");
}

std::function<bool()> makeQuorCancelCheck (std::shared_ptr<std::atomic<bool>> cancelFlag)
{
    return [flag = std::move (cancelFlag)] { return flag != nullptr && flag->load(); };
}
