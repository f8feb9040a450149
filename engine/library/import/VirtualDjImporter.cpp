/*
 * Turns a VirtualDJ database and the playlist files around it into tracks and playlists in memory.
 * importFrom loads the database text, has parseDatabase build the tracks, and then runs
 * readPlaylists on the database's own folder and on the home folder. Tracks must come first,
 * because a virtual folder is filled by matching its path against the tracks already in the
 * Result. Drive-letter paths from songs, playlist lines and virtual folders go through
 * relocateToDriveRoot, which adds to one running count in that Result. A bad database ends the
 * import with an error text, while an unreadable playlist file is merely skipped.
 */
#include "engine/library/import/VirtualDjImporter.h"

#include "engine/library/export/Drives.h"
#include "engine/library/import/ImportText.h"

#include <cmath>
#include <limits>

namespace zorvan
{
namespace
{
using importText::firstChild;
using importText::number;
using importText::tagIs;

// Gives -1 for anything but a hex digit, the terminating zero included, and that is what ends the
// loop in colourOf.
int hexDigit(juce::juce_wchar c)
{
    return juce::CharacterFunctions::getHexDigitValue(c);
}

// "#RRGGBB" or a decimal number; its low 32 bits, made opaque unless they are 0. The
// arithmetic wraps like the 64-bit reading it stands for, so no value is out of range.
int colourOf(const juce::String& text)
{
    if (text.isEmpty())
        return 0;
    juce::uint64 value = 0;
    auto p = text.getCharPointer();
    if (*p == '#')
    {
        ++p;
        for (int digit; (digit = hexDigit(*p)) >= 0; ++p)
            value = value * 16u + (juce::uint64)digit;
    }
    else
    {
        while (juce::CharacterFunctions::isWhitespace(*p))
            ++p;
        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = p.getAndAdvance() == '-';
        for (; *p >= '0' && *p <= '9'; ++p)
            value = value * 10u + (juce::uint64)(*p - '0');
        // Negating in unsigned arithmetic gives the two's complement: "-65536" ends in the low
        // bits 0xFFFF0000, opaque red.
        if (negative)
            value = 0u - value;
    }
    // "#FF8000" becomes 0xFFFF8000. "#000000" stays 0 and so reads as no colour, whereas
    // "#FF000000" has a bit set and stays opaque black.
    const auto low = (juce::uint32)(value & 0xffffffffu);
    return low == 0 ? 0 : (int)(low | 0xff000000u);
}

juce::String withoutLeadingSeparators(const juce::String& text)
{
    int start = 0;
    while (start < text.length() && (text[start] == '/' || text[start] == '\\'))
        ++start;
    return text.substring(start);
}

// Sorts one Poi element into the track: a beatgrid sets the grid, a loop or cue is appended, and
// other types are ignored. With several beatgrid entries the last one in the document decides
// firstBeat.
void readPoi(const juce::XmlElement& poi, VirtualDjImporter::Track& track)
{
    const auto type = poi.getStringAttribute("Type");
    if (type.equalsIgnoreCase("beatgrid"))
    {
        track.firstBeat = number(poi.getStringAttribute("Pos"));
        track.hasGrid = true;
        return;
    }
    const bool loop = type.equalsIgnoreCase("loop") || type.equalsIgnoreCase("saved_loop");
    const bool cue = type.equalsIgnoreCase("cue") || type.equalsIgnoreCase("hotcue");
    if (!(loop || cue) || !poi.hasAttribute("Pos"))
        return;
    VirtualDjImporter::Cue marker;
    marker.start = number(poi.getStringAttribute("Pos"));
    if (marker.start < 0.0)
        return;
    marker.name = poi.getStringAttribute("Name");
    // Num 1 becomes 0. The subtraction is done in 64 bits and clamped, so the smallest int cannot
    // wrap round to a large positive number.
    marker.num = (int)juce::jmax((juce::int64)std::numeric_limits<int>::min(),
                                 (juce::int64)importText::integer(poi.getStringAttribute("Num")) - 1);
    marker.colour = colourOf(poi.getStringAttribute("Color"));
    if (loop)
    {
        // Seconds is preferred and Size is the fallback. The negated test also sends a NaN to the
        // fallback.
        double length = number(poi.getStringAttribute("Seconds"));
        if (!(length > 0.0))
            length = number(poi.getStringAttribute("Size"));
        // A length is relative to the start, so start 12.5 with length 8 ends at 20.5; End is
        // taken as a position and is used only when neither length is positive.
        marker.end = length > 0.0 ? marker.start + length : number(poi.getStringAttribute("End"));
        // A loop without a finite end after its start is dropped altogether, not kept as a plain
        // cue. The negated comparison catches NaN as well.
        if (!(marker.end > marker.start) || !std::isfinite(marker.end))
            return;
        marker.isLoop = true;
    }
    track.cues.push_back(std::move(marker));
}

bool startsWithFolder(const juce::String& path, const juce::String& folder)
{
    if (!path.startsWithIgnoreCase(folder))
        return false;
    // A folder holds what lies below one of its separators, not its namesakes with a
    // longer name ("/Music/Set" does not hold "/Music/Sets/a.mp3").
    if (folder.endsWithChar('/') || folder.endsWithChar('\\'))
        return true;
    // The prefix test guarantees that the path is at least as long as the folder. When both are
    // equal this reads the terminating zero, so a folder does not hold itself.
    const auto next = path[folder.length()];
    return next == '/' || next == '\\';
}
} // namespace

juce::String relocateToDriveRoot(const juce::String& path, const juce::File& driveRoot, int& relocatedCount)
{
    if (path.length() < 2 || path[1] != ':')
        return path;
    // The absolute-path test comes first because juce::File expects an absolute path; on systems
    // without drive letters "D:\a.mp3" is not one.
    if (juce::File::isAbsolutePath(path) && juce::File(path).exists())
        return path;
    if (driveRoot.getFullPathName().isEmpty())
        return path;

    // "D:\Music\a.mp3" becomes "Music/a.mp3". The leading separators have to go, since
    // getChildFile returns an absolute path as it is and would ignore the drive root.
    const auto rest = withoutLeadingSeparators(path.substring(2).replaceCharacter('\\', '/'));
    if (rest.isEmpty())
        return path;
    // Only inside the drive: ".." steps or a "~" must not lead the entry elsewhere.
    // (Compared as text: File::isAChildOf recurses once per folder level.)
    const auto candidate = driveRoot.getChildFile(rest);
    // The closing separator keeps root "/media/usb" from accepting a file in "/media/usb2".
    auto rootPath = driveRoot.getFullPathName();
    if (!rootPath.endsWithChar('/'))
        rootPath << '/';
    if (!candidate.getFullPathName().startsWith(rootPath) || !candidate.exists())
        return path;
    ++relocatedCount;
    return candidate.getFullPathName();
}

// 0.5 gives 120 and 128 stays 128. NaN and infinity give 0, so callers never get a tempo that is
// not finite from them.
double VirtualDjImporter::bpmFromSongLength(double value)
{
    if (!(value > 0.0) || !std::isfinite(value))
        return 0.0;
    return value < 10.0 ? 60.0 / value : value;
}

juce::File VirtualDjImporter::findHomeFolder()
{
    for (const auto location : {juce::File::userDocumentsDirectory, juce::File::userApplicationDataDirectory})
    {
        const auto folder = juce::File::getSpecialLocation(location).getChildFile("VirtualDJ");
        if (folder.isDirectory())
            return folder;
    }
    return {};
}

juce::Array<juce::File> VirtualDjImporter::findDatabases()
{
    juce::Array<juce::File> found;
    const auto consider = [&](const juce::File& file)
    {
        // The contains test keeps a database from being listed twice when the same root is reached
        // by more than one route.
        if (file.existsAsFile() && !found.contains(file))
            found.add(file);
    };
    const auto home = findHomeFolder();
    if (home.isDirectory())
        consider(home.getChildFile("database.xml"));
    consider(juce::File("/").getChildFile("VirtualDJ/database.xml"));
    for (const auto& [root, drive] : drives::connected())
        consider(juce::File(root).getChildFile("VirtualDJ/database.xml"));
    return found;
}

VirtualDjImporter::Result VirtualDjImporter::parseDatabase(const juce::String& text, const juce::File& databaseFile)
{
    Result result;
    const auto fileName = databaseFile.getFileName();
    const auto root = importText::parseXml(text);
    if (root == nullptr)
    {
        result.error = "could not parse " + fileName + " as XML";
        return result;
    }
    if (!tagIs(*root, "VirtualDJ_Database"))
    {
        result.error = fileName + " is not a VirtualDJ database";
        return result;
    }
    result.version = root->getStringAttribute("Version");
    // For "/media/usb/VirtualDJ/database.xml" this is "/media/usb".
    const auto driveRoot = databaseFile.getParentDirectory().getParentDirectory();

    for (const auto* song : root->getChildIterator())
    {
        if (!tagIs(*song, "Song"))
            continue;
        const auto filePath = song->getStringAttribute("FilePath");
        if (filePath.isEmpty())
        {
            ++result.noPath;
            continue;
        }
        Track track;
        // A drive-letter path that is not found stays as written. Any other path that does not
        // exist as it stands is placed under the drive root without a check, so "/Music/a.mp3"
        // becomes "/media/usb/Music/a.mp3" and may name a missing file.
        if (filePath.length() >= 2 && filePath[1] == ':')
            track.path = relocateToDriveRoot(filePath, driveRoot, result.relocated);
        else if (importText::fileExistsAt(filePath))
            track.path = filePath; // the home database names files by their full path
        else
            track.path = driveRoot.getChildFile(withoutLeadingSeparators(filePath)).getFullPathName();

        if (const auto* tags = firstChild(*song, "Tags"))
        {
            track.title = tags->getStringAttribute("Title");
            track.artist = tags->getStringAttribute("Author");
            track.album = tags->getStringAttribute("Album");
            track.genre = tags->getStringAttribute("Genre");
            track.key = tags->getStringAttribute("Key");
            if (tags->hasAttribute("Bpm"))
                track.bpm = bpmFromSongLength(number(tags->getStringAttribute("Bpm")));
        }
        // Read after Tags so that its values win: Bpm replaces the tag's whenever the attribute is
        // present, Key only when it is not empty.
        if (const auto* scan = firstChild(*song, "Scan"))
        {
            if (scan->hasAttribute("Bpm"))
                track.bpm = bpmFromSongLength(number(scan->getStringAttribute("Bpm")));
            if (scan->getStringAttribute("Key").isNotEmpty())
                track.key = scan->getStringAttribute("Key");
        }
        if (const auto* infos = firstChild(*song, "Infos"))
            track.duration = number(infos->getStringAttribute("SongLength"));
        // Needs track.path, which is why it follows the path choice above.
        if (track.title.isEmpty())
            track.title = importText::nameWithoutExtension(track.path);

        for (const auto* poi : song->getChildIterator())
            if (tagIs(*poi, "Poi"))
                readPoi(*poi, track);
        result.tracks.push_back(std::move(track));
    }
    return result;
}

VirtualDjImporter::Playlist VirtualDjImporter::parseM3u(const juce::String& name, const juce::String& text,
                                                        const juce::File& driveRoot, int& relocatedCount)
{
    Playlist playlist;
    playlist.name = name;
    juce::StringArray lines;
    lines.addLines(text);
    for (const auto& rawLine : lines)
    {
        const auto line = rawLine.trim();
        // Lines starting with "#" are M3U directives or comments, not entries. The remaining lines
        // keep their order and their duplicates, and their files need not exist.
        if (line.isEmpty() || line.startsWithChar('#'))
            continue;
        playlist.paths.add(relocateToDriveRoot(line, driveRoot, relocatedCount));
    }
    return playlist;
}

juce::String VirtualDjImporter::virtualFolderPath(const juce::String& text, const juce::File& driveRoot,
                                                  int& relocatedCount)
{
    const auto root = importText::parseXml(text);
    if (root == nullptr)
        return {};
    // A missing attribute gives empty text, which relocateToDriveRoot hands back unchanged, so the
    // next test catches it.
    const auto path = relocateToDriveRoot(root->getStringAttribute("path"), driveRoot, relocatedCount);
    if (path.isEmpty())
        return {};
    // A path written for another system (a drive letter still, or relative) is compared
    // as text and never turned into a file of this one.
    return juce::File::isAbsolutePath(path) ? juce::File(path).getFullPathName() : path;
}

juce::StringArray VirtualDjImporter::tracksUnder(const juce::String& folderPath, const std::vector<Track>& tracks)
{
    juce::StringArray paths;
    // Every path starts with empty text, so without this test an empty folder would match all
    // tracks whose path begins with a separator.
    if (folderPath.isEmpty())
        return paths;
    for (const auto& track : tracks)
        if (startsWithFolder(track.path, folderPath))
            paths.add(track.path);
    return paths;
}

void VirtualDjImporter::readPlaylists(const juce::File& folder, const juce::File& driveRoot, Result& result)
{
    // Also covers the empty File that findHomeFolder returns when there is no home folder.
    if (!folder.isDirectory())
        return;

    for (const auto& file : importText::filesWithExtensions(folder.getChildFile("Playlists"), true, {"m3u"}))
    {
        juce::MemoryBlock bytes;
        if (!file.loadFileAsData(bytes))
            continue;
        const auto text = importText::fromUtf8OrLatin1(static_cast<const char*>(bytes.getData()), bytes.getSize());
        auto playlist = parseM3u(file.getFileNameWithoutExtension(), text, driveRoot, result.relocated);
        if (!playlist.paths.isEmpty())
            result.playlists.push_back(std::move(playlist));
    }

    for (const auto& file : importText::filesWithExtensions(folder.getChildFile("Folders"), true, {"vdjfolder"}))
    {
        juce::String text;
        if (!importText::loadText(file, text))
            continue;
        const auto folderPath = virtualFolderPath(text, driveRoot, result.relocated);
        if (folderPath.isEmpty())
            continue;
        Playlist playlist;
        playlist.name = file.getFileNameWithoutExtension();
        playlist.paths = tracksUnder(folderPath, result.tracks);
        // The disk is searched only when no known track lies in the folder, so such a playlist can
        // name files that are missing from result.tracks. The absolute-path test keeps a path from
        // another system out of juce::File.
        if (playlist.paths.isEmpty() && juce::File::isAbsolutePath(folderPath) && juce::File(folderPath).isDirectory())
            for (const auto& audio : importText::filesWithExtensions(
                     juce::File(folderPath), true, {"mp3", "wav", "flac", "ogg", "aiff", "aif", "m4a", "wma", "aac"}))
                playlist.paths.add(audio.getFullPathName());
        if (!playlist.paths.isEmpty())
            result.playlists.push_back(std::move(playlist));
    }
}

VirtualDjImporter::Result VirtualDjImporter::importFrom(const juce::File& databaseFile)
{
    Result result;
    if (!databaseFile.existsAsFile())
    {
        result.error = "no such file: " + databaseFile.getFullPathName();
        return result;
    }
    juce::String text;
    if (!importText::loadText(databaseFile, text))
    {
        result.error = "could not parse " + databaseFile.getFileName() + " as XML";
        return result;
    }
    // Replaces the whole Result, so it has to run before readPlaylists appends to it and carries
    // on its relocated count.
    result = parseDatabase(text, databaseFile);
    if (result.error.isNotEmpty())
        return result;

    const auto holder = databaseFile.getParentDirectory();
    const auto driveRoot = holder.getParentDirectory();
    readPlaylists(holder, driveRoot, result);
    const auto home = findHomeFolder();
    // When the database lies in the home folder its playlists have just been read, and a second
    // pass would add each of them again. Otherwise the home playlists are still resolved against
    // this database's drive root.
    if (home != holder)
        readPlaylists(home, driveRoot, result);

    // Playlists alone count as success; the error is set only when both lists are empty.
    if (result.tracks.empty() && result.playlists.empty())
        result.error = "no tracks found in " + databaseFile.getFileName();
    return result;
}
} // namespace zorvan
