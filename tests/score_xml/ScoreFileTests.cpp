#include "ScoreXmlSupport.h"

#include "score/MusicXmlReader.h"
#include "score/MusicXmlWriter.h"

#include <gtest/gtest.h>

using namespace Score;
using namespace velmora::test;

namespace
{
constexpr juce::int64 limit = 67108864;

juce::String smallScore (const juce::String& title)
{
    auto doc = kitchenSinkScore();
    doc.title = title;
    return MusicXmlWriter::write (doc);
}

juce::String containerXml (const juce::String& path)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container><rootfiles><rootfile full-path=\"" + path
           + "\" media-type=\"application/vnd.recordare.musicxml+xml\"/></rootfiles></container>\n";
}

class ScoreFiles : public ::testing::Test
{
protected:
    juce::TemporaryFile folderFile;
    juce::File dir;

    void SetUp() override
    {
        dir = folderFile.getFile();
        ASSERT_TRUE (dir.createDirectory());
    }

    void TearDown() override { dir.deleteRecursively(); }

    juce::File put (const juce::String& name, const juce::String& text)
    {
        auto file = dir.getChildFile (name);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (text, false, false, "\n"));
        return file;
    }

    // A real zip made by the zip tool, entries stored in the order given.
    juce::File zip (const juce::String& name, const juce::StringArray& entries)
    {
        auto archive = dir.getChildFile (name);
        juce::String command = "cd '" + dir.getFullPathName() + "' && zip -q -X '" + archive.getFileName() + "'";
        for (const auto& entry : entries)
            command << " '" << entry << "'";
        juce::String output;
        EXPECT_EQ (runProgram ({ "sh", "-c", command }, &output), 0) << output;
        return archive;
    }

    static void expectIntact (const juce::File& archive)
    {
        juce::String output;
        EXPECT_EQ (runProgram ({ "unzip", "-t", "-q", archive.getFullPathName() }, &output), 0) << output;
    }

    static void expectValidContainer (const juce::File& container)
    {
        juce::String output;
        EXPECT_EQ (runProgram ({ "xmllint", "--noout", "--nonet", "--schema",
                                 schemaDir().getChildFile ("container.xsd").getFullPathName(), container.getFullPathName() },
                               &output),
                   0)
            << output;
    }

    static juce::String readTitle (const juce::File& file, juce::String* error = nullptr)
    {
        Document doc;
        doc.title = "untouched";
        const auto result = MusicXmlReader::readFile (file, doc);
        if (error != nullptr)
            *error = result.getErrorMessage();
        return doc.title;
    }
};
} // namespace

TEST_F (ScoreFiles, CompressedContainersFindTheirScore)
{
    put ("a.xml", smallScore ("Wrong"));
    put ("score.xml", smallScore ("Named"));
    expectValidContainer (put ("META-INF/container.xml", containerXml ("score.xml")));
    const auto named = zip ("named.mxl", { "a.xml", "score.xml", "META-INF/container.xml" });
    expectIntact (named);
    EXPECT_EQ (readTitle (named), "Named");

    put ("META-INF/other.xml", smallScore ("Meta"));
    put ("notes.txt", "just notes");
    put ("Song.MUSICXML", smallScore ("Song"));
    const auto scanned = zip ("scanned.mxl", { "META-INF/other.xml", "notes.txt", "Song.MUSICXML" });
    expectIntact (scanned);
    EXPECT_EQ (readTitle (scanned), "Song");

    // A container.xml that cannot be used is passed over silently for the entry scan.
    put ("bad/META-INF/container.xml", "<!DOCTYPE c [<!ENTITY x \"&x;\">]><container><rootfiles><rootfile full-path=\"&x;\"/>"
                                       "</rootfiles></container>");
    put ("bad/Song.musicxml", smallScore ("Scanned"));
    juce::String command = "cd '" + dir.getChildFile ("bad").getFullPathName() + "' && zip -q -X ../bad.mxl META-INF/container.xml Song.musicxml";
    ASSERT_EQ (runProgram ({ "sh", "-c", command }), 0);
    expectIntact (dir.getChildFile ("bad.mxl"));
    EXPECT_EQ (readTitle (dir.getChildFile ("bad.mxl")), "Scanned");
}

