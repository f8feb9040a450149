#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// The text of an XML file's bytes, checked before JUCE's XML parser sees it: that
// parser steps over the end of a text holding a broken UTF-8 sequence, so a file saved
// in another encoding, cut inside a character or not text at all must never reach it.
//
// Readable are UTF-16 with its byte-order mark, and UTF-8 (with or without its mark)
// that is valid up to its first zero byte and has nothing but zero bytes after it. True,
// with the text, for those; false, with the text untouched, for anything else.
// Any thread.
bool xmlTextFromBytes(const void* data, size_t size, juce::String& text);
} // namespace zorvan
