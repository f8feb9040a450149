#include "engine/foundation/AppSettings.h"

#include "engine/foundation/DataFolders.h"
#include "engine/foundation/XmlText.h"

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

std::unique_ptr<juce::PropertiesFile> openSettingsFile(const juce::File& file)
{
    auto options = appSettingsOptions();
    juce::MemoryBlock bytes;
    juce::String text;
    if (file.existsAsFile() && file.loadFileAsData(bytes) && !xmlTextFromBytes(bytes.getData(), bytes.getSize(), text))
    {
        const auto aside = file.getSiblingFile(file.getFileName() + ".unreadable");
        if (file.moveFileTo(aside))
        {
            juce::Logger::writeToLog("settings: " + file.getFileName() + " is not text that can be read - kept as " +
                                     aside.getFileName() + ", starting from the defaults");
        }
        else
        {
            // The settings then live in memory only: JUCE reads the file it is given,
            // so it is given one that does not exist, and never saves.
            options.doNotSave = true;
            juce::Logger::writeToLog("settings: " + file.getFileName() +
                                     " is not text that can be read and could not be moved aside - starting from "
                                     "the defaults, and nothing will be saved over it");
            return std::make_unique<juce::PropertiesFile>(aside.getNonexistentSibling(false), options);
        }
    }
    return std::make_unique<juce::PropertiesFile>(file, options);
}

juce::PropertiesFile& appSettings()
{
    // JUCE's Linux PropertiesFile ignores the macOS subfolder and would put the file
    // in ~/.config, so the file is named explicitly in the data folder.
    static const std::unique_ptr<juce::PropertiesFile> settings =
        openSettingsFile(dataDirectory().getChildFile("ZorvanDeck.settings"));
    return *settings;
}
} // namespace zorvan
