#include "export/ExportFileReplace.h"

#include "core/Localisation.h"
#include "platform/FileSync.h"

#include <cstdio>
#include <mutex>

namespace
{
std::mutex hookLock;
ExportReplaceHook& replaceHook()
{
    static ExportReplaceHook hook;
    return hook;
}

bool hookAllows (const juce::File& temporaryFile, const juce::File& target)
{
    const std::lock_guard<std::mutex> lock (hookLock);
    return ! replaceHook() || replaceHook() (temporaryFile, target);
}
} // namespace

bool replaceWithCompletedExport (const juce::File& temporaryFile, const juce::File& target, juce::String* error)
{
    const auto targetExisted = target.exists();
    const auto fail = [&] (bool existed)
    {
        temporaryFile.deleteFile();
        if (error != nullptr)
            *error = existed ? uiText ("Could not replace existing output file.", "既存の出力ファイルを置き換えられませんでした。")
                             : uiText ("Could not move completed export into place.", "完成したエクスポートを所定の場所へ移動できませんでした。");
        return false;
    };

    if (targetExisted && ! target.hasWriteAccess())
        return fail (true);

    syncFileToStorage (temporaryFile);

    if (! hookAllows (temporaryFile, target)
        || std::rename (temporaryFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return fail (targetExisted || target.exists());

    syncFolderToStorage (target.getParentDirectory());
    return true;
}

juce::File exportTemporarySibling (const juce::File& target, const juce::String& extension)
{
    auto name = target.getFileName() + ".tmp-" + juce::Uuid().toString().toLowerCase();
    if (extension.isNotEmpty())
        name << "." << extension;
    return target.getSiblingFile (name);
}

void setExportReplaceHookForTesting (ExportReplaceHook hook)
{
    const std::lock_guard<std::mutex> lock (hookLock);
    replaceHook() = std::move (hook);
}
