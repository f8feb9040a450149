/*
 * Puts the built program into a stage folder, starts it and follows it through its log file.
 * Starting and waiting for a line both go through one polling loop, which drains the program's
 * output on each round. Waiting needs a process, so a start has to come first.
 */
#include "tests/support/RunningProgram.h"

#include "engine/foundation/DataFolders.h"

#include <unistd.h>

namespace zorvan::e2e
{
juce::StringArray logLines()
{
    auto lines = juce::StringArray::fromLines(dataDirectory().getChildFile("zorvan-deck.log").loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

int indexOf(const juce::StringArray& lines, const juce::String& prefix, int from)
{
    for (int i = std::max(from, 0); i < lines.size(); ++i)
        if (lines[i].startsWith(prefix))
            return i;
    return -1;
}

bool stageProgram(const juce::File& stage, const juce::String& program, const juce::File& from)
{
    const auto built = (from != juce::File() ? from : executableDirectory()).getChildFile(program);
    const auto staged = stage.getChildFile(program);
    // A copy (the stage on another file system, as a tmpfs /tmp is) keeps the contents
    // only: it must be made a program again.
    if (::link(built.getFullPathName().toRawUTF8(), staged.getFullPathName().toRawUTF8()) != 0 &&
        !(built.copyFileTo(staged) && staged.setExecutePermission(true)))
        return false;
    // The link is resolved first, so the stage points straight at the real ffmpeg and not at the
    // link in the tests' folder.
    const auto ffmpeg = executableDirectory().getChildFile("ffmpeg");
    return ffmpeg.getLinkedTarget().createSymbolicLink(stage.getChildFile("ffmpeg"), true);
}

bool RunningProgram::start(const juce::File& program, int patienceMs)
{
    const auto log = dataDirectory().getChildFile("zorvan-deck.log");
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)patienceMs;
    for (;;)
    {
        process = std::make_unique<ToolProcess>();
        if (!process->start({program.getFullPathName()}))
            return false;
        // The log's existence is the sign of a real start, so the data folder must not hold one
        // from an earlier run. A program that quits without logging ends this wait early and leads
        // to another try.
        if (waitFor([&] { return log.existsAsFile(); }, 30000))
            return true;
        // Checked after an attempt, so even a patience of 0 gives one full try.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep(2000);
    }
}

bool RunningProgram::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    while ((int)(juce::Time::getMillisecondCounter() - start) < timeoutMs)
    {
        process->readAvailable(output);
        if (condition())
            return true;
        // The program may have met the condition just before it ended, so the condition is asked
        // once more after the last drain.
        if (!process->isRunning())
        {
            process->readAvailable(output);
            return condition();
        }
        juce::Thread::sleep(50);
    }
    return condition();
}

bool RunningProgram::waitForLine(const juce::String& prefix, int timeoutMs)
{
    // Searches the whole log each time, so a matching line written before the call counts at once.
    return waitFor([&] { return indexOf(logLines(), prefix) >= 0; }, timeoutMs);
}
} // namespace zorvan::e2e
