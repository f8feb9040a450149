#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reading what other DJ programs leave on disk, shared by the library importers. Their
// files come from any computer or stick: text may be any bytes, paths may be written for
// another system, numbers may be huge, and XML may name external files. Pure functions
// (apart from the folder walk); any thread.
namespace zorvan::importText
{
// UTF-8 read leniently: each byte that does not begin a well-formed character (bad
// continuation, over-long form, surrogate, beyond U+10FFFF) and every NUL becomes U+FFFD.
juce::String fromUtf8Lossy(const char* bytes, size_t size);
// A playlist file's text: valid UTF-8 (an opening byte-order mark dropped) as it stands,
// anything else read as Latin-1; NUL bytes are dropped either way.
juce::String fromUtf8OrLatin1(const char* bytes, size_t size);
// A whole file through fromUtf8Lossy; false when it cannot be read.
bool loadText(const juce::File& file, juce::String& text);

// The document element of XML text, or null when the text does not parse. Text holding
// a document type or entity declaration is refused unread, as is text nested deeper
// than any library file is: the parser would open the files a DTD names, expand
// entities without bound and recurse once per level. So is a processing instruction
// after the opening declaration (the parser can loop for ever on one).
std::unique_ptr<juce::XmlElement> parseXml(const juce::String& text);

// Element names are compared ignoring case, as the programs that write these files do.
bool tagIs(const juce::XmlElement& element, const char* name);
const juce::XmlElement* firstChild(const juce::XmlElement& parent, const char* name);

// The leading number of a text (after leading spaces), 0 when none or not finite.
double number(const juce::String& text);
// The leading integer of a text, clamped to the int range; 0 when none.
int integer(const juce::String& text);

// True when the text names a path on this system (it is absolute) and a file is there.
// Drive-letter and relative paths are never probed.
bool fileExistsAt(const juce::String& path);

// Files below a folder (into sub-folders when recursive, following links but not link
// loops) whose extension is one of the given ones, compared ignoring case (written
// without the dot, e.g. "mp3"), in listing order. Nothing for a folder that is not one.
juce::Array<juce::File> filesWithExtensions(const juce::File& folder, bool recursive,
                                            const juce::StringArray& extensions);

// The file name without its extension of a path written for any system ("/" or "\"
// separators), as juce::File::getFileNameWithoutExtension gives it for a local path.
juce::String nameWithoutExtension(const juce::String& path);
} // namespace zorvan::importText
