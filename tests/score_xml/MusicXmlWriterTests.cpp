#include "ExternalTools.h"
#include "ScoreXmlSupport.h"

#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "score/MusicXmlReader.h"
#include "score/MusicXmlWriter.h"
#include "score/ProjectScore.h"

#include <gtest/gtest.h>

using namespace Score;
using namespace velmora::test;

namespace
{
Document oneBar (int beats = 4, int beatType = 4)
{
    Document doc;
    MeasureInfo info;
    info.beats = beats;
    info.beatType = beatType;
    doc.measureInfo.push_back (info);
    Part part;
    part.name = "Flute";
    part.measures.resize (1);
    doc.parts.push_back (part);
    return doc;
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    return juce::XmlDocument::parse (text);
}

const juce::XmlElement* measureOf (const juce::XmlElement& root, int part, int measure)
{
    int p = 0;
    for (auto* partElement : root.getChildWithTagNameIterator ("part"))
        if (p++ == part)
        {
            int m = 0;
            for (auto* measureElement : partElement->getChildWithTagNameIterator ("measure"))
                if (m++ == measure)
                    return measureElement;
        }
    return nullptr;
}

// The measure's children in order; backup and forward carry their duration.
juce::String sequenceOf (const juce::String& text, int part, int measure)
{
    const auto root = parse (text);
    if (root == nullptr)
        return "(unparsable)";
    const auto* m = measureOf (*root, part, measure);
    if (m == nullptr)
        return "(no measure)";
    juce::StringArray tags;
    for (auto* child : m->getChildIterator())
    {
        auto tag = child->getTagName();
        if (tag == "backup" || tag == "forward")
            tag << "(" << child->getChildElementAllSubText ("duration", {}) << ")";
        tags.add (tag);
    }
    return tags.joinIntoString (" ");
}

juce::String compact (const juce::String& text)
{
    return text.removeCharacters ("\r\n").replace ("  ", "");
}

struct WriterCase
{
    const char* name;
    std::function<void (Document&)> build;
    std::vector<juce::String> contains;     // in the text with line ends and indentation removed
    std::vector<juce::String> absent;
    juce::String firstMeasure;              // children of part 0, measure 0, when given
};

class ConvertedProjects : public AppDataTest {};
} // namespace

TEST (MusicXmlWriter, KitchenSinkValidatesAndRoundTrips)
{
    const auto doc = kitchenSinkScore();
    const auto text = MusicXmlWriter::write (doc);
    EXPECT_TRUE (validatesAgainstSchema (text));

    Document back;
    const auto result = MusicXmlReader::read (text, back);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (sameLines (describeWritten (back), describeWritten (doc)));
    EXPECT_TRUE (sameLines (MusicXmlWriter::write (back), text));
}

TEST (MusicXmlWriter, FileFrame)
{
    auto doc = oneBar();
    doc.parts[0].measures[0].events.push_back (rest (0, 1920, NoteType::whole));
    normaliseDocument (doc);
    const auto text = MusicXmlWriter::write (doc);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<!DOCTYPE score-partwise PUBLIC "
                                  "\"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" \"http://www.musicxml.org/dtds/partwise.dtd\">\r\n"
                                  "<score-partwise version=\"4.0\">\r\n"))
        << text;
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_TRUE (compact (text).contains ("<encoding><software>Velmora</software></encoding>"));
    EXPECT_TRUE (compact (text).contains ("<score-part id=\"P1\"><part-name>Flute</part-name><score-instrument id=\"P1-I1\">"));
    EXPECT_TRUE (compact (text).contains ("<midi-instrument id=\"P1-I1\">"));
}

