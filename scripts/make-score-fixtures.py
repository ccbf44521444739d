#!/usr/bin/env python3
"""Writes the multi-part scores of tests/data/scores/ as compressed MusicXML (.mxl), in the style
notation programs export (defaults, credits, part groups, MIDI instruments, print and layout
elements, positions on every note, beams, stems, ties, slurs, dynamics, wedges, lyrics, chord
symbols). The music is public domain: Pachelbel's canon on its ground, Beethoven's "Ode to Joy"
with Schiller's text, and the "Old Hundredth" psalm tune. Deterministic: the same files each run.

    scripts/make-score-fixtures.py [output folder]   (default tests/data/scores)
"""
import os
import sys
import zipfile

STEPS_SHARP = [("C", 0), ("C", 1), ("D", 0), ("D", 1), ("E", 0), ("F", 0), ("F", 1), ("G", 0), ("G", 1), ("A", 0), ("A", 1), ("B", 0)]
STEPS_FLAT = [("C", 0), ("D", -1), ("D", 0), ("E", -1), ("E", 0), ("F", 0), ("G", -1), ("G", 0), ("A", -1), ("A", 0), ("B", -1), ("B", 0)]
TYPES = {16: "whole", 12: "half", 8: "half", 6: "quarter", 4: "quarter", 3: "eighth", 2: "eighth", 1: "16th"}
DOTTED = {12, 6, 3}
DIVISIONS = 4  # per quarter: durations below are in sixteenths
DYNAMIC_SOUND = {"pp": 36.67, "p": 54.44, "mp": 69.44, "mf": 83.33, "f": 98.89, "ff": 112.22}


def spell(midi, fifths):
    step, alter = (STEPS_FLAT if fifths < 0 else STEPS_SHARP)[midi % 12]
    octave = midi // 12 - 1
    return step, alter, octave


class Note:
    def __init__(self, pitches, dur, **kw):
        self.pitches = pitches if isinstance(pitches, list) else ([] if pitches is None else [pitches])
        self.dur = dur
        self.kw = kw


