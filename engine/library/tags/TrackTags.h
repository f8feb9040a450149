#pragma once

#include <juce_core/juce_core.h>

// Title, artist, album, genre and ISRC from the tags of an MP3 file: an ID3v2 tag at the
// start of the file (major versions 2, 3 and 4), then an ID3v1 tag in its last 128 bytes
// for every field still empty. ID3v1 fields are ISO-8859-1 by the format, but many
// writers put UTF-8 there: a field that is valid UTF-8 is read as UTF-8.
//
// Only the tag bytes are read: the ID3v2 frames from the start and 128 bytes at the
// end, never the audio. Tags are taken as written: no header flag is interpreted (an
// extended header is not skipped, unsynchronisation is not undone), and a frame that
// holds several NUL-separated values gives its first. A damaged tag keeps what was read
// before the damage; a frame body is only read when its size is positive, within the
// tag and within what is left of the file, so a lying size never makes a large
// allocation.
//
// Threading: pure functions, no state; any thread.
namespace zorvan::trackTags
{
struct Tags
{
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::String genre;
    juce::String isrc;
};

// The tags of an existing file with the extension "mp3" (any case); empty Tags for any
// other file, a missing one or one that cannot be opened. Never fails.
Tags read(const juce::File& file);

// The tags of a whole file given as a stream of known length (its start is the file's
// start); the extension check is the caller's. Never fails.
Tags read(juce::InputStream& stream);
} // namespace zorvan::trackTags
