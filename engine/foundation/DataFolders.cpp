#include "engine/foundation/DataFolders.h"

namespace zorvan
{
namespace
{
// An XDG variable counts only when it holds an absolute path; otherwise the default
// below HOME applies, as the base-directory rules say.
juce::File xdgBase(const char* variable, const char* defaultBelowHome)
{
    const auto value = juce::SystemStats::getEnvironmentVariable(variable, {});
    if (juce::File::isAbsolutePath(value))
        return juce::File(value);

    auto home = juce::SystemStats::getEnvironmentVariable("HOME", {});
    if (!juce::File::isAbsolutePath(home))
        home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    return juce::File(home).getChildFile(defaultBelowHome);
}
} // namespace

juce::File dataDirectory()
{
    return xdgBase("XDG_DATA_HOME", ".local/share").getChildFile("ZorvanDeck");
}

juce::File configDirectory()
{
    auto folder = xdgBase("XDG_CONFIG_HOME", ".config").getChildFile("ZorvanDeck");
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}

juce::File executableDirectory()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
}
} // namespace zorvan
