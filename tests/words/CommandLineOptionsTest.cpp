/*
 * Feeds argument lists to parseCommandLine and checks the options that come back, from defaults
 * and clamped numbers to file paths. Each case holds the arguments after the model and the input,
 * together with a function that checks the fields it is about. The loop puts the same two leading
 * arguments before each case and checks them every time. Calls with too few arguments and with a
 * large default thread count follow on their own.
 */
#include "tests/support/TestSupport.h"
#include "tools/words/WordTool.h"

using namespace zorvan;
using namespace zorvan::wordTool;

TEST(CommandLineOptions, ParsedLeftToRightWithTheirLimits)
{
    const juce::File cwd("/home/dj/work");
    // Differs from both limits, 1 and 32, so a case can tell a default that was kept from a value
    // that was clamped.
    constexpr int defaultThreads = 4;
    // A thread count with no number in it ends at 1, as 0 does, and leading digits count, so
    // "3abc" gives 3. An option that comes last without its value leaves the default. A bare
    // number sets the threads too, but "-6" is ignored.
    struct Case
    {
        const char* name;
        juce::StringArray options; // after the model and the input
        std::function<void(const Options&)> check;
    } cases[] = {
        {"defaults",
         {},
         [&](const Options& o)
         {
             EXPECT_EQ(o.threads, defaultThreads);
             EXPECT_EQ(o.wordList, juce::File());
             EXPECT_EQ(o.vocabulary, juce::File());
             EXPECT_EQ(o.language, "en");
             // Padding is given in milliseconds and kept in seconds, between 0 and 2: 250 becomes
             // 0.25, 5000 becomes 2.0 and -10 becomes 0.
             EXPECT_DOUBLE_EQ(o.padding, 0.12);
             EXPECT_FALSE(o.wordLines);
         }},
        {"--threads 0", {"--threads", "0"}, [](const Options& o) { EXPECT_EQ(o.threads, 1); }},
        {"--threads x", {"--threads", "x"}, [](const Options& o) { EXPECT_EQ(o.threads, 1); }},
        {"--threads 99", {"--threads", "99"}, [](const Options& o) { EXPECT_EQ(o.threads, maxThreads); }},
        {"--threads 3abc", {"--threads", "3abc"}, [](const Options& o) { EXPECT_EQ(o.threads, 3); }},
        {"--threads huge", {"--threads", "99999999999999999999"}, [](const Options& o) { EXPECT_EQ(o.threads, 32); }},
        {"--threads last", {"--threads"}, [&](const Options& o) { EXPECT_EQ(o.threads, defaultThreads); }},
        {"bare 6", {"6"}, [](const Options& o) { EXPECT_EQ(o.threads, 6); }},
        {"bare empty", {""}, [](const Options& o) { EXPECT_EQ(o.threads, 1); }},
        {"bare -6 is not a number", {"-6"}, [&](const Options& o) { EXPECT_EQ(o.threads, defaultThreads); }},
        {"--pad 5000", {"--pad", "5000"}, [](const Options& o) { EXPECT_DOUBLE_EQ(o.padding, 2.0); }},
        {"--pad -10", {"--pad", "-10"}, [](const Options& o) { EXPECT_DOUBLE_EQ(o.padding, 0.0); }},
        {"--pad 250", {"--pad", "250"}, [](const Options& o) { EXPECT_DOUBLE_EQ(o.padding, 0.25); }},
        {"--pad last", {"--pad"}, [](const Options& o) { EXPECT_DOUBLE_EQ(o.padding, 0.12); }},
        {"--language ' FR '", {"--language", " FR "}, [](const Options& o) { EXPECT_EQ(o.language, "fr"); }},
        {"--words", {"--words"}, [](const Options& o) { EXPECT_TRUE(o.wordLines); }},
        {"relative and absolute lists",
         {"--list", "lists/censor.txt", "--vocab", "/etc/vocab.txt"},
         [&](const Options& o)
         {
             // A relative path is resolved against the folder passed in, here to
             // /home/dj/work/lists/censor.txt; an absolute one stays as it is.
             EXPECT_EQ(o.wordList, cwd.getChildFile("lists/censor.txt"));
             EXPECT_EQ(o.vocabulary, juce::File("/etc/vocab.txt"));
         }},
        {"a name beginning with ~ is in the working folder",
         {"--list", "~words"},
         [&](const Options& o) { EXPECT_EQ(o.wordList, cwd.getChildFile("./~words")); }},
        {"a value is taken even when it looks like an option",
         {"--list", "--words"},
         [&](const Options& o)
         {
             // The option takes the next argument without looking at it, so "--words" becomes a
             // file name and no longer switches word lines on.
             EXPECT_EQ(o.wordList, cwd.getChildFile("--words"));
             EXPECT_FALSE(o.wordLines);
         }},
        {"unknown arguments ignored", {"--bogus", "7", "--verbose"}, [](const Options& o) { EXPECT_EQ(o.threads, 7); }},
        {"the last of a repeated option wins",
         {"--language", "de", "--language", "auto"},
         [](const Options& o) { EXPECT_EQ(o.language, "auto"); }},
    };
    for (const auto& c : cases)
    {
        // The model is relative and the input absolute, so both kinds of path are checked in every
        // case.
        juce::StringArray arguments{"models/model", "/music/track.mp3"};
        arguments.addArray(c.options);
        const auto options = parseCommandLine(arguments, cwd, defaultThreads);
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(options.usage);
        EXPECT_EQ(options.model, cwd.getChildFile("models/model"));
        EXPECT_EQ(options.input, juce::File("/music/track.mp3"));
        c.check(options);
    }

    // Fewer than two arguments ask for the usage text, since the model and the input are both
    // required.
    EXPECT_TRUE(parseCommandLine({}, cwd, defaultThreads).usage);
    EXPECT_TRUE(parseCommandLine({"model"}, cwd, defaultThreads).usage);
    // The default passed in is clamped like a typed value: 64 becomes 32.
    EXPECT_EQ(parseCommandLine({"m", "i"}, cwd, 64).threads, maxThreads) << "half of a big machine still fits";
    EXPECT_GE(defaultThreadCount(), 1);
}
