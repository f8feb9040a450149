/*
 * Opens an outgoing TCP connection, plain or wrapped in TLS, and moves bytes over it with limits
 * on how long a send or a read may wait. connect builds a fresh Impl and hands over to startTls
 * when TLS is wanted; failures there go through failConnect, which tears everything down. After
 * that, writeAll and read choose the TLS or plain path by impl->tls. An error while sending or
 * reading clears connected, so later calls fail at once until connect is called again.
 */
#include "engine/broadcast/ClientSocket.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>

namespace zorvan
{
namespace
{
// The kernel ends a blocked send after this time, and sendWithoutSignal reports it as "try again".
// writeAll then compares the time elapsed with kSendGiveUpMs, so the two values belong together.
constexpr int kSendTimeoutSeconds = 5;
constexpr juce::uint32 kSendGiveUpMs = 5000;
constexpr const char* kPersonalisation = "zorvan deck broadcast";

// Tried in this order by loadRoots; the first file that parses completely is used.
const char* const kSystemRootFiles[] = {"/etc/ssl/cert.pem", "/etc/ssl/certs/ca-certificates.crt",
                                        "/private/etc/ssl/cert.pem"};

juce::String errorText(int code)
{
    char buffer[256] = {};
    mbedtls_strerror(code, buffer, sizeof(buffer));
    return juce::String::fromUTF8(buffer).trim() + " (" + juce::String(code) + ")";
}

// Mbed TLS's own send uses write(), which raises SIGPIPE (ending the whole program) when
// the server has hung up, and reports an expired send time-out as a hard failure on a
// blocking socket. This one never raises the signal and reports the time-out as "try
// again", which writeAll turns into its 5-second verdict.
int sendWithoutSignal(void* context, const unsigned char* data, size_t length)
{
    // Mbed TLS passes back the context given to mbedtls_ssl_set_bio. The plain path of writeAll
    // passes the same network context, so both paths return the same error codes.
    const int fd = static_cast<mbedtls_net_context*>(context)->fd;
    if (fd < 0)
        return MBEDTLS_ERR_NET_INVALID_CONTEXT;

    const auto sent = ::send(fd, data, length, MSG_NOSIGNAL);
    if (sent >= 0)
        return (int)sent;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return MBEDTLS_ERR_SSL_WANT_WRITE;
    if (errno == EPIPE || errno == ECONNRESET)
        return MBEDTLS_ERR_NET_CONN_RESET;
    return MBEDTLS_ERR_NET_SEND_FAILED;
}
} // namespace

// Holds the Mbed TLS contexts of one connection. Once startTls has run, they point at each other:
// ssl at config and network, config at random and roots. That is why an Impl stays in one place on
// the heap and cannot be copied.
struct ClientSocket::Impl
{
    // Every context is initialised here, used or not, so that the destructor can free them all
    // however early a connect fails.
    Impl()
    {
        mbedtls_net_init(&network);
        mbedtls_ssl_init(&ssl);
        mbedtls_ssl_config_init(&config);
        mbedtls_ctr_drbg_init(&random);
        mbedtls_entropy_init(&entropy);
        mbedtls_x509_crt_init(&roots);
    }

