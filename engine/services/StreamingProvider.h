#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// A catalogue service (a streaming service or a metadata service). The registry owns
// one instance of each; every caller shares them. Providers guard their own state, so
// their operations may run on several threads at once.
class StreamingProvider
{
public:
    virtual ~StreamingProvider() = default;

    // The service part of this provider's URIs ("tidal"), compared case-sensitively.
    virtual juce::String id() const = 0;

    // The name users see ("TIDAL").
    virtual juce::String displayName() const = 0;
};
} // namespace zorvan
