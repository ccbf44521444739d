#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Score
{
struct Document;
struct Page;
} // namespace Score

// The score's export files. Each goes through the atomic writers (model/AtomicFile): an existing
// file is replaced only by a complete new one and stays as it was on any failure, when reason holds
// the system's reason (for example "No space left on device"). Any thread.

// The engraved pages as a PDF with the title; no pages is refused.
bool writeScorePdfFile (const std::vector<Score::Page>& pages, const juce::String& title, const juce::File& file,
                        juce::String& reason);

// MusicXmlWriter::write of the whole document.
bool writeScoreMusicXmlFile (const Score::Document& document, const juce::File& file, juce::String& reason);

// scoreToMidiFile of the whole document as a type 1 Standard MIDI File.
bool writeScoreMidiFile (const Score::Document& document, const juce::File& file, juce::String& reason);