    ~Impl()
    {
        // ssl goes first because it refers to the others, and network last because the session
        // above it runs over that socket.
        mbedtls_ssl_free(&ssl);
        mbedtls_ssl_config_free(&config);
        mbedtls_ctr_drbg_free(&random);
        mbedtls_entropy_free(&entropy);
        mbedtls_x509_crt_free(&roots);
        mbedtls_net_free(&network); // closes the TCP socket
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // True when a file parsed with no certificate rejected. Certificates of a partly
    // rejected file stay in the chain but do not count.
    bool loadRoots(const juce::File& chosenFile)
    {
        // A chosen file replaces the system's roots altogether: if it is missing or does not
        // parse, the result is false and the system files are not tried.
        if (chosenFile != juce::File())
            return chosenFile.existsAsFile() &&
                   mbedtls_x509_crt_parse_file(&roots, chosenFile.getFullPathName().toRawUTF8()) == 0;

        for (const auto* path : kSystemRootFiles)
            if (juce::File(path).existsAsFile() && mbedtls_x509_crt_parse_file(&roots, path) == 0)
                return true;
        return false;
    }

    bool tls = false;
    mbedtls_net_context network;
    mbedtls_ssl_context ssl;
    mbedtls_ssl_config config;
    mbedtls_ctr_drbg_context random;
    mbedtls_entropy_context entropy;
    mbedtls_x509_crt roots;
};

ClientSocket::ClientSocket() : impl(std::make_unique<Impl>()) {}

ClientSocket::~ClientSocket()
{
    close();
}

void ClientSocket::close()
{
    // The notification is sent only while connected; after a broken send or read the flag is
    // already false, so nothing more is written to the dead connection.
    if (impl != nullptr && connected && impl->tls)
        mbedtls_ssl_close_notify(&impl->ssl);
    impl.reset();
    connected = false;
    description.clear();
}

// Resetting impl closes the TCP socket and ends the life of any reference into it, such as tls in
// startTls, so callers must return at once. The false result lets them do that in one statement.
bool ClientSocket::failConnect(const juce::String& sentence)
{
    lastError = sentence;
    impl.reset();
    connected = false;
    return false;
}

bool ClientSocket::connect(const juce::String& host, int port, const Options& options)
{
    close();
    // close has just released the previous Impl, so each attempt starts with unused contexts.
    impl = std::make_unique<Impl>();
    impl->tls = options.tls;
    lastError.clear();

    const auto portText = juce::String(port);
    const int result =
        mbedtls_net_connect(&impl->network, host.toRawUTF8(), portText.toRawUTF8(), MBEDTLS_NET_PROTO_TCP);
    if (result != 0)
        return failConnect("cannot reach " + host + ":" + portText + " - " + errorText(result));

    timeval sendTimeout{kSendTimeoutSeconds, 0};
    // Set before TLS begins, so the sends of the handshake are limited too.
    setsockopt(impl->network.fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));