TEST_F (ScoreFiles, FailuresKeepTheDocument)
{
    put ("score.xml", smallScore ("Song"));
    expectValidContainer (put ("META-INF/container.xml", containerXml ("missing.xml")));
    const auto missing = zip ("missing.mxl", { "score.xml", "META-INF/container.xml" });
    expectIntact (missing);

    put ("readme.txt", "no score here");
    const auto none = zip ("none.mxl", { "readme.txt" });
    expectIntact (none);

    const auto text = put ("plain.mxl", smallScore ("Plain"));
    const auto broken = put ("broken.musicxml", "<score-partwise><part>");

    const struct
    {
        juce::File file;
        juce::String message;
    } cases[] {
        { missing, "No score was found inside the .mxl file." },
        { none, "No score was found inside the .mxl file." },
        { text, "Compressed MusicXML (.mxl) could not be opened." },
        { dir.getChildFile ("absent.mxl"), "Compressed MusicXML (.mxl) could not be opened." },
        { broken, "MusicXML could not be parsed: " },
        { dir.getChildFile ("absent.xml"), "MusicXML could not be parsed: " },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ (readTitle (c.file, &error), "untouched") << c.file.getFileName();
        EXPECT_TRUE (error.startsWith (c.message)) << c.file.getFileName() << ": " << error;
    }
}

TEST_F (ScoreFiles, SizeLimits)
{
    const auto score = smallScore ("Big");
    const auto bytes = (juce::int64) score.getNumBytesAsUTF8();

    // Plain files: 64 MiB passes the size check (white space after the root), one byte more fails.
    for (const juce::int64 size : { limit, limit + 1 })
    {
        auto file = dir.getChildFile ("big" + juce::String (size) + ".musicxml");
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            out.write (score.toRawUTF8(), (size_t) bytes);
            juce::HeapBlock<char> spaces (1 << 20);
            std::memset (spaces.get(), ' ', 1 << 20);
            for (juce::int64 left = size - bytes; left > 0; left -= (1 << 20))
                out.write (spaces.get(), (size_t) std::min<juce::int64> (left, 1 << 20));
        }
        ASSERT_EQ (file.getSize(), size);
        juce::String error;
        const auto title = readTitle (file, &error);
        if (size == limit)
            EXPECT_EQ (title, "Big") << error;
        else
            EXPECT_EQ (error, "MusicXML file is too large (more than 67108864 bytes).");
        file.deleteFile();
    }

    // A zip bomb: an entry that inflates beyond 64 MiB.
    {
        auto entry = dir.getChildFile ("huge.xml");
        {
            juce::FileOutputStream out (entry);
            juce::HeapBlock<char> spaces (1 << 20);
            std::memset (spaces.get(), ' ', 1 << 20);
            for (int i = 0; i < 65; ++i)
                out.write (spaces.get(), 1 << 20);
        }
        const auto bomb = zip ("bomb.mxl", { "huge.xml" });
        entry.deleteFile();
        expectIntact (bomb);
        juce::String error;
        EXPECT_EQ (readTitle (bomb, &error), "untouched");
        EXPECT_EQ (error, "The score inside the .mxl file is too large (more than 67108864 bytes).");

        // The same entry with recorded sizes that lie (in the local and the central header):
        // the copy stops one byte past the limit.
        juce::MemoryBlock data;
        ASSERT_TRUE (bomb.loadFileAsData (data));
        auto* raw = static_cast<juce::uint8*> (data.getData());
        const auto setSize = [raw] (size_t at) { raw[at] = 0xe8; raw[at + 1] = 0x03; raw[at + 2] = 0; raw[at + 3] = 0; };
        ASSERT_EQ (juce::ByteOrder::littleEndianInt (raw), 0x04034b50u);
        setSize (22);
        for (size_t i = 0; i + 4 < data.getSize(); ++i)
            if (juce::ByteOrder::littleEndianInt (raw + i) == 0x02014b50u)
                setSize (i + 24);
        const auto liar = dir.getChildFile ("liar.mxl");
        ASSERT_TRUE (liar.replaceWithData (data.getData(), data.getSize()));
        EXPECT_EQ (readTitle (liar, &error), "untouched");
        EXPECT_EQ (error, "The score inside the .mxl file is too large (more than 67108864 bytes).");
    }
}