TEST (MusicXmlWriter, EdgeCasesAreWrittenAsSpecifiedAndValidate)
{
    const std::vector<WriterCase> cases {
        { "untitled with only a composer",
          [] (Document& d) { d.composer = "Bach"; },
          { "<work><work-title>Untitled</work-title></work>",
            "<identification><creator type=\"composer\">Bach</creator><encoding>" },
          { "lyricist", "arranger", "movement-title" }, {} },
        { "program, channel and percussion",
          [] (Document& d)
          {
              d.parts[0].program = 0;
              d.parts[0].channel = 0;
              auto drums = d.parts[0];
              drums.percussion = true;
              drums.channel = 20;
              d.parts.push_back (drums);
          },
          { "<midi-channel>1</midi-channel><midi-program>1</midi-program>", "<midi-channel>16</midi-channel></midi-instrument>" },
          {}, {} },
        { "one instrument per drum sound, named by each stroke",
          [] (Document& d)
          {
              auto& kit = d.parts[0];
              kit.name = "Kit";
              kit.percussion = true;
              kit.channel = 10;
              kit.clefs = { Clef::percussion };
              auto kick = note (0, 960, NoteType::half, { 36 });
              auto snare = note (960, 960, NoteType::half, { 38, 36 });
              kit.measures[0].events = { kick, snare };
          },
          { "<score-instrument id=\"P1-I1\"><instrument-name>Kit 36</instrument-name></score-instrument>"
            "<score-instrument id=\"P1-I2\"><instrument-name>Kit 38</instrument-name></score-instrument>"
            "<midi-instrument id=\"P1-I1\"><midi-channel>10</midi-channel><midi-unpitched>37</midi-unpitched></midi-instrument>"
            "<midi-instrument id=\"P1-I2\"><midi-channel>10</midi-channel><midi-unpitched>39</midi-unpitched></midi-instrument>",
            "<display-octave>2</display-octave></unpitched><duration>960</duration><instrument id=\"P1-I1\"/><voice>1</voice>",
            "<chord/><unpitched><display-step>D</display-step><display-octave>2</display-octave></unpitched><duration>960</duration><instrument id=\"P1-I2\"/><voice>1</voice>" },
          { "P1-I3", "midi-program" }, {} },
        { "program clamped into the schema's range",
          [] (Document& d) { d.parts[0].program = 300; },
          { "<midi-program>128</midi-program>" }, {}, {} },
        { "bar without a number at index 4",
          [] (Document& d) { d.measureInfo.resize (5); d.measureInfo[2].number = "2a"; },
          { "<measure number=\"5\">", "<measure number=\"2a\">" }, {}, {} },
        { "B-flat transposition",
          [] (Document& d) { d.parts[0].transposeChromatic = -2; d.parts[0].transposeDiatonic = -1; },
          { "<transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose>" }, { "octave-change" }, {} },
        { "diatonic transposition alone is not written",
          [] (Document& d) { d.parts[0].transposeDiatonic = 3; },
          {}, { "<transpose>" }, {} },
        { "a part's own key in one bar",
          [] (Document& d)
          {
              d.measureInfo.resize (5);
              d.measureInfo[4].beats = 3;
              d.parts[0].measures.resize (5);
              d.parts[0].measures[3].keyFifths = 2;
          },
          { "<measure number=\"4\"><attributes><key><fifths>2</fifths><mode>major</mode></key></attributes>",
            "<measure number=\"5\"><attributes><key><fifths>0</fifths><mode>major</mode></key><time><beats>3</beats>" },
          {}, {} },
        { "one whole-bar rest",
          [] (Document&) {},
          { "<attributes><divisions>480</divisions><key><fifths>0</fifths><mode>major</mode></key><time><beats>4</beats>"
            "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>"
            "<note><rest measure=\"yes\"/><duration>1920</duration><voice>1</voice></note>"
            "<barline location=\"right\"><bar-style>light-heavy</bar-style></barline></measure>" },
          { "<type>", "<staff>" }, "attributes note barline" },
        { "two staves",
          [] (Document& d)
          {
              d.parts[0].staves = 2;
              d.parts[0].clefs = { Clef::treble, Clef::bass };
              auto n = note (0, 1920, NoteType::whole, { 48 }, 1, 2);
              n.dynamics = "p";
              d.parts[0].measures[0].events.push_back (n);
          },
          { "<staves>2</staves><clef number=\"1\"><sign>G</sign><line>2</line></clef><clef number=\"2\"><sign>F</sign><line>4</line></clef>",
            "<direction placement=\"below\"><direction-type><dynamics><p/></dynamics></direction-type><staff>2</staff></direction>",
            "<voice>6</voice><type>whole</type><staff>2</staff>" },
          {}, "attributes note backup(1920) direction note barline" },
        { "a voice starting late",
          [] (Document& d) { d.parts[0].measures[0].events.push_back (note (960, 960, NoteType::half, { 60 })); },
          { "<forward><duration>960</duration><voice>1</voice></forward>" }, {}, "attributes forward(960) note barline" },
        { "two voices in one staff",
          [] (Document& d)
          {
              d.parts[0].measures[0].events.push_back (note (0, 1440, NoteType::half, { 72 }));
              d.parts[0].measures[0].events.push_back (note (0, 1920, NoteType::whole, { 60 }, 0, 2));
          },
          { "<backup><duration>1440</duration></backup>" }, {}, "attributes note backup(1440) note barline" },
        { "an overlap in one voice steps back instead of shifting",
          [] (Document& d)
          {
              d.parts[0].measures[0].events.push_back (note (0, 960, NoteType::half, { 60 }));
              d.parts[0].measures[0].events.push_back (note (480, 960, NoteType::half, { 64 }));
          },
          {}, {}, "attributes note backup(480) note barline" },
        { "a triplet and a one-note bracket",
          [] (Document& d)
          {
              for (int k = 0; k < 3; ++k)
              {
                  auto n = note (k * 160, 160, NoteType::eighth, { 60 + k });
                  n.actualNotes = 3;
                  n.normalNotes = 2;
                  d.parts[0].measures[0].events.push_back (n);
              }
              auto lone = note (480, 480, NoteType::eighth, { 67 });
              lone.actualNotes = 3;
              lone.normalNotes = 2;
              d.parts[0].measures[0].events.push_back (lone);
          },
          { "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>"
            "<notations><tuplet type=\"start\"/></notations>",
            "<notations><tuplet type=\"stop\"/></notations>",
            "<notations><tuplet type=\"start\"/><tuplet type=\"stop\"/></notations>" },
          {}, {} },
        { "tempo in the first part only",
          [] (Document& d) { d.measureInfo[0].tempo = 90.5; d.parts.push_back (d.parts[0]); },
          { "<direction placement=\"above\"><direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>90</per-minute>"
            "</metronome></direction-type><sound tempo=\"90.50\"/></direction>" },
          {}, "attributes direction note barline" },
        { "marks after the notes in position and priority order",
          [] (Document& d)
          {
              auto& m = d.parts[0].measures[0];
              Direction words;
              words.text = "dolce";
              m.directions.push_back (words);
              m.harmonies.push_back ({});
              m.clefChanges.push_back ({ 960, 0, Clef::bass });
          },
          {}, {}, "attributes note backup(1920) harmony direction forward(960) attributes barline" },
        { "da capo in a 3/4 bar",
          [] (Document& d) { d.measureInfo[0].beats = 3; d.measureInfo[0].daCapo = true; d.parts.push_back (d.parts[0]); },
          { "<forward><duration>1440</duration></forward><sound dacapo=\"yes\"/>" },
          {}, "attributes note backup(1440) forward(1440) sound barline" },
        { "a regular explicit last barline",
          [] (Document& d) { d.measureInfo[0].hasBarStyle = true; },
          {}, { "<barline" }, "attributes note" },
        { "dynamics: a phrase, a mark on a rest, a mark outside the schema",
          [] (Document& d)
          {
              auto a = note (0, 480, NoteType::quarter, { 60 });
              a.dynamics = "cresc. molto";
              auto b = rest (480, 480, NoteType::quarter);
              b.dynamics = "mf";
              auto c = note (960, 480, NoteType::quarter, { 62 });
              c.dynamics = "mzf";
              auto e = note (1440, 480, NoteType::quarter, { 64 });
              e.dynamics = "sfzp";
              d.parts[0].measures[0].events = { a, b, c, e };
          },
          { "<other-dynamics>cresc. molto</other-dynamics>", "<other-dynamics>mzf</other-dynamics>", "<dynamics><sfzp/></dynamics>" },
          { "<mf/>", "<mzf/>" }, "attributes direction note note direction note direction note barline" },
        { "ending numbers",
          [] (Document& d)
          {
              d.measureInfo.resize (2);
              d.measureInfo[0].endingStart = true;
              d.measureInfo[1].endingStop = true;
          },
          { "<barline location=\"left\"><ending number=\"\" type=\"start\"/></barline>", "<ending number=\"1\" type=\"stop\"/>" },
          {}, {} },
        { "repeats and voltas",
          [] (Document& d)
          {
              d.measureInfo.resize (2);
              d.measureInfo[0].repeatForward = true;
              d.measureInfo[0].endingStart = true;
              d.measureInfo[0].endingText = "1., 2.";
              d.measureInfo[0].endingNumbers = { 1, 2 };
              d.measureInfo[0].repeatBackward = true;
              d.measureInfo[0].repeatTimes = 3;
              d.measureInfo[0].endingStop = true;
          },
          { "<barline location=\"left\"><bar-style>heavy-light</bar-style><ending number=\"1, 2\" type=\"start\">1., 2.</ending>"
            "<repeat direction=\"forward\"/></barline>",
            "<barline location=\"right\"><bar-style>light-heavy</bar-style><ending number=\"1, 2\" type=\"stop\"/>"
            "<repeat direction=\"backward\" times=\"3\"/></barline>" },
          {}, {} },
        { "no chord, unknown kind, bad degrees",
          [] (Document& d)
          {
              Harmony nc;
              nc.noChord = true;
              Harmony odd;
              odd.rootStep = 9;
              odd.kind = "mystery";
              odd.degrees = { "add", "add 9", "sharpen 9 1", "add x 1" };
              d.parts[0].measures[0].harmonies = { nc, odd };
          },
          { "<harmony><root><root-step text=\"\">C</root-step></root><kind>none</kind></harmony>",
            "<harmony><root><root-step>B</root-step></root><kind text=\"mystery\">other</kind><degree><degree-value>9</degree-value>"
            "<degree-alter>0</degree-alter><degree-type>add</degree-type></degree></harmony>" },
          { "sharpen" }, {} },
        { "numbers and octaves clamped, unknown direction dropped, zero-length notes skipped",
          [] (Document& d)
          {
              auto& m = d.parts[0].measures[0];
              auto low = note (0, 960, NoteType::half, { 60 });
              low.pitches[0].octave = -3;
              low.slurs = { { 40, true } };
              auto high = note (960, 960, NoteType::half, { 60 });
              high.pitches[0].octave = 12;
              high.slurs = { { 0, false } };
              auto empty = note (960, 0, NoteType::quarter, { 61 });
              m.events = { low, high, empty };
              Direction wedge;
              wedge.kind = DirectionKind::crescendoStart;
              wedge.number = 99;
              Direction shift;
              shift.kind = DirectionKind::octaveLineStart;
              shift.number = -4;
              shift.octaveShift = 3;
              Direction strange;
              strange.kind = 42;
              m.directions = { wedge, shift, strange };
          },
          { "<octave>0</octave>", "<octave>9</octave>", "<slur type=\"start\" number=\"16\"/>", "<slur type=\"stop\" number=\"1\"/>",
            "<wedge type=\"crescendo\" number=\"16\"/>", "<octave-shift type=\"down\" size=\"15\" number=\"1\"/>" },
          { "<step>C</step><alter>1</alter>", "<direction-type/>" }, {} },
        { "clefs",
          [] (Document& d)
          {
              d.parts[0].staves = 4;
              d.parts[0].clefs = { Clef::bass, Clef::percussion, Clef::bassOctaveDown, 9 };
          },
          { "<clef number=\"1\"><sign>F</sign><line>4</line></clef><clef number=\"2\"><sign>percussion</sign></clef>"
            "<clef number=\"3\"><sign>F</sign><line>4</line><clef-octave-change>-1</clef-octave-change></clef>"
            "<clef number=\"4\"><sign>G</sign><line>2</line></clef>" },
          {}, {} },
        { "pitches and noteheads",
          [] (Document& d)
          {
              auto n = note (0, 960, NoteType::half, { 60 });
              n.pitches[0].step = 8;
              n.pitches[0].notehead = Notehead::triangle;
              auto x = note (960, 960, NoteType::half, { 61 });
              x.pitches[0].xNotehead = true;
              d.parts[0].measures[0].events = { n, x };
          },
          { "<pitch><step>B</step><octave>4</octave></pitch>", "<notehead>triangle</notehead>",
            "<pitch><step>C</step><alter>1</alter><octave>4</octave></pitch>", "<notehead>x</notehead>" },
          {}, {} },
        { "notations: chord marks on the first note, arpeggio and ties per pitch, fermata in notations",
          [] (Document& d)
          {
              auto c = note (0, 1920, NoteType::whole, { 60, 64, 67 });
              c.notations = NotationFlag::accent | NotationFlag::fermata | NotationFlag::fermataInverted | NotationFlag::upBow;
              c.slurs = { { 1, true } };
              c.arpeggiate = true;
              c.ornament = Ornament::trill;
              c.accidentalMark = 1;
              c.pitches[1].tieStop = true;
              c.pitches[2].fingering = "5";
              d.parts[0].measures[0].events = { c };
          },
          { "<notations><slur type=\"start\" number=\"1\"/><ornaments><trill-mark/><accidental-mark>sharp</accidental-mark></ornaments>"
            "<technical><up-bow/></technical><articulations><accent/></articulations><fermata type=\"inverted\"/><arpeggiate/></notations>",
            "<tie type=\"stop\"/><voice>1</voice><type>whole</type><notations><tied type=\"stop\"/><arpeggiate/></notations>",
            "<notations><technical><fingering>5</fingering></technical><arpeggiate/></notations>" },
          {}, {} },
        { "an accidental mark without an ornament is not written",
          [] (Document& d)
          {
              auto n = note (0, 1920, NoteType::whole, { 60 });
              n.accidentalMark = 1;
              n.wavyLine = true;
              d.parts[0].measures[0].events = { n };
          },
          {}, { "<ornaments>", "<notations>" }, {} },
        { "directions",
          [] (Document& d)
          {
              Direction words;
              words.bold = true;
              words.above = false;
              Direction up;
              up.kind = DirectionKind::octaveLineStart;
              up.octaveShift = -1;
              Direction segno;
              segno.kind = DirectionKind::segno;
              d.parts[0].measures[0].directions = { words, up, segno };
              d.measureInfo[0].segno = true;
          },
          { "<direction placement=\"below\"><direction-type><words font-weight=\"bold\"/></direction-type></direction>",
            "<octave-shift type=\"up\" size=\"8\" number=\"1\"/>",
            "<direction placement=\"above\"><direction-type><segno/></direction-type><sound segno=\"segno\"/></direction>" },
          { "<sound segno=\"segno\"/><barline", "<sound segno=\"segno\"/><sound" }, {} },
        { "pedals",
          [] (Document& d)
          {
              Pedal half;
              half.value = 64;
              Pedal up;
              up.action = PedalAction::up;
              up.sound = false;
              Pedal soft;
              soft.pedal = PedalType::soft;
              Pedal hidden;
              hidden.action = PedalAction::change;
              hidden.visible = false;
              hidden.value = 1;
              d.parts[0].measures[0].pedals = { half, up, soft, hidden };
          },
          { "<pedal type=\"start\" line=\"no\" sign=\"yes\"/></direction-type><sound damper-pedal=\"50\"/>",
            "<pedal type=\"discontinue\" line=\"no\" sign=\"yes\"/></direction-type></direction>",
            "<words>una corda</words></direction-type><sound soft-pedal=\"yes\"/>", "<sound damper-pedal=\"1\"/>" },
          {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto doc = oneBar();
        c.build (doc);
        normaliseDocument (doc);
        const auto text = MusicXmlWriter::write (doc);
        const auto flat = compact (text);
        for (const auto& s : c.contains)
            EXPECT_TRUE (flat.contains (s)) << "missing: " << s << "\n" << flat;
        for (const auto& s : c.absent)
            EXPECT_FALSE (flat.contains (s)) << "unexpected: " << s << "\n" << flat;
        if (c.firstMeasure.isNotEmpty())
            EXPECT_EQ (sequenceOf (text, 0, 0), c.firstMeasure);
        if (doc.parts.size() > 1)
            EXPECT_FALSE (compact (measureOf (*parse (text), 1, 0)->toString()).contains ("<sound")) << "second part";
        EXPECT_TRUE (validatesAgainstSchema (text));
    }
}

TEST_F (ConvertedProjects, ValidateAndRoundTrip)
{
    std::vector<MusicProject> projects;
    projects.emplace_back();  // the template song
    for (const auto* name : { "full-features.vlmx", "hostile-values.vlmx", "legacy.vlmx", "default-project.golden.vlmx" })
    {
        const auto parsed = ProjectManager::loadProjectFile (testDataDir().getChildFile ("projects").getChildFile (name));
        if (parsed != nullptr && parsed->error.isEmpty())
            projects.push_back (parsed->project);
    }
    juce::Random random (7);
    for (int seed = 0; seed < 3; ++seed)
    {
        MusicProject p;
        p.numerator = 3 + seed;
        p.denominator = seed == 1 ? 8 : 4;
        for (auto& track : p.tracks)
            for (auto& clip : track.clips)
                for (int i = 0; i < 30; ++i)
                {
                    Note n;
                    n.pitch = 30 + random.nextInt (70);
                    n.startTick = random.nextInt (8000);
                    n.durationTick = 1 + random.nextInt (1500);
                    n.velocity = 1 + random.nextInt (127);
                    clip.notes.push_back (n);
                    clip.lengthTick = std::max (clip.lengthTick, n.startTick + n.durationTick);
                }
        projects.push_back (p);
    }

    int written = 0;
    const size_t fromFiles = projects.size() - 3;
    for (size_t i = 0; i < projects.size(); ++i)
    {
        // The stored projects are large (the hostile one notates to some 70 MB): one rhythm each.
        for (const int rhythm : { 0, 5 })
        {
            if (rhythm != 0 && i > 0 && i < fromFiles)
                continue;
            ProjectScoreOptions options;
            options.rhythm = rhythm;
            Document doc;
            if (! buildProjectScore (projects[i], options, doc).wasOk())
                continue;
            SCOPED_TRACE ("project " + juce::String ((int) i) + " rhythm " + juce::String (rhythm));
            const auto text = MusicXmlWriter::write (doc);
            EXPECT_TRUE (validatesAgainstSchema (text));
            Document back;
            EXPECT_TRUE (MusicXmlReader::read (text, back).wasOk());
            ++written;
        }
    }
    EXPECT_GE (written, 4);
}

namespace
{
// One voice of a 4/4 bar: each entry is a duration in ticks, a note type and a tuplet ratio
// (0 for a plain note).
struct TupletNote
{
    int duration, type, actual, normal;
};

// Per written note: "(" starts a bracket, ")" stops one, "()" both, "-" inside one, "." outside;
// "!" marks a bracket still open at the end of the measure.
juce::String bracketsOf (const juce::XmlElement& measure)
{
    juce::StringArray marks;
    bool open = false;
    for (auto* n : measure.getChildWithTagNameIterator ("note"))
    {
        juce::String mark;
        const auto* notations = n->getChildByName ("notations");
        for (auto* t = notations != nullptr ? notations->getChildByName ("tuplet") : nullptr; t != nullptr; t = t->getNextElementWithTagName ("tuplet"))
        {
            const bool start = t->getStringAttribute ("type") == "start";
            mark << (start ? "(" : ")");
            open = start;
        }
        if (mark.isEmpty())
            mark = n->getChildByName ("time-modification") != nullptr ? "-" : ".";
        marks.add (mark);
    }
    if (open)
        marks.add ("!");
    return marks.joinIntoString (" ");
}
} // namespace

TEST (MusicXmlWriter, EveryTupletBracketClosesInsideItsRun)
{
    namespace N = NoteType;
    struct Case
    {
        const char* name;
        std::vector<TupletNote> notes;
        const char* brackets;
    };
    const std::vector<Case> cases {
        { "a quarter and an eighth of a triplet, then plain notes",
          { { 320, N::quarter, 3, 2 }, { 160, N::eighth, 3, 2 }, { 480, N::quarter, 0, 0 }, { 960, N::half, 0, 0 } },
          "( ) . ." },
        { "a quarter and an eighth of a triplet ending the bar",
          { { 960, N::half, 0, 0 }, { 480, N::quarter, 0, 0 }, { 320, N::quarter, 3, 2 }, { 160, N::eighth, 3, 2 } },
          ". . ( )" },
        { "two such beats fill the quarter bracket of the first note",
          { { 320, N::quarter, 3, 2 }, { 160, N::eighth, 3, 2 }, { 320, N::quarter, 3, 2 }, { 160, N::eighth, 3, 2 },
            { 960, N::half, 0, 0 } },
          "( - - ) ." },
        { "eighth triplets, then a quintuplet of sixteenths",
          { { 160, N::eighth, 3, 2 }, { 160, N::eighth, 3, 2 }, { 160, N::eighth, 3, 2 },
            { 96, N::sixteenth, 5, 4 }, { 96, N::sixteenth, 5, 4 }, { 96, N::sixteenth, 5, 4 }, { 96, N::sixteenth, 5, 4 },
            { 96, N::sixteenth, 5, 4 }, { 960, N::half, 0, 0 } },
          "( - ) ( - - - ) ." },
        { "a triplet cut short by a different ratio",
          { { 160, N::eighth, 3, 2 }, { 160, N::eighth, 3, 2 }, { 96, N::sixteenth, 5, 4 }, { 96, N::sixteenth, 5, 4 },
            { 96, N::sixteenth, 5, 4 }, { 96, N::sixteenth, 5, 4 }, { 96, N::sixteenth, 5, 4 }, { 160, N::eighth, 3, 2 },
            { 960, N::half, 0, 0 } },
          "( ) ( - - - ) () ." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto doc = oneBar();
        int start = 0, pitch = 60;
        for (const auto& n : c.notes)
        {
            auto e = note (start, n.duration, n.type, { pitch++ });
            e.actualNotes = n.actual;
            e.normalNotes = n.normal;
            doc.parts[0].measures[0].events.push_back (e);
            start += n.duration;
        }
        ASSERT_EQ (start, 1920);

        const auto text = MusicXmlWriter::write (doc);
        EXPECT_TRUE (validatesAgainstSchema (text));
        const auto root = parse (text);
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (bracketsOf (*measureOf (*root, 0, 0)), c.brackets);

        // Read back: the notes keep their times and ratios.
        Document back;
        const auto result = MusicXmlReader::read (text, back);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        const auto& events = back.parts[0].measures[0].events;
        ASSERT_EQ (events.size(), c.notes.size());
        for (size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_EQ (events[i].duration, c.notes[i].duration) << i;
            EXPECT_EQ (events[i].actualNotes, c.notes[i].actual) << i;
            EXPECT_EQ (events[i].normalNotes, c.notes[i].normal) << i;
        }
    }
}

namespace
{
// The fifths of every key signature a part of the text writes, in order.
std::vector<int> keysOfPart (const juce::XmlElement& root, const juce::String& partName)
{
    juce::String id;
    if (const auto* list = root.getChildByName ("part-list"))
        for (auto* scorePart : list->getChildWithTagNameIterator ("score-part"))
            if (scorePart->getChildElementAllSubText ("part-name", {}) == partName)
                id = scorePart->getStringAttribute ("id");
    std::vector<int> keys;
    for (auto* part : root.getChildWithTagNameIterator ("part"))
        if (part->getStringAttribute ("id") == id)
            for (auto* measure : part->getChildWithTagNameIterator ("measure"))
                for (auto* attributes : measure->getChildWithTagNameIterator ("attributes"))
                    for (auto* key : attributes->getChildWithTagNameIterator ("key"))
                        keys.push_back (key->getStringAttribute ("print-object") == "no"
                                            ? 0 : key->getChildElementAllSubText ("fifths", "none").getIntValue());
    return keys;
}
} // namespace

namespace
{
// A song in E major with a piano and a drum kit, the kit first or last, and a key change in bar 2.
Document pianoAndKit (bool drumsFirst)
{
    MusicProject project;
    project.clear();
    project.tabs.clear();
    project.keyRootNote = 4;  // E major
    Track piano, kit;
    piano.name = "Piano";
    kit.name = "Kit";
    kit.role = "drums";
    kit.instrument.midiChannel = 10;
    MidiClip melody, groove;
    melody.lengthTick = groove.lengthTick = 3840;
    auto add = [] (MidiClip& clip, int pitch, int start, int duration)
    {
        Note note;
        note.pitch = pitch;
        note.startTick = start;
        note.durationTick = duration;
        clip.notes.push_back (note);
    };
    int at = 0;
    for (const int pitch : { 64, 66, 68, 69, 71, 73, 75, 76 })
    {
        add (melody, pitch, at, 480);
        add (groove, at % 960 == 0 ? 36 : 38, at, 240);
        add (groove, 42, at, 120);
        at += 480;
    }
    piano.clips.push_back (melody);
    kit.clips.push_back (groove);
    project.tracks.push_back (drumsFirst ? kit : piano);
    project.tracks.push_back (drumsFirst ? piano : kit);

    Document doc;
    EXPECT_TRUE (buildProjectScore (project, ProjectScoreOptions(), doc).wasOk());
    if (doc.measureInfo.size() > 1)
        doc.measureInfo[1].keyFifths = -3;
    return doc;
}
} // namespace

// A drum staff shows no key signature, whatever the song's key and wherever the drum part stands;
// the song keeps its key when the file is read again.
TEST_F (ConvertedProjects, DrumPartsShowNoKeySignature)
{
    for (const bool drumsFirst : { true, false })
    {
        SCOPED_TRACE (drumsFirst ? "drums first" : "drums last");
        const auto doc = pianoAndKit (drumsFirst);
        ASSERT_EQ (doc.measureInfo.size(), 2u);
        const auto text = MusicXmlWriter::write (doc);
        EXPECT_TRUE (validatesAgainstSchema (text));
        const auto root = parse (text);
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (keysOfPart (*root, "Piano"), (std::vector<int> { 4, -3 }));
        EXPECT_EQ (keysOfPart (*root, "Kit"), std::vector<int> { 0 });

        Document back;
        ASSERT_TRUE (MusicXmlReader::read (text, back).wasOk());
        ASSERT_EQ (back.measureInfo.size(), 2u);
        EXPECT_EQ (back.measureInfo[0].keyFifths, 4);
        EXPECT_EQ (back.measureInfo[1].keyFifths, -3);
        for (const auto& part : back.parts)
            for (const auto& measure : part.measures)
                EXPECT_EQ (measure.keyFifths, noValue) << part.name;
    }
}

// MuseScore reads that file without a complaint and writes it back with the piano's keys and none
// shown on the drum staff.
TEST_F (ConvertedProjects, DrumPartsShowNoKeySignatureInMuseScore)
{
    const auto musescore = findTool ("mscore3");
    if (! musescore.existsAsFile())
        GTEST_SKIP() << "mscore3 (musescore3) is not installed; MuseScore's reading of the file is not checked";
    for (const bool drumsFirst : { true, false })
    {
        SCOPED_TRACE (drumsFirst ? "drums first" : "drums last");
        juce::TemporaryFile in (".musicxml"), out (".musicxml");
        ASSERT_TRUE (in.getFile().replaceWithText (MusicXmlWriter::write (pianoAndKit (drumsFirst))));
        const auto run = convertWithMuseScore (musescore, in.getFile(), out.getFile());
        EXPECT_EQ (run.output, "");
        const auto written = parse (out.getFile().loadFileAsString());
        ASSERT_NE (written, nullptr) << run.output;
        EXPECT_EQ (keysOfPart (*written, "Piano"), (std::vector<int> { 4, -3 }));
        for (const int key : keysOfPart (*written, "Kit"))
            EXPECT_EQ (key, 0);
    }
}
