/*
 * Runs outside programs under a time limit, collecting their output, and finds a free port for
 * tests that listen.
 */
#include "app/selftest/SelfTestTools.h"

namespace zorvan::selftest
{
bool waitForTool(ToolProcess& tool, int timeoutMs, juce::MemoryBlock& output)
{
    const auto started = juce::Time::getMillisecondCounter();
    for (;;)
    {
        // Drained while waiting, so that a chatty child never blocks on a full pipe.
        tool.readAvailable(output);
        if (!tool.isRunning())
        {
            // Read once more, since the child may have written between the last read and its end.
            tool.readAvailable(output);
            return true;
        }
        // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps
        // round to 0.
        if (juce::Time::getMillisecondCounter() - started >= (juce::uint32)timeoutMs)
        {
            tool.kill();
            return false;
        }
        juce::Thread::sleep(10);
    }
}

bool runTool(const juce::StringArray& arguments, int timeoutMs, juce::String& output, int& exitCode)
{
    ToolProcess tool;
    if (!tool.start(arguments))
        return false;
    juce::MemoryBlock bytes;
    const bool ended = waitForTool(tool, timeoutMs, bytes);
    output = bytes.toString();
    exitCode = tool.exitCode();
    return ended;
}

int freeLoopbackPort()
{
    juce::StreamingSocket probe;
    // Port 0 lets the system choose; once the probe closes, another program may take that port.
    if (!probe.createListener(0, "127.0.0.1"))
        return 0;
    const int port = probe.getBoundPort();
    probe.close();
    return port > 0 ? port : 0;
}
} // namespace zorvan::selftest
