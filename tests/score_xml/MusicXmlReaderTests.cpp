#include "ScoreXmlSupport.h"

#include "score/MusicXmlReader.h"
#include "score/MusicXmlWriter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

using namespace Score;
using namespace velmora::test;

namespace
{
juce::String score (const juce::String& partList, const juce::String& parts, const juce::String& header = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">" + header + "<part-list>" + partList
           + "</part-list>" + parts + "</score-partwise>";
}

juce::String onePart (const juce::String& measures, const juce::String& scorePart = "<score-part id=\"P1\"><part-name>Flute</part-name></score-part>")
{
    return score (scorePart, "<part id=\"P1\">" + measures + "</part>");
}

juce::String pitchNote (const char* step, int octave, int duration, const juce::String& extra = {}, const juce::String& after = {})
{
    return "<note>" + extra + "<pitch><step>" + juce::String (step) + "</step><octave>" + juce::String (octave)
           + "</octave></pitch><duration>" + juce::String (duration) + "</duration>" + after + "</note>";
}

Document readOk (const juce::String& text)
{
    Document doc;
    const auto result = MusicXmlReader::read (text, doc);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    return doc;
}

juce::String nested (int depth)
{
    juce::String text = "<score-partwise>";
    juce::String open, close;
    for (int i = 1; i < depth; ++i)
    {
        open << "<a>";
        close << "</a>";
    }
    return text + open + close + "</score-partwise>";
}
} // namespace