    if (!options.tls)
    {
        connected = true;
        description = host + ":" + portText + " (plaintext)";
        return true;
    }
    return startTls(host, port, options);
}

bool ClientSocket::startTls(const juce::String& host, int port, const Options& options)
{
    auto& tls = *impl;
    // The generator must be seeded before the handshake, which draws its random numbers from it.
    int result =
        mbedtls_ctr_drbg_seed(&tls.random, mbedtls_entropy_func, &tls.entropy,
                              reinterpret_cast<const unsigned char*>(kPersonalisation), strlen(kPersonalisation));
    if (result != 0)
        return failConnect("no entropy for TLS - " + errorText(result));

    result = mbedtls_ssl_config_defaults(&tls.config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                         MBEDTLS_SSL_PRESET_DEFAULT);
    if (result != 0)
        return failConnect("cannot configure TLS - " + errorText(result));

    // With verify on, missing roots end the attempt here, before any handshake, instead of falling
    // back to an unchecked connection.
    if (options.verify)
    {
        if (!tls.loadRoots(options.rootsFile))
            return failConnect("no trusted roots available, so the server cannot be verified");
        mbedtls_ssl_conf_authmode(&tls.config, MBEDTLS_SSL_VERIFY_REQUIRED);
        mbedtls_ssl_conf_ca_chain(&tls.config, &tls.roots, nullptr);
    }
    else
    {
        juce::Logger::writeToLog("tls: certificate checking is OFF for " + host +
                                 " - the password is only as safe as the network");
        mbedtls_ssl_conf_authmode(&tls.config, MBEDTLS_SSL_VERIFY_NONE);
    }

    mbedtls_ssl_conf_rng(&tls.config, mbedtls_ctr_drbg_random, &tls.random);
    // This limits each read of the handshake. Mbed TLS takes 0 as no time-out, so zero and
    // negative values both wait without end.
    mbedtls_ssl_conf_read_timeout(&tls.config, (uint32_t)juce::jmax(0, options.timeoutMs));

    // The session keeps a pointer to config instead of a copy, which is how read can change the
    // time-out later.
    result = mbedtls_ssl_setup(&tls.ssl, &tls.config);
    if (result != 0)
        return failConnect("cannot start TLS - " + errorText(result));

    // The name is sent to the server so it can pick its certificate, and with verify on the
    // certificate must match it.
    result = mbedtls_ssl_set_hostname(&tls.ssl, host.toRawUTF8());
    if (result != 0)
        return failConnect("cannot set the TLS hostname - " + errorText(result));

    // The plain receive function is left null in favour of the one with a time-out; otherwise the
    // configured read time-out would have no effect.
    mbedtls_ssl_set_bio(&tls.ssl, &tls.network, sendWithoutSignal, nullptr, mbedtls_net_recv_timeout);

    do
        result = mbedtls_ssl_handshake(&tls.ssl);
    while (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE);

    if (result == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED)
    {
        // Mbed TLS writes one reason per line; the line breaks become "; " so that lastError stays
        // a single sentence.
        char report[512] = {};
        mbedtls_x509_crt_verify_info(report, sizeof(report), "", mbedtls_ssl_get_verify_result(&tls.ssl));
        const auto sentence = juce::String::fromUTF8(report).trim().replace("\r\n", "; ").replace("\n", "; ");
        return failConnect("the server's certificate was rejected: " + sentence);
    }
    if (result != 0)
        return failConnect("TLS handshake failed - " + errorText(result));

    connected = true;
    description = host + ":" + juce::String(port) + " over " + mbedtls_ssl_get_version(&tls.ssl) + " (" +
                  mbedtls_ssl_get_ciphersuite(&tls.ssl) + ", " +
                  (options.verify ? "verified against 1 system roots" : "UNVERIFIED") + ")";
    return true;
}

bool ClientSocket::writeAll(const void* data, int count)
{
    // A count of 0 succeeds even without a connection, while a negative count or a null pointer
    // with bytes to send fails.
    if (!connected || count <= 0 || data == nullptr || impl == nullptr)
        return count == 0;

    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto started = juce::Time::getMillisecondCounter();
    int done = 0;
    while (done < count)
    {
        const auto remaining = (size_t)(count - done);
        // One call may take only part of the data, so the loop goes on from done. After a "try
        // again" done has not moved, which repeats the call with the same bytes, as Mbed TLS
        // requires.
        const int result = impl->tls ? mbedtls_ssl_write(&impl->ssl, bytes + done, remaining)
                                     : sendWithoutSignal(&impl->network, bytes + done, remaining);

        if (result == MBEDTLS_ERR_SSL_WANT_WRITE || result == MBEDTLS_ERR_SSL_WANT_READ)
        {
            // The clock starts when writeAll is called and is checked only when a send could not
            // proceed. The unsigned subtraction stays right when the counter wraps.
            if (juce::Time::getMillisecondCounter() - started > kSendGiveUpMs)
            {
                lastError = "the server stopped taking audio for " + juce::String(kSendTimeoutSeconds) + " s";
                connected = false;
                return false;
            }
            juce::Thread::sleep(1);
            continue;
        }
        if (result < 1)
        {
            lastError = "the connection broke while sending - " + errorText(result);
            connected = false;
            return false;
        }
        done += result;
    }
    return true;
}

int ClientSocket::read(void* buffer, int size, int timeoutMs)
{
    if (!connected || size <= 0 || buffer == nullptr || impl == nullptr)
        return -1;

    // A negative time-out becomes 0, which waits without end on both paths.
    const auto wait = (uint32_t)juce::jmax(0, timeoutMs);
    auto* bytes = static_cast<unsigned char*>(buffer);
    int result = 0;
    if (impl->tls)
    {
        // Replaces the time-out left by the handshake or by the previous read.
        mbedtls_ssl_conf_read_timeout(&impl->config, wait);
        result = mbedtls_ssl_read(&impl->ssl, bytes, (size_t)size);
    }
    else
    {
        result = mbedtls_net_recv_timeout(&impl->network, bytes, (size_t)size, wait);
    }

    if (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_TIMEOUT)
        return 0;
    if (result >= 0)
        return result;
    connected = false;
    return -1;
}
} // namespace zorvan
