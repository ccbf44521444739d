#include "TestAppData.h"

#include "model/AiEditBackups.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "model/ProjectUndoManager.h"

#include <regex>

using namespace velmora::test;

namespace
{
juce::Array<juce::File> vlmxFilesIn (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.vlmx");
    files.sort();
    return files;
}

class AiEditBackup : public AppDataTest
{
protected:
    void SetUp() override { installAiEditBackupWriter(); }

    juce::File backups() const { return appData().getChildFile ("backups"); }
};
} // namespace

TEST (AiEditBackupNames, SanitiseFileName)
{
    const std::pair<const char*, const char*> cases[] = {
        { "My: Song?", "My_ Song_" },
        { "  Repaint clip  ", "Repaint clip" },
        { "a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j" },
        { "tab\there\nline\rend", "tab_here_line_end" },
        { "many     spaces   here", "many spaces here" },
        { " ", "" },
        { "..", ".." },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (sanitiseFileName (input), juce::String (expected)) << input;
}

TEST_F (AiEditBackup, FolderNameStaysInsideBackups)
{
    const auto demo = appData().getChildFile ("Demo.vlmx");
    ASSERT_TRUE (demo.replaceWithText ("{}"));

    struct Case { const char* name; juce::File file; const char* folder; };
    const Case cases[] = {
        { "My: Song?", {}, "My_ Song_" },
        { "", {}, "Untitled" },
        { "", demo, "Demo" },
        { "", appData().getChildFile ("Missing.vlmx"), "Untitled" },
        { "   ", {}, "Untitled" },
        { "..", {}, "Untitled" },
        { ".", {}, "Untitled" },
        { "../../etc", {}, "____etc" },
        { "My..Song: Final", {}, "My_Song_ Final" },
        { "...", {}, "Untitled" },
        { "/", {}, "_" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (backupFolderName (c.name, c.file), juce::String (c.folder)) << c.name;

        ProjectUndoManager manager;
        manager.projectName = c.name;
        manager.projectFile = c.file;
        EXPECT_EQ (getBackupFolder (manager), backups().getChildFile (c.folder)) << c.name;
        EXPECT_EQ (getBackupFolder (manager).getParentDirectory(), backups()) << c.name;
    }
}

TEST_F (AiEditBackup, AiTransactionWritesPreEditProjectThatOpens)
{
    MusicProject project;
    project.setBackupProjectName ("My: Song?");
    project.tempoBpm = 97.0f;

    project.beginUndoableEdit ("Repaint clip");
    project.tempoBpm = 150.0f;

    const auto files = vlmxFilesIn (backups().getChildFile ("My_ Song_"));
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (std::regex_match (files[0].getFileName().toStdString(),
                                   std::regex (R"(\d{8}-\d{6}-\d{3}-Repaint clip\.vlmx)")))
        << files[0].getFileName();

    // One line of UTF-8 JSON without byte-order mark.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (files[0].loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_NE ((juce::uint8) bytes[0], 0xef);
    EXPECT_FALSE (bytes.toString().containsChar ('\n'));

    const auto parsed = ProjectManager::loadProjectFile (files[0]);
    ASSERT_TRUE (parsed->error.isEmpty()) << parsed->error;
    EXPECT_FLOAT_EQ (parsed->project.tempoBpm, 97.0f);
    EXPECT_EQ (parsed->project.tracks.size(), project.tracks.size());
}

TEST_F (AiEditBackup, OnlyNamesContainingAiWriteBackups)
{
    const std::pair<const char*, bool> cases[] = {
        { "edit", false },
        { "", false },          // becomes "edit"
        { "chat-set-tempo", false },
        { "move clip", false },
        { "ai-apply", true },
        { "AI Controller Depth", true },
        { "Repaint clip", true },
    };

    for (const auto& [name, writes] : cases)
    {
        backups().deleteRecursively();

        MusicProject project;
        project.beginUndoableEdit (name);

        const auto written = vlmxFilesIn (backups().getChildFile ("Untitled"));
        EXPECT_EQ (written.size(), writes ? 1 : 0) << name;
    }
}

TEST_F (AiEditBackup, BackupsInTheSameMillisecondNeverOverwriteEachOther)
{
    setAiEditBackupStampForTesting ([] { return juce::String ("20261213-190000-042"); });

    MusicProject project;
    for (int i = 0; i < 3; ++i)
    {
        project.tempoBpm = 100.0f + (float) i;
        project.beginUndoableEdit ("ai-apply");
    }
    setAiEditBackupStampForTesting ({});

    const auto folder = backups().getChildFile ("Untitled");
    const char* expected[] = { "20261213-190000-042-ai-apply (2).vlmx", "20261213-190000-042-ai-apply (3).vlmx",
                               "20261213-190000-042-ai-apply.vlmx" };
    const auto files = vlmxFilesIn (folder);
    ASSERT_EQ (files.size(), 3);

    // Each file keeps the project of its own edit.
    const float tempos[] = { 101.0f, 102.0f, 100.0f };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (files[i].getFileName(), juce::String (expected[i]));
        const auto parsed = ProjectManager::loadProjectFile (files[i]);
        ASSERT_TRUE (parsed->error.isEmpty()) << parsed->error;
        EXPECT_FLOAT_EQ (parsed->project.tempoBpm, tempos[i]);
    }
}

TEST_F (AiEditBackup, ProjectBoundToFileUsesItsName)
{
    const auto file = appData().getChildFile ("songs").getChildFile ("Demo.vlmx");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText ("{}"));

    MusicProject project;
    project.setBackupProjectFile (file);
    project.beginUndoableEdit ("ai-candidate-apply");

    EXPECT_EQ (vlmxFilesIn (backups().getChildFile ("Demo")).size(), 1);
}

TEST_F (AiEditBackup, DotNamesNeverWriteOutsideBackups)
{
    for (const auto* name : { "..", "." })
    {
        MusicProject project;
        project.setBackupProjectName (name);
        project.beginUndoableEdit ("ai-apply");
    }

    EXPECT_EQ (vlmxFilesIn (backups().getChildFile ("Untitled")).size(), 2);
    EXPECT_TRUE (vlmxFilesIn (appData()).isEmpty());
    EXPECT_TRUE (vlmxFilesIn (backups()).isEmpty());
}

TEST_F (AiEditBackup, UnwritableFolderLeavesTheEditAlone)
{
    // "backups" is a file, so no project folder can be made below it.
    ASSERT_TRUE (backups().replaceWithText ("not a folder"));

    MusicProject project;
    project.tempoBpm = 100.0f;
    project.beginUndoableEdit ("ai-apply");
    project.tempoBpm = 130.0f;

    EXPECT_TRUE (backups().existsAsFile());
    ASSERT_TRUE (project.canUndo());
    project.undo();
    EXPECT_FLOAT_EQ (project.tempoBpm, 100.0f);
}