TEST (MusicXmlReader, FailuresLeaveTheDocumentUntouched)
{
    const juce::String bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE score-partwise [\n<!ENTITY a0 \"ha\">\n"
                              + [] {
                                    juce::String s;
                                    for (int i = 1; i <= 10; ++i)
                                        s << "<!ENTITY a" << i << " \"" << juce::String::repeatedString ("&a" + juce::String (i - 1) + ";", 10) << "\">\n";
                                    return s;
                                }()
                              + "]>\n<score-partwise><work><work-title>&a10;</work-title></work><part-list/><part id=\"P1\"/></score-partwise>";
    const juce::String selfNaming = "<!DOCTYPE score-partwise [<!ENTITY loop \"&loop;\">]><score-partwise><part id=\"P1\">&loop;</part></score-partwise>";
    const juce::String parameterEntity = "<!DOCTYPE score-partwise [<!eNtItY % p \"x\">]><score-partwise><part id=\"P1\"/></score-partwise>";

    const struct
    {
        juce::String text;
        juce::String message;   // whole message, or its start when it ends with ": "
    } cases[] {
        { "<score-partwise version=\"4.0\"/>", "The MusicXML file contains no parts." },
        { "<score-partwise><part-list/></score-partwise>", "The MusicXML file contains no parts." },
        { "<score-timewise><part id=\"P1\"/></score-timewise>", "score-timewise MusicXML is not supported. Export as partwise MusicXML." },
        { "<html><body/></html>", "Not a MusicXML score (score-partwise root expected)." },
        { "", "MusicXML could not be parsed: " },
        { "not xml at all", "MusicXML could not be parsed: " },
        { "<score-partwise><part id=\"P1\">", "MusicXML could not be parsed: " },
        { nested (513), "MusicXML is nested too deeply to be read safely." },
        { bomb, "MusicXML could not be parsed: " },
        { selfNaming, "MusicXML could not be parsed: " },
        { parameterEntity, "MusicXML could not be parsed: " },
        // An instruction that hides the keyword until instructions are gone.
        { "<!<?x?>DOCTYPE score-partwise [<!ENTITY loop \"&loop;\">]><score-partwise><part id=\"P1\">&loop;</part></score-partwise>",
          "MusicXML could not be parsed: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 80));
        Document doc;
        doc.title = "Keep me";
        doc.parts.resize (2);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = MusicXmlReader::read (c.text, doc);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);
        ASSERT_TRUE (result.failed());
        if (c.message.endsWith (": "))
        {
            EXPECT_TRUE (result.getErrorMessage().startsWith (c.message)) << result.getErrorMessage();
            EXPECT_GT (result.getErrorMessage().length(), c.message.length()) << "a reason follows";
        }
        else
            EXPECT_EQ (result.getErrorMessage(), c.message);
        EXPECT_EQ (doc.title, "Keep me");
        EXPECT_EQ (doc.parts.size(), 2u);
    }
}

TEST (MusicXmlReader, NestingGuard)
{
    // Depth 512 reached, then something placed at that depth.
    auto at512 = [] (const juce::String& inner)
    {
        juce::String open, close;
        for (int i = 0; i < 511; ++i)
        {
            open << "<a>";
            close << "</a>";
        }
        return "<r>" + open + inner + close + "</r>";
    };
    const struct
    {
        juce::String text;
        bool refused;
    } cases[] {
        { nested (512), false },
        { nested (513), true },
        { at512 ("<e>x</e>"), true },
        // Comments, CDATA, processing instructions, declarations and quoted ">" do not count.
        { at512 ("<!-- <b><c> -->"), false },
        { at512 ("<![CDATA[<b><c><d>]]>"), false },
        { at512 ("<?pi <b> ?>"), false },
        { at512 ("<!DECL <b>"), false },
        { at512 ("<e/><e a=\"x\" />"), true }, // an empty element is a level too
        { at512 ("<e q=\"<>\" t='>'/>"), false },
        { at512 ("<e q=\"/\">"), true },
        // Closing tags never take the depth below zero.
        { "</a></a></a>" + nested (512), false },
        // An unterminated comment ends the scan.
        { "<!-- " + nested (600), false },
    };
    for (const auto& c : cases)
    {
        Document doc;
        EXPECT_EQ (MusicXmlReader::read (c.text, doc).getErrorMessage() == "MusicXML is nested too deeply to be read safely.",
                   c.refused)
            << c.text.substring (0, 120);
    }

    // The 512-deep document itself reads (it simply has no parts).
    Document doc;
    EXPECT_EQ (MusicXmlReader::read (nested (512), doc).getErrorMessage(), "The MusicXML file contains no parts.");
}

TEST (MusicXmlReader, HeaderTitlesAndParts)
{
    const struct
    {
        juce::String header;
        juce::String title, movement;
    } titles[] {
        { {}, "Untitled", {} },
        { "<work><work-title>A</work-title></work><movement-title>A</movement-title>", "A", {} },
        { "<movement-title>B</movement-title>", "B", {} },
        { "<work><work-title> A </work-title></work><movement-title>B</movement-title>", "A", "B" },
    };
    for (const auto& t : titles)
    {
        const auto doc = readOk (score ("<score-part id=\"P1\"/>", "<part id=\"P1\"><measure/></part>", t.header));
        EXPECT_EQ (doc.title, t.title);
        EXPECT_EQ (doc.movementTitle, t.movement);
    }

    const auto doc = readOk (score (
        "<score-part id=\"P1\"><part-name>Violin</part-name><part-abbreviation>Vln.</part-abbreviation>"
        "<midi-instrument id=\"I0\"><midi-channel>30</midi-channel></midi-instrument>"
        "<midi-instrument id=\"I1\"><midi-channel>3</midi-channel><midi-program>41</midi-program></midi-instrument>"
        "<midi-instrument id=\"I2\"><midi-channel>5</midi-channel><midi-program>1</midi-program></midi-instrument></score-part>"
        "<score-part id=\"P2\"/>",
        "<part id=\"P1\"><measure/></part><part id=\"P2\"><measure/></part><part id=\"P9\"><measure/></part>",
        "<identification><creator type=\"composer\">X</creator><creator type=\"composer\">Y</creator>"
        "<creator type=\"poet\">P</creator><creator type=\"arranger\">R</creator><creator type=\"editor\">E</creator></identification>"));
    EXPECT_EQ (doc.composer, "Y");
    EXPECT_EQ (doc.lyricist, "P");
    EXPECT_EQ (doc.arranger, "R");
    ASSERT_EQ (doc.parts.size(), 3u);
    EXPECT_EQ (doc.parts[0].name, "Violin");
    EXPECT_EQ (doc.parts[0].abbreviation, "Vln.");
    EXPECT_EQ (doc.parts[0].program, 40);
    EXPECT_EQ (doc.parts[0].channel, 3);
    EXPECT_EQ (doc.parts[1].name, "Part 2");
    EXPECT_EQ (doc.parts[2].name, "Part 3");
    EXPECT_EQ (doc.parts[2].channel, 1);
}

TEST (MusicXmlReader, TimingVoicesAndChords)
{
    // Divisions 0 count as 1; voices "1", "2", "5", "6" and a fifth one on one staff.
    const auto doc = readOk (onePart (
        "<measure number=\"1\"><attributes><divisions>0</divisions><time><beats>3+2</beats><beat-type>8</beat-type></time></attributes>"
        + pitchNote ("C", 4, 1, {}, "<voice>1</voice><type>quarter</type>")
        + pitchNote ("E", 4, 1, "<chord/>", "<voice>1</voice>")
        + "<backup><duration>9</duration></backup>"
        + pitchNote ("D", 4, 1, {}, "<voice>2</voice>")
        + "<forward><duration>1</duration></forward>"
        + pitchNote ("F", 4, 1, {}, "<voice>5</voice>")
        + pitchNote ("G", 4, 1, {}, "<voice>6</voice>")
        + pitchNote ("A", 4, 1, {}, "<voice>7</voice>")
        + "<note><cue/><pitch><step>B</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice></note>"
        + "</measure><measure><attributes><time><beats>40</beats><beat-type>64</beat-type></time></attributes></measure>"));
    ASSERT_EQ (doc.measureInfo.size(), 2u);
    EXPECT_EQ (doc.measureInfo[0].beats, 5);
    EXPECT_EQ (doc.measureInfo[0].beatType, 8);
    EXPECT_EQ (doc.measureInfo[1].beats, 32);
    EXPECT_EQ (doc.measureInfo[1].beatType, 32);
    const auto& events = doc.parts[0].measures[0].events;
    ASSERT_EQ (events.size(), 5u);
    // (voice, start, pitches) in normalised order.
    const int expected[][3] { { 1, 0, 2 }, { 2, 0, 1 }, { 3, 960, 1 }, { 4, 1440, 1 }, { 4, 1920, 1 } };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (events[i].voice, expected[i][0]) << i;
        EXPECT_EQ (events[i].start, expected[i][1]) << i;
        EXPECT_EQ ((int) events[i].pitches.size(), expected[i][2]) << i;
        EXPECT_EQ (events[i].duration, 480) << i;
    }
    EXPECT_EQ (events[0].pitches[0].midi, 60);
    EXPECT_EQ (events[0].pitches[1].midi, 64);
}