def beams_for(notes):
    """Beam states per note: eighths and sixteenths grouped by quarter beat."""
    result = [None] * len(notes)
    pos = 0
    groups = {}
    for i, n in enumerate(notes):
        if n.dur < 4 and n.pitches:
            groups.setdefault(pos // 4, []).append(i)
        pos += n.dur
    for members in groups.values():
        if len(members) < 2:
            continue
        for k, i in enumerate(members):
            result[i] = "begin" if k == 0 else "end" if k == len(members) - 1 else "continue"
    return result


def note_xml(out, n, fifths, voice, staff, beam, x):
    kw = n.kw
    typ = TYPES[n.dur]
    stem = "down" if n.pitches and sum(n.pitches) / len(n.pitches) >= kw.get("middle", 71) else "up"
    for k, midi in enumerate(n.pitches or [None]):
        out.append('      <note default-x="%.2f" default-y="%d">' % (x, -10 * (k + 1) if midi else -20))
        if k > 0:
            out.append("        <chord/>")
        if midi is None:
            out.append('        <rest%s/>' % (' measure="yes"' if kw.get("measure_rest") else ""))
        elif kw.get("unpitched"):
            out.append("        <unpitched>")
            out.append("          <display-step>C</display-step>")
            out.append("          <display-octave>5</display-octave>")
            out.append("          </unpitched>")
        else:
            step, alter, octave = spell(midi, fifths)
            out.append("        <pitch>")
            out.append("          <step>%s</step>" % step)
            if alter:
                out.append("          <alter>%d</alter>" % alter)
            out.append("          <octave>%d</octave>" % octave)
            out.append("          </pitch>")
        out.append("        <duration>%d</duration>" % n.dur)
        ties = kw.get("tie", "")
        if midi is not None:
            if "stop" in ties:
                out.append('        <tie type="stop"/>')
            if "start" in ties:
                out.append('        <tie type="start"/>')
        if kw.get("instrument"):
            out.append('        <instrument id="%s"/>' % kw["instrument"])
        out.append("        <voice>%d</voice>" % voice)
        out.append("        <type>%s</type>" % typ)
        if n.dur in DOTTED:
            out.append("        <dot/>")
        if midi is not None and kw.get("accidental") and k == 0:
            out.append("        <accidental>%s</accidental>" % kw["accidental"])
        if midi is not None:
            out.append("        <stem>%s</stem>" % stem)
        if kw.get("unpitched"):
            out.append("        <notehead>x</notehead>")
        if staff:
            out.append("        <staff>%d</staff>" % staff)
        if beam and k == 0:
            out.append('        <beam number="1">%s</beam>' % beam)
            if n.dur == 1:
                out.append('        <beam number="2">%s</beam>' % beam)
        marks = []
        if midi is not None:
            if "stop" in ties:
                marks.append('<tied type="stop"/>')
            if "start" in ties:
                marks.append('<tied type="start"/>')
        if k == 0:
            if kw.get("slur"):
                marks.append('<slur type="%s" number="1" placement="above"/>' % kw["slur"])
            if kw.get("fermata"):
                marks.append('<fermata type="upright"/>')
            if kw.get("articulation"):
                marks.append("<articulations><%s/></articulations>" % kw["articulation"])
        if marks:
            out.append("        <notations>")
            out.extend("          " + m for m in marks)
            out.append("          </notations>")
        if k == 0 and kw.get("lyric"):
            text, syllabic = kw["lyric"]
            out.append('        <lyric number="1" default-x="6.58" default-y="-80.00" relative-y="-30.00">')
            out.append("          <syllabic>%s</syllabic>" % syllabic)
            out.append("          <text>%s</text>" % text.replace("&", "&amp;"))
            if kw.get("extend"):
                out.append("          <extend/>")
            out.append("          </lyric>")
        out.append("        </note>")


def dynamic_xml(out, mark, staff=None, placement="below"):
    out.append('      <direction placement="%s">' % placement)
    out.append("        <direction-type>")
    out.append('          <dynamics default-x="6.58" default-y="-80.00" relative-y="-25.00">')
    out.append("            <%s/>" % mark)
    out.append("            </dynamics>")
    out.append("          </direction-type>")
    if staff:
        out.append("        <staff>%d</staff>" % staff)
    out.append('        <sound dynamics="%.2f"/>' % DYNAMIC_SOUND[mark])
    out.append("        </direction>")


def wedge_xml(out, kind, staff=None):
    out.append('      <direction placement="below">')
    out.append("        <direction-type>")
    out.append('          <wedge type="%s" number="1" default-y="-75.00"/>' % kind)
    out.append("          </direction-type>")
    if staff:
        out.append("        <staff>%d</staff>" % staff)
    out.append("        </direction>")


def words_xml(out, text, tempo=None):
    out.append('      <direction placement="above">')
    out.append("        <direction-type>")
    out.append('          <words default-y="40.00" relative-x="-10.00" font-weight="bold" font-size="12">%s</words>' % text)
    out.append("          </direction-type>")
    if tempo:
        out.append('        <sound tempo="%d"/>' % tempo)
    out.append("        </direction>")


def harmony_xml(out, root_midi, minor, fifths):
    step, alter, _ = spell(root_midi, fifths)
    out.append('      <harmony print-frame="no">')
    out.append("        <root>")
    out.append("          <root-step>%s</root-step>" % step)
    if alter:
        out.append("          <root-alter>%d</root-alter>" % alter)
    out.append("          </root>")
    out.append('        <kind text="%s">%s</kind>' % ("m" if minor else "", "minor" if minor else "major"))
    out.append("        </harmony>")


class PartSpec:
    def __init__(self, pid, name, abbreviation, program, channel, clefs, transpose=None, middle=71, unpitched=None):
        self.pid, self.name, self.abbreviation = pid, name, abbreviation
        self.program, self.channel, self.clefs = program, channel, clefs
        self.transpose, self.middle, self.unpitched = transpose, middle, unpitched
        self.measures = []  # per measure: dict(voices=[(staff, voice, [Note])], before=[callables], key=, time=)


def write_score(path, title, composer, lyricist, parts, groups, software="Velmora fixture writer 1.0"):
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="no"?>',
           '<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 4.0 Partwise//EN" "http://www.musicxml.org/dtds/partwise.dtd">',
           '<score-partwise version="4.0">',
           "  <work>", "    <work-title>%s</work-title>" % title, "    </work>",
           "  <identification>",
           '    <creator type="composer">%s</creator>' % composer]
    if lyricist:
        out.append('    <creator type="lyricist">%s</creator>' % lyricist)
    out += ["    <rights>Public domain</rights>",
            "    <encoding>", "      <software>%s</software>" % software, "      <encoding-date>2026-01-01</encoding-date>",
            '      <supports element="accidental" type="yes"/>', '      <supports element="beam" type="yes"/>',
            '      <supports element="print" attribute="new-page" type="yes" value="yes"/>',
            '      <supports element="print" attribute="new-system" type="yes" value="yes"/>',
            '      <supports element="stem" type="yes"/>', "      </encoding>", "    </identification>",
            "  <defaults>", "    <scaling>", "      <millimeters>6.99911</millimeters>", "      <tenths>40</tenths>",
            "      </scaling>", "    <page-layout>", "      <page-height>1596.77</page-height>",
            "      <page-width>1233.87</page-width>"]
    for kind in ("even", "odd"):
        out += ['      <page-margins type="%s">' % kind, "        <left-margin>85.7252</left-margin>",
                "        <right-margin>85.7252</right-margin>", "        <top-margin>85.7252</top-margin>",
                "        <bottom-margin>85.7252</bottom-margin>", "        </page-margins>"]
    out += ["      </page-layout>", "    <appearance>", '      <line-width type="light barline">1.8</line-width>',
            '      <line-width type="heavy barline">5.5</line-width>', '      <line-width type="beam">5</line-width>',
            '      <line-width type="stem">1</line-width>', '      <note-size type="grace">70</note-size>',
            "      </appearance>", '    <music-font font-family="Leland"/>', '    <word-font font-family="Edwin" font-size="10"/>',
            '    <lyric-font font-family="Edwin" font-size="10"/>', "    </defaults>",
            '  <credit page="1">', "    <credit-type>title</credit-type>",
            '    <credit-words default-x="616.935" default-y="1511.05" justify="center" valign="top" font-size="22">%s</credit-words>' % title,
            "    </credit>", '  <credit page="1">', "    <credit-type>composer</credit-type>",
            '    <credit-words default-x="1148.15" default-y="1411.05" justify="right" valign="bottom">%s</credit-words>' % composer,
            "    </credit>", "  <part-list>"]
    for i, p in enumerate(parts):
        for (first, last, name, symbol) in groups:
            if first == i:
                out += ['    <part-group type="start" number="1">', "      <group-name>%s</group-name>" % name,
                        "      <group-symbol>%s</group-symbol>" % symbol, "      <group-barline>yes</group-barline>",
                        "      </part-group>"]
        out += ['    <score-part id="%s">' % p.pid, "      <part-name>%s</part-name>" % p.name,
                "      <part-abbreviation>%s</part-abbreviation>" % p.abbreviation]
        instruments = p.unpitched or [("%s-I1" % p.pid, p.name, None)]
        for iid, iname, _ in instruments:
            out += ['      <score-instrument id="%s">' % iid, "        <instrument-name>%s</instrument-name>" % iname,
                    "        </score-instrument>"]
        out.append('      <midi-device id="%s" port="1"></midi-device>' % instruments[0][0])
        for iid, _, key in instruments:
            out += ['      <midi-instrument id="%s">' % iid, "        <midi-channel>%d</midi-channel>" % p.channel,
                    "        <midi-program>%d</midi-program>" % (p.program + 1)]
            if key is not None:
                out.append("        <midi-unpitched>%d</midi-unpitched>" % (key + 1))
            out += ["        <volume>78.7402</volume>", "        <pan>0</pan>", "        </midi-instrument>"]
        out.append("      </score-part>")
        for (first, last, name, symbol) in groups:
            if last == i:
                out.append('    <part-group type="stop" number="1"/>')
    out.append("    </part-list>")

    for p in parts:
        out.append('  <part id="%s">' % p.pid)
        for m, measure in enumerate(p.measures):
            out.append('    <measure number="%d" width="%.2f">' % (m + 1, 240.5 + 13 * (m % 7)))
            if m % 4 == 0 and m > 0:
                out += ["      <print%s>" % (' new-page="yes"' if m % 32 == 0 else ' new-system="yes"'),
                        "        <system-layout>", "          <system-margins>", "            <left-margin>0.00</left-margin>",
                        "            <right-margin>0.00</right-margin>", "            </system-margins>",
                        "          <system-distance>150.00</system-distance>", "          </system-layout>",
                        "        </print>"]
            fifths = measure["fifths"]
            if m == 0 or measure.get("attributes"):
                out.append("      <attributes>")
                if m == 0:
                    out.append("        <divisions>%d</divisions>" % DIVISIONS)
                if not p.unpitched:
                    out += ["        <key>", "          <fifths>%d</fifths>" % fifths, "          </key>"]
                if m == 0:
                    out += ["        <time>", "          <beats>%d</beats>" % measure["beats"], "          <beat-type>4</beat-type>",
                            "          </time>"]
                    if len(p.clefs) > 1:
                        out.append("        <staves>%d</staves>" % len(p.clefs))
                    for s, (sign, line) in enumerate(p.clefs):
                        out += ['        <clef%s>' % (' number="%d"' % (s + 1) if len(p.clefs) > 1 else ""),
                                "          <sign>%s</sign>" % sign, "          <line>%d</line>" % line, "          </clef>"]
                    if p.transpose:
                        out += ["        <transpose>", "          <diatonic>%d</diatonic>" % p.transpose[0],
                                "          <chromatic>%d</chromatic>" % p.transpose[1], "          </transpose>"]
                out.append("        </attributes>")
            for emit in measure.get("before", []):
                emit(out)
            first = True
            for staff, voice, notes in measure["voices"]:
                if not first:
                    out += ["      <backup>", "        <duration>%d</duration>" % (measure["beats"] * 4), "        </backup>"]
                first = False
                beams = beams_for(notes)
                x = 12.0
                for n, beam in zip(notes, beams):
                    n.kw.setdefault("middle", p.middle)
                    if p.unpitched:
                        n.kw["unpitched"] = True
                        n.kw["instrument"] = p.unpitched[0][0]
                    for emit in n.kw.get("directions", []):
                        emit(out)
                    note_xml(out, n, fifths, voice, staff if len(p.clefs) > 1 else None, beam, x)
                    x += 22.5 * n.dur / 2 + 8
            if measure.get("barline"):
                out += ['      <barline location="right">', "        <bar-style>%s</bar-style>" % measure["barline"],
                        "        </barline>"]
            out.append("      </measure>")
        out.append("    </part>")
    out.append("  </score-partwise>")
    text = "\n".join(out) + "\n"

    name = os.path.basename(path)[:-4] + ".musicxml"
    container = ('<?xml version="1.0" encoding="UTF-8"?>\n<container>\n  <rootfiles>\n'
                 '    <rootfile full-path="%s" media-type="application/vnd.recordare.musicxml+xml"/>\n'
                 "    </rootfiles>\n  </container>\n" % name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in (("mimetype", "application/vnd.recordare.musicxml"), ("META-INF/container.xml", container), (name, text)):
            info = zipfile.ZipInfo(entry, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if entry == "mimetype" else zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return text


# Pachelbel: the canon in D on its ground, for string quartet. The violins enter in canon two bars
# apart over the cello's ground; the viola plays the harmonies in double stops.
def canon(folder):
    bars = 304
    ground = [50, 45, 47, 42, 43, 38, 43, 45]  # D A B F# G D G A (cello, half notes)
    chords = [[62, 66, 69], [61, 64, 69], [59, 62, 66], [61, 66, 69], [59, 62, 67], [62, 66, 69], [59, 62, 67], [61, 64, 69]]
    parts = [PartSpec("P1", "Violin I", "Vln. I", 40, 1, [("G", 2)]), PartSpec("P2", "Violin II", "Vln. II", 40, 2, [("G", 2)]),
             PartSpec("P3", "Viola", "Vla.", 41, 3, [("C", 3)], middle=60), PartSpec("P4", "Violoncello", "Vc.", 42, 4, [("F", 4)], middle=50)]
    dynamics = ["p", "mp", "mf", "f", "mf", "mp"]

    def figure(bar):
        """The leading violin's line for one bar (over two chords)."""
        section = (bar // 4) % 7
        notes = []
        for half in range(2):
            chord = chords[(bar % 4) * 2 + half]
            top = [c + 12 for c in chord]
            if section == 0:
                notes.append(Note(top[2], 8))
            elif section == 1:
                notes += [Note(top[2], 4), Note(top[1], 4)]
            elif section == 2:
                notes += [Note(t, 2) for t in (top[2], top[1], top[0], top[1])]
            elif section == 3:
                notes += [Note(t, 1) for t in (top[2], top[2] - 1, top[1], top[1] + 2, top[0], top[0] + 2, top[1], top[2])]
            elif section == 4:
                notes += [Note(top[0], 6), Note(top[1], 2)]
            elif section == 5:
                notes += [Note(top[2], 2, articulation="staccato"), Note(top[1], 2, articulation="staccato"),
                          Note(top[2] + 2, 4, articulation="tenuto")]
            else:
                notes += [Note(top[1], 3), Note(top[2], 1), Note(top[0], 4)]
        if (bar // 4) % 7 == 0 and bar % 2 == 1:  # tied across the bar line into the next bar
            notes[-1] = Note(notes[-1].pitches[0], notes[-1].dur, tie="start")
        if len(notes) >= 4:
            notes[0].kw["slur"] = "start"
            notes[len(notes) // 2 - 1].kw["slur"] = "stop"
        return notes

    lines = [figure(b) for b in range(bars)]
    for b in range(bars):
        if b > 0 and (b - 1) // 4 % 7 == 0 and (b - 1) % 2 == 1:
            first = lines[b][0]
            if first.dur == 8 and first.pitches[0] == lines[b - 1][-1].pitches[0]:
                first.kw["tie"] = (first.kw.get("tie", "") + " stop").strip()
    for b in range(bars):
        base = {"fifths": 2, "beats": 4}
        before = []
        if b == 0:
            before.append(lambda out: words_xml(out, "Andante", 60))
        if b % 8 == 0:
            mark = dynamics[(b // 8) % len(dynamics)]
            before.append(lambda out, mark=mark: dynamic_xml(out, mark))
        if b % 8 == 4:
            before.append(lambda out: wedge_xml(out, "crescendo"))
        if b % 8 == 6:
            before.append(lambda out: wedge_xml(out, "stop"))
        barline = "light-heavy" if b == bars - 1 else ("light-light" if b % 32 == 31 else None)
        v1 = [Note(n.pitches, n.dur, **dict(n.kw)) for n in lines[b]]
        v2 = [Note(None, 16, measure_rest=True)] if b < 2 else [Note(n.pitches, n.dur, **dict(n.kw)) for n in lines[b - 2]]
        va = [Note([chords[(b % 4) * 2 + h][0], chords[(b % 4) * 2 + h][1]], 8) for h in range(2)]
        vc = [Note(ground[(b % 4) * 2 + h], 8) for h in range(2)]
        for part, notes in zip(parts, (v1, v2, va, vc)):
            part.measures.append(dict(base, voices=[(1, 1, notes)], before=list(before), barline=barline))
    write_score(os.path.join(folder, "canon-quartet.mxl"), "Canon in D", "Johann Pachelbel", None, parts,
                [(0, 3, "Strings", "bracket")])


# Beethoven: the "Ode to Joy" for voice and piano, with Schiller's first stanza and chorus,
# strophe after strophe a tone higher.
def ode(folder):
    # Scale degrees from the tonic (0 = do, -3 = the sol below), with durations in sixteenths where not quarters.
    melody = [[2, 2, 3, 4], [4, 3, 2, 1], [0, 0, 1, 2], [(2, 6), (1, 2), (1, 8)],
              [2, 2, 3, 4], [4, 3, 2, 1], [0, 0, 1, 2], [(1, 6), (0, 2), (0, 8)],
              [1, 1, 2, 0], [1, (2, 2), (3, 2), 2, 0], [1, (2, 2), (3, 2), 2, 1], [0, 1, (-3, 8)],
              [2, 2, 3, 4], [4, 3, 2, 1], [0, 0, 1, 2], [(1, 6), (0, 2), (0, 8)]]
    words = ["Freu-de, schö-ner Göt-ter-fun-ken,", "Toch-ter aus E-ly-si-um,", "wir be-tre-ten feu-er-trun-ken,",
             "Himm-li-sche, dein Hei-lig-tum!", "Dei-ne Zau-ber bin-den wie-der,", "was die Mo-de streng ge-teilt;",
             "al-le Men-schen wer-den Brü-der,", "wo dein sanf-ter Flü-gel weilt."]
    chorus = ["Seid um-schlun-gen, Mil-li-o-nen!", "Die-sen Kuss der gan-zen Welt!", "Brü-der, ü-ber'm Ster-nen-zelt",
              "muss ein lie-ber Va-ter woh-nen.", "Ihr stürzt nie-der, Mil-li-o-nen?", "Ahnest du den Schöp-fer, Welt?",
              "Such' ihn über'm Ster-nen-zelt!", "Ü-ber Ster-nen muss er woh-nen."]

    def syllables(line):
        result = []
        for word in line.split():
            pieces = word.split("-")
            for i, piece in enumerate(pieces):
                kind = "single" if len(pieces) == 1 else "begin" if i == 0 else "end" if i == len(pieces) - 1 else "middle"
                result.append((piece, kind))
        return result

    degree = [0, 2, 4, 5, 7, 9, 11]
    harmony = [(0, 0), (4, 0), (0, 0), (4, 0), (0, 0), (4, 0), (0, 0), (4, 0), (4, 0), (0, 0), (0, 0), (4, 0),
               (0, 0), (5, 0), (0, 0), (0, 0)]  # roots (semitones) per bar
    parts = [PartSpec("P1", "Voice", "V.", 52, 1, [("G", 2)], middle=71),
             PartSpec("P2", "Piano", "Pno.", 0, 2, [("G", 2), ("F", 4)], middle=71)]
    strophes = 20
    keys = [(60, 0), (62, 2), (63, -3), (65, -1), (67, 1)]  # tonic, fifths
    for s in range(strophes):
        tonic, fifths = keys[s % len(keys)]
        text = words if s % 2 == 0 else chorus
        sy = []
        for line in text:
            sy += syllables(line)
        k = 0
        for b, bar in enumerate(melody):
            notes = []
            for item in bar:
                step, dur = item if isinstance(item, tuple) else (item, 4)
                octave, index = divmod(step, 7)
                midi = tonic + 12 * octave + degree[index]
                lyric = sy[k] if k < len(sy) else None
                k += 1
                notes.append(Note(midi, dur, lyric=lyric))
            root = tonic + harmony[b][0]
            third = root + (3 if harmony[b][0] == 9 else 4)
            right = [Note([root + 12, third + 12, root + 19], 4) for _ in range(4)]
            left = [Note(root - 12, 8), Note(root - 5, 8)] if b % 4 != 3 else [Note([root - 24, root - 12], 16)]
            if b % 4 == 3:
                right = [Note([root + 12, third + 12, root + 19], 8, tie="start"), Note([root + 12, third + 12, root + 19], 8, tie="stop")]
            before = []
            if b == 0:
                before.append(lambda out, s=s: words_xml(out, "Allegro assai" if s == 0 else "Strophe %d" % (s + 1), 120 if s == 0 else None))
                before.append(lambda out, mark=("p" if s % 2 == 0 else "f"): dynamic_xml(out, mark, staff=1))
            if b == 8:
                before.append(lambda out: wedge_xml(out, "crescendo", staff=1))
            if b == 11:
                before.append(lambda out: wedge_xml(out, "stop", staff=1))
            voice_before = [lambda out, root=root, fifths=fifths: harmony_xml(out, root, False, fifths)]
            attributes = b == 0 and s > 0
            barline = "light-heavy" if s == strophes - 1 and b == 15 else ("light-light" if b == 15 else None)
            parts[0].measures.append({"fifths": fifths, "beats": 4, "voices": [(1, 1, notes)], "before": voice_before,
                                      "attributes": attributes, "barline": barline})
            parts[1].measures.append({"fifths": fifths, "beats": 4, "voices": [(1, 1, right), (2, 5, left)], "before": before,
                                      "attributes": attributes, "barline": barline})
    write_score(os.path.join(folder, "ode-voice-piano.mxl"), "Ode to Joy", "Ludwig van Beethoven", "Friedrich Schiller",
                parts, [])


# The "Old Hundredth" psalm tune (Genevan Psalter) harmonised in four voices and scored for orchestra,
# verse after verse, the strings in running eighths in every other verse.
def psalm(folder):
    tune = [[67, 67, 66, 64], [62, 67, 69, 71], [71, 71, 71, 69], [67, 72, 71, 69],
            [67, 69, 71, 69], [67, 64, 66, 67], [74, 71, 67, 69], [72, 71, 69, 67]]
    chord_of = {0: [67, 71, 74], 2: [69, 72, 76], 4: [71, 74, 78], 5: [72, 76, 79], 7: [74, 78, 81], 9: [76, 79, 83], 11: [71, 74, 78]}
    roots = {0: 43, 2: 45, 4: 40, 5: 48, 7: 50, 9: 40, 11: 47}
    strings = [PartSpec("P9", "Violin I", "Vln. I", 48, 9, [("G", 2)]), PartSpec("P10", "Violin II", "Vln. II", 48, 11, [("G", 2)]),
               PartSpec("P11", "Viola", "Vla.", 48, 12, [("C", 3)], middle=60), PartSpec("P12", "Violoncello", "Vc.", 48, 13, [("F", 4)], middle=50),
               PartSpec("P13", "Contrabass", "Cb.", 43, 14, [("F", 4)], middle=50)]
    winds = [PartSpec("P1", "Flute", "Fl.", 73, 1, [("G", 2)]), PartSpec("P2", "Oboe", "Ob.", 68, 2, [("G", 2)]),
             PartSpec("P3", "Clarinet in B♭", "Cl.", 71, 3, [("G", 2)], transpose=(-1, -2)),
             PartSpec("P4", "Bassoon", "Bsn.", 70, 4, [("F", 4)], middle=50),
             PartSpec("P5", "Horn in F", "Hn.", 60, 5, [("G", 2)], transpose=(-4, -7)),
             PartSpec("P6", "Trumpet in B♭", "Tpt.", 56, 6, [("G", 2)], transpose=(-1, -2)),
             PartSpec("P7", "Timpani", "Timp.", 47, 7, [("F", 4)], middle=50),
             PartSpec("P8", "Snare Drum", "S.D.", 0, 10, [("percussion", 2)], unpitched=[("P8-I39", "Snare Drum", 37)])]
    parts = winds + strings
    verses = 26
    for v in range(verses):
        running = v % 2 == 1
        for b, bar in enumerate(tune):
            voices = {"s": [], "a": [], "t": [], "b": []}
            for i, top in enumerate(bar):
                degree = (top - 67) % 12
                options = [r for r, tones in chord_of.items() if any((t - top) % 12 == 0 for t in tones)]
                root = options[(i + b + v) % len(options)] if options else 0
                tones = sorted({(t - 67) % 12 for t in chord_of[root]})
                below = sorted([60 + ((t + 7) % 12) for t in tones if (t - degree) % 12 != 0] + [60 + ((degree + 7) % 12)])
                voices["s"].append(top)
                voices["a"].append(below[-1] if below[-1] < top else below[-1] - 12)
                voices["t"].append(below[0] - 5 if below[0] - 5 > 48 else below[0] + 7)
                voices["b"].append(roots[root])
            last = b % 2 == 1
            def line(key, shift=0, fermata=last, transpose=0):
                notes = [Note(p + shift + transpose, 4) for p in voices[key]]
                if fermata:
                    notes[-1].kw["fermata"] = True
                return notes
            def run(key, shift=0):
                notes = []
                for p in voices[key]:
                    notes += [Note(p + shift, 2, slur="start"), Note(p + shift + 2, 2, slur="stop")]
                return notes
            before = []
            if b == 0:
                before.append(lambda out, v=v: words_xml(out, "Maestoso" if v == 0 else "Verse %d" % (v + 1), 72 if v == 0 else None))
                before.append(lambda out, mark=("mf" if v % 3 else "f"): dynamic_xml(out, mark))
            if b == 5:
                before.append(lambda out: wedge_xml(out, "diminuendo"))
            if b == 7:
                before.append(lambda out: wedge_xml(out, "stop"))
            barline = "light-heavy" if v == verses - 1 and b == 7 else ("light-light" if b == 7 else None)
            content = {
                "P1": line("s", 12), "P2": line("s"), "P3": line("a", 0, transpose=2), "P4": line("b", 12),
                "P5": line("t", 0, transpose=7), "P6": line("s", -12, transpose=2) if b % 2 == 0 else [Note(None, 16, measure_rest=True)],
                "P7": [Note(roots[0], 2), Note(roots[0], 2), Note(roots[0] - 5, 4), Note(None, 4), Note(roots[0], 4, articulation="accent")],
                "P8": [Note(60, 1) for _ in range(4)] + [Note(60, 4), Note(60, 2), Note(60, 2), Note(60, 4, articulation="accent")],
                "P9": run("s") if running else line("s"), "P10": run("a") if running else line("a"),
                "P11": line("t"), "P12": run("b", 12) if running else line("b", 12), "P13": line("b", 12),
            }
            for part in parts:
                fifths = 1 + (2 if part.transpose and part.transpose[1] == -2 else 1 if part.transpose else 0)
                part.measures.append({"fifths": fifths, "beats": 4, "voices": [(1, 1, content[part.pid])], "before": list(before),
                                      "barline": barline})
    write_score(os.path.join(folder, "psalm-orchestra.mxl"), "Old Hundredth", "Louis Bourgeois", None, parts,
                [(0, 5, "Winds", "bracket"), (8, 12, "Strings", "bracket")])


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "data", "scores")
    os.makedirs(folder, exist_ok=True)
    canon(folder)
    ode(folder)
    psalm(folder)
