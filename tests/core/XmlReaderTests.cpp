#include "StringPoolProbe.h"
#include "TestAppData.h"

#include "core/XmlReader.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

TEST (XmlReader, RefusesDeepNestingEntitiesAndMalformedForms)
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
        { "'>' inside an attribute", "<R><a t=\"x>\" u='>'></a></R>", true, "" },
        { "entity declaration", "<!DOCTYPE R [<!ENTITY e \"eeee\">]><R>&e;</R>", false, "the document type declaration declares entities" },
        { "wrong root", "<OTHER/>", false, "root element is <OTHER>, not <R>" },
        // Forms JUCE's parser read differently from a nesting scan, or looped on.
        { "comment with a quote in the start tag", "<R <!--\"-->>" + repeat ("<a>", 100000), false, nullptr },
        { "instruction with a quote in the start tag", "<R <?p \"?>>" + repeat ("<a>", 100000), false, nullptr },
        { "text after an instruction", "<R><?p?>x</R>", true, "" },
        { "1,000,000 levels", nested ("R", 1000000), false, "nested too deeply" },
        { "billion laughs", "<!DOCTYPE R [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><R>&b;</R>", false,
          "the document type declaration declares entities" },
        { "parameter entity", "<!DOCTYPE R [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]><R>&e;</R>", false,
          "the document type declaration declares entities" },
        { "external entity", "<!DOCTYPE R [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><R>&e;</R>", false,
          "the document type declaration declares entities" },
        { "attribute default", "<!DOCTYPE R [<!ATTLIST x pad CDATA \"" + repeat ("p", 100000) + "\">]><R>" + repeat ("<x/>", 3000) + "</R>",
          false, "the document type declaration gives attributes default values" },
        { "fixed attribute", "<!DOCTYPE R [<!ATTLIST x a CDATA #IMPLIED b CDATA #FIXED \"b\">]><R><x/></R>", false,
          "the document type declaration gives attributes default values" },
        { "attributes declared without defaults", "<!DOCTYPE R [<!ATTLIST x a CDATA #IMPLIED b CDATA #REQUIRED>]><R><x b=\"1\"/></R>",
          true, "" },
        { "public identifier (MusicXML)", "<!DOCTYPE R PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
                                          "\"http://www.musicxml.org/dtds/partwise.dtd\"><R/>", true, "" },
        { "hexadecimal reference and NUL", std::string ("<R>&#X\0\0</R>", 12), false, nullptr },
        { "too many attributes", "<R" + [] { std::string a; for (int i = 0; i < 1025; ++i) a += " a" + std::to_string (i) + "=\"\""; return a; }() + "/>",
          false, "too many attributes" },
        { "empty", "", false, nullptr },
        { "truncated", "<R><a x=\"1", false, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = XmlReader::parseUtf8 (c.text.data(), c.text.size(), "R");
        EXPECT_EQ (result.ok(), c.ok);
        EXPECT_EQ (result.reason.isEmpty(), c.ok);
        if (c.reason != nullptr)
            EXPECT_EQ (result.reason, c.reason);

        // The arena tree is read by the same reader (it takes no expected root).
        if (std::string (c.name) == "wrong root")
            continue;
        const auto tree = XmlReader::parseTree (c.text.data(), c.text.size());
        EXPECT_EQ (tree.ok(), c.ok);
        EXPECT_EQ (tree.reason, result.reason);
    }
}

// JUCE pools every name of its tree: a document brings at most maxNames distinct tag and attribute
// names to it. The arena tree copies names and reads any number.
TEST (XmlReader, DistinctNamesAreBoundedForJucesTreeOnly)
{
    const auto elements = [] (int count)
    {
        std::string text = "<R>";
        for (int i = 0; i < count; ++i)
            text += "<n" + std::to_string (i) + "/>";
        return text + "</R>";
    };
    const auto attributes = [] (int count)
    {
        std::string text = "<R>";
        for (int i = 0; i < count; i += 1000)
        {
            text += "<e";
            for (int j = i; j < std::min (count, i + 1000); ++j)
                text += " a" + std::to_string (j) + "=\"\"";
            text += "/>";
        }
        return text + "</R>";
    };
    const int limit = (int) XmlReader::maxNames;
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        int children;
    };
    const Case cases[] = {
        { "distinct element names up to the limit", elements (limit - 1), true, limit - 1 }, // with the root's
        { "one more element name", elements (limit), false, limit },
        { "200,000 element names", elements (200000), false, 200000 },
        { "attribute names up to the limit", attributes (limit - 2), true, (limit - 2 + 999) / 1000 }, // with <R> and <e>
        { "200,000 attribute names", attributes (200000), false, 200 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = XmlReader::parseUtf8 (c.text.data(), c.text.size());
        EXPECT_EQ (result.ok(), c.ok);
        EXPECT_EQ (result.reason, c.ok ? "" : "too many distinct names");
        if (result.ok())
            EXPECT_EQ (result.root->getNumChildElements(), c.children);
        const auto tree = XmlReader::parseTree (c.text.data(), c.text.size());
        ASSERT_TRUE (tree.ok()) << tree.reason;
        int children = 0;
        for ([[maybe_unused]] auto* child : tree.tree.root()->getChildIterator())
            ++children;
        EXPECT_EQ (children, c.children);
    }
}

