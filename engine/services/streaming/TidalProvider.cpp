// Sign-in and tokens of the TIDAL provider; the catalogue is in TidalProviderCatalogue.cpp.

#include "engine/services/streaming/TidalProvider.h"

#include "engine/foundation/AppSettings.h"
#include "engine/foundation/SecretStore.h"
#include "engine/services/http/JsonFields.h"
#include "engine/services/http/ServiceEndpoints.h"
#include "engine/services/http/ServiceWait.h"
#include "engine/services/streaming/TidalProviderImpl.h"

namespace zorvan
{
namespace
{
constexpr int requestTimeoutMs = 15000;
const char* const userScopes = "user.read collection.read playlists.read";

const char* const clientIdName = "tidalClientId";
const char* const clientSecretName = "tidalClientSecret";
const char* const refreshTokenName = "tidalRefreshToken";
const char* const countryCodeKey = "tidalCountryCode";

// A token's lifetime in seconds: an hour when the answer gives none, at most a year.
constexpr juce::int64 defaultLifetimeSeconds = 3600;
constexpr juce::int64 longestLifetimeSeconds = 365LL * 24 * 3600;
// A poll interval the service asks for, within reason.
constexpr juce::int64 longestPollSeconds = 300;

juce::int64 nowMs()
{
    return juce::Time::currentTimeMillis();
}

bool succeeded(const HttpJson::Response& response)
{
    return response.error.isEmpty() && response.status >= 200 && response.status <= 299;
}

juce::String initialCountryCode()
{
    const auto stored = appSettings().getValue(countryCodeKey, {});
    if (stored.length() == 2)
        return stored;
    const auto region = juce::SystemStats::getUserRegion().toUpperCase();
    return region.length() == 2 ? region : juce::String("US");
}
} // namespace

TidalProvider::Impl::Impl()
    : authBaseUrl(serviceEndpoints::origin("ZORVAN_TIDAL_AUTH_URL", "https://auth.tidal.com", "tidal")),
      apiBaseUrl(serviceEndpoints::origin("ZORVAN_TIDAL_API_URL", "https://openapi.tidal.com", "tidal") + "/v2")
{
    clientId = SecretStore::read(clientIdName);
    clientSecret = SecretStore::read(clientSecretName);
    if (clientId.isEmpty())
        clientId = appSettings().getValue(clientIdName, {});
    countryCode = initialCountryCode();
    refreshToken = SecretStore::read(refreshTokenName);
    if (refreshToken.isNotEmpty())
        state = AuthState::remembered;
}

void TidalProvider::Impl::rememberTokens(const juce::var& answer)
{
    accessToken = jsonField::text(answer["access_token"]);
    if (const auto refresh = jsonField::text(answer["refresh_token"]); refresh.isNotEmpty())
        refreshToken = refresh;
    const auto lifetime = jsonField::integer(answer["expires_in"], defaultLifetimeSeconds, 0, longestLifetimeSeconds);
    accessTokenExpiry = nowMs() + 1000 * lifetime;
    if (refreshToken.isNotEmpty())
        SecretStore::write(refreshTokenName, refreshToken);
}

juce::String TidalProvider::Impl::withoutSecrets(const juce::String& text)
{
    juce::StringArray secrets;
    {
        const juce::ScopedLock scopedLock(lock);
        secrets.addArray({clientSecret, accessToken, refreshToken, deviceCode});
    }
    auto cleaned = text;
    for (const auto& secret : secrets)
        if (secret.length() >= 4)
            cleaned = cleaned.replace(secret, "(hidden)");
    return cleaned;
}

TidalProvider::TidalProvider() : impl(std::make_unique<Impl>()) {}

TidalProvider::~TidalProvider() = default;

bool TidalProvider::isConfigured() const
{
    const juce::ScopedLock scopedLock(impl->lock);
    return impl->clientId.isNotEmpty();
}

int TidalProvider::authState() const
{
    const juce::ScopedLock scopedLock(impl->lock);
    return impl->state;
}

void TidalProvider::setCredentials(const juce::String& clientId, const juce::String& clientSecret)
{
    const juce::ScopedLock scopedLock(impl->lock);
    impl->clientId = clientId;
    impl->clientSecret = clientSecret;
    SecretStore::write(clientIdName, clientId);
    SecretStore::write(clientSecretName, clientSecret);
    impl->accessToken.clear();
    impl->accessTokenExpiry = 0;
    impl->state = impl->refreshToken.isNotEmpty() ? AuthState::remembered : AuthState::signedOut;
}

void TidalProvider::setCountryCode(const juce::String& code)
{
    const juce::ScopedLock scopedLock(impl->lock);
    impl->countryCode = code.toUpperCase();
    appSettings().setValue(countryCodeKey, impl->countryCode);
}

juce::String TidalProvider::countryCode() const
{
    const juce::ScopedLock scopedLock(impl->lock);
    return impl->countryCode;
}

bool TidalProvider::authenticateCatalog()
{
    juce::String id, secret;
    {
        const juce::ScopedLock scopedLock(impl->lock);
        id = impl->clientId;
        secret = impl->clientSecret;
    }
    if (id.isEmpty() || secret.isEmpty())
    {
        juce::Logger::writeToLog("tidal: no client credentials configured");
        return false;
    }

    juce::StringPairArray form(false);
    form.set("grant_type", "client_credentials");
    form.set("client_id", id);
    form.set("client_secret", secret);
    const auto answer =
        HttpJson::postForm(juce::URL(impl->authBaseUrl + "/v1/oauth2/token"), form, {}, requestTimeoutMs);
    if (!succeeded(answer))
    {
        juce::Logger::writeToLog("tidal: catalogue token refused: " + impl->withoutSecrets(answer.describeError()));
        return false;
    }

    const juce::ScopedLock scopedLock(impl->lock);
    impl->rememberTokens(answer.json);
    if (impl->state != AuthState::signedIn)
        impl->state = AuthState::catalogue;
    return true;
}

UserAuthChallenge TidalProvider::beginUserAuth()
{
    UserAuthChallenge challenge;
    juce::String id;
    {
        const juce::ScopedLock scopedLock(impl->lock);
        id = impl->clientId;
    }
    if (id.isEmpty())
    {
        challenge.error = "no TIDAL client id configured";
        return challenge;
    }

    juce::StringPairArray form(false);
    form.set("client_id", id);
    form.set("scope", userScopes);
    const auto answer = HttpJson::postForm(juce::URL(impl->authBaseUrl + "/v1/oauth2/device_authorization"), form, {},
                                           requestTimeoutMs);
    if (!succeeded(answer))
    {
        challenge.error = impl->withoutSecrets(answer.describeError());
        return challenge;
    }

    const auto& json = answer.json;
    {
        const juce::ScopedLock scopedLock(impl->lock);
        impl->deviceCode = jsonField::text(json["device_code"]);
        impl->pollIntervalSeconds = (int)jsonField::integer(json["interval"], 5, 1, longestPollSeconds);
        if (impl->deviceCode.isEmpty())
            challenge.error = "TIDAL did not return a device code";
    }
    challenge.userCode = jsonField::text(json["user_code"]);
    challenge.expiresInSeconds = (int)jsonField::integer(json["expires_in"], 0, 0, longestLifetimeSeconds);

    juce::String link;
    for (const auto* name : {"verificationUriComplete", "verification_uri_complete", "verification_uri"})
        if (link.isEmpty())
            link = jsonField::text(json[name]);
    if (link.isNotEmpty())
    {
        if (!link.startsWithIgnoreCase("http"))
            link = "https://" + link;
        challenge.verificationUrl = juce::URL(link);
    }
    return challenge;
}

int TidalProvider::awaitUserAuth(int timeoutSeconds)
{
    juce::String code, id, secret;
    int interval = 5;
    {
        const juce::ScopedLock scopedLock(impl->lock);
        code = impl->deviceCode;
        id = impl->clientId;
        secret = impl->clientSecret;
        interval = impl->pollIntervalSeconds;
    }
    if (code.isEmpty())
        return authState();

    const auto deadline = nowMs() + 1000 * (juce::int64)timeoutSeconds;
    while (nowMs() < deadline)
    {
        if (!serviceWait::sleep(interval * 1000))
            break;

        juce::StringPairArray form(false);
        form.set("grant_type", "urn:ietf:params:oauth:grant-type:device_code");
        form.set("client_id", id);
        form.set("device_code", code);
        form.set("scope", userScopes);
        if (secret.isNotEmpty())
            form.set("client_secret", secret);
        const auto answer =
            HttpJson::postForm(juce::URL(impl->authBaseUrl + "/v1/oauth2/token"), form, {}, requestTimeoutMs);

        if (succeeded(answer))
        {
            {
                const juce::ScopedLock scopedLock(impl->lock);
                impl->rememberTokens(answer.json);
                impl->state = AuthState::signedIn;
                if (impl->deviceCode == code)
                    impl->deviceCode.clear();
            }
            juce::Logger::writeToLog("tidal: signed in");
            return AuthState::signedIn;
        }

        const auto error = answer.json.isObject() ? jsonField::text(answer.json["error"]) : juce::String();
        if (error == "authorization_pending")
            continue;
        if (error == "slow_down")
        {
            interval += 5;
            continue;
        }
        juce::Logger::writeToLog("tidal: device authorisation ended: " +
                                 impl->withoutSecrets(error.isNotEmpty() ? error : answer.describeError()));
        break;
    }

    const juce::ScopedLock scopedLock(impl->lock);
    // A sign-in begun meanwhile keeps its own code.
    if (impl->deviceCode == code)
        impl->deviceCode.clear();
    return impl->state;
}

void TidalProvider::signOut()
{
    const juce::ScopedLock scopedLock(impl->lock);
    impl->accessToken.clear();
    impl->refreshToken.clear();
    impl->deviceCode.clear();
    impl->accessTokenExpiry = 0;
    impl->state = AuthState::signedOut;
    SecretStore::forget(refreshTokenName);
}
} // namespace zorvan
