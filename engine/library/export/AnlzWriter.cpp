/*
 * Turns a track's path, beats, cues and optional preview into one tagged big-endian byte block,
 * and parses such a block back into a summary. Building appends the sections to a stream through
 * small helpers and then puts the header in front; write passes the result to the file
 * replacement. Inspecting walks the sections by their stated lengths and stops at the first
 * problem, keeping what it has gathered so far. Its fixed offsets mirror the order in which the
 * helpers append fields, so the two sides must change together.
 */
#include "engine/library/export/AnlzWriter.h"

#include "engine/library/export/ByteFields.h"
#include "engine/library/export/FileReplacement.h"

#include <cmath>
#include <cstring>

namespace zorvan
{
namespace
{
using namespace byteFields;

// The tag, two 32-bit lengths and 16 zero bytes that build writes: 4 + 8 + 16.
constexpr int headerLength = 28;
// Must equal the bytes appendCueList writes per cue, because the section length and inspect's
// steps from entry to entry are both computed from it.
constexpr int cueEntryLength = 56;

// Seconds to whole milliseconds, ties away from zero; negative times become 0 and the
// field keeps the low 32 bits.
juce::int64 milliseconds(double seconds)
{
    return juce::jmax((juce::int64)0, roundHalfAway(seconds * 1000.0));
}

void appendZeros(juce::MemoryOutputStream& out, int count)
{
    for (int i = 0; i < count; ++i)
        appendU8(out, 0);
}

void appendPath(juce::MemoryOutputStream& out, const juce::String& path)
{
    const auto units = utf16Units(path);
    // Bytes, not characters, with the closing zero unit counted: 10 units give 22, and a section
    // of 38.
    const auto length = 2 * (juce::int64)units.size() + 2;
    appendText(out, "PPTH");
    appendU32BE(out, 16);
    appendU32BE(out, 16 + length);
    appendU32BE(out, length);
    for (const auto unit : units)
        appendU16BE(out, unit);
    appendU16BE(out, 0);
}

void appendBeats(juce::MemoryOutputStream& out, const std::vector<AnlzWriter::Beat>& beats)
{
    const auto count = (juce::int64)beats.size();
    appendText(out, "PQTZ");
    appendU32BE(out, 24);
    appendU32BE(out, 24 + 8 * count);
    appendU32BE(out, 0);
    const uint8_t fixed[] = {0x00, 0x08, 0x00, 0x00};
    appendBytes(out, fixed, sizeof(fixed));
    appendU32BE(out, count);
    for (const auto& beat : beats)
    {
        // Each beat takes 8 bytes: two 16-bit fields and a 32-bit time. Tempo is stored in
        // hundredths, so 128.0 becomes 12800 and anything above 655.35 is held at 65535.
        appendU16BE(out, juce::jlimit(1, 4, beat.beatInBar));
        appendU16BE(out, juce::jlimit((juce::int64)0, (juce::int64)65535, roundHalfEven(beat.tempo * 100.0)));
        appendU32BE(out, milliseconds(beat.time));
    }
}

void appendCueList(juce::MemoryOutputStream& out, uint32_t listType, const std::vector<const AnlzWriter::Cue*>& cues)
{
    const auto count = (juce::int64)cues.size();
    appendText(out, "PCOB");
    appendU32BE(out, 24);
    appendU32BE(out, 24 + cueEntryLength * count);
    appendU32BE(out, listType);
    appendU16BE(out, 0);
    appendU16BE(out, count);
    appendU32BE(out, count);

    for (juce::int64 i = 0; i < count; ++i)
    {
        const auto& cue = *cues[(size_t)i];
        const bool loop = cue.type == 1;
        appendText(out, "PCPT");
        appendU32BE(out, 28);
        appendU32BE(out, cueEntryLength);
        // The memory list stores 0 for every cue. In the hot list, a number above 8 is stored as
        // 8.
        appendU32BE(out, listType == 1 ? juce::jlimit(0, 8, cue.hotCueNumber) : 0);
        appendU32BE(out, 1);
        appendU32BE(out, 0x00010000);
        // These two fields depend on the position in the list alone: three cues get (0xFFFF, 1),
        // (1, 2) and (2, 0xFFFF), and a single cue gets 0xFFFF in both.
        appendU16BE(out, i == 0 ? 0xFFFF : i);
        appendU16BE(out, i == count - 1 ? 0xFFFF : i + 1);
        // The stored type is one higher than Cue::type for the two documented values: a point cue
        // is 1, a loop 2.
        appendU8(out, loop ? 2 : 1);
        appendU8(out, 0);
        appendU16BE(out, 1000);
        appendU32BE(out, milliseconds(cue.start));
        // A cue that is not a loop stores all ones here, whatever its loopEnd holds.
        appendU32BE(out, loop ? milliseconds(cue.loopEnd) : 0xFFFFFFFF);
        appendZeros(out, 16);
    }
}

void appendPreview(juce::MemoryOutputStream& out, const std::vector<uint8_t>& preview)
{
    const auto length = (juce::int64)preview.size();
    appendText(out, "PWAV");
    appendU32BE(out, 20);
    appendU32BE(out, 20 + length);
    appendU32BE(out, length);
    const uint8_t fixed[] = {0x00, 0x01, 0x00, 0x00};
    appendBytes(out, fixed, sizeof(fixed));
    appendBytes(out, preview.data(), preview.size());
}

// A section tag for a problem text: printable ASCII as it is, anything else as '?'.
juce::String tagText(const uint8_t* at)
{
    juce::String tag;
    for (int i = 0; i < 4; ++i)
        tag += (juce::juce_wchar)(at[i] >= 32 && at[i] < 127 ? at[i] : '?');
    return tag;
}

// Counts in a file are unsigned 32-bit and may exceed an int; those are held at the largest int
// instead of turning negative.
int clampToInt(juce::int64 value)
{
    return (int)juce::jlimit((juce::int64)0, (juce::int64)std::numeric_limits<int>::max(), value);
}

AnlzWriter::Summary failed(AnlzWriter::Summary summary, const juce::String& problem)
{
    summary.problem = problem;
    return summary;
}
} // namespace

//==============================================================================

std::vector<AnlzWriter::Beat> AnlzWriter::gridFromTempo(double bpm, double firstBeat, double duration)
{
    std::vector<Beat> grid;
    // Written as negated comparisons so that NaN is refused too. An infinite duration passes;
    // maxBeats then ends the grid.
    if (!(bpm > 0.0) || !(duration > 0.0) || !std::isfinite(bpm) || !std::isfinite(firstBeat))
        return grid;
    const double interval = 60.0 / bpm;
    // A tiny positive tempo can make the division overflow to infinity.
    if (!(interval > 0.0) || !std::isfinite(interval))
        return grid;

    // The earliest beat at or after 0 s in phase with firstBeat, found in one step (a
    // loop of single intervals would run for ages on a far-off first beat).
    double t = std::fmod(firstBeat, interval);
    // fmod keeps the sign of firstBeat: with an interval of 0.5, a first beat at -0.2 leaves -0.2,
    // which becomes 0.3.
    if (t < 0.0)
        t += interval;
    // Adding the interval to a minute negative remainder can round to the interval itself, which
    // would lose the beat at 0.
    if (t >= interval)
        t = 0.0;

    // Counting starts at the grid's first beat, not at firstBeat: 120 BPM, firstBeat 1.3 and
    // duration 2 give beats near 0.3, 0.8, 1.3 and 1.8, numbered 1 to 4.
    int beatInBar = 1;
    while (t < duration && grid.size() < (size_t)maxBeats)
    {
        grid.push_back({beatInBar, bpm, t});
        beatInBar = beatInBar % 4 + 1;
        t += interval;
    }
    return grid;
}

void AnlzWriter::setWaveformPreview(std::vector<uint8_t> heights, std::vector<uint8_t> whiteness)
{
    // The preview has 400 columns whatever the input sizes; surplus entries are ignored, and a
    // second call replaces the first.
    preview.assign((size_t)previewColumns, 0);
    for (size_t i = 0; i < preview.size(); ++i)
    {
        const int height = i < heights.size() ? juce::jmin((int)heights[i], 31) : 0;
        const int white = i < whiteness.size() ? juce::jmin((int)whiteness[i], 7) : 0;
        // Height fills the low five bits and whiteness the top three: 20 and 5 give 20 + 160 =
        // 180. The limits above keep them from overlapping.
        preview[i] = (uint8_t)(height | (white << 5));
    }
    previewSet = true;
}

juce::MemoryBlock AnlzWriter::build() const
{
    // Pointers into cues, split by number with the caller's order kept. Both lists are written
    // even when empty.
    std::vector<const Cue*> memoryCues, hotCues;
    for (const auto& cue : cues)
        (cue.hotCueNumber > 0 ? hotCues : memoryCues).push_back(&cue);

    // Built before the header, which states the total length.
    juce::MemoryOutputStream sections;
    appendPath(sections, path);
    appendBeats(sections, beats);
    appendCueList(sections, 0, memoryCues);
    appendCueList(sections, 1, hotCues);
    if (previewSet)
        appendPreview(sections, preview);

    juce::MemoryOutputStream file(sections.getDataSize() + headerLength);
    appendText(file, "PMAI");
    appendU32BE(file, headerLength);
    appendU32BE(file, headerLength + (juce::int64)sections.getDataSize());
    appendZeros(file, 16);
    file.write(sections.getData(), sections.getDataSize());
    return file.getMemoryBlock();
}

bool AnlzWriter::write(const juce::File& file) const
{
    if (fileReplacement::replace(file, build()) == fileReplacement::Outcome::written)
        return true;
    juce::Logger::writeToLog("anlz: cannot write " + file.getFullPathName());
    return false;
}

//==============================================================================
// Reading back

AnlzWriter::Summary AnlzWriter::inspect(const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.existsAsFile() || !file.loadFileAsData(data))
        return failed({}, "cannot read " + file.getFullPathName());
    return inspect(data.getData(), data.getSize());
}

