// Web services answer with whatever they like: the body becomes text and JSON here.
#include "engine/services/http/HttpJson.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorvan::fuzz
{
namespace
{
// Decodes the input as text, parses that text as JSON and builds the error description from the
// response. It asserts nothing itself: a run fails when one of these steps crashes or hangs, so
// the results are dropped.
int run(const uint8_t* data, size_t size)
{
    const auto text = HttpJson::bodyText(reinterpret_cast<const char*>(data), size);
    HttpJson::Response response;
    response.body = text;
    response.json = HttpJson::parseJson(text);
    response.describeError();
    return 0;
}

std::vector<std::string> seeds()
{
    // Besides ordinary answers, the seeds try deep nesting, a number too large for a double
    // (1e999) behind a byte order mark, and a broken UTF-8 sequence (C3 followed by 28).
    return {
        R"({"data":{"id":"q","relationships":{"tracks":{"data":[{"id":"1"}]}}},"included":[{"type":"tracks","id":"1","attributes":{"title":"Song","duration":"PT3M25S"}}],"links":{"next":"/x?page[cursor]=a%3D"}})",
        R"({"recordings":[{"id":"r","score":100,"title":"T","length":200000,"artist-credit":[{"name":"A","joinphrase":" & "}],"isrcs":["X"]}],"count":1})",
        R"([{"duration":200.5,"instrumental":false,"syncedLyrics":"[00:01.00]one\n[00:02.00]two","artistName":"A","trackName":"T"}])",
        R"({"error":"invalid_client","error_description":"caf\u00e9 \"x\""})",
        "[[[[[[[[[[]]]]]]]]]]",
        "\xef\xbb\xbf{\"a\":1e999}",
        "\xc3\x28\xff\x00{}"};
}
} // namespace

const Target serviceAnswer{"service_answer", &run, &seeds};
} // namespace zorvan::fuzz
