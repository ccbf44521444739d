#pragma once

#include "ai/service/prompts/RequestIntent.h"

#include <juce_core/juce_core.h>

#include <vector>

// One prompt template of the panel's Templates page.
struct PromptTemplate
{
    juce::String category;  // "learn", "genre", "usecase", "edit", "score" or any other word
    juce::String label;     // English button text
    juce::String labelJa;   // Japanese button text
    juce::String prompt;    // text put into the prompt editor
    juce::String id;        // stable name, e.g. "orchestral"; never shown
};

// The built-in catalogue, in display order.
std::vector<PromptTemplate> builtinPromptTemplates();

// The usable entries of a templates.json text (an array of objects with "id", "category", "label",
// "label_ja", "prompt"): label and prompt non-empty; an empty label_ja becomes the label, an empty
// category "genre" and an empty id the label in lower case with "-" for every other character than
// a letter or digit. Empty when the text is not an array or holds no usable entry.
std::vector<PromptTemplate> parsePromptTemplates (const juce::String& jsonText);

// The templates.json that decides: the application-data folder's, else the one beside the
// executable; a non-existent file when neither exists.
juce::File findPromptTemplatesFile();
// The same rule over the two given folders.
juce::File findPromptTemplatesFile (const juce::File& appDataFolder, const juce::File& executableFolder);

// isSheetMusicRequest (does the prompt ask for sheet music?) is in the request-intent tests.

// The templates the panel offers: the usable entries of file (at most 1048576 bytes, read through
// the opener of regular files), else the built-ins; a refused file is logged with its reason.
std::vector<PromptTemplate> readPromptTemplates (const juce::File& file);

// Does a template click select Compose (else Auto)? Genre and use-case templates, and prompts that
// begin with "compose" in any case after leading white space.
bool templateSelectsCompose (const PromptTemplate& t);