TEST (MusicXmlReader, PitchesTranspositionAndPercussion)
{
    const auto clarinet = readOk (score (
        "<score-part id=\"P1\"><part-name>Flute</part-name></score-part><score-part id=\"P2\"><part-name>Clarinet</part-name></score-part>",
        "<part id=\"P1\"><measure><attributes><key><fifths>-2</fifths></key></attributes>" + pitchNote ("C", 5, 1) + "</measure></part>"
        "<part id=\"P2\"><measure><attributes><key><fifths>0</fifths></key><transpose><diatonic>-1</diatonic><chromatic>-2</chromatic>"
        "</transpose></attributes>" + pitchNote ("D", 5, 1) + "</measure><measure><attributes><key><fifths>-2</fifths></key>"
        "</attributes></measure></part>"));
    const auto& part = clarinet.parts[1];
    EXPECT_EQ (part.transposeChromatic, -2);
    EXPECT_EQ (part.measures[0].events[0].pitches[0].midi, 72);
    EXPECT_EQ (part.measures[0].events[0].pitches[0].step, 1);
    EXPECT_EQ (part.measures[0].events[0].pitches[0].octave, 5);
    EXPECT_EQ (clarinet.measureInfo[0].keyFifths, -2);
    EXPECT_EQ (part.measures[0].keyFifths, 0);          // its own key
    EXPECT_EQ (part.measures[1].keyFifths, noValue);    // the same as the concert key

    const auto drums = readOk (onePart (
        "<measure><note><unpitched><display-step>E</display-step><display-octave>4</display-octave></unpitched><duration>1</duration>"
        "<instrument id=\"D1\"/><notehead>cross</notehead></note>"
        "<note><unpitched><display-step>E</display-step><display-octave>4</display-octave></unpitched><duration>1</duration></note>"
        "<note><pitch><step>G</step><alter>1.5</alter><octave>12</octave></pitch><duration>1</duration></note></measure>",
        "<score-part id=\"P1\"><midi-instrument id=\"D1\"><midi-unpitched>39</midi-unpitched></midi-instrument></score-part>"));
    const auto& d = drums.parts[0];
    EXPECT_TRUE (d.percussion);
    EXPECT_EQ (d.channel, 10);
    EXPECT_EQ (d.clefs, std::vector<int> { Clef::percussion });
    EXPECT_EQ (d.measures[0].events[0].pitches[0].midi, 38);
    EXPECT_TRUE (d.measures[0].events[0].pitches[0].xNotehead);
    EXPECT_EQ (d.measures[0].events[1].pitches[0].midi, 64);
    EXPECT_EQ (d.measures[0].events[2].pitches[0].alter, 2);
    EXPECT_EQ (d.measures[0].events[2].pitches[0].midi, 127);
}