TEST_F (ScoreFiles, TextIsDecodedByItsByteOrderMark)
{
    // The G clef lies beyond the basic plane: a surrogate pair in UTF-16. Put in as itself (the
    // writer may write it as a character reference).
    const juce::String clef (juce::CharPointer_UTF8 ("\xf0\x9d\x84\x9e"));
    const juce::String words (juce::CharPointer_UTF8 ("K\xc3\xbc\x63he \xe2\x99\xaa "));
    const auto title = words + clef;
    const auto text = smallScore (words + "[clef]").replace ("[clef]", clef);
    ASSERT_TRUE (text.contains (clef));
    const auto utf8 = put ("utf8.musicxml", text);

    auto writeUtf16 = [&] (const char* name, bool bigEndian)
    {
        juce::MemoryOutputStream out;
        out.writeByte ((char) (bigEndian ? 0xfe : 0xff));
        out.writeByte ((char) (bigEndian ? 0xff : 0xfe));
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            juce::CharPointer_UTF16::CharType units[2];
            juce::CharPointer_UTF16 dest (units);
            dest.write (p.getAndAdvance());
            for (auto* u = units; u < dest.getAddress(); ++u)
            {
                if (bigEndian)
                    out.writeShortBigEndian ((short) *u);
                else
                    out.writeShort ((short) *u);
            }
        }
        auto file = dir.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
        return file;
    };
    auto withUtf8Mark = dir.getChildFile ("bom8.xml");
    {
        juce::FileOutputStream out (withUtf8Mark);
        out.write ("\xef\xbb\xbf", 3);
        out << text;
    }

    Document expected;
    ASSERT_TRUE (MusicXmlReader::readFile (utf8, expected).wasOk());
    EXPECT_EQ (expected.title, title);
    for (const auto& file : { writeUtf16 ("le.musicxml", false), writeUtf16 ("be.musicxml", true), withUtf8Mark })
    {
        Document doc;
        const auto result = MusicXmlReader::readFile (file, doc);
        ASSERT_TRUE (result.wasOk()) << file.getFileName() << ": " << result.getErrorMessage();
        EXPECT_TRUE (sameLines (describeWritten (doc), describeWritten (expected))) << file.getFileName();
    }
}

