// The export child as the program runs it: "Velmora --isolated-audio-export <job.xml>".

#include "IsolatedExportSupport.h"

using namespace velmora::test;

namespace
{
class ExportChild : public IsolatedExportTest
{
protected:
    void SetUp() override
    {
        IsolatedExportTest::SetUp();
        workspace = tmp.getChildFile ("ws");
        ASSERT_TRUE (workspace.createDirectory());
        job = workspace.getChildFile ("job.xml");
    }

    // A job written by hand: only the attributes given, the song file holding the text as given
    // (none for a null text).
    void writeJob (const juce::StringPairArray& attributes, const char* projectText) const
    {
        juce::XmlElement root ("AudioExportJob");
        for (const auto& key : attributes.getAllKeys())
            root.setAttribute (key, attributes[key]);
        root.createNewChildElement ("Plugins");
        ASSERT_TRUE (job.replaceWithText (root.toString()));
        const auto songFile = workspace.getChildFile ("song.json");
        songFile.deleteFile();
        if (projectText != nullptr)
            ASSERT_TRUE (songFile.replaceWithText (juce::String::fromUTF8 (projectText)));
    }

    int runChild (const juce::String& jobArgument) const
    {
        return runTool (juce::File (VELMORA_EXECUTABLE), { "--isolated-audio-export", jobArgument }).exitCode;
    }

    juce::File workspace, job;
};

TEST_F (ExportChild, HandWrittenJobsRenderWithTheirDefaultsAndClamps)
{
    VELMORA_REQUIRE_TOOL (soxi, "soxi");
    VELMORA_REQUIRE_TOOL (ffprobe, "ffprobe");

    struct Case
    {
        const char* format; // nullptr: no format attribute
        const char* fileName;
        bool aac;
    };
    const Case cases[] = {
        { nullptr, "missing.wav", false },
        { "-1", "negative.wav", false },
        { "9", "nine.m4a", true },
    };

    const auto song = oneNoteSong().toJsonText();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto output = out.getChildFile (c.fileName);
        juce::StringPairArray attributes;
        attributes.set ("output", output.getFullPathName());
        if (c.format != nullptr)
            attributes.set ("format", c.format);
        writeJob (attributes, song.toRawUTF8());
        workspace.getChildFile ("result.xml").deleteFile();

        EXPECT_EQ (runChild (job.getFullPathName()), 0);

        const auto result = juce::parseXML (workspace.getChildFile ("result.xml"));
        ASSERT_NE (result, nullptr);
        EXPECT_TRUE (result->hasTagName ("AudioExportResult"));
        EXPECT_EQ (result->getStringAttribute ("ok"), "1");
        EXPECT_TRUE (result->hasAttribute ("error"));
        EXPECT_EQ (result->getStringAttribute ("error"), "");
        EXPECT_EQ (workspace.getChildFile ("progress.txt").loadFileAsString(), "1");

        if (c.aac)
        {
            const auto probe = runTool (ffprobe, { "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                                   output.getFullPathName() });
            EXPECT_EQ (probe.exitCode, 0) << probe.output;
            EXPECT_TRUE (probe.output.contains ("aac")) << probe.output;
        }
        else
        {
            // A missing rate reads as 44100.
            const auto info = runTool (soxi, { "-r", output.getFullPathName() });
            EXPECT_EQ (info.exitCode, 0) << info.output;
            EXPECT_EQ (info.output.trim(), "44100");
            EXPECT_EQ (runTool (soxi, { "-t", output.getFullPathName() }).output.trim(), "wav");
        }
    }
}

TEST_F (ExportChild, RefusedJobsExitOneWithoutAResult)
{
    const auto song = oneNoteSong().toJsonText();
    const auto output = out.getChildFile ("Song.wav").getFullPathName();

    struct Case
    {
        const char* name;
        juce::String outputPath;
        const char* projectText;
        juce::String jobArgument;
    };
    const Case cases[] = {
        { "project text is not a project", output, "x", job.getFullPathName() },
        { "song file missing", output, nullptr, job.getFullPathName() },
        { "relative output path", "Song.wav", song.toRawUTF8(), job.getFullPathName() },
        { "relative job path", output, song.toRawUTF8(), "ws/job.xml" },
        { "job file missing", output, song.toRawUTF8(), workspace.getChildFile ("none.xml").getFullPathName() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringPairArray attributes;
        attributes.set ("output", c.outputPath);
        writeJob (attributes, c.projectText);

        EXPECT_EQ (runChild (c.jobArgument), 1);
        EXPECT_FALSE (workspace.getChildFile ("result.xml").exists());
        EXPECT_FALSE (out.getChildFile ("Song.wav").exists());
    }

    // Not a job document at all.
    ASSERT_TRUE (job.replaceWithText ("<Other/>"));
    EXPECT_EQ (runChild (job.getFullPathName()), 1);
    EXPECT_FALSE (workspace.getChildFile ("result.xml").exists());
}

TEST_F (ExportChild, AFailedRenderIsReportedInTheResult)
{
    // A song without notes renders nothing: the child reports the renderer's text with ok 0.
    juce::StringPairArray attributes;
    attributes.set ("output", out.getChildFile ("Empty.wav").getFullPathName());
    writeJob (attributes, emptySong (1).toJsonText().toRawUTF8());

    EXPECT_EQ (runChild (job.getFullPathName()), 1);
    const auto result = juce::parseXML (workspace.getChildFile ("result.xml"));
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->getStringAttribute ("ok"), "0");
    EXPECT_EQ (result->getStringAttribute ("error"), "There is no audio or MIDI content to export.");
}

TEST_F (ExportChild, ProgressIsWrittenOnlyAfterARiseOfOneHundredth)
{
    const auto file = tmp.getChildFile ("progress.txt");
    const auto write = makeExportProgressWriter (file);

    // value reported -> file content afterwards
    const std::pair<double, const char*> steps[] = {
        { 0.10, "0.1" }, { 0.105, "0.1" }, { 0.109, "0.1" }, { 0.11, "0.11" }, { 0.5, "0.5" },
        { 0.505, "0.5" }, { 0.37, "0.5" }, { 1.0, "1" }, { 1.0, "1" },
    };
    for (const auto& [value, expected] : steps)
    {
        SCOPED_TRACE (value);
        if (value == 1.0)
            file.deleteFile(); // every report of 1 is written, also a repeated one
        write (value);
        EXPECT_EQ (file.loadFileAsString(), expected);
    }

    // Six significant digits at most, and the first report is always written.
    const auto other = tmp.getChildFile ("other.txt");
    makeExportProgressWriter (other) (0.123456789);
    EXPECT_EQ (other.loadFileAsString(), "0.123457");
}
} // namespace