TEST (MusicXmlReader, DirectionsDynamicsAndPedals)
{
    const auto doc = readOk (onePart (
        "<measure><direction><direction-type><metronome><beat-unit>quarter</beat-unit><beat-unit-dot/><per-minute>60</per-minute>"
        "</metronome></direction-type></direction>"
        "<direction><direction-type><words>x</words></direction-type><sound tempo=\"200\"/></direction>"
        "<direction><direction-type><dynamics><mf/></dynamics></direction-type></direction>"
        "<note><rest/><duration>1</duration></note>" + pitchNote ("C", 4, 1) + pitchNote ("D", 4, 1)
        + "<direction><direction-type><words>PED.</words></direction-type></direction>"
          "<direction><direction-type><words>*</words></direction-type></direction>"
          "<sound damper-pedal=\"50\"/>"
          "<direction><direction-type><words>D.C. al Fine</words></direction-type></direction>"
          "<direction><direction-type><wedge type=\"continue\"/></direction-type></direction>"
          "<direction><direction-type><octave-shift type=\"down\" size=\"15\"/></direction-type></direction>"
          "<sound dynamics=\"80\"/>" + pitchNote ("E", 4, 1)
        + "<direction><direction-type><dynamics><ff/></dynamics></direction-type></direction></measure>"
          "<measure><direction><direction-type><words>Fine</words></direction-type></direction>"
          "<direction><direction-type><words>To Coda</words></direction-type><sound dacapo=\"yes\"/></direction></measure>"));
    const auto& bar = doc.measureInfo[0];
    EXPECT_DOUBLE_EQ (bar.tempo, 90.0);
    EXPECT_TRUE (bar.daCapo);
    EXPECT_FALSE (bar.fine);
    EXPECT_TRUE (doc.measureInfo[1].fine);
    EXPECT_TRUE (doc.measureInfo[1].daCapo);
    EXPECT_FALSE (doc.measureInfo[1].toCoda);

    const auto& m = doc.parts[0].measures[0];
    ASSERT_EQ (m.events.size(), 4u);
    EXPECT_TRUE (m.events[0].rest);
    EXPECT_EQ (m.events[0].velocity, 80);
    EXPECT_EQ (m.events[1].dynamics, "mf");
    EXPECT_EQ (m.events[1].velocity, 82);
    EXPECT_EQ (m.events[2].velocity, 82);
    EXPECT_EQ (m.events[3].velocity, 72);

    ASSERT_EQ (m.pedals.size(), 3u);
    EXPECT_EQ (m.pedals[0].action, PedalAction::down);
    EXPECT_TRUE (m.pedals[0].sign);
    EXPECT_FALSE (m.pedals[0].line);
    EXPECT_EQ (m.pedals[1].action, PedalAction::up);
    EXPECT_FALSE (m.pedals[2].visible);
    EXPECT_EQ (m.pedals[2].value, 64);

    // Words "x" and "D.C. al Fine" and the octave shift; no direction for the continue wedge.
    ASSERT_EQ (m.directions.size(), 3u);
    EXPECT_EQ (m.directions[2].kind, DirectionKind::octaveLineStart);
    EXPECT_EQ (m.directions[2].octaveShift, 2);
}