// UTF-16 text with its byte-order mark, either way round: a surrogate pair is one character, a
// lone surrogate becomes U+FFFD.
TEST (XmlReader, Utf16FilesDecodeSurrogatePairs)
{
    const velmora::test::ScopedAppData data;
    const auto file = data.folder().getChildFile ("utf16.xml");
    const auto encode = [] (const std::vector<juce::uint16>& units, bool bigEndian)
    {
        std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
        for (const auto u : units)
        {
            bytes += (char) (bigEndian ? u >> 8 : u & 0xff);
            bytes += (char) (bigEndian ? u & 0xff : u >> 8);
        }
        return bytes;
    };
    const auto unitsOf = [] (const char* ascii)
    {
        std::vector<juce::uint16> units;
        for (const char* c = ascii; *c != 0; ++c)
            units.push_back ((juce::uint16) *c);
        return units;
    };
    const auto document = [&] (std::vector<juce::uint16> inner)
    {
        auto units = unitsOf ("<?xml version=\"1.0\" encoding=\"UTF-16\"?><R t=\"");
        units.insert (units.end(), inner.begin(), inner.end());
        const auto middle = unitsOf ("\">");
        units.insert (units.end(), middle.begin(), middle.end());
        units.insert (units.end(), inner.begin(), inner.end());
        const auto end = unitsOf ("</R>");
        units.insert (units.end(), end.begin(), end.end());
        return units;
    };
    struct Case
    {
        const char* name;
        std::vector<juce::uint16> units;
        const char* utf8;
    };
    const Case cases[] = {
        { "G clef and an emoji", { 0xd834, 0xdd1e, 0x20, 0xd83d, 0xde00, 0x266a }, "\xf0\x9d\x84\x9e \xf0\x9f\x98\x80\xe2\x99\xaa" },
        { "lone high surrogate", { 0x61, 0xd834, 0x62 }, "a\xef\xbf\xbd" "b" },
        { "lone low surrogate", { 0xdd1e, 0x62 }, "\xef\xbf\xbd" "b" },
        { "pair reversed", { 0xdd1e, 0xd834 }, "\xef\xbf\xbd\xef\xbf\xbd" },
    };
    for (const auto& c : cases)
    {
        for (const bool bigEndian : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (bigEndian ? " big-endian" : " little-endian"));
            const auto bytes = encode (document (c.units), bigEndian);
            ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
            const auto expected = juce::String::fromUTF8 (c.utf8);
            const auto result = XmlReader::parseFile (file, "R");
            ASSERT_TRUE (result.ok()) << result.reason;
            EXPECT_EQ (result.root->getStringAttribute ("t"), expected);
            EXPECT_EQ (result.root->getAllSubText(), expected);
            EXPECT_EQ (XmlReader::decodeText (bytes.data(), bytes.size()),
                       "<?xml version=\"1.0\" encoding=\"UTF-16\"?><R t=\"" + expected + "\">" + expected + "</R>");
        }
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

// The tree is JUCE's: text decoded and kept where it stands (blank text dropped), attributes and
// children in document order, comments and instructions left out. Escaped markup stays text.
TEST (XmlReader, BuildsTheTreeInDocumentOrder)
{
    const auto result = XmlReader::parse ("<?xml version=\"1.0\"?>\n<R a=\"1\" b=\"&lt;2&gt;\">\n  <x/>\n  t&amp;u<!-- c --><?p q?>v"
                                          "<![CDATA[<w>]]>\n  <y k=\"&#x41;&#66;\">&lt;a&gt;&lt;a&gt;</y>\n</R>");
    ASSERT_TRUE (result.ok()) << result.reason;
    const auto& r = *result.root;
    EXPECT_EQ (r.getNumAttributes(), 2);
    EXPECT_EQ (r.getAttributeName (0), "a");
    EXPECT_EQ (r.getStringAttribute ("b"), "<2>");
    ASSERT_EQ (r.getNumChildElements(), 3);
    EXPECT_TRUE (r.getChildElement (0)->hasTagName ("x"));
    EXPECT_TRUE (r.getChildElement (1)->isTextElement());
    EXPECT_EQ (r.getChildElement (1)->getText(), "\n  t&uv<w>\n  ");
    EXPECT_EQ (r.getChildElement (2)->getStringAttribute ("k"), "AB");
    EXPECT_EQ (r.getChildElement (2)->getAllSubText(), "<a><a>");

    // Many siblings are linked in linear time, in order.
    std::string many = "<R>";
    for (int i = 0; i < 300000; ++i)
        many += "<c i=\"" + std::to_string (i) + "\"/>";
    many += "</R>";
    const auto wide = XmlReader::parseUtf8 (many.data(), many.size());
    ASSERT_TRUE (wide.ok()) << wide.reason;
    EXPECT_EQ (wide.root->getNumChildElements(), 300000);
    EXPECT_EQ (wide.root->getFirstChildElement()->getIntAttribute ("i"), 0);
    EXPECT_EQ (wide.root->getChildElement (299999)->getIntAttribute ("i"), 299999);
}

// The arena tree holds what the element tree holds: text nodes among the elements in order, names,
// decoded attribute values and the text within, numbers read as XmlElement reads them.
TEST (XmlReader, ArenaTreeHoldsTheDocumentInOrder)
{
    const std::string text = "<?xml version=\"1.0\"?>\n<R a=\"1\" b=\"&lt;2&gt;\">\n  <x n=\" -12abc\" m=\"\"/>\n  t&amp;u<!-- c -->"
                             "<?p q?>v<![CDATA[<w>]]>\n  <y k=\"&#x41;&#66;\">&lt;a&gt;<z>b<q/>c</z>d</y>\n  \n</R>";
    const auto result = XmlReader::parseTree (text.data(), text.size());
    ASSERT_TRUE (result.ok()) << result.reason;
    const auto& r = *result.tree.root();
    EXPECT_STREQ (r.tag, "R");
    ASSERT_EQ (r.numAttributes, 2);
    EXPECT_STREQ (r.attributes[0], "a");
    EXPECT_EQ (r.getStringAttribute ("b"), "<2>");
    EXPECT_EQ (r.getStringAttribute ("B", "none"), "none"); // names are exact
    EXPECT_EQ (r.getIntAttribute ("a"), 1);

    std::vector<const XmlReader::Node*> kids;
    for (const auto* k : r.getChildIterator())
        kids.push_back (k);
    ASSERT_EQ (kids.size(), 3u); // the blank text before </R> is dropped
    EXPECT_STREQ (kids[0]->tag, "x");
    EXPECT_EQ (kids[0]->getIntAttribute ("n", 7), -12);
    EXPECT_EQ (kids[0]->getIntAttribute ("m", 7), 0);
    EXPECT_EQ (kids[0]->getIntAttribute ("missing", 7), 7);
    EXPECT_TRUE (kids[0]->hasAttribute ("m"));
    EXPECT_FALSE (kids[0]->hasAttribute ("missing"));
    EXPECT_EQ (kids[0]->getFirstChildElement(), nullptr);
    EXPECT_EQ (kids[0]->getAllSubText(), "");
    EXPECT_TRUE (kids[1]->isTextElement());
    EXPECT_STREQ (kids[1]->text, "\n  t&uv<w>\n  ");
    EXPECT_EQ (kids[2]->getStringAttribute ("k"), "AB");
    EXPECT_EQ (kids[2]->getAllSubText(), "<a>bcd");
    EXPECT_EQ (kids[2]->getFirstChildElement()->getNextElement()->getAllSubText(), "bc");
    EXPECT_EQ (r.getAllSubText(), "\n  t&uv<w>\n  <a>bcd");

    // UTF-8 names and text pass unchanged.
    const std::string utf8 = "<R \xc3\xa9=\"\xe2\x82\xac\"><\xc3\xa9t\xc3\xa9>\xc3\xbc</\xc3\xa9t\xc3\xa9></R>";
    const auto wide = XmlReader::parseTree (utf8.data(), utf8.size());
    ASSERT_TRUE (wide.ok()) << wide.reason;
    EXPECT_EQ (wide.tree.root()->getStringAttribute ("\xc3\xa9"), juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac")));
    EXPECT_STREQ (wide.tree.root()->firstChild->tag, "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ (wide.tree.root()->getAllSubText(), juce::String (juce::CharPointer_UTF8 ("\xc3\xbc")));
}

// JUCE's binary form of a plug-in state (copyXmlToBinary) is read through the same reader.
TEST (XmlReader, ReadsTheBinaryFormThroughTheReader)
{
    auto binary = [] (const std::string& text, int statedLength)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt (statedLength);
        out.write (text.data(), text.size());
        out.writeByte (0);
        out.flush();
        return block;
    };
    juce::MemoryBlock fromJuce;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("empty"), fromJuce);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* tag; // null: refused
    } cases[] {
        { "written by JUCE", fromJuce, "empty" },
        { "stated length past the end", binary ("<s/>", 1 << 30), "s" },
        { "zero inside the stated length", binary ("<s/>", 100), "s" },
        { "100,000 levels", binary (nested ("s", 100000), (int) nested ("s", 100000).size() + 1), nullptr },
        { "text after an instruction", binary ("<s><?p?>x</s>", 14), "s" },
        { "other magic", juce::MemoryBlock ("VC2?\4\0\0\0<s/>", 12), nullptr },
        { "too short", juce::MemoryBlock ("VC2!\4\0\0", 7), nullptr },
    };
    // A VST3 host's state handed to a host is rewritten as the document JUCE's VST3 host reads of
    // it: the text of the root's first IComponent and IEditController children (names matched
    // ignoring case, as that host does), nothing else; what that host takes from it is unchanged.
    const std::string mixed = "<VST3PluginState><?p?>t<!-- c --><c a=\"" + std::string (100, 'x') + "\"><IComponent>no</IComponent></c>"
                              "<icomponent>12.<!-- c -->ab&amp;<b>c</b></icomponent><IComponent>second</IComponent>"
                              "<IEditController>7.xyz</IEditController>u</VST3PluginState>";
    auto state = binary (mixed, (int) mixed.size() + 1);
    ASSERT_TRUE (XmlReader::rewriteBinaryState (state));
    const auto back = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->getTagName(), "VST3PluginState");
    EXPECT_EQ (back->getNumChildElements(), 2);
    EXPECT_EQ (back->getChildElementAllSubText ("IComponent", {}), "12.ab&c");
    EXPECT_EQ (back->getChildElementAllSubText ("IEditController", {}), "7.xyz");
    // Another processor's own document (an in-process instrument's) reaches it whole.
    const std::string own = "<probe a=\"1\"><?p?><x b=\"2\">t</x><IComponent>kept</IComponent></probe>";
    auto ownState = binary (own, (int) own.size() + 1);
    ASSERT_TRUE (XmlReader::rewriteBinaryState (ownState));
    const auto ownBack = juce::AudioProcessor::getXmlFromBinary (ownState.getData(), (int) ownState.getSize());
    ASSERT_NE (ownBack, nullptr);
    EXPECT_EQ (ownBack->getTagName(), "probe");
    EXPECT_EQ (ownBack->getIntAttribute ("a"), 1);
    EXPECT_EQ (ownBack->getNumChildElements(), 2);
    EXPECT_EQ (ownBack->getChildByName ("x")->getStringAttribute ("b"), "2");
    auto deep = binary (nested ("s", 100000), 1 << 30);
    const auto deepBefore = deep;
    EXPECT_FALSE (XmlReader::rewriteBinaryState (deep));
    EXPECT_EQ (deep, deepBefore);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = XmlReader::parseBinary (c.bytes.getData(), c.bytes.getSize());
        if (c.tag == nullptr)
            EXPECT_FALSE (result.ok());
        else
            EXPECT_TRUE (result.ok() && result.root->hasTagName (c.tag)) << result.reason;
    }
}

