#include "engine/foundation/AppSettings.h"

#include "engine/foundation/DataFolders.h"

namespace zorvan
{
juce::PropertiesFile::Options appSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "ZorvanDeck";
    options.filenameSuffix = "settings";
    options.folderName = "ZorvanDeck";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::PropertiesFile& appSettings()
{
    // JUCE's Linux PropertiesFile ignores the macOS subfolder and would put the file
    // in ~/.config, so the file is named explicitly in the data folder.
    static const std::unique_ptr<juce::PropertiesFile> settings = std::make_unique<juce::PropertiesFile>(
        dataDirectory().getChildFile("ZorvanDeck.settings"), appSettingsOptions());
    return *settings;
}
} // namespace zorvan
