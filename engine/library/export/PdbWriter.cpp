#include "engine/library/export/PdbWriter.h"

#include "engine/library/export/ByteFields.h"
#include "engine/library/export/FileReplacement.h"

#include <cstring>

namespace zorvan
{
namespace
{
using namespace byteFields;

constexpr int heapStart = 0x28;
constexpr int heapLimit = 4056;  // heap plus row index never pass this many bytes
constexpr int largestRow = 4020; // what an empty page holds beside one index group
constexpr int trackRowFixedPart = 0x88;
constexpr int trackStringSlots = 21;
constexpr int titleSlot = 17;
constexpr int filePathSlot = 20;

int indexBytes(size_t rows)
{
    return rows > 0 ? 36 * (int)((rows - 1) / 16 + 1) : 0;
}

int align4(int value)
{
    return (value + 3) & ~3;
}

bool isPlainAscii(const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 32 || c > 126)
            return false;
    }
    return true;
}

//==============================================================================
// Page allocation

struct Page
{
    int number = 0;
    uint32_t type = 0;
    std::vector<const juce::MemoryBlock*> rows;
    int used = 0; // end of the last row in the heap
};

struct TableSpan
{
    uint32_t type = 0;
    int firstPage = 0;
    int lastPage = 0;
};

struct Layout
{
    std::vector<Page> pages; // data pages in file order, numbered from 1
    std::vector<TableSpan> spans;
    int tooLarge = 0;

    int pageCountWithHeader() const { return (int)pages.size() + 1; }
};

Layout allocatePages(const std::vector<PdbWriter::Table>& tables)
{
    Layout layout;
    for (const auto& table : tables)
    {
        TableSpan span;
        span.type = table.type;
        span.firstPage = (int)layout.pages.size() + 1;
        layout.pages.push_back({span.firstPage, table.type, {}, 0}); // the table's empty first page

        int current = -1; // index of the page taking rows, -1 when none is open
        for (const auto& row : table.rows)
        {
            const auto size = row.getSize();
            if (current >= 0)
            {
                auto& page = layout.pages[(size_t)current];
                const auto needed =
                    (juce::int64)indexBytes(page.rows.size() + 1) + align4(page.used) + (juce::int64)size;
                if (needed <= heapLimit)
                {
                    page.used = align4(page.used) + (int)size;
                    page.rows.push_back(&row);
                    continue;
                }
            }

            current = -1;
            if (size > (size_t)largestRow)
            {
                ++layout.tooLarge;
                continue;
            }
            current = (int)layout.pages.size();
            layout.pages.push_back({current + 1, table.type, {&row}, (int)size});
        }

        span.lastPage = (int)layout.pages.size();
        layout.spans.push_back(span);
    }
    return layout;
}

void renderHeader(const Layout& layout, uint8_t* out)
{
    std::memset(out, 0, PdbWriter::pageSize);
    putU32LE(out + 0x04, PdbWriter::pageSize);
    putU32LE(out + 0x08, (juce::int64)layout.spans.size());
    putU32LE(out + 0x0C, layout.pageCountWithHeader());
    putU32LE(out + 0x14, 1);
    auto* entry = out + 0x1C;
    for (const auto& span : layout.spans)
    {
        putU32LE(entry, span.type);
        putU32LE(entry + 8, span.firstPage);
        putU32LE(entry + 12, span.lastPage);
        entry += 16;
    }
}

