/*
 * Turns a library folder's chunked binary files into tracks and crates. importFrom loads the
 * database into memory for parseDatabase, then passes the crate files, in sorted order, to
 * parseCrate. Both parsers nest walkChunks: the outer pass finds the entries, the inner one reads
 * the fields of an entry, with readUtf16BE decoding text and resolve turning stored paths into
 * full ones. A missing or unreadable database sets the error and ends the import, while an
 * unreadable crate is passed over. findLibraries is a separate step that lists candidate folders
 * for the caller.
 */
#include "engine/library/import/SeratoImporter.h"

#include "engine/library/export/Drives.h"
#include "engine/library/import/ImportText.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace zorvan
{
namespace
{
using ChunkVisitor = std::function<void(const char* tag, const uint8_t* payload, size_t length)>;

// Walks one level of chunks. Stops at a chunk whose length runs past the bytes left.
void walkChunks(const uint8_t* data, size_t size, const ChunkVisitor& visit)
{
    size_t offset = 0;
    // The offset never passes size, because a length is accepted only when it fits, so this
    // unsigned subtraction cannot wrap. Fewer than 8 bytes left cannot hold a header and are
    // ignored.
    while (size - offset >= 8)
    {
        const uint8_t* head = data + offset;
        // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would
        // overflow an int. Bytes 00 00 01 02 give 258.
        const size_t length = ((size_t)head[4] << 24) | ((size_t)head[5] << 16) | ((size_t)head[6] << 8) | head[7];
        // Compared by subtraction so that a huge length cannot overflow a sum. With 20 bytes and
        // offset 0, a length of 12 is accepted and 13 ends the walk.
        if (length > size - offset - 8)
            return;
        // The fifth element ends the string, which lets the visitors compare tags with strcmp.
        const char tag[5] = {(char)head[0], (char)head[1], (char)head[2], (char)head[3], 0};
        // The payload points into the caller's buffer and is not copied, so a visitor must decode
        // what it wants to keep.
        visit(tag, head + 8, length);
        offset += 8 + length;
    }
}

// Track and crate paths both go through here, so the same stored text gives the same full path and
// a crate entry can be matched with its track.
juce::String resolve(const juce::File& musicRoot, const juce::String& text)
{
    // getChildFile keeps an absolute path as it is and resolves "." and ".." steps.
    return musicRoot.getChildFile(text).getFullPathName();
}
} // namespace

juce::String SeratoImporter::readUtf16BE(const void* bytes, size_t length)
{
    const auto* data = static_cast<const uint8_t*>(bytes);
    std::u32string codePoints;
    codePoints.reserve(length / 2);
    // Testing i + 1 rather than length - 1 keeps an empty payload from wrapping the unsigned
    // length.
    for (size_t i = 0; i + 1 < length; i += 2)
    {
        const char32_t unit = ((char32_t)data[i] << 8) | data[i + 1];
        if (unit == 0)
            continue;
        if (unit >= 0xd800 && unit <= 0xdbff)
        {
            // A high surrogate joins the next non-zero unit when that one is low.
            size_t next = i + 2;
            // Zero units are skipped inside a pair too, just as they are between characters.
            while (next + 1 < length && data[next] == 0 && data[next + 1] == 0)
                next += 2;
            if (next + 1 < length)
            {
                const char32_t low = ((char32_t)data[next] << 8) | data[next + 1];
                if (low >= 0xdc00 && low <= 0xdfff)
                {
                    // Each half carries 10 bits. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                    // U+1F600. Setting i to the low unit lets the loop step move past it.
                    codePoints.push_back(0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                    i = next;
                    continue;
                }
            }
            // The unit after a lone high surrogate is not consumed: D83D 0041 reads as U+FFFD
            // followed by "A".
            codePoints.push_back(0xfffd);
            continue;
        }
        // A low surrogate that gets here had no high one before it, since a joined one was already
        // stepped over.
        codePoints.push_back(unit >= 0xdc00 && unit <= 0xdfff ? 0xfffd : unit);
    }
    // The string is read up to its terminating zero. No zero was stored above, so nothing is cut
    // short.
    return juce::String(juce::CharPointer_UTF32(reinterpret_cast<const juce::juce_wchar*>(codePoints.c_str())));
}

void SeratoImporter::parseDatabase(const void* bytes, size_t size, const juce::File& musicRoot, Result& result)
{
    // Tracks are appended to whatever the result already holds, in file order.
    walkChunks(static_cast<const uint8_t*>(bytes), size,
               [&](const char* tag, const uint8_t* payload, size_t length)
               {
                   if (std::strcmp(tag, "vrsn") == 0)
                   {
                       result.version = readUtf16BE(payload, length);
                       return;
                   }
                   if (std::strcmp(tag, "otrk") != 0)
                       return;

                   Track track;
                   // Held apart from the track until the whole entry is read, because the fields
                   // may come in any order. If a field occurs twice, the last one counts.
                   juce::String file;
                   walkChunks(payload, length,
                              [&](const char* field, const uint8_t* value, size_t valueLength)
                              {
                                  // Decodes on demand, so fields that match no tag below cost no
                                  // conversion.
                                  const auto text = [&] { return readUtf16BE(value, valueLength); };
                                  if (std::strcmp(field, "pfil") == 0)
                                      file = text();
                                  else if (std::strcmp(field, "tsng") == 0)
                                      track.title = text();
                                  else if (std::strcmp(field, "tart") == 0)
                                      track.artist = text();
                                  else if (std::strcmp(field, "talb") == 0)
                                      track.album = text();
                                  else if (std::strcmp(field, "tgen") == 0)
                                      track.genre = text();
                                  else if (std::strcmp(field, "tkey") == 0)
                                      track.key = text();
                                  else if (std::strcmp(field, "tbpm") == 0)
                                      track.bpm = importText::number(text());
                                  else if (std::strcmp(field, "bmis") == 0)
                                      track.missing = valueLength > 0 && value[0] != 0;
                              });
                   // Without a path there is no file to refer to, so the entry is dropped even if
                   // it has a title or other fields.
                   if (file.isEmpty())
                       return;
                   track.path = resolve(musicRoot, file);
                   result.tracks.push_back(std::move(track));
               });
}

SeratoImporter::Crate SeratoImporter::parseCrate(const juce::String& name, const void* bytes, size_t size,
                                                 const juce::File& musicRoot)
{
    Crate crate;
    crate.name = name;
    // Entries become paths in file order and duplicates are kept. Empty input gives a crate with
    // its name and no paths.
    walkChunks(static_cast<const uint8_t*>(bytes), size,
               [&](const char* tag, const uint8_t* payload, size_t length)
               {
                   if (std::strcmp(tag, "otrk") != 0)
                       return;
                   walkChunks(payload, length,
                              [&](const char* field, const uint8_t* value, size_t valueLength)
                              {
                                  if (std::strcmp(field, "ptrk") != 0)
                                      return;
                                  const auto text = readUtf16BE(value, valueLength);
                                  if (text.isNotEmpty())
                                      crate.paths.add(resolve(musicRoot, text));
                              });
               });
    return crate;
}

juce::Array<juce::File> SeratoImporter::findLibraries()
{
    juce::Array<juce::File> found;
    // The same folder can be reached twice, for instance when a connected drive's root is "/", so
    // a folder already found is not added again. The order of the calls below is the order of the
    // result.
    const auto consider = [&](const juce::File& folder)
    {
        if (folder.isDirectory() && !found.contains(folder))
            found.add(folder);
    };
    consider(juce::File::getSpecialLocation(juce::File::userMusicDirectory).getChildFile("_Serato_"));
    consider(juce::File("/").getChildFile("_Serato_"));
    for (const auto& [root, drive] : drives::connected())
        consider(juce::File(root).getChildFile("_Serato_"));
    return found;
}

SeratoImporter::Result SeratoImporter::importFrom(const juce::File& folder)
{
    Result result;
    if (!folder.isDirectory())
    {
        result.error = "not a folder: " + folder.getFullPathName();
        return result;
    }
    const auto database = folder.getChildFile("database V2");
    if (!database.existsAsFile())
    {
        result.error = "no 'database V2' in " + folder.getFullPathName();
        return result;
    }
    juce::MemoryBlock bytes;
    if (!database.loadFileAsData(bytes))
    {
        result.error = "cannot read " + database.getFullPathName();
        return result;
    }

    // Stored paths are relative to the parent: for "/Music/_Serato_", the text "a/b.mp3" becomes
    // "/Music/a/b.mp3".
    const auto musicRoot = folder.getParentDirectory();
    parseDatabase(bytes.getData(), bytes.getSize(), musicRoot, result);

    const auto subcrates = folder.getChildFile("Subcrates");
    auto crateFiles = importText::filesWithExtensions(subcrates, false, {"crate"});
    // Sorting by path, ignoring case, makes the crate order independent of the order in which the
    // folder lists its files.
    std::sort(crateFiles.begin(), crateFiles.end(),
              [](const juce::File& a, const juce::File& b)
              { return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0; });
    for (const auto& file : crateFiles)
    {
        juce::MemoryBlock crateBytes;
        // One unreadable crate is left out without setting an error, so the tracks and the other
        // crates still reach the caller.
        if (!file.loadFileAsData(crateBytes))
            continue;
        result.crates.push_back(
            parseCrate(file.getFileNameWithoutExtension(), crateBytes.getData(), crateBytes.getSize(), musicRoot));
    }
    return result;
}
} // namespace zorvan