TEST (MusicXmlReader, HairpinsShapeVelocities)
{
    auto hairpinBar = [] (const char* target)
    {
        juce::String notes;
        for (int i = 0; i < 4; ++i)
            notes << pitchNote ("C", 4, 1);
        return onePart ("<measure><direction><direction-type><dynamics><mf/></dynamics></direction-type></direction>"
                        "<direction><direction-type><wedge type=\"crescendo\"/></direction-type></direction>" + notes
                        + "<direction><direction-type><wedge type=\"stop\"/></direction-type></direction>"
                          "<direction><direction-type><dynamics><" + juce::String (target) + "/></dynamics></direction-type></direction>"
                        + pitchNote ("C", 4, 1) + "</measure>");
    };
    const struct
    {
        const char* target;
        int velocities[5];
    } cases[] {
        { "ff", { 82, 89, 96, 103, 110 } },   // towards the next marked note
        { "p", { 82, 86, 91, 96, 56 } },      // a quieter mark is ignored: 18 above the start (halves to even)
    };
    for (const auto& c : cases)
    {
        const auto text = hairpinBar (c.target).replace ("<measure>", "<measure><attributes><time><beats>5</beats><beat-type>4</beat-type></time></attributes>");
        const auto doc = readOk (text);
        const auto& events = doc.parts[0].measures[0].events;
        ASSERT_EQ (events.size(), 5u);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ (events[i].velocity, c.velocities[i]) << c.target << " note " << i;
    }
}

