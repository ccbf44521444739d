#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// What JUCE's audio readers are given of a file from outside. The container is told by its first
// bytes, never by the file's name or by which reader happens to accept it. A WAV or AIFF file's
// chunk headers are walked here, each size checked against the file's length, and the reader sees
// a header written here with only the format chunk and the sound data: the metadata chunks (iXML,
// axml, bext, LIST, cue points, markers, comments) never reach JUCE's parsers, which are recursive
// or loop on lying sizes; the program uses none of them. Every stream handed on ends at the file's
// last byte.
namespace AudioContainer
{
enum class Kind
{
    unknown,
    wav,
    aiff,
    flac,
    ogg,
    mp3
};

// The name JUCE's reader of the kind reports as its format ("WAV file", ...); empty for unknown.
juce::String formatNameOf (Kind kind);

// The stream a reader of the returned kind is given, read from source (positioned anywhere; its
// total length must be known). Null when the bytes are no container a reader takes or a WAV or
// AIFF header is damaged, with reason set ("not a supported audio format", "it holds no audio").
// A data chunk whose size is 0xFFFFFFFF (0 or 0xFFFFFFFF in an AIFF whose FORM size is one of
// these; 0xFFFFFFFF with a ds64 data size of 0 in an RF64), as writers to a pipe leave them, holds
// the rest of the file, and so does one of size 0 with bytes after it in a form whose size is
// unknown or ends before them (a writer that never closed the file); a data chunk that states more
// than the file holds (a take cut short, a finished file cut later) holds the whole frames that
// are there, whatever the header says follows it. Bytes of no other container are MP3 only when a
// run of consistent MPEG audio Layer III frame headers starts them (after any ID3v2 tags and the
// zero bytes that pad them); the stream handed on then starts at the run's first frame.
// A data chunk whose sizes were never written ends at the first chunk after whole frames of it
// whose id writers put after sound (LIST, JUNK, id3, bext, cue, a second RIFF or RF64 file's
// header, ...) and from which whole chunks run to the file's end; none found, at the file's end.
// An Ogg Vorbis file of one stream whose last page's granule position lies below an earlier
// page's, is 0 or negative, or lies past what its packets hold, is handed on with that position
// set to where its packets end. assumed then says what was taken (empty when nothing was). A chain
// of Ogg Vorbis streams (each after the one before) is handed on when every stream has the first
// one's rate and channel count, and refused with the reason otherwise.
std::unique_ptr<juce::InputStream> open (std::unique_ptr<juce::InputStream> source, Kind& kind, juce::String& reason,
                                         juce::String& assumed);
} // namespace AudioContainer
