#pragma once

#include "engine/foundation/StreamingUri.h"
#include "engine/services/streaming/StreamingProvider.h"

#include <memory>
#include <vector>

namespace zorvan
{
// The one process-wide owner of the catalogue providers (MusicBrainz, then TIDAL),
// built on first use and kept until exit. Building it builds the TIDAL provider, which
// reads its credentials from the secret store. After construction its list never
// changes, so lookups need no lock. Any thread.
class ProviderRegistry
{
public:
    static ProviderRegistry& instance();

    // The first provider whose id equals the key exactly; null when none does.
    StreamingProvider* find(const juce::String& providerId) const;

    // The provider named by a streaming URI's service; null for a non-URI or an
    // unknown service.
    StreamingProvider* forPath(const juce::String& path) const;

    std::vector<StreamingProvider*> all() const;

private:
    ProviderRegistry();

    std::vector<std::unique_ptr<StreamingProvider>> providers;
};
} // namespace zorvan
