#include "TestAppData.h"

#include "core/XmlReader.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <string>

namespace
{
std::string repeat (const std::string& part, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

std::string nested (const std::string& rootTag, int levels)
{
    std::string text = "<" + rootTag + ">";
    for (int i = 0; i < levels; ++i)
        text += "<a x=\"1\">";
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text + "</" + rootTag + ">";
}

juce::Array<juce::File> keptFiles (const juce::File& folder, const juce::String& name)
{
    return folder.findChildFiles (juce::File::findFiles, false, name + ".unreadable-*");
}
} // namespace

TEST (XmlReader, RefusesDeepNestingAndEntitiesBeforeParsing)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        const char* reason;
    };
    const Case cases[] = {
        { "256 levels", nested ("R", 255), true, "" },
        { "257 levels", nested ("R", 256), false, "nested too deeply" },
        { "100,000 levels", nested ("R", 100000), false, "nested too deeply" },
        { "100,000 never closed", "<R>" + repeat ("<a>", 100000), false, "nested too deeply" },
        { "self-closed siblings are flat", "<R>" + repeat ("<a/>", 5000) + "</R>", true, "" },
        { "comments and CDATA do not count", "<R><!--<a><a><a>--><![CDATA[<b><b>]]><?pi <c>?></R>", true, "" },
        { "'>' inside an attribute", "<R><a t=\"<x>\" u='>'></a></R>", true, "" },
        { "entity declaration", "<!DOCTYPE R [<!ENTITY e \"eeee\">]><R>&e;</R>", false, "the document type declaration declares entities" },
        { "wrong root", "<OTHER/>", false, "root element is <OTHER>, not <R>" },
        { "empty", "", false, nullptr },
        { "truncated", "<R><a x=\"1", false, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = XmlReader::parse (juce::String::fromUTF8 (c.text.data(), (int) c.text.size()), "R");
        EXPECT_EQ (result.ok(), c.ok);
        EXPECT_EQ (result.reason.isEmpty(), c.ok);
        if (c.reason != nullptr)
            EXPECT_EQ (result.reason, c.reason);
    }
}

// A bad store is renamed aside whole and reads as missing; a good or missing one is left alone.
TEST (XmlReader, BadStoreIsSetAsideUnderATimedName)
{
    const velmora::test::ScopedAppData data;
    const auto folder = data.folder();
    const auto file = folder.getChildFile ("plugin-list.xml");

    juce::Random random (114);
    std::string randomBytes;
    for (int i = 0; i < 4096; ++i)
        randomBytes += (char) random.nextInt (256);

    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case bad[] = {
        { "100,000 levels", nested ("KNOWNPLUGINS", 100000) },
        { "random bytes", randomBytes },
        { "empty", "" },
        { "truncated", "<KNOWNPLUGINS><PLUGIN name=\"Fixture\" format=\"VST3\"" },
        { "other root", "<PLUGINSCAN/>" },
    };

    int expectedKept = 0;
    for (const auto& c : bad)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.create()); // replaceWithData() deletes the file for no bytes
        if (! c.bytes.empty())
            ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        EXPECT_EQ (XmlReader::readStore (file, "KNOWNPLUGINS", "[Test] "), nullptr);
        EXPECT_FALSE (file.exists());
        const auto kept = keptFiles (folder, "plugin-list.xml");
        ASSERT_EQ (kept.size(), ++expectedKept) << "each bad file keeps its own name";
        bool found = false;
        for (const auto& k : kept)
        {
            juce::MemoryBlock bytes;
            k.loadFileAsData (bytes);
            found = found || bytes == juce::MemoryBlock (c.bytes.data(), c.bytes.size());
        }
        EXPECT_TRUE (found) << "the bad bytes are kept unchanged";
    }

    EXPECT_EQ (XmlReader::readStore (file, "KNOWNPLUGINS", "[Test] "), nullptr); // missing: nothing to set aside
    ASSERT_TRUE (file.replaceWithText ("<KNOWNPLUGINS><PLUGIN name=\"Fixture\"/></KNOWNPLUGINS>"));
    const auto good = XmlReader::readStore (file, "KNOWNPLUGINS", "[Test] ");
    ASSERT_NE (good, nullptr);
    EXPECT_EQ (good->getNumChildElements(), 1);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (keptFiles (folder, "plugin-list.xml").size(), expectedKept);
}