void renderPage(const Page& page, uint8_t* out)
{
    std::memset(out, 0, PdbWriter::pageSize);
    const auto rows = (juce::int64)page.rows.size();
    putU32LE(out + 0x04, page.number);
    putU32LE(out + 0x08, page.type);
    putU32LE(out + 0x0C, page.number + 1);

    // 13 bits of row-offset count, then 11 bits of row count: both are the row count.
    const auto packed = rows + rows * 8192;
    out[0x18] = (uint8_t)(packed & 0xff);
    out[0x19] = (uint8_t)((packed >> 8) & 0xff);
    out[0x1A] = (uint8_t)((packed >> 16) & 0xff);
    out[0x1B] = 0x34;
    putU16LE(out + 0x1C, heapLimit - indexBytes(page.rows.size()) - page.used);
    putU16LE(out + 0x1E, page.used);

    int end = 0;
    for (size_t i = 0; i < page.rows.size(); ++i)
    {
        const auto offset = align4(end);
        const auto& row = *page.rows[i];
        std::memcpy(out + heapStart + offset, row.getData(), row.getSize());
        end = offset + (int)row.getSize();

        const auto group = (int)(i / 16);
        const auto position = (int)(i % 16);
        putU16LE(out + 4090 - 36 * group - 2 * position, offset);
    }

    for (int group = 0; 16 * group < (int)rows; ++group)
    {
        const auto inGroup = juce::jmin(16, (int)rows - 16 * group);
        putU16LE(out + 4092 - 36 * group, (1 << inGroup) - 1);
    }
}

//==============================================================================
// Reading back

// A text at a page-relative position; anything that does not hold together reads as
// empty text. Never reads outside the page.
juce::String readText(const uint8_t* page, juce::int64 position)
{
    if (position < 0 || position >= PdbWriter::pageSize)
        return {};

    const auto kind = page[position];
    if (kind == 0x40 || kind == 0x90)
    {
        if (position >= 4093)
            return {};
        const auto length = (juce::int64)readU16LE(page + position + 1);
        if (position + length > PdbWriter::pageSize || length <= 4)
            return {};
        if (kind == 0x40)
            return textFromUtf8(page + position + 4, (size_t)(length - 4));

        juce::Array<uint16_t> units;
        for (juce::int64 at = 4; at + 2 <= length; at += 2)
        {
            const auto unit = (uint16_t)readU16LE(page + position + at);
            if (unit == 0)
                break;
            units.add(unit);
        }
        return textFromUtf16(units);
    }

    if (position + kind / 2 <= PdbWriter::pageSize && kind > 3)
        return textFromUtf8(page + position + 1, (size_t)(kind / 2 - 1));
    return {};
}

juce::String trackRowText(const uint8_t* page, juce::int64 row, int slot)
{
    const auto slotOffset = readU16LE(page + row + 0x5E + 2 * slot);
    return readText(page, row + slotOffset);
}

void appendEncoded(juce::MemoryOutputStream& row, const juce::String& text)
{
    appendBlock(row, PdbWriter::encodeText(text));
}

PdbWriter::Summary failed(PdbWriter::Summary summary, const juce::String& problem)
{
    summary.problem = problem;
    return summary;
}
} // namespace

//==============================================================================

int PdbWriter::Summary::rowsOfType(PageType type) const
{
    const auto found = rowCounts.find(type);
    return found != rowCounts.end() ? found->second : 0;
}

PdbWriter::PdbWriter()
{
    colourList.push_back({0, {}, 0});
    int id = 1;
    for (const char* name : {"Pink", "Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple"})
        colourList.push_back({id++, name, 0});
}

int PdbWriter::intern(std::vector<Named>& list, std::map<juce::String, int>& ids, const juce::String& name, int extra)
{
    if (name.isEmpty())
        return 0;
    if (const auto found = ids.find(name); found != ids.end())
        return found->second;

    const auto id = (int)list.size() + 1;
    list.push_back({id, name, extra});
    ids.emplace(name, id);
    return id;
}

int PdbWriter::addArtist(const juce::String& name)
{
    return intern(artistList, artistIds, name, 0);
}

int PdbWriter::addAlbum(const juce::String& name, int artistId)
{
    return intern(albumList, albumIds, name, artistId);
}

int PdbWriter::addGenre(const juce::String& name)
{
    return intern(genreList, genreIds, name, 0);
}

int PdbWriter::addLabel(const juce::String& name)
{
    return intern(labelList, labelIds, name, 0);
}

int PdbWriter::addKey(const juce::String& name)
{
    return intern(keyList, keyIds, name, 0);
}

void PdbWriter::addTrack(const Track& track)
{
    trackList.push_back(track);
}