AnlzWriter::Summary AnlzWriter::inspect(const void* data, size_t size)
{
    Summary summary;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || size < (size_t)headerLength || std::memcmp(bytes, "PMAI", 4) != 0)
        return failed(summary, "not an ANLZ file (no PMAI header)");

    const auto fileSize = (juce::int64)size;
    const auto stated = (juce::int64)readU32BE(bytes + 8);
    if (stated != fileSize)
        return failed(summary, "header says " + juce::String(stated) + " bytes, file holds " + juce::String(fileSize));

    // The walk starts where the file says its header ends. Offsets are 64-bit, so adding a 32-bit
    // length cannot wrap.
    auto offset = (juce::int64)readU32BE(bytes + 4);
    while (offset + 12 <= fileSize)
    {
        const auto* section = bytes + offset;
        const auto tag = tagText(section);
        const auto length = (juce::int64)readU32BE(section + 8);
        // A length below 12 could not cover the tag and the two lengths, and 0 would keep the loop
        // on the same section forever.
        if (length < 12 || offset + length > fileSize)
            return failed(summary, "section " + tag + " claims " + juce::String(length) + " bytes at offset " +
                                       juce::String(offset));
        summary.sections.add(tag);

        if (tag == "PPTH" && length > 16)
        {
            const auto pathLength = (juce::int64)readU32BE(section + 12);
            if (pathLength > 1 && length > 17)
            {
                juce::Array<uint16_t> units;
                // Ends at a zero unit, the section's end or the stated path length, whichever
                // comes first.
                for (juce::int64 at = 16; at + 2 <= length && at - 16 + 2 <= pathLength; at += 2)
                {
                    const auto unit = (uint16_t)readU16BE(section + at);
                    if (unit == 0)
                        break;
                    units.add(unit);
                }
                summary.path = textFromUtf16(units);
            }
        }
        else if (tag == "PQTZ" && length > 23)
        {
            const auto count = (juce::int64)readU32BE(section + 20);
            summary.beats = clampToInt(count);
            // The stated count may exceed what the section holds, so the times come from whole
            // entries only: a count of 100 in a section of 104 bytes gives 10.
            const auto complete = juce::jmin(count, (length - 24) / 8);
            if (complete > 0)
            {
                // The first entry starts at 24 and its time lies 4 bytes in, in milliseconds.
                summary.firstBeat = readU32BE(section + 28) / 1000.0;
                summary.lastBeat = readU32BE(section + 24 + 8 * (complete - 1) + 4) / 1000.0;
            }
        }
        else if (tag == "PCOB" && length > 23)
        {
            const bool hot = readU32BE(section + 12) == 1;
            // Added rather than assigned, so several lists of one kind sum up.
            const auto count = (int)readU16BE(section + 18);
            (hot ? summary.hotCues : summary.memoryCues) += count;
            for (int i = 0; i < count; ++i)
            {
                const auto entry = 24 + (juce::int64)cueEntryLength * i;
                // The bounds test must come first, as it keeps the comparison inside the section.
                // Only the entry's tag is checked.
                if (entry + 4 > length || std::memcmp(section + entry, "PCPT", 4) != 0)
                    return failed(summary, "cue " + juce::String(i) + " in the " + (hot ? "hot" : "memory") +
                                               " list is not a PCPT entry");
            }
        }
        else if (tag == "PWAV" && length > 19)
        {
            summary.previewBytes = clampToInt(readU32BE(section + 12));
        }
        // Sections with other tags are listed and stepped over.
        offset += length;
    }

    // Catches 1 to 11 leftover bytes, too few for another section, and a stated header length
    // beyond the end of the file.
    if (offset != fileSize)
        return failed(summary, "sections stop at " + juce::String(offset) + " of " + juce::String(fileSize));
    return summary;
}
} // namespace zorvan
