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
// default. Any thread (JUCE's property set locks each get and set).
juce::PropertiesFile& appSettings();

// The options the settings file is built with, for code that must open the same file
// the same way (tests, tools).
juce::PropertiesFile::Options appSettingsOptions();
} // namespace zorvan