TEST (MusicXmlReader, BarsEndingsAndPickups)
{
    const auto doc = readOk (onePart (
        "<measure implicit=\"yes\" number=\"0\">" + pitchNote ("C", 4, 1) + "</measure>"
        "<measure number=\"1\"><barline location=\"left\"><ending number=\"1, 2\" type=\"start\"/></barline>" + pitchNote ("C", 4, 1)
        + "</measure><measure number=\"2\"><barline><bar-style>light-heavy</bar-style><ending number=\"1,2\" type=\"stop\"/>"
          "<repeat direction=\"backward\" times=\"40\"/></barline></measure>"
          "<measure number=\"3\"><barline location=\"left\"><ending number=\"3-5\" type=\"start\"/></barline>"
          "<print new-system=\"yes\"/><backup><duration>20</duration></backup></measure>"
          "<measure number=\"4\"><barline><ending number=\"3\" type=\"discontinue\"/><segno/></barline>"
        + pitchNote ("C", 4, 1) + "</measure>"));
    const auto& bars = doc.measureInfo;
    ASSERT_EQ (bars.size(), 5u);
    EXPECT_EQ (bars[0].actualLength, 480);
    EXPECT_EQ (bars[1].actualLength, 0);    // an incomplete middle bar keeps its length
    EXPECT_EQ (bars[4].actualLength, 480);  // a short last bar
    EXPECT_EQ (bars[1].endingNumbers, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (bars[2].endingNumbers, (std::vector<int> { 1, 2 }));
    EXPECT_FALSE (bars[2].lastEnding);
    EXPECT_EQ (bars[3].endingNumbers, (std::vector<int> { 3, 4, 5 }));
    EXPECT_TRUE (bars[3].lastEnding);
    EXPECT_TRUE (bars[4].lastEnding);
    EXPECT_EQ (bars[2].repeatTimes, 16);
    EXPECT_EQ (bars[2].barStyle, BarStyle::lightHeavy);
    EXPECT_TRUE (bars[3].newSystem);
    EXPECT_TRUE (bars[4].segno);
    EXPECT_TRUE (bars[4].endingDiscontinue);
}

TEST (MusicXmlReader, GraceNotesAndCues)
{
    const auto doc = readOk (onePart (
        "<measure><note><grace slash=\"yes\"/><pitch><step>D</step><octave>5</octave></pitch><type>16th</type></note>"
        "<note><grace/><chord/><pitch><step>F</step><octave>5</octave></pitch></note>"
        "<note><grace/><rest/></note>"
        "<note><rest/><duration>1</duration></note>" + pitchNote ("C", 5, 1)
        + "<note><grace/><pitch><step>E</step><octave>5</octave></pitch></note></measure>"));
    const auto& events = doc.parts[0].measures[0].events;
    ASSERT_EQ (events.size(), 2u);
    EXPECT_TRUE (events[0].graceNotes.empty());
    ASSERT_EQ (events[1].graceNotes.size(), 1u);
    EXPECT_TRUE (events[1].graceNotes[0].slash);
    EXPECT_EQ (events[1].graceNotes[0].type, NoteType::sixteenth);
    EXPECT_EQ (events[1].graceNotes[0].pitches.size(), 2u);
}

TEST (MusicXmlReader, HostileValuesAreClampedNotFatal)
{
    juce::String measures;
    measures << "<measure number=\"1\"><attributes><divisions>-5</divisions><staves>99</staves><key><fifths>40</fifths></key>"
                "<time><beats>99999999999+7</beats><beat-type>0</beat-type></time><clef number=\"-3\"><sign>Q</sign></clef></attributes>"
                "<note><pitch><step>zz</step><alter>1e300</alter><octave>-99999999</octave></pitch><duration>1e30</duration>"
                "<staff>99</staff><voice>&#x1F3B5;</voice><type>1024th</type></note>"
                "<backup><duration>-1e30</duration></backup><forward><duration>nan</duration></forward>"
                "<note><rest/><duration>-7</duration></note>"
                "<barline><repeat direction=\"backward\" times=\"-4\"/><ending number=\"1-1000000000, -3, x\" type=\"start\"/></barline>"
                "<direction><direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>1e308</per-minute></metronome>"
                "</direction-type><offset sound=\"yes\">-1e20</offset><staff>-4</staff><sound dynamics=\"-50\" damper-pedal=\"1e9\"/></direction>"
                "<harmony><root><root-step/><root-alter>inf</root-alter></root><kind/><degree/></harmony></measure>";
    // Many hairpins over many notes.
    juce::StringArray bars { measures };
    for (int bar = 0; bar < 300; ++bar)
    {
        bars.add ("<measure><direction><direction-type><wedge type=\"crescendo\" number=\"" + juce::String (bar % 7)
                  + "\"/></direction-type></direction>");
        for (int k = 0; k < 16; ++k)
            bars.add (pitchNote ("C", 4, 1));
        bars.add ("<direction><direction-type><wedge type=\"stop\" number=\"" + juce::String (bar % 5)
                  + "\"/></direction-type></direction></measure>");
    }
    measures = bars.joinIntoString ({});
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto doc = readOk (onePart (measures));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
    ASSERT_EQ (doc.parts.size(), 1u);
    const auto& part = doc.parts[0];
    EXPECT_EQ (part.staves, 4);
    EXPECT_EQ (doc.measureInfo[0].repeatTimes, 2);
    EXPECT_EQ (doc.measureInfo[0].endingNumbers.size(), 19u);
    for (const auto& m : part.measures)
        for (const auto& e : m.events)
        {
            EXPECT_GE (e.duration, 0);
            EXPECT_TRUE (e.voice >= 1 && e.voice <= 4);
            EXPECT_TRUE (e.velocity >= 1 && e.velocity <= 127);
            for (const auto& p : e.pitches)
                EXPECT_TRUE (p.midi >= 0 && p.midi <= 127);
        }
    // What was read is written as a valid file.
    EXPECT_TRUE (validatesAgainstSchema (MusicXmlWriter::write (doc)));
}

// The parser would loop forever on a processing instruction followed by text inside an element;
// instructions anywhere are passed over.
TEST (MusicXmlReader, ProcessingInstructionsAnywhereAreIgnored)
{
    const auto title = [] (const juce::String& workTitle)
    {
        return onePart ("<measure number=\"1\">" + pitchNote ("C", 4, 1) + "</measure>",
                        "<score-part id=\"P1\"><part-name>Flute</part-name></score-part>")
            .replace ("<part-list>", "<work><work-title>" + workTitle + "</work-title></work><part-list>");
    };
    const struct
    {
        juce::String text;
        const char* title;
    } cases[] {
        { title ("Be<?pi?>fore"), "Before" },
        { title ("<?pi x=\"1\"?>\n<!-- c -->Text"), "Text" },
        { title ("A<?a?><?b?>B"), "AB" },
        { title ("Nested <<?x?>?y?> end").replace ("<score-partwise", "<?top?><score-partwise"), nullptr },
        { title ("Unterminated <?pi"), nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 120));
        Document doc;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = MusicXmlReader::read (c.text, doc);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);
        if (c.title == nullptr)
            EXPECT_TRUE (result.failed());
        else
        {
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (doc.title, c.title);
        }
    }
}

