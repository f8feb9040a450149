// The broadcast server judges request heads that anyone on the network can send.
#include "engine/broadcast/HttpRequestHead.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorvan::fuzz
{
namespace
{
int run(const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    httpRequest::inspect(bytes, size, false);
    httpRequest::inspect(bytes, size, true);
    return 0;
}

std::vector<std::string> seeds()
{
    return {"GET / HTTP/1.0\r\n\r\n", "GET /stream.mp3 HTTP/1.1\r\nHost: x\r\nIcy-MetaData: 1\r\n\r\n",
            "GET /live.m3u8?x=1 HTTP/1.1\r\n\r\n", "GET /seg-12.ts HTTP/1.0\r\n", "GET /"};
}
} // namespace

const Target httpRequestHead{"http_request_head", &run, &seeds};
} // namespace zorvan::fuzz
