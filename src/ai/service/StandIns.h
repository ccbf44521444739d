#pragma once

#include "ai/service/AIComposeService.h"

#include <stdexcept>

// Thrown by a member whose own change has not landed yet; the entry that called it turns it into
// its result's error text ("<member>: not available in this build.").
struct MemberNotAvailable : std::runtime_error
{
    explicit MemberNotAvailable (const juce::String& member)
        : std::runtime_error (notAvailableInThisBuild (member).toStdString()) {}
};
