#include "engine/foundation/DataFolders.h"
#include "engine/foundation/ToolProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowCloseRequest.h"

using namespace zorvan;

namespace
{
juce::File program()
{
    return executableDirectory().getChildFile("zorvan-deck");
}

juce::StringArray logLines()
{
    return juce::StringArray::fromLines(dataDirectory().getChildFile("zorvan-deck.log").loadFileAsString());
}

} // namespace

TEST(Startup, HeadlessStartWritesTheStartLinesToTheLogInTheDataFolder)
{
    testkit::expectPrivateHome();
    ASSERT_TRUE(juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isNotEmpty());
    dataDirectory().deleteRecursively();

    ToolProcess app;
    ASSERT_TRUE(app.start({program().getFullPathName()}));
    juce::MemoryBlock output;

    // A log that ends in a line break reads as one more, empty line: wait for the fourth
    // line itself.
    ASSERT_TRUE(testkit::waitUntil([] { return logLines()[3].isNotEmpty(); }, 30000))
        << logLines().joinIntoString("\n");
    const auto lines = logLines();
    EXPECT_EQ(lines[0], "ZORVAN DECK v1.0.0 (build 2026-11-28) starting");
    EXPECT_EQ(lines[1], "Log file: " + dataDirectory().getChildFile("zorvan-deck.log").getFullPathName());
    EXPECT_TRUE(lines[2].startsWith("machine: ")) << lines[2];
    EXPECT_EQ(lines[3], "console: inherited from a terminal - left alone, it is not ours to hide");

    // The file's lines end in CR LF; standard output carries the same lines.
    juce::MemoryBlock bytes;
    dataDirectory().getChildFile("zorvan-deck.log").loadFileAsData(bytes);
    EXPECT_TRUE(juce::String::fromUTF8((const char*)bytes.getData(), (int)bytes.getSize()).contains("starting\r\n"));
    app.readAvailable(output);
    EXPECT_TRUE(output.toString().contains("ZORVAN DECK v1.0.0 (build 2026-11-28) starting\n"));

    // Screenshots of the display for a person to look at: the splash over the window
    // shortly after the start, then the window alone once the splash has gone.
    const auto screenshot = [](const juce::String& name)
    {
        const auto shot = dataDirectory().getChildFile(name);
        const auto result = fixtures::runProgram({"import", "-window", "root", shot.getFullPathName()}, 30000);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_GT(shot.getSize(), 0);
        const auto copyTo = juce::SystemStats::getEnvironmentVariable("ZORVAN_SCREENSHOT_DIR", {});
        if (copyTo.isNotEmpty())
            shot.copyFileTo(juce::File(copyTo).getChildFile(name));
    };
    juce::Thread::sleep(300);
    screenshot("startup-splash.png");
    juce::Thread::sleep(2500);
    screenshot("startup-window.png");

    EXPECT_TRUE(app.isRunning());

    // The window's close request quits the program cleanly, the shutdown line last.
    ASSERT_TRUE(testkit::requestWindowClose("ZORVAN DECK"));
    ASSERT_TRUE(app.waitForExit(30000));
    EXPECT_EQ(app.exitCode(), 0);
    auto finalLines = logLines();
    finalLines.removeEmptyStrings();
    ASSERT_FALSE(finalLines.isEmpty());
    EXPECT_EQ(finalLines[finalLines.size() - 1], "ZORVAN DECK shutting down") << finalLines.joinIntoString("\n");
    EXPECT_TRUE(finalLines.contains("library: " + dataDirectory().getChildFile("library.db").getFullPathName() +
                                    " (0 tracks known)"))
        << finalLines.joinIntoString("\n");
}