// JUCE keeps every name of a juce::XmlElement tree in its process-wide pool, where each new one
// costs time in proportion to the pool's size. A refused document adds none of its names (they are
// counted before any is pooled), and plug-in states rewritten for a host add none of theirs.
TEST (XmlReader, RefusedDocumentsAndPluginStatesLeaveNoNamesInJucesPool)
{
    velmora::test::keepPooledNames();
    const auto elements = [] (const std::string& prefix, int count, const std::string& inside = {}, const std::string& root = "R")
    {
        std::string text = "<" + root + ">";
        for (int i = 0; i < count; ++i)
            text += "<" + prefix + std::to_string (i) + "/>";
        return text + inside + "</" + root + ">";
    };

    const auto accepted = elements ("acceptedName", 10);
    ASSERT_TRUE (XmlReader::parseUtf8 (accepted.data(), accepted.size()).ok());
    EXPECT_TRUE (velmora::test::isPooled ("acceptedName3")); // what an accepted tree brings stays

    const auto refused = elements ("refusedName", (int) XmlReader::maxNames + 100);
    EXPECT_EQ (XmlReader::parseUtf8 (refused.data(), refused.size()).reason, "too many distinct names");
    for (const char* name : { "refusedName0", "refusedName4000", "refusedName4195" })
        EXPECT_FALSE (velmora::test::isPooled (name)) << name;

    const auto plugin = elements ("stateName", 4000, "<IComponent>8.AAAAAAAAAA</IComponent>", "VST3PluginState");
    auto state = velmora::test::binaryFormOf (plugin);
    ASSERT_TRUE (XmlReader::rewriteBinaryState (state));
    for (const char* name : { "stateName0", "stateName3999" })
        EXPECT_FALSE (velmora::test::isPooled (name)) << name;
}
