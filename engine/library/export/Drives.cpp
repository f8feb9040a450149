/*
 * Finds the drives mounted where Linux puts removable media, and tells which drive, mount, file
 * system or label a path belongs to. rootOf and isExternal compare text with the list from
 * prefixes and never touch the disk, while connected and mountHolding read the mount table again
 * at each call. The mount table, user name, prefixes and label folder can each be replaced through
 * drivesTesting; the replacements live in one object behind a mutex, and each reader asks it
 * before the system. Apart from these, only the login name is kept between calls.
 */
#include "engine/library/export/Drives.h"

#include "engine/library/export/DrivesTesting.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace zorvan
{
namespace
{
// What the tests hand in instead of the system's own.
struct Overrides
{
    // Guards the four values below. It is not recursive, so no function may call another that
    // takes it while holding it.
    std::mutex guard;
    std::optional<juce::String> mountInfo;
    std::optional<juce::String> userName;
    std::optional<juce::StringArray> prefixes;
    std::optional<juce::File> labelFolder;
};

Overrides& overrides()
{
    // Built on first use, which C++ makes thread-safe, so the order in which source files are
    // initialised does not matter.
    static Overrides instance;
    return instance;
}

juce::String userName()
{
    {
        auto& o = overrides();
        const std::lock_guard<std::mutex> held(o.guard);
        if (o.userName)
            return *o.userName;
    }
    // Read once: the library's worker and the message thread both ask, and the lookup
    // behind it (getpwuid) fills one buffer shared by the whole process.
    static const juce::String loggedIn = juce::SystemStats::getLogonName();
    return loggedIn;
}

juce::String mountInfoText()
{
    {
        auto& o = overrides();
        const std::lock_guard<std::mutex> held(o.guard);
        if (o.mountInfo)
            return *o.mountInfo;
    }
    // A /proc file reports no length, so JUCE's whole-file readers read nothing of it.
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    // If the table cannot be opened the text stays empty, and the callers see a system without
    // mounts.
    std::ostringstream text;
    text << in.rdbuf();
    return juce::String::fromUTF8(text.str().data(), (int)text.str().size());
}

juce::File labelFolder()
{
    auto& o = overrides();
    const std::lock_guard<std::mutex> held(o.guard);
    return o.labelFolder ? *o.labelFolder : juce::File("/dev/disk/by-label");
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// The mount table writes space, tab, newline and backslash in names as \040, \011,
// \012 and \134.
juce::String decodeOctalEscapes(const std::string& field)
{
    std::string bytes;
    for (size_t i = 0; i < field.size(); ++i)
    {
        // All three digits must be there; a backslash followed by anything else is copied as it
        // stands.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3]))
        {
            // Each digit carries three bits: \040 gives 0 x 64 + 4 x 8 + 0 = 32, a space.
            bytes.push_back((char)(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        }
        else
        {
            bytes.push_back(field[i]);
        }
    }
    // Converted only when all bytes are together, because a character of several bytes may be
    // spread over escapes and plain bytes.
    return juce::String::fromUTF8(bytes.data(), (int)bytes.size());
}

int hexValue(juce::juce_wchar c)
{
    // Gives -1 for a character that is no hex digit, which decodeHexEscapes relies on to recognise
    // a real escape.
    return juce::CharacterFunctions::getHexDigitValue(c);
}

// udev names label links with \xNN for bytes it will not put in a file name ("\x20"
// for a space).
juce::String decodeHexEscapes(const juce::String& name)
{
    const std::string raw = name.toStdString();
    std::string bytes;
    for (size_t i = 0; i < raw.size(); ++i)
    {
        // Works like the octal decoder, on bytes: "\x20" gives 2 x 16 + 0 = 32, and "\xc3\xa9"
        // gives two bytes that form one character at the end.
        if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x' && hexValue(raw[i + 2]) >= 0 &&
            hexValue(raw[i + 3]) >= 0)
        {
            bytes.push_back((char)(hexValue(raw[i + 2]) * 16 + hexValue(raw[i + 3])));
            i += 3;
        }
        else
        {
            bytes.push_back(raw[i]);
        }
    }
    return juce::String::fromUTF8(bytes.data(), (int)bytes.size());
}

juce::String canonicalPath(const juce::String& path)
{
    char resolved[PATH_MAX];
    // Follows symbolic links to the real file. When that fails, for instance because the path does
    // not exist, the path is returned unchanged and can still be compared as text.
    if (::realpath(path.toRawUTF8(), resolved) == nullptr)
        return path;
    return juce::String::fromUTF8(resolved);
}

bool isDriveLetterPath(const juce::String& path)
{
    // isLetter also accepts letters outside ASCII, so the limit of 128 is needed to leave only A
    // to Z. A bare "C:" without a separator is not enough.
    return path.length() > 2 && juce::CharacterFunctions::isLetter(path[0]) && path[0] < 128 && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

// The prefix and name of a mount point directly under a prefix, or empty.
std::pair<juce::String, juce::String> directlyUnder(const juce::String& mountPoint, const juce::StringArray& prefixes)
{
    for (const auto& prefix : prefixes)
    {
        // A prefix's own folder (/media/dj, where udisks mounts that user's drives) is
        // no drive.
        if (mountPoint == prefix.dropLastCharacters(1))
            return {};
    }
    // A name with a slash in it lies deeper than one level and is refused. "/media/dj/STICK"
    // therefore matches under "/media/dj/" and not under "/media/", where the name would be
    // "dj/STICK".
    for (const auto& prefix : prefixes)
    {
        if (!mountPoint.startsWith(prefix))
            continue;
        const auto name = mountPoint.substring(prefix.length());
        if (name.isNotEmpty() && !name.containsChar('/'))
            return {prefix, name};
    }
    return {};
}
} // namespace

//==============================================================================
namespace drivesTesting
{
void setMountInfo(const juce::String& text)
{
    const std::lock_guard<std::mutex> held(overrides().guard);
    overrides().mountInfo = text;
}

void setUserName(const juce::String& name)
{
    const std::lock_guard<std::mutex> held(overrides().guard);
    overrides().userName = name;
}

void setPrefixes(const juce::StringArray& prefixes)
{
    const std::lock_guard<std::mutex> held(overrides().guard);
    overrides().prefixes = prefixes;
}

void setLabelFolder(const juce::File& folder)
{
    const std::lock_guard<std::mutex> held(overrides().guard);
    overrides().labelFolder = folder;
}

void reset()
{
    // All four are cleared under one lock, so no reader sees a half-finished reset.
    const std::lock_guard<std::mutex> held(overrides().guard);
    overrides().mountInfo.reset();
    overrides().userName.reset();
    overrides().prefixes.reset();
    overrides().labelFolder.reset();
}
} // namespace drivesTesting

//==============================================================================
namespace drives
{
juce::StringArray prefixes()
{
    {
        auto& o = overrides();
        const std::lock_guard<std::mutex> held(o.guard);
        if (o.prefixes)
            return *o.prefixes;
    }
    juce::StringArray list;
    // The lock above has to be released by now, since userName takes the same mutex and would
    // otherwise block forever.
    const auto user = userName();
    // An empty name would produce "/media//", and one with a slash would shift the level at which
    // drives are expected.
    if (user.isNotEmpty() && !user.containsChar('/'))
    {
        // The user's own folders must stand before the general ones, because rootOf takes the
        // first match: with "/media/" in front, "/media/dj/STICK/a.mp3" would give "/media/dj"
        // instead of "/media/dj/STICK".
        list.add("/media/" + user + "/");
        list.add("/run/media/" + user + "/");
    }
    list.add("/media/");
    list.add("/mnt/");
    return list;
}

juce::String rootOf(const juce::String& path)
{
    // "e:/music/a.mp3" gives "E:\", so both separators and both letter cases lead to the same
    // root.
    if (isDriveLetterPath(path))
        return path.substring(0, 1).toUpperCase() + ":\\";
    for (const auto& prefix : prefixes())
    {
        if (!path.startsWith(prefix))
            continue;
        const auto name = path.substring(prefix.length()).upToFirstOccurrenceOf("/", false, false);
        if (name.isNotEmpty())
            return prefix + name;
    }
    return {};
}

bool isExternal(const juce::String& path)
{
    // Judges the path alone; it is also true when nothing is mounted there.
    for (const auto& prefix : prefixes())
        if (path.startsWith(prefix))
            return true;
    return false;
}

std::vector<Mount> parseMountInfo(const juce::String& text)
{
    // id parent major:minor root mount-point options [optional fields...] - type source super-options
    std::vector<Mount> list;
    std::istringstream lines(text.toStdString());
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::vector<std::string> fields;
        // Splitting at white space is sound only because names still carry their spaces as \040;
        // decoding has to wait until after this.
        for (std::string field; words >> field;)
            fields.push_back(field);
        // The first six fields are fixed and the optional ones vary in number, so the search for
        // the lone "-" starts behind them.
        size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        // This also drops lines that are too short, which makes reading fields[4] below valid.
        if (separator + 1 >= fields.size()) // no separator, or no type after it
            continue;
        Mount mount;
        mount.mountPoint = decodeOctalEscapes(fields[4]);
        mount.type = juce::String::fromUTF8(fields[separator + 1].data(), (int)fields[separator + 1].size());
        if (separator + 2 < fields.size())
            mount.source = decodeOctalEscapes(fields[separator + 2]);
        if (!mount.mountPoint.startsWithChar('/') || mount.type.isEmpty())
            continue;
        list.push_back(mount);
    }
    return list;
}

std::vector<Mount> mounts()
{
    return parseMountInfo(mountInfoText());
}

std::map<juce::String, Drive> connected()
{
    std::map<juce::String, Drive> drives;
    const auto folders = prefixes();
    for (const auto& mount : mounts())
    {
        const auto [prefix, name] = directlyUnder(mount.mountPoint, folders);
        // The mount point is the key, so a place that appears twice in the table yields one drive.
        if (name.isNotEmpty())
            drives[mount.mountPoint] = {mount.mountPoint, name, false};
    }
    return drives;
}

Mount mountHolding(const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    Mount best;
    int bestLength = -1;
    for (const auto& mount : mounts())
    {
        const auto& point = mount.mountPoint;
        // The added slash keeps "/mnt/usb" from claiming "/mnt/usb2/a.mp3".
        const bool holds =
            point == "/" || path == point || path.startsWith(point.endsWithChar('/') ? point : point + "/");
        // The longest mount point is the closest one. Equal lengths mean the same place mounted
        // again, and the later line wins because that mount covers the earlier one.
        if (holds && point.length() >= bestLength)
        {
            best = mount;
            bestLength = point.length();
        }
    }
    return best;
}

juce::String fileSystemName(const juce::String& mountType)
{
    if (mountType == "vfat" || mountType == "msdos" || mountType == "fuse.fusefat")
        return "FAT32";
    if (mountType == "exfat")
        return "exFAT";
    if (mountType == "ntfs" || mountType == "ntfs3")
        return "NTFS";
    // Several FUSE drivers share this type, so it does not tell which file system is on the drive.
    if (mountType == "fuseblk")
        return {};
    return mountType;
}

juce::String labelOf(const Mount& mount)
{
    // Sources such as "tmpfs" name no device and can have no label link.
    if (!mount.source.startsWithChar('/'))
        return {};
    // Both sides are resolved, since the label entries are links and the mount source may be one
    // as well.
    const auto device = canonicalPath(mount.source);
    for (const auto& entry : labelFolder().findChildFiles(juce::File::findFiles | juce::File::findDirectories, false))
        if (canonicalPath(entry.getFullPathName()) == device)
            return decodeHexEscapes(entry.getFileName());
    return {};
}

juce::String Drive::describe() const
{
    if (root.startsWithChar('/'))
        return name.isNotEmpty() ? name : root.trimCharactersAtEnd("/").fromLastOccurrenceOf("/", false, false);
    // A drive letter root such as "E:\" is shown as "E:", followed by two spaces and the name if
    // there is one.
    return root.substring(0, 2) + (name.isNotEmpty() ? "  " + name : juce::String());
}
} // namespace drives
} // namespace zorvan
