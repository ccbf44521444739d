#pragma once

#include "ai/service/apply/SuggestionApplier.h"
#include "editor/MainComponent.h"

// The applier's options for a suggestion list applied on the main window's behalf: its instrument
// templates, VST collections and recent instruments.
inline SuggestionApplyContext makePanelApplyContext (MainComponent& window, bool reuseTracksByRole, bool replaceReusedContent)
{
    SuggestionApplyContext context;
    context.setInstrumentTemplates (&window.getInstrumentTemplates());
    context.setVstCollections (&window.getCollections());
    context.setRecentInstruments (window.getRecentInstruments().entries);
    context.reuseTracksByRole = reuseTracksByRole;
    context.replaceReusedTrackContent = replaceReusedContent;
    return context;
}

// The object a refused or reverted apply or staging leaves in its summary.
inline juce::var makeFailureSummary (const juce::String& message)
{
    auto* summary = new juce::DynamicObject();
    summary->setProperty ("success", false);
    if (message.isNotEmpty())
        summary->setProperty ("reason", message);
    return juce::var (summary);
}
