// Location URLs of a rekordbox export: bad "%" escapes, bytes that are not UTF-8 once
// decoded, any prefix.
#include "engine/library/import/ImportText.h"
#include "engine/library/import/RekordboxImporter.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstdlib>

namespace zorvan::fuzz
{
namespace
{
int run(const uint8_t* data, size_t size)
{
    const auto location = importText::fromUtf8Lossy(reinterpret_cast<const char*>(data), size);
    const auto path = RekordboxImporter::pathFromLocation(location);
    if (location.isEmpty() != path.isEmpty())
        std::abort();
    if (path.isNotEmpty() && !path.startsWithChar('/') && path[1] != ':')
        std::abort();
    return 0;
}

std::vector<std::string> seeds()
{
    return {"file://localhost/Users/dj/Music/Caf%C3%A9%20Song.mp3",
            "file://localhost/C:/Music/a+b.mp3",
            "FILE:///home/dj/%E9%ff%%41%4",
            "file://server/share/x.mp3",
            "relative/%00path",
            "%"};
}
} // namespace

const Target locationPath{"location_path", &run, &seeds};
} // namespace zorvan::fuzz
