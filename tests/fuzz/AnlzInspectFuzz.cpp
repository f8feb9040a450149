// Verification reads every ANLZ file on whatever stick is plugged in.
#include "engine/library/export/AnlzWriter.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorvan::fuzz
{
namespace
{
int run(const uint8_t* data, size_t size)
{
    const auto summary = AnlzWriter::inspect(data, size);
    return summary.sections.size();
}

// The explicit size keeps zero bytes inside the block, where a plain C string would end at the
// first one.
std::string bytesOf(const AnlzWriter& writer)
{
    const auto block = writer.build();
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

std::vector<std::string> seeds()
{
    AnlzWriter empty;
    AnlzWriter full;
    full.path = juce::CharPointer_UTF8("/Contents/Artist/Caf\xc3\xa9 \xf0\x9f\x8e\x89.mp3");
    full.beats = AnlzWriter::gridFromTempo(120.0, 0.25, 5.0);
    full.cues = {{1.0, 1, 0.0, 0}, {2.0, 2, 0.0, 0}, {3.0, 0, 0.0, 0}, {4.0, 0, 6.0, 1}};
    full.setWaveformPreview(std::vector<uint8_t>(400, 20), std::vector<uint8_t>(400, 4));
    return {bytesOf(empty), bytesOf(full)};
}
} // namespace

// A const at namespace scope is normally private to its source file; the extern declaration in
// FuzzTarget.h makes this one visible to the tests and the libFuzzer main.
const Target anlzInspect{"anlz_inspect", &run, &seeds};
} // namespace zorvan::fuzz