// Whatever precedes it (comments, processing instructions, white space, a byte-order mark), an
// entity declaration or an attribute default before the root is refused before the parser could
// expand it, through every way in: text, a .musicxml file and a .mxl whose container and score
// both carry it.
TEST_F (ScoreFiles, HostilePrologsAreRefusedEverywhere)
{
    const auto body = [] {
        const auto written = smallScore ("Prolog");
        return written.substring (written.indexOf ("<score-partwise"));
    }();
    const juce::String bomEntities = [] {
        juce::String s = "<!ENTITY a0 \"ha\">\n";
        for (int i = 1; i <= 10; ++i)
            s << "<!ENTITY a" << i << " \"" << juce::String::repeatedString ("&a" + juce::String (i - 1) + ";", 10) << "\">\n";
        return s;
    }();
    const juce::String declares = "the document type declaration declares entities";
    const struct
    {
        const char* name;
        juce::String subset;
        juce::String reference;
        juce::String reason;
    } entities[] {
        { "self", "<!ENTITY loop \"&loop;\">", "&loop;", declares },
        { "bomb", bomEntities, "&a10;", declares },
        // Copied into every element of that name that lacks it: the one in the body, and the container's.
        { "attribute default", "<!ATTLIST work-title pad CDATA \"" + juce::String::repeatedString ("p", 100000) + "\">\n"
                               "<!ATTLIST rootfile pad CDATA \"p\">", "Default",
          "the document type declaration gives attributes default values" },
    };
    const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const struct
    {
        const char* name;
        juce::String before;
        bool byteOrderMark;
    } prologs[] {
        { "comment", declaration + "\n<!-- made by hand -->\n", false },
        { "instruction", declaration + "<?editor mode=\"x\"?>", false },
        { "both", declaration + "<!-- first --><?editor x?>", false },
        { "spaced", declaration + " \n\t<!-- a -->\r\n  <!-- b --> \n<?p?>\n\n", false },
        { "mark", "<!-- after a mark -->\n", true },
    };
    const juce::String plainDoctype = "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
                                      "\"http://www.musicxml.org/dtds/partwise.dtd\">\n";

    int n = 0;
    for (const auto& prolog : prologs)
    {
        for (const auto& entity : entities)
        {
            SCOPED_TRACE (juce::String (prolog.name) + " / " + entity.name);
            const auto refused = "MusicXML could not be parsed: " + entity.reason;
            const auto hostileBody = body.replace ("<work-title>Prolog</work-title>", "<work-title>" + entity.reference + "</work-title>");
            ASSERT_NE (hostileBody, body);
            const auto hostile = prolog.before + "<!DOCTYPE score-partwise [\n" + entity.subset + "]>\n" + hostileBody;
            const auto clean = prolog.before + plainDoctype + body;

            const auto folder = dir.getChildFile ("case" + juce::String (++n));
            const auto writeFile = [&] (const juce::String& name, const juce::String& text)
            {
                auto file = folder.getChildFile (name);
                file.getParentDirectory().createDirectory();
                juce::FileOutputStream out (file);
                if (prolog.byteOrderMark)
                    out.write ("\xef\xbb\xbf", 3);
                out << text;
                EXPECT_TRUE (out.getStatus().wasOk());
                return file;
            };
            const auto zipFolder = [&] (const juce::String& archiveName, const juce::String& container, const juce::String& score)
            {
                writeFile (archiveName + "/META-INF/container.xml", container);
                writeFile (archiveName + "/score.musicxml", score);
                const auto archive = folder.getChildFile (archiveName + ".mxl");
                const auto command = "cd '" + folder.getChildFile (archiveName).getFullPathName() + "' && zip -q -X '"
                                     + archive.getFullPathName() + "' META-INF/container.xml score.musicxml";
                EXPECT_EQ (runProgram ({ "sh", "-c", command }), 0);
                return archive;
            };
            const auto hostileContainer = prolog.before + "<!DOCTYPE container [\n" + entity.subset + "]>\n"
                                          + "<container><rootfiles><rootfile full-path=\"score.musicxml\" title=\""
                                          + entity.reference + "\"/></rootfiles></container>";
            const auto cleanContainer = prolog.before + plainDoctype.replace ("score-partwise", "container")
                                        + "<container><rootfiles><rootfile full-path=\"score.musicxml\"/></rootfiles></container>";

            {
                Document doc;
                doc.title = "untouched";
                const auto result = MusicXmlReader::read ((prolog.byteOrderMark ? juce::String::charToString (0xfeff) : juce::String()) + hostile, doc);
                EXPECT_EQ (result.getErrorMessage(), refused);
                EXPECT_EQ (doc.title, "untouched");
            }
            for (const auto& file : { writeFile ("score.musicxml", hostile), zipFolder ("hostile", hostileContainer, hostile),
                                      zipFolder ("score", cleanContainer, hostile) })
            {
                juce::String error;
                EXPECT_EQ (readTitle (file, &error), "untouched") << file.getFileName();
                EXPECT_EQ (error, refused) << file.getFileName();
            }

            {
                Document doc;
                const auto result = MusicXmlReader::read ((prolog.byteOrderMark ? juce::String::charToString (0xfeff) : juce::String()) + clean, doc);
                EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
                EXPECT_EQ (doc.title, "Prolog");
            }
            // The container's refused entities are passed over; the score is found by the entry scan.
            for (const auto& file : { writeFile ("clean.musicxml", clean), zipFolder ("clean", cleanContainer, clean),
                                      zipFolder ("container", hostileContainer, clean) })
            {
                juce::String error;
                EXPECT_EQ (readTitle (file, &error), "Prolog") << file.getFileName() << ": " << error;
            }
        }
    }
}

