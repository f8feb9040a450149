/*
 * Keeps the catalogue providers in one list and finds them by id. forPath hands the service name
 * of a parsed URI to find, so a provider is reachable by path only if its id equals that name.
 * Callers get plain pointers that the registry still owns.
 */
#include "engine/services/streaming/ProviderRegistry.h"

#include "engine/foundation/StreamingUri.h"
#include "engine/services/http/MusicBrainzProvider.h"
#include "engine/services/streaming/TidalProvider.h"

namespace zorvan
{
ProviderRegistry::ProviderRegistry()
{
    providers.push_back(std::make_unique<MusicBrainzProvider>());
    providers.push_back(std::make_unique<TidalProvider>());
}

ProviderRegistry& ProviderRegistry::instance()
{
    // C++ lets one thread construct a local static while others wait, so a concurrent first call
    // still builds one registry.
    static ProviderRegistry registry;
    return registry;
}

StreamingProvider* ProviderRegistry::find(const juce::String& providerId) const
{
    for (const auto& provider : providers)
        if (provider->id() == providerId)
            return provider.get();
    return nullptr;
}

StreamingProvider* ProviderRegistry::forPath(const juce::String& path) const
{
    const auto uri = StreamingUri::parse(path);
    return uri.isValid() ? find(uri.service) : nullptr;
}

std::vector<StreamingProvider*> ProviderRegistry::all() const
{
    std::vector<StreamingProvider*> result;
    for (const auto& provider : providers)
        result.push_back(provider.get());
    return result;
}
} // namespace zorvan
