#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace zorvan
{
// The one settings file of the application: "ZorvanDeck.settings" (JUCE's XML
// properties format) in dataDirectory(). Built on the first call from any thread and
// kept until the process ends; JUCE saves 3 s after the last change and at exit, and
// a caller that needs the change on disk at once calls saveIfNeeded().
//
// A missing, empty or malformed file gives empty settings; every reader then gets its
// default. A file that is no text JUCE's XML parser can safely read (another encoding,
// cut inside a character, binary) is first set aside as "ZorvanDeck.settings.unreadable"
// (see openSettingsFile). Any thread (JUCE's property set locks each get and set).
juce::PropertiesFile& appSettings();

// What appSettings() does with its file: the file as a properties file with the
// options below. A file that is not readable text is renamed to its name plus
// ".unreadable" (replacing an older one), with one "settings: " log line, and the
// settings start empty; when it cannot be moved, they start empty and are never saved,
// so the file is not written over either way.
std::unique_ptr<juce::PropertiesFile> openSettingsFile(const juce::File& file);

// The options the settings file is built with, for code that must open the same file
// the same way (tests, tools).
juce::PropertiesFile::Options appSettingsOptions();
} // namespace zorvan
