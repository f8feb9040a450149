/*
 * Checks where the program keeps its data and configuration, and how the shared settings object
 * behaves on disk. Folder cases change the XDG variables through a scoped helper that puts them
 * back, because the environment belongs to the whole process and later tests depend on it.
 * Settings cases write through the one shared object, then read the file as text or through a
 * second PropertiesFile with the same options.
 */
#include "engine/foundation/AppSettings.h"
#include "engine/foundation/DataFolders.h"
#include "tests/support/TestSupport.h"

#include <thread>

using namespace zorvan;

namespace
{
juce::File home()
{
    return juce::File(juce::SystemStats::getEnvironmentVariable("HOME", {}));
}

// Sets a variable for the length of a scope, or removes it when the value is null, and restores
// the former state at the end.
struct ScopedEnvironment
{
    ScopedEnvironment(const char* name, const char* value) : name(name)
    {
        // The old text is copied before the change, since the pointer from getenv may not outlive
        // a setenv on the same name.
        if (const char* old = std::getenv(name))
            previous = old, hadValue = true;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (hadValue)
            setenv(name.c_str(), previous.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::string name, previous;
    // Tells a variable that was set but empty from one that was not set, which must be removed
    // again rather than left empty.
    bool hadValue = false;
};
} // namespace

TEST(DataFolders, FollowHomeByDefault)
{
    testkit::expectPrivateHome();
    EXPECT_EQ(dataDirectory(), home().getChildFile(".local/share/ZorvanDeck"));
    EXPECT_EQ(configDirectory(), home().getChildFile(".config/ZorvanDeck"));
}

TEST(DataFolders, FollowXdgVariablesOnlyWhenAbsolute)
{
    testkit::TempFolder folder;
    {
        ScopedEnvironment data("XDG_DATA_HOME", folder.file("data").getFullPathName().toRawUTF8());
        ScopedEnvironment config("XDG_CONFIG_HOME", folder.file("config").getFullPathName().toRawUTF8());
        EXPECT_EQ(dataDirectory(), folder.file("data/ZorvanDeck"));
        EXPECT_EQ(configDirectory(), folder.file("config/ZorvanDeck"));
    }
    {
        // A relative path is ignored and the default under the home folder is used, as if the
        // variable were not set.
        ScopedEnvironment data("XDG_DATA_HOME", "relative/path");
        EXPECT_EQ(dataDirectory(), home().getChildFile(".local/share/ZorvanDeck"));
    }
}

TEST(DataFolders, DataFolderIsNotCreatedButConfigFolderIs)
{
    testkit::TempFolder folder;
    ScopedEnvironment data("XDG_DATA_HOME", folder.file("data").getFullPathName().toRawUTF8());
    ScopedEnvironment config("XDG_CONFIG_HOME", folder.file("config").getFullPathName().toRawUTF8());
    EXPECT_FALSE(dataDirectory().exists());
    // Merely asking for the config folder creates it, while the line above shows that asking for
    // the data folder does not.
    EXPECT_TRUE(configDirectory().isDirectory());
}

// The settings object is process-wide, so the file-content cases below open the same
// file the same way through the shared options, as another run of the program would.
TEST(AppSettings, IsOneObjectInTheDataFolderEvenWhenFirstCalledFromTwoThreads)
{
    juce::PropertiesFile* seen[2] = {};
    std::thread a([&] { seen[0] = &appSettings(); });
    std::thread b([&] { seen[1] = &appSettings(); });
    a.join();
    b.join();
    // Each thread writes its own slot and both are joined first, so the pointers can be compared
    // without a lock.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(appSettings().getFile(), dataDirectory().getChildFile("ZorvanDeck.settings"));
}

TEST(AppSettings, SavedValuesReachTheFileAsXml)
{
    appSettings().setValue("audioDevice", "Dummy Device");
    ASSERT_TRUE(appSettings().saveIfNeeded());
    const auto text = dataDirectory().getChildFile("ZorvanDeck.settings").loadFileAsString();
    EXPECT_TRUE(text.contains("<PROPERTIES>")) << text;
    EXPECT_TRUE(text.contains("audioDevice")) << text;

    // A second object has to load from disk, so it cannot answer from the shared object's memory.
    juce::PropertiesFile reread(appSettings().getFile(), appSettingsOptions());
    EXPECT_EQ(reread.getValue("audioDevice"), "Dummy Device");
}

TEST(AppSettings, MissingEmptyOrGarbageFilesGiveEmptySettings)
{
    testkit::TempFolder folder;
    struct Case
    {
        const char* name;
        const char* content; // nullptr: no file at all
    } cases[] = {{"missing", nullptr},
                 {"empty", ""},
                 {"garbage", "\x01\x02 not xml at all <<<"},
                 {"truncated", "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"a\" val"},
                 {"wrong root", "<?xml version=\"1.0\"?><SOMETHING><VALUE name=\"a\" val=\"1\"/></SOMETHING>"}};
    for (const auto& c : cases)
    {
        const auto file = folder.file(juce::String(c.name) + ".settings");
        if (c.content != nullptr)
            file.replaceWithText(c.content);
        juce::PropertiesFile settings(file, appSettingsOptions());
        // Each bad file must read as no settings at all. The truncated one breaks off inside its
        // first value, and that value must not come through in part.
        EXPECT_TRUE(settings.getAllProperties().getAllKeys().isEmpty()) << c.name;
        EXPECT_EQ(settings.getIntValue("missingKey", 42), 42) << c.name;
    }
}
