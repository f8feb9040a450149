/*
 * Sends a GET or a form post through libcurl and turns the answer into a Response. Both public
 * calls end in perform, which runs a fresh Exchange for each hop, decides itself whether to follow
 * a redirect, and reads the body as text and JSON only for the last hop. Exchange gathers headers
 * and bytes in curl's callbacks while its loop watches for silence and for a thread asked to exit.
 * Between calls only the roots file path, kept under a lock, and curl's global setup live on.
 */
#include "engine/services/http/HttpJson.h"

#include "engine/services/http/JsonFields.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

namespace zorvan
{
namespace
{
std::mutex rootsLock;
juce::String rootsFile; // empty: the system's authorities

// Returns a copy, so the lock is not held while a request runs.
juce::String currentRootsFile()
{
    const std::lock_guard<std::mutex> guard(rootsLock);
    return rootsFile;
}

void initialiseCurlOnce()
{
    // A local static is initialised once even when several threads arrive together, and the later
    // ones wait until curl is ready.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    juce::ignoreUnused(initialised);
}

juce::String textFromBytes(const char* data, size_t size)
{
    // JUCE's own UTF-8 check lets surrogates and overlong forms through, so every byte
    // is judged here.
    if (size == 0)
        return {};

    juce::MemoryOutputStream clean(size + 16);
    const auto* bytes = reinterpret_cast<const juce::uint8*>(data);
    static const char replacement[] = "\xEF\xBF\xBD";
    size_t i = 0, runStart = 0; // valid bytes are copied in runs
    while (i < size)
    {
        const juce::uint8 lead = bytes[i];
        if (lead >= 0x01 && lead < 0x80)
        {
            ++i;
            continue;
        }
        int length = 0;
        // The smallest code point that needs this many bytes. E0 80 AF decodes to 0x2F, below
        // 0x800, and is refused as overlong.
        juce::uint32 lowest = 0;
        // Only NUL gets here, as the other ASCII bytes were passed above. Leads that match no
        // branch keep length 0 and count as invalid.
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, lowest = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, lowest = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, lowest = 0x10000;

        // A sequence cut off by the end of the data is invalid, and this test also keeps the loop
        // below inside the buffer.
        bool valid = length > 0 && i + (size_t)length <= size;
        // The shift leaves just the lead's payload bits: for C3 A9 the mask is 0x1F, and 3 shifted
        // by six plus 0x29 gives 0xE9.
        juce::uint32 codePoint = length == 1 ? lead : (juce::uint32)(lead & (0x7F >> length));
        for (int k = 1; valid && k < length; ++k)
        {
            const juce::uint8 next = bytes[i + (size_t)k];
            valid = (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        valid = valid && codePoint >= lowest && codePoint <= 0x10FFFF && !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
        if (valid && codePoint != 0)
        {
            i += (size_t)length;
            continue;
        }
        clean.write(bytes + runStart, i - runStart);
        clean.write(replacement, 3);
        // Only the one bad byte is skipped, so good bytes after it survive: E2 41 becomes U+FFFD
        // and then "A".
        runStart = ++i;
    }
    clean.write(bytes + runStart, size - runStart);
    return juce::String::fromUTF8(static_cast<const char*>(clean.getData()), (int)clean.getDataSize());
}

// Deepest nesting of arrays and objects, counted outside strings; stops counting once
// beyond the limit.
bool nestedWithin(const juce::String& body, int limit)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = body.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            // An escaped character is passed over unread, so a quote after a backslash does not
            // end the string and a doubled backslash does not escape what follows it.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}

// Header names and values travel on one line each: a CR or LF in them would start a
// header of someone else's choosing.
juce::String oneLine(const juce::String& text)
{
    return text.replaceCharacters("\r\n", "  ");
}

struct CurlUrlParts
{
    juce::String scheme, host, port;
    bool valid = false;
};

CurlUrlParts partsOf(const juce::String& address)
{
    CurlUrlParts parts;
    // The handle is freed on every way out, including the early return.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (handle == nullptr || curl_url_set(handle.get(), CURLUPART_URL, address.toRawUTF8(), 0) != CURLUE_OK)
        return parts;
    const auto read = [&handle](CURLUPart part, unsigned flags, juce::String& into)
    {
        char* value = nullptr;
        if (curl_url_get(handle.get(), part, &value, flags) != CURLUE_OK || value == nullptr)
            return false;
        // Lower case lets sameOrigin compare hosts that differ only in case.
        into = juce::String(value).toLowerCase();
        curl_free(value);
        return true;
    };
    // With no port in the address curl supplies the scheme's default, so an https address without
    // one equals the same host on 443.
    parts.valid = read(CURLUPART_SCHEME, 0, parts.scheme) && read(CURLUPART_HOST, 0, parts.host) &&
                  read(CURLUPART_PORT, CURLU_DEFAULT_PORT, parts.port);
    return parts;
}

bool sameOrigin(const CurlUrlParts& a, const CurlUrlParts& b)
{
    // An address that could not be parsed matches nothing, not even another invalid one.
    return a.valid && b.valid && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

enum class Method
{
    get,
    post
};

// One request and its answer, without following redirects.
class Exchange
{
public:
    enum class Outcome
    {
        complete,
        noAnswer, // nothing came back before the failure
        cutShort, // the status line came, then the answer stopped or stalled
        tooLarge,
        stopped // the calling thread was asked to exit
    };

    // Runs one transfer and leaves the status, headers, body and redirect target in the members.
    // Use each object for one run only, since nothing resets them at the start.
    Outcome run(const juce::String& address, Method method, const juce::MemoryBlock& postBody,
                const juce::StringArray& headerLines, int timeoutMs)
    {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
        if (easy == nullptr)
            return Outcome::noAnswer;
        auto* handle = easy.get();

        curl_slist* list = nullptr;
        for (const auto& line : headerLines)
            list = curl_slist_append(list, line.toRawUTF8());
        // Without this curl asks a server for permission before a large body and waits.
        list = curl_slist_append(list, "Expect:");
        // curl keeps a pointer to this list and does not copy it, so the list must live until the
        // transfer has ended.
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, &curl_slist_free_all);

        curl_easy_setopt(handle, CURLOPT_URL, address.toRawUTF8());
        // Keeps curl from using signals for its timeouts, which would disturb a program with
        // several threads.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        // perform follows redirects itself, since it has to check the origin and drop headers
        // between hops.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, (long)juce::jmax(1, timeoutMs));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
        const auto roots = currentRootsFile();
        if (roots.isNotEmpty())
            curl_easy_setopt(handle, CURLOPT_CAINFO, roots.toRawUTF8());
        if (method == Method::post)
        {
            // The size must be set before the copy below: curl copies that many bytes, and without
            // it would stop at the first NUL.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)postBody.getSize());
            curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, postBody.isEmpty() ? "" : postBody.getData());
        }

        // The multi interface hands control back between steps, which lets this loop check the
        // clock and the thread's exit flag.
        std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
        if (multi == nullptr || curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
            return Outcome::noAnswer;

        // The counter is 32 bits wide and wraps, but the unsigned subtraction below still gives
        // the right span across a wrap.
        lastByteMs = juce::Time::getMillisecondCounter();
        auto outcome = Outcome::complete;
        bool finished = false;
        CURLcode result = CURLE_OK;
        while (!finished)
        {
            int running = 0;
            // The callbacks run inside this call on this thread, so the members they change need
            // no lock.
            curl_multi_perform(multi.get(), &running);
            int queued = 0;
            while (auto* message = curl_multi_info_read(multi.get(), &queued))
                if (message->msg == CURLMSG_DONE)
                {
                    // Copied at once, because the message is not valid after the handle is
                    // removed.
                    result = message->data.result;
                    finished = true;
                }
            // Tested before exit and silence, so an answer that has just completed is not reported
            // as stopped or stalled.
            if (finished || running == 0)
                break;
            if (juce::Thread::currentThreadShouldExit())
            {
                outcome = Outcome::stopped;
                break;
            }
            // Silence is measured from the request's start or the last byte, whichever
            // is later; connecting counts as silence.
            if (juce::Time::getMillisecondCounter() - lastByteMs >= (juce::uint32)juce::jmax(1, timeoutMs))
            {
                outcome = statusSeen ? Outcome::cutShort : Outcome::noAnswer;
                break;
            }
            // Wakes early when a socket is ready; otherwise the 50 ms limit bounds how late an
            // exit request or a timeout is noticed.
            curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
        }
        curl_multi_remove_handle(multi.get(), handle);

        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        status = statusSeen ? (int)code : 0;
        // curl gives the target as an absolute address even though it does not follow it. The text
        // belongs to the handle, so it is copied before the handle goes.
        if (const char* location = nullptr;
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
            redirectUrl = juce::String::fromUTF8(location);

        if (outcome != Outcome::complete)
            return outcome;
        // Must come before the result check: refusing the body makes curl report a write error,
        // which would otherwise read as cutShort.
        if (tooLarge)
            return Outcome::tooLarge;
        if (!finished || result != CURLE_OK)
            return statusSeen ? Outcome::cutShort : Outcome::noAnswer;
        return Outcome::complete;
    }

    int status = 0;
    bool statusSeen = false;
    juce::StringPairArray headers{true};
    std::vector<char> body; // grows geometrically: answers arrive in 16 KiB pieces
    juce::String redirectUrl;

private:
    static size_t onBody(char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Exchange*>(user);
        const auto bytes = size * count;
        self.lastByteMs = juce::Time::getMillisecondCounter();
        // Exactly 33554432 bytes still pass; one more ends the transfer, and the refused piece is
        // not stored.
        if (self.body.size() + bytes > HttpJson::maxBodyBytes)
        {
            self.tooLarge = true;
            return 0; // ends the transfer
        }
        self.body.insert(self.body.end(), data, data + bytes);
        return bytes;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Exchange*>(user);
        const auto bytes = size * count;
        self.lastByteMs = juce::Time::getMillisecondCounter();
        // The data has no terminating NUL, so its size is passed on. Trimming removes the line
        // ending, and the blank line after the headers then matches neither branch.
        const auto line = textFromBytes(data, bytes).trimEnd();
        if (line.startsWith("HTTP/"))
        {
            // A new answer (an interim 1xx, or the final one): only the last one counts.
            self.statusSeen = true;
            self.headers.clear();
        }
        else if (const auto colon = line.indexOfChar(':'); colon > 0)
        {
            const auto name = line.substring(0, colon).trim();
            const auto value = line.substring(colon + 1).trim();
            // Repeated headers are joined in order of arrival: values "a" and "b" under one name
            // become "a,b".
            const auto existing = self.headers.getAllKeys().indexOf(name, true);
            if (existing >= 0)
                self.headers.set(name, self.headers.getAllValues()[existing] + "," + value);
            else
                self.headers.set(name, value);
        }
        return bytes;
    }

    juce::uint32 lastByteMs = 0;
    bool tooLarge = false;
};

bool isRedirect(int status)
{
    // Other 3xx codes, such as 304, go back to the caller as ordinary answers.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpJson::Response perform(const juce::URL& url, Method method, const juce::MemoryBlock& postBody,
                           const juce::StringPairArray& requestHeaders, int timeoutMs)
{
    initialiseCurlOnce();
    HttpJson::Response response;
    // Taken from the first address, so error texts name the host the caller asked for even when a
    // later hop failed.
    const auto host = url.getDomain();

    juce::StringArray headerLines;
    for (int i = 0; i < requestHeaders.size(); ++i)
        headerLines.add(oneLine(requestHeaders.getAllKeys()[i]) + ": " + oneLine(requestHeaders.getAllValues()[i]));

    auto address = url.toString(true);
    auto origin = partsOf(address);
    // Stays fixed while `origin` moves with each hop: form posts are held to this one, and the
    // Authorization check compares with the hop before.
    const auto firstOrigin = origin;
    // Remains true after a redirect turns the post into a GET, so that GET must stay within the
    // first origin too.
    const bool isFormPost = method == Method::post;
    constexpr int maxRedirects = 5;

    // At most six requests are sent. The sixth is not followed, and if it is a redirect as well,
    // its 3xx answer is returned with no error set.
    for (int redirects = 0;; ++redirects)
    {
        // A new object for each hop keeps a redirect's headers and body out of the next answer.
        Exchange exchange;
        const auto outcome = exchange.run(address, method, postBody, headerLines, timeoutMs);
        // Filled in before the outcome is judged, so a cut or oversized answer still shows its
        // status and headers.
        response.status = exchange.status;
        response.headers = exchange.headers;

        switch (outcome)
        {
        case Exchange::Outcome::complete:
            break;
        case Exchange::Outcome::cutShort:
            response.error = "the answer from " + host + " was cut short";
            return response;
        case Exchange::Outcome::tooLarge:
            response.error = "the answer from " + host + " is larger than " +
                             juce::String((int)(HttpJson::maxBodyBytes >> 20)) + " MiB";
            return response;
        case Exchange::Outcome::noAnswer:
        case Exchange::Outcome::stopped:
            response.error = "could not reach " + host;
            return response;
        }

        // Without a redirect target the address is empty and parses as invalid, so the answer is
        // returned as it stands.
        const auto target = partsOf(exchange.redirectUrl);
        const bool follow = isRedirect(exchange.status) && redirects < maxRedirects && target.valid &&
                            (target.scheme == "https" || (target.scheme == "http" && origin.scheme == "http")) &&
                            (!isFormPost || sameOrigin(target, firstOrigin));
        if (!follow)
        {
            response.body = HttpJson::bodyText(exchange.body.data(), exchange.body.size());
            if (response.body.isNotEmpty())
                response.json = HttpJson::parseJson(response.body);
            return response;
        }

        // The removal lasts for the rest of the call, so a later hop back to the first origin goes
        // without the header. Counting down keeps the indexes still to be visited correct.
        if (!sameOrigin(target, origin))
            for (int i = headerLines.size(); --i >= 0;)
                if (headerLines[i].upToFirstOccurrenceOf(":", false, false).equalsIgnoreCase("Authorization"))
                    headerLines.remove(i);
        // As browsers do: 303 always, and 301 or 302 after a post, continue as a GET.
        if (exchange.status == 303 || (method == Method::post && exchange.status <= 302))
            method = Method::get;
        // After a 307 or 308 the method is unchanged, so the next round posts the same form again.
        address = exchange.redirectUrl;
        origin = target;
    }
}
} // namespace

namespace HttpJson
{
int Response::retryAfterSeconds() const
{
    const auto& names = headers.getAllKeys();
    for (int i = 0; i < names.size(); ++i)
    {
        if (!names[i].equalsIgnoreCase("Retry-After"))
            continue;
        const auto value = headers.getAllValues()[i].trim();
        // A date in place of seconds starts with a letter, leaves no digits and gives 0.
        const auto digits = value.initialSectionContainingOnly("0123456789");
        if (digits.isEmpty())
            return 0;
        // Twelve digits fit easily in 64 bits, so a very long number cannot overflow before the
        // clamp; "900" gives 300.
        return (int)juce::jlimit<juce::int64>(0, 300, digits.substring(0, 12).getLargeIntValue());
    }
    return 0;
}

juce::String Response::describeError() const
{
    if (error.isNotEmpty())
        return error;
    if (json.isObject())
    {
        if (const auto description = jsonField::text(json["error_description"]); description.isNotEmpty())
            return description;
        // Only the first entry is read; if it has no text detail, the search goes on to "error".
        if (const auto* errors = jsonField::array(json["errors"]);
            errors != nullptr && !errors->isEmpty() && errors->getReference(0).isObject())
            if (const auto detail = jsonField::text(errors->getReference(0)["detail"]); detail.isNotEmpty())
                return detail;
        // An "error" member that is an object reads as empty text, which leaves the status line
        // below.
        if (const auto plain = jsonField::text(json["error"]); plain.isNotEmpty())
            return plain;
    }
    return "HTTP " + juce::String(status);
}

Response get(const juce::URL& url, const juce::StringPairArray& requestHeaders, int timeoutMs)
{
    return perform(url, Method::get, {}, requestHeaders, timeoutMs);
}

Response postForm(const juce::URL& url, const juce::StringPairArray& form, const juce::StringPairArray& requestHeaders,
                  int timeoutMs)
{
    juce::String body;
    for (int i = 0; i < form.size(); ++i)
    {
        if (i > 0)
            body << "&";
        // Names and values are both encoded, so their own separators cannot split a field: "b"
        // with "x&y" becomes b=x%26y.
        body << encode(form.getAllKeys()[i]) << "=" << encode(form.getAllValues()[i]);
    }

    // The caller's headers in their order, with the form's Content-Type in place of any
    // of the caller's (or last).
    juce::StringPairArray headers(true);
    // Lets the form's type take the place of the first Content-Type found; further ones are
    // dropped.
    bool typeSet = false;
    for (int i = 0; i < requestHeaders.size(); ++i)
    {
        const auto& name = requestHeaders.getAllKeys()[i];
        if (!name.equalsIgnoreCase("Content-Type"))
            headers.set(name, requestHeaders.getAllValues()[i]);
        else if (!typeSet)
            headers.set("Content-Type", "application/x-www-form-urlencoded"), typeSet = true;
    }
    if (!typeSet)
        headers.set("Content-Type", "application/x-www-form-urlencoded");
    // The byte count leaves out the terminating NUL, which must not be sent as part of the form.
    juce::MemoryBlock bytes(body.toRawUTF8(), body.getNumBytesAsUTF8());
    return perform(url, Method::post, bytes, headers, timeoutMs);
}

juce::String encode(const juce::String& text)
{
    // The first flag escapes the text as a parameter, so & and = do not survive; the second leaves
    // round brackets as they are.
    return juce::URL::addEscapeChars(text, true, true);
}

juce::String bodyText(const char* data, size_t size)
{
    return textFromBytes(data, size);
}

juce::var parseJson(const juce::String& body)
{
    // The depth is checked before parsing, because the parser itself would use more stack with
    // every level.
    if (body.isEmpty() || !nestedWithin(body, maxJsonDepth))
        return {};
    return juce::JSON::parse(body);
}
} // namespace HttpJson

namespace httpJsonTesting
{
void setRootsFile(const juce::File& pemFile)
{
    const std::lock_guard<std::mutex> guard(rootsLock);
    // Each hop reads the path as it starts, so a transfer already running keeps the authorities it
    // began with.
    rootsFile = pemFile == juce::File() ? juce::String() : pemFile.getFullPathName();
}
} // namespace httpJsonTesting
} // namespace zorvan