// The multi-part scores of tests/data/scores (written by scripts/make-score-fixtures.py in the
// style notation programs export): every part with its bars, chords, rests, ties and lyrics as
// counted in the files themselves, transposing and percussion parts set up from the part list.
TEST (MusicXmlReader, MultiPartScoresAsNotationProgramsExportThem)
{
    struct PartCounts
    {
        const char* name;
        int bars, events, rests, pitches, tieStarts, lyrics;
    };
    struct Case
    {
        const char* file;
        const char* title;
        std::vector<PartCounts> parts;
    };
    const std::vector<Case> cases {
        { "canon-quartet.mxl", "Canon in D",
          { { "Violin I", 304, 2000, 0, 2000, 22, 0 }, { "Violin II", 304, 1990, 2, 1988, 22, 0 },
            { "Viola", 304, 608, 0, 1216, 0, 0 }, { "Violoncello", 304, 608, 0, 608, 0, 0 } } },
        { "ode-voice-piano.mxl", "Ode to Joy",
          { { "Voice", 320, 1240, 0, 1240, 0, 1180 }, { "Piano", 320, 1680, 0, 4000, 240, 0 } } },
        { "psalm-orchestra.mxl", "Old Hundredth",
          { { "Flute", 208, 832, 0, 832, 0, 0 }, { "Oboe", 208, 832, 0, 832, 0, 0 },
            { "Clarinet in B\xe2\x99\xad", 208, 832, 0, 832, 0, 0 }, { "Bassoon", 208, 832, 0, 832, 0, 0 },
            { "Horn in F", 208, 832, 0, 832, 0, 0 }, { "Trumpet in B\xe2\x99\xad", 208, 520, 104, 416, 0, 0 },
            { "Timpani", 208, 1040, 208, 832, 0, 0 }, { "Snare Drum", 208, 1664, 0, 1664, 0, 0 },
            { "Violin I", 208, 1248, 0, 1248, 0, 0 }, { "Violin II", 208, 1248, 0, 1248, 0, 0 },
            { "Viola", 208, 832, 0, 832, 0, 0 }, { "Violoncello", 208, 1248, 0, 1248, 0, 0 },
            { "Contrabass", 208, 832, 0, 832, 0, 0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        Document doc;
        const auto result = MusicXmlReader::readFile (testDataDir().getChildFile ("scores").getChildFile (c.file), doc);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (doc.title, juce::String::fromUTF8 (c.title));
        ASSERT_EQ (doc.parts.size(), c.parts.size());
        for (size_t p = 0; p < c.parts.size(); ++p)
        {
            const auto& expected = c.parts[p];
            const auto& part = doc.parts[p];
            SCOPED_TRACE (expected.name);
            EXPECT_EQ (part.name, juce::String::fromUTF8 (expected.name));
            EXPECT_EQ ((int) part.measures.size(), expected.bars);
            int events = 0, rests = 0, pitches = 0, tieStarts = 0, lyrics = 0;
            for (const auto& measure : part.measures)
                for (const auto& event : measure.events)
                {
                    ++events;
                    rests += event.rest ? 1 : 0;
                    pitches += (int) event.pitches.size();
                    lyrics += (int) event.lyrics.size();
                    for (const auto& pitch : event.pitches)
                        tieStarts += pitch.tieStart ? 1 : 0;
                }
            EXPECT_EQ (events, expected.events);
            EXPECT_EQ (rests, expected.rests);
            EXPECT_EQ (pitches, expected.pitches);
            EXPECT_EQ (tieStarts, expected.tieStarts);
            EXPECT_EQ (lyrics, expected.lyrics);
        }
    }

    Document psalm;
    ASSERT_TRUE (MusicXmlReader::readFile (testDataDir().getChildFile ("scores/psalm-orchestra.mxl"), psalm).wasOk());
    EXPECT_EQ (psalm.parts[2].transposeChromatic, -2);  // clarinet in B flat
    EXPECT_EQ (psalm.parts[4].transposeChromatic, -7);  // horn in F
    // The first notes as written: C sharp 4 on the clarinet sounds B3, E4 on the horn sounds A3.
    EXPECT_EQ (psalm.parts[2].measures[0].events[0].pitches[0].midi, 59);
    EXPECT_EQ (psalm.parts[4].measures[0].events[0].pitches[0].midi, 57);
    EXPECT_TRUE (psalm.parts[7].percussion);
    EXPECT_EQ (psalm.parts[7].channel, 10);
    EXPECT_EQ (psalm.parts[7].measures[0].events[0].pitches[0].midi, 37);  // the instrument's MIDI key (38, counted from 1)

    Document ode;
    ASSERT_TRUE (MusicXmlReader::readFile (testDataDir().getChildFile ("scores/ode-voice-piano.mxl"), ode).wasOk());
    const auto& first = ode.parts[0].measures[0].events[0];
    ASSERT_EQ (first.lyrics.size(), 1u);
    EXPECT_EQ (first.lyrics[0].text, "Freu");
    EXPECT_EQ (first.lyrics[0].syllabic, Syllabic::begin);
    EXPECT_EQ (first.pitches[0].midi, 64);  // E4
    EXPECT_EQ (ode.parts[1].staves, 2);
    EXPECT_EQ (ode.measureInfo[16].keyFifths, 2);  // the second strophe in D major
}

// Tag names are matched ignoring their case, as JUCE's lookups match them: a score whose tags are
// written in capitals (open and close alike) reads to the same document.
TEST (MusicXmlReader, TagNamesInAnyCaseReadTheSame)
{
    const auto text = [] {
        juce::ZipFile zip (testDataDir().getChildFile ("scores/ode-voice-piano.mxl"));
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (*zip.getEntry ("ode-voice-piano.musicxml", false)));
        return in->readEntireStreamAsString();
    }();
    // Each listed tag name in capitals where it opens or closes an element, in one pass over the text.
    const std::set<std::string> names { "pitch", "step", "octave", "duration", "voice", "staff", "chord", "tie", "lyric",
                                        "text", "syllabic", "divisions", "key", "fifths", "type", "dot" };
    const auto original = text.toStdString();
    std::string changed;
    changed.reserve (original.size());
    for (size_t i = 0; i < original.size();)
    {
        changed += original[i];
        if (original[i++] != '<')
            continue;
        if (i < original.size() && original[i] == '/')
            changed += original[i++];
        size_t end = i;
        while (end < original.size() && (std::isalnum ((unsigned char) original[end]) || original[end] == '-'))
            ++end;
        auto name = original.substr (i, end - i);
        if (names.count (name) != 0)
            for (auto& ch : name)
                ch = (char) std::toupper ((unsigned char) ch);
        changed += name;
        i = end;
    }
    const auto shouted = juce::String::fromUTF8 (changed.data(), (int) changed.size());
    ASSERT_NE (shouted, text);
    ASSERT_TRUE (shouted.contains ("<PITCH>") && shouted.contains ("<LYRIC "));

    const auto plain = readOk (text);
    const auto capitals = readOk (shouted);
    EXPECT_EQ (MusicXmlWriter::write (capitals), MusicXmlWriter::write (plain));
    ASSERT_FALSE (capitals.parts.empty());
    EXPECT_EQ (capitals.parts[0].measures[0].events[0].lyrics.size(), 1u);
}
