/*
 * Reads a rekordbox XML export into plain track and playlist records. importFrom() loads the file
 * and hands its text to parseCollection(), which checks the root element, reads the tracks while
 * noting each TrackID's path in a map, then walks the playlist tree and resolves its entries
 * through that map, so the tracks must come first. Failures are returned as text in the result's
 * error. findLikelyCollections() only proposes files, by name.
 */
#include "engine/library/import/RekordboxImporter.h"

#include "engine/library/import/ImportText.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace zorvan
{
namespace
{
using importText::firstChild;
using importText::integer;
using importText::number;
using importText::tagIs;

int hexValue(char c)
{
    // The cast keeps a UTF-8 byte above 0x7f from being sign-extended. Anything but a hex digit
    // gives -1, which pathFromLocation() tests for.
    return juce::CharacterFunctions::getHexDigitValue((juce::juce_wchar)(unsigned char)c);
}

bool isAsciiLetter(juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

RekordboxImporter::Marker readMarker(const juce::XmlElement& mark)
{
    RekordboxImporter::Marker marker;
    // Presence is tested first because integer() reads missing text as 0, which could not be told
    // from a real Num of 0.
    marker.num = mark.hasAttribute("Num") ? integer(mark.getStringAttribute("Num")) : -1;
    marker.start = number(mark.getStringAttribute("Start"));
    marker.end = number(mark.getStringAttribute("End"));
    marker.name = mark.getStringAttribute("Name");
    if (mark.hasAttribute("Red"))
    {
        // Clamped, since a value above 255 would carry into the neighbouring channel of the sum
        // below.
        const auto channel = [&](const char* name)
        { return (juce::uint32)juce::jlimit(0, 255, integer(mark.getStringAttribute(name))); };
        // Opaque ARGB: red 255, green 128, blue 0 gives 0xffff8000. A mark without Red keeps the
        // marker's default colour.
        const juce::uint32 argb = 0xff000000u + channel("Red") * 65536u + channel("Green") * 256u + channel("Blue");
        marker.colour = (int)argb;
    }
    // A loop needs a real length: Type 4 with Start 32.5 and no End reads an end of 0 and stays a
    // plain marker.
    marker.isLoop = integer(mark.getStringAttribute("Type")) == 4 && marker.end > marker.start;
    return marker;
}

RekordboxImporter::Track readTrack(const juce::XmlElement& entry)
{
    RekordboxImporter::Track track;
    track.trackId = entry.getStringAttribute("TrackID");
    track.path = RekordboxImporter::pathFromLocation(entry.getStringAttribute("Location"));
    track.title = entry.getStringAttribute("Name");
    track.artist = entry.getStringAttribute("Artist");
    track.album = entry.getStringAttribute("Album");
    track.genre = entry.getStringAttribute("Genre");
    track.key = entry.getStringAttribute("Tonality");
    track.bpm = number(entry.getStringAttribute("AverageBpm"));
    track.duration = number(entry.getStringAttribute("TotalTime"));
    // Only the first TEMPO counts, as the grid's anchor; its Bpm is used just when AverageBpm is
    // missing or not positive.
    if (const auto* tempo = firstChild(entry, "TEMPO"))
    {
        track.firstBeat = number(tempo->getStringAttribute("Inizio"));
        track.hasGrid = true;
        if (track.bpm <= 0.0)
            track.bpm = number(tempo->getStringAttribute("Bpm"));
    }
    for (const auto* mark : entry.getChildIterator())
    {
        if (!tagIs(*mark, "POSITION_MARK"))
            continue;
        // A mark without a Type reads as 0 and is kept; types other than 0 and 4 are skipped.
        const int type = integer(mark->getStringAttribute("Type"));
        if (type == 0 || type == 4)
            track.markers.push_back(readMarker(*mark));
    }
    return track;
}

using IdToPath = std::unordered_map<std::string, juce::String>;

// Flattens the folder tree depth first, in document order: playlist "Warmup" in folder "Sets"
// becomes "Sets / Warmup". Recursion is bounded because parseXml() refuses text nested too deep.
void walkPlaylists(const juce::XmlElement& folder, const juce::String& prefix, const IdToPath& paths,
                   std::vector<RekordboxImporter::Playlist>& playlists)
{
    for (const auto* node : folder.getChildIterator())
    {
        if (!tagIs(*node, "NODE"))
            continue;
        const auto name = node->getStringAttribute("Name");
        const auto fullName = prefix.isEmpty() ? name : prefix + " / " + name;
        if (integer(node->getStringAttribute("Type")) == 0)
        {
            walkPlaylists(*node, fullName, paths, playlists);
            continue;
        }
        RekordboxImporter::Playlist playlist;
        playlist.name = fullName;
        for (const auto* entry : node->getChildIterator())
        {
            if (!tagIs(*entry, "TRACK"))
                continue;
            // Entries whose key matches no track that was read are dropped, and a playlist left
            // with none is not reported.
            const auto found = paths.find(entry->getStringAttribute("Key").toStdString());
            if (found != paths.end())
                playlist.paths.add(found->second);
        }
        if (!playlist.paths.isEmpty())
            playlists.push_back(std::move(playlist));
    }
}
} // namespace

juce::String RekordboxImporter::pathFromLocation(const juce::String& location)
{
    if (location.isEmpty())
        return {};
    auto rest = location;
    for (const char* prefix : {"file://localhost/", "file:///", "file://"})
        if (rest.startsWithIgnoreCase(prefix))
        {
            rest = rest.substring((int)std::strlen(prefix));
            break;
        }

    // Escapes are undone as bytes, because one character can span several: "%C3%A9" is a single
    // letter. A "%" without two hex digits after it stays as written.
    const std::string text = rest.toStdString();
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0)
        {
            bytes.push_back((char)(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        }
        else
            bytes.push_back(text[i]);
    }
    // Decoded leniently, so an escaped NUL becomes U+FFFD instead of cutting the path short.
    const auto path = importText::fromUtf8Lossy(bytes.data(), bytes.size());
    // "C:/Music/x.mp3" is returned as it is, while "Users/a b.mp3" gets its slash back as
    // "/Users/a b.mp3".
    if ((path.length() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') || path.startsWithChar('/'))
        return path;
    return "/" + path;
}

juce::Array<juce::File> RekordboxImporter::findLikelyCollections()
{
    juce::Array<juce::File> found;
    // Sub-folders are not searched. Two of these locations can be the same folder on some systems,
    // hence the duplicate check.
    for (const auto location : {juce::File::userDocumentsDirectory, juce::File::userMusicDirectory,
                                juce::File::userHomeDirectory, juce::File::userDesktopDirectory})
    {
        const auto folder = juce::File::getSpecialLocation(location);
        for (const auto& file : importText::filesWithExtensions(folder, false, {"xml"}))
        {
            const auto name = file.getFileName();
            if (name.containsIgnoreCase("rekordbox") || name.containsIgnoreCase("collection"))
                found.addIfNotAlreadyThere(file);
        }
    }
    return found;
}

RekordboxImporter::Result RekordboxImporter::importFrom(const juce::File& file)
{
    Result result;
    juce::String text;
    if (!file.existsAsFile())
    {
        result.error = "no such file: " + file.getFullPathName();
        return result;
    }
    if (!importText::loadText(file, text))
    {
        result.error = "could not parse " + file.getFileName() + " as XML";
        return result;
    }
    return parseCollection(text, file.getFileName());
}

RekordboxImporter::Result RekordboxImporter::parseCollection(const juce::String& text, const juce::String& fileName)
{
    Result result;
    // Null covers refused text as well as malformed XML, so both give the same message.
    const auto root = importText::parseXml(text);
    if (root == nullptr)
    {
        result.error = "could not parse " + fileName + " as XML";
        return result;
    }
    if (!tagIs(*root, "DJ_PLAYLISTS"))
    {
        result.error = fileName + " is not a rekordbox collection";
        return result;
    }

    result.version = root->getStringAttribute("Version");
    if (const auto* product = firstChild(*root, "PRODUCT"))
        result.product = product->getStringAttribute("Name") + " " + product->getStringAttribute("Version");

    IdToPath paths;
    if (const auto* collection = firstChild(*root, "COLLECTION"))
    {
        for (const auto* entry : collection->getChildIterator())
        {
            if (!tagIs(*entry, "TRACK"))
                continue;
            auto track = readTrack(*entry);
            // A track without a Location is counted but not kept, and playlist entries naming it
            // find nothing.
            if (track.path.isEmpty())
            {
                ++result.unreadable;
                continue;
            }
            // Must run before the track is moved from. When a TrackID repeats, the later path wins
            // in the map, though both tracks are kept.
            if (track.trackId.isNotEmpty())
                paths[track.trackId.toStdString()] = track.path;
            result.tracks.push_back(std::move(track));
        }
    }

    if (const auto* playlists = firstChild(*root, "PLAYLISTS"))
    {
        // The outermost NODE is walked with an empty prefix, so its own name does not appear in
        // playlist names.
        const auto* rootFolder = firstChild(*playlists, "NODE");
        walkPlaylists(rootFolder != nullptr ? *rootFolder : *playlists, {}, paths, result.playlists);
    }

    if (result.tracks.empty() && result.playlists.empty())
        result.error = "no tracks found in " + fileName;
    return result;
}
} // namespace zorvan
