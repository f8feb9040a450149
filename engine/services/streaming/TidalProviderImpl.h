#pragma once

// The TIDAL provider's state, shared by its sign-in and catalogue source files only.

#include "engine/services/http/HttpJson.h"
#include "engine/services/streaming/TidalProvider.h"

#include <functional>

namespace zorvan
{
struct TidalProvider::Impl
{
    Impl();

    // Guards every field below (re-entrant). Never held across a request or a wait.
    juce::CriticalSection lock;
    juce::String clientId;
    juce::String clientSecret;
    juce::String countryCode;
    juce::String accessToken;
    juce::String refreshToken;
    juce::int64 accessTokenExpiry = 0; // ms since 1970
    int state = AuthState::signedOut;
    juce::String deviceCode;
    int pollIntervalSeconds = 5;

    // Fixed when the provider is built.
    const juce::String authBaseUrl;
    const juce::String apiBaseUrl;

    // Takes the tokens of a successful token answer. Called with `lock` held.
    void rememberTokens(const juce::var& answer);

    // The text with every secret the provider holds (client secret, tokens, device
    // code) cut out, for texts that came from the service and go to a log or a caller.
    juce::String withoutSecrets(const juce::String& text);

    struct Request
    {
        juce::String path;                  // after apiBaseUrl, beginning with "/"
        juce::StringPairArray query{false}; // in the order added
    };

    // An authenticated GET. `reauthenticate` renews the token when it is missing or
    // nearly expired, and once after a 401.
    HttpJson::Response get(const Request& request, const std::function<bool()>& reauthenticate);

private:
    HttpJson::Response send(const Request& request);
};
} // namespace zorvan