void PdbWriter::addPlaylist(const Playlist& playlist)
{
    playlistList.push_back(playlist);
}

//==============================================================================
// Rows

juce::MemoryBlock PdbWriter::encodeText(const juce::String& text)
{
    juce::MemoryOutputStream out;
    if (isPlainAscii(text))
    {
        const auto length = (juce::int64)text.length();
        if (length <= 126)
        {
            appendU8(out, 2 * length + 3);
        }
        else
        {
            appendU8(out, 0x40);
            appendU16LE(out, length + 4);
            appendU8(out, 0);
        }
        out.write(text.toRawUTF8(), (size_t)length);
        return out.getMemoryBlock();
    }

    const auto units = utf16Units(text);
    appendU8(out, 0x90);
    appendU16LE(out, 2 * (juce::int64)units.size() + 6);
    appendU8(out, 0);
    for (const auto unit : units)
        appendU16LE(out, unit);
    appendU16LE(out, 0);
    return out.getMemoryBlock();
}

juce::MemoryBlock PdbWriter::buildTrackRow(const Track& track) const
{
    juce::MemoryOutputStream row;
    appendU16LE(row, 0x0024);
    appendU16LE(row, 0);
    appendU32LE(row, 0);
    appendU32LE(row, track.sampleRate);
    appendU32LE(row, 0);
    appendU32LE(row, track.fileSize);
    appendU32LE(row, 0);
    appendU16LE(row, 0);
    appendU16LE(row, 0);
    appendU32LE(row, track.artworkId);
    appendU32LE(row, track.keyId);
    appendU32LE(row, 0);
    appendU32LE(row, track.labelId);
    appendU32LE(row, 0);
    appendU32LE(row, track.bitrate);
    appendU32LE(row, track.trackNumber);
    appendU32LE(row, roundHalfEven(track.tempo * 100.0));
    appendU32LE(row, track.genreId);
    appendU32LE(row, track.albumId);
    appendU32LE(row, track.artistId);
    appendU32LE(row, track.trackId);
    appendU16LE(row, track.discNumber);
    appendU16LE(row, track.playCount);
    appendU16LE(row, track.year);
    appendU16LE(row, track.sampleDepth);
    appendU16LE(row, track.duration);
    appendU16LE(row, 0);
    appendU8(row, track.colourId);
    appendU8(row, track.rating);
    appendU16LE(row, 0);
    appendU16LE(row, 0);
    jassert(row.getDataSize() == 0x5E);

    juce::String strings[trackStringSlots]; // the slots not set here stay empty
    strings[6] = strings[7] = "ON";
    strings[10] = track.dateAdded;
    strings[11] = track.releaseDate;
    strings[12] = track.mixName;
    strings[14] = track.analyzePath;
    strings[15] = track.analyzeDate;
    strings[16] = track.comment;
    strings[titleSlot] = track.title;
    strings[19] = track.fileName;
    strings[filePathSlot] = track.filePath;

    // Each slot's offset is the row's length at the moment its string is appended.
    juce::MemoryOutputStream texts;
    for (const auto& text : strings)
    {
        appendU16LE(row, trackRowFixedPart + (juce::int64)texts.getDataSize());
        appendEncoded(texts, text);
    }
    row.write(texts.getData(), texts.getDataSize());
    return row.getMemoryBlock();
}

juce::MemoryBlock PdbWriter::buildArtistRow(const Named& artist)
{
    juce::MemoryOutputStream row;
    appendU16LE(row, 0x0060);
    appendU16LE(row, 0);
    appendU32LE(row, artist.id);
    appendU8(row, 0x03);
    appendU8(row, 0x0A);
    appendEncoded(row, artist.name);
    return row.getMemoryBlock();
}

juce::MemoryBlock PdbWriter::buildAlbumRow(const Named& album)
{
    juce::MemoryOutputStream row;
    appendU16LE(row, 0x0080);
    appendU16LE(row, 0);
    appendU32LE(row, 0);
    appendU32LE(row, album.extra);
    appendU32LE(row, album.id);
    appendU32LE(row, 0);
    appendU8(row, 0x03);
    appendU8(row, 0x16);
    appendEncoded(row, album.name);
    return row.getMemoryBlock();
}