// The forms that broke the old guarded parser, as a score and inside a .mxl (as its score and as its
// container): a refused score leaves the document as it was with a reason, a well-formed one reads,
// and a bad container is passed over for the entry scan. None crashes or hangs.
TEST_F (ScoreFiles, HostileXmlFormsOpenWithoutCrashOrHang)
{
    const auto body = [] {
        const auto written = smallScore ("Forms");
        return written.substring (written.indexOf ("<score-partwise"));
    }();
    const std::string root = "<score-partwise version=\"4.0\"";
    auto repeat = [] (const std::string& part, int times)
    {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += part;
        return text;
    };
    auto withTitle = [&body] (const std::string& title)
    {
        return body.replace ("<work-title>Forms</work-title>", "<work-title>" + juce::String (title) + "</work-title>").toStdString();
    };
    std::string laughs = "<!DOCTYPE score-partwise [<!ENTITY l0 \"ha\">";
    for (int i = 1; i <= 9; ++i)
        laughs += "<!ENTITY l" + std::to_string (i) + " \"" + repeat ("&l" + std::to_string (i - 1) + ";", 10) + "\">";
    laughs += "]>";

    const struct
    {
        const char* name;
        std::string bytes;
        const char* title; // null: refused
    } forms[] {
        { "comment with a quote in the start tag", "<score-partwise <!--\"-->>" + repeat ("<part>", 100000), nullptr },
        { "processing instruction with a quote in the start tag", "<score-partwise <?p \"?>>" + repeat ("<part>", 100000), nullptr },
        { "text after a processing instruction", withTitle ("<?p?>Forms"), "Forms" },
        { "escaped deep XML in a value", withTitle (repeat ("&lt;a&gt;", 100000)), "escaped" },
        { "1,000,000 levels", root + ">" + repeat ("<a>", 1000000) + repeat ("</a>", 1000000) + "</score-partwise>", nullptr },
        { "billion laughs", laughs + withTitle ("&l9;"), nullptr },
        { "hexadecimal reference and NUL bytes", withTitle ("&#X") + std::string ("\0\0<a>&#X\0", 9), nullptr },
    };

    auto putBytes = [this] (const juce::String& name, const std::string& bytes)
    {
        auto file = dir.getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        out.write (bytes.data(), bytes.size());
        return file;
    };
    const std::string container = "<container><rootfiles><rootfile full-path=\"score.musicxml\"/></rootfiles></container>";

    int n = 0;
    for (const auto& form : forms)
    {
        SCOPED_TRACE (form.name);
        const auto folder = "case" + juce::String (++n);
        const auto file = putBytes (folder + "/plain.musicxml", form.bytes);
        putBytes (folder + "/s/META-INF/container.xml", container);
        putBytes (folder + "/s/score.musicxml", form.bytes);
        putBytes (folder + "/c/META-INF/container.xml", form.bytes);
        putBytes (folder + "/c/score.musicxml", withTitle ("Clean"));
        for (const auto* archive : { "s", "c" })
        {
            const auto command = "cd '" + dir.getChildFile (folder + "/" + archive).getFullPathName()
                                 + "' && zip -q -X ../" + archive + ".mxl META-INF/container.xml score.musicxml";
            ASSERT_EQ (runProgram ({ "sh", "-c", command }), 0);
        }

        for (const auto& scoreFile : { file, dir.getChildFile (folder + "/s.mxl") })
        {
            juce::String error;
            const auto title = readTitle (scoreFile, &error);
            if (form.title == nullptr)
            {
                EXPECT_EQ (title, "untouched") << scoreFile.getFileName();
                EXPECT_TRUE (error.startsWith ("MusicXML ")) << error;
            }
            else
            {
                EXPECT_TRUE (error.isEmpty()) << scoreFile.getFileName() << ": " << error;
                if (juce::String (form.title) == "escaped")
                    EXPECT_EQ (title, juce::String (repeat ("<a>", 100000)));
                else
                    EXPECT_EQ (title, form.title);
            }
        }
        EXPECT_EQ (readTitle (dir.getChildFile (folder + "/c.mxl")), "Clean") << "a bad container is passed over";
    }
}
