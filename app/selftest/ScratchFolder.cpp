/*
 * Creates the folder on construction, hands out paths inside it and deletes it on destruction.
 */
#include "app/selftest/ScratchFolder.h"

#include <cstdlib>
#include <string>

namespace zorvan::selftest
{
ScratchFolder::ScratchFolder()
{
    const auto base = juce::File::getSpecialLocation(juce::File::tempDirectory);
    auto pattern = (base.getFullPathName() + "/zorvan-selftest-XXXXXX").toStdString();
    // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer. On failure
    // the folder member stays empty, which is what isValid tests.
    if (::mkdtemp(pattern.data()) != nullptr)
        folder = juce::File(juce::String::fromUTF8(pattern.c_str()));
}

ScratchFolder::~ScratchFolder()
{
    // Without this guard a failed construction would ask for the deletion of an empty path. The
    // false keeps the deletion from following symbolic links.
    if (isValid())
        folder.deleteRecursively(false);
}

juce::File ScratchFolder::file(const juce::String& name) const
{
    if (isValid())
        return folder.getChildFile(name);
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getChildFile("zorvan-selftest-unavailable/" + name);
}
} // namespace zorvan::selftest