juce::MemoryBlock PdbWriter::buildSimpleNameRow(const Named& named)
{
    juce::MemoryOutputStream row;
    appendU32LE(row, named.id);
    appendEncoded(row, named.name);
    return row.getMemoryBlock();
}

juce::MemoryBlock PdbWriter::buildKeyRow(const Named& key)
{
    juce::MemoryOutputStream row;
    appendU32LE(row, key.id);
    appendU32LE(row, key.id);
    appendEncoded(row, key.name);
    return row.getMemoryBlock();
}

juce::MemoryBlock PdbWriter::buildColorRow(const Named& colour)
{
    juce::MemoryOutputStream row;
    for (int i = 0; i < 5; ++i)
        appendU8(row, 0);
    appendU16LE(row, colour.id);
    appendU8(row, 0);
    appendEncoded(row, colour.name);
    return row.getMemoryBlock();
}

juce::MemoryBlock PdbWriter::buildPlaylistTreeRow(const Playlist& playlist)
{
    juce::MemoryOutputStream row;
    appendU32LE(row, playlist.parentId);
    appendU32LE(row, 0);
    appendU32LE(row, playlist.sortOrder);
    appendU32LE(row, playlist.id);
    appendU32LE(row, playlist.folder ? 1 : 0);
    appendEncoded(row, playlist.name);
    return row.getMemoryBlock();
}

juce::MemoryBlock PdbWriter::buildPlaylistEntryRow(int entryIndex, int trackId, int playlistId)
{
    juce::MemoryOutputStream row;
    appendU32LE(row, entryIndex);
    appendU32LE(row, trackId);
    appendU32LE(row, playlistId);
    return row.getMemoryBlock();
}

std::vector<PdbWriter::Table> PdbWriter::buildTables() const
{
    std::vector<Table> tables((size_t)tableCount);
    for (size_t type = 0; type < tables.size(); ++type)
        tables[type].type = (PageType)type;

    for (const auto& track : trackList)
        tables[tracks].rows.push_back(buildTrackRow(track));
    for (const auto& genre : genreList)
        tables[genres].rows.push_back(buildSimpleNameRow(genre));
    for (const auto& artist : artistList)
        tables[artists].rows.push_back(buildArtistRow(artist));
    for (const auto& album : albumList)
        tables[albums].rows.push_back(buildAlbumRow(album));
    for (const auto& label : labelList)
        tables[labels].rows.push_back(buildSimpleNameRow(label));
    for (const auto& key : keyList)
        tables[keys].rows.push_back(buildKeyRow(key));
    for (const auto& colour : colourList)
        if (colour.id != 0)
            tables[colours].rows.push_back(buildColorRow(colour));
    for (const auto& playlist : playlistList)
        tables[playlistTree].rows.push_back(buildPlaylistTreeRow(playlist));
    for (const auto& playlist : playlistList)
    {
        int entryIndex = 1;
        for (const auto trackId : playlist.trackIds)
            tables[playlistEntries].rows.push_back(buildPlaylistEntryRow(entryIndex++, trackId, playlist.id));
    }
    return tables;
}

//==============================================================================
// Writing

bool PdbWriter::write(const juce::File& file)
{
    tooLarge = 0;
    const auto tables = buildTables();
    const auto layout = allocatePages(tables);
    tooLarge = layout.tooLarge;

    const auto outcome = fileReplacement::replace(file,
                                                  [&layout](juce::OutputStream& out)
                                                  {
                                                      uint8_t page[pageSize];
                                                      renderHeader(layout, page);
                                                      if (!out.write(page, sizeof(page)))
                                                          return false;
                                                      for (const auto& data : layout.pages)
                                                      {
                                                          renderPage(data, page);
                                                          if (!out.write(page, sizeof(page)))
                                                              return false;
                                                      }
                                                      return true;
                                                  });

    if (outcome == fileReplacement::Outcome::writeFailed)
        return false;
    if (outcome != fileReplacement::Outcome::written)
    {
        juce::Logger::writeToLog("pdb: cannot write " + file.getFullPathName());
        return false;
    }

    const auto pages = layout.pageCountWithHeader();
    juce::Logger::writeToLog("pdb: " + file.getFullPathName() + " - " + juce::String((int)trackList.size()) +
                             " tracks, " + juce::String((int)playlistList.size()) + " playlists, " +
                             juce::String(pages) + " pages, " + juce::String((juce::int64)pages * pageSize / 1024) +
                             " KB");
    if (tooLarge > 0)
        juce::Logger::writeToLog("pdb: WARNING - " + juce::String(tooLarge) +
                                 " row(s) too large for a page and left out");
    return true;
}

//==============================================================================
// Reading back

PdbWriter::Summary PdbWriter::inspect(const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.existsAsFile() || !file.loadFileAsData(data))
        return failed({}, "cannot read " + file.getFullPathName());
    return inspect(data.getData(), data.getSize());
}

PdbWriter::Summary PdbWriter::inspect(const void* data, size_t size)
{
    Summary summary;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || size < (size_t)pageSize)
        return failed(summary, "shorter than a single page");

    const auto pageLength = readU32LE(bytes + 0x04);
    if (pageLength != (uint32_t)pageSize)
        return failed(summary, "page length is " + juce::String(pageLength) + ", expected 4096");

    const auto pageCount = (juce::int64)(size / (size_t)pageSize);
    summary.pageCount = (int)juce::jmin(pageCount, (juce::int64)std::numeric_limits<int>::max());
    const auto statedPages = readU32LE(bytes + 0x0C);
    if ((juce::int64)statedPages != pageCount)
        return failed(summary,
                      "header says " + juce::String(statedPages) + " pages, file holds " + juce::String(pageCount));

    const auto tables = readU32LE(bytes + 0x08);
    summary.tableCount = (int)juce::jmin(tables, (uint32_t)std::numeric_limits<int>::max());
    if (tables < 1 || tables > 254)
        return failed(summary, "table count " + juce::String(tables) + " does not fit the header");

    for (uint32_t t = 0; t < tables; ++t)
    {
        const auto* entry = bytes + 0x1C + 16 * t;
        const auto type = readU32LE(entry);
        const auto first = (juce::int64)readU32LE(entry + 8);
        const auto last = (juce::int64)readU32LE(entry + 12);
        if (first < 1 || last < first || last >= pageCount)
            return failed(summary, "table " + juce::String(type) + " points at pages " + juce::String(first) + ".." +
                                       juce::String(last));
    }

    for (uint32_t t = 0; t < tables; ++t)
    {
        const auto* entry = bytes + 0x1C + 16 * t;
        const auto type = readU32LE(entry);
        const auto first = (juce::int64)readU32LE(entry + 8);
        const auto last = (juce::int64)readU32LE(entry + 12);

        for (auto number = first; number <= last; ++number)
        {
            const auto* page = bytes + number * pageSize;
            if (readU32LE(page + 0x08) != type || (page[0x1B] & 0x40) != 0)
                continue;

            const int offsets = page[0x18] + (page[0x19] & 0x1F) * 256;
            for (int i = 0; i < offsets; ++i)
            {
                const int group = i / 16;
                const int position = i % 16;
                const int slot = 4090 - 36 * group - 2 * position;
                if (slot < heapStart)
                    break;

                const auto presence = readU16LE(page + 4092 - 36 * group);
                const auto offset = (juce::int64)readU16LE(page + slot);
                if ((presence & (1u << position)) == 0 || offset > 4055)
                    continue;

                ++summary.rowCounts[(PageType)type];
                if (type == tracks && offset <= 3920)
                {
                    const auto row = heapStart + offset;
                    summary.titles.push_back(trackRowText(page, row, titleSlot));
                    summary.paths.push_back(trackRowText(page, row, filePathSlot));
                }
            }
        }
    }
    return summary;
}
} // namespace zorvan
