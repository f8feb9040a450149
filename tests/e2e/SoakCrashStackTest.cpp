#include "bench/soak/CrashStack.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace zorvan;

namespace
{
// A function of this binary whose name the resolved stack must show.
[[gnu::noinline]] int soakCrashStackMarker(int value)
{
    asm volatile("" ::: "memory");
    return value * 3 + 1;
}

[[gnu::noinline]] int soakCrashStackCaller(int value)
{
    asm volatile("" ::: "memory");
    return soakCrashStackMarker(value) + 2;
}

// The offset of a function inside this binary, as backtrace_symbols_fd writes a return
// address: a few bytes into the function.
juce::String offsetOf(int (*function)(int))
{
    Dl_info info{};
    const auto address = reinterpret_cast<void*>(function);
    if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr)
        return {};
    const auto offset = static_cast<const char*>(address) - static_cast<const char*>(info.dli_fbase) + 4;
    return "0x" + juce::String::toHexString((juce::int64)offset);
}
} // namespace

// The log holds the crash as offsets; the report must name the functions.
TEST(SoakCrashStack, NamesTheProgramsFramesAndKeepsOthersAsTheyAre)
{
    ASSERT_EQ(soakCrashStackCaller(1), 6);
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    const auto offset = offsetOf(&soakCrashStackMarker);
    const auto callerOffset = offsetOf(&soakCrashStackCaller);
    ASSERT_TRUE(offset.isNotEmpty() && callerOffset.isNotEmpty());

    const juce::StringArray log{
        "deck 1: loaded a.wav",
        "",
        "*** CRASHED - stack follows ***",
        self.getFullPathName() + "(+" + offset + ")[0x55878ae21dc1]",
        "/lib/x86_64-linux-gnu/libc.so.6(+0x271ca)[0x7f00000271ca]",
        self.getFullPathName() + "(+" + callerOffset + ")[0x55878ae21dc9]",
        "a later log line",
    };
    const auto stack = soak::crashStack(log, self);
    const auto frames = juce::StringArray::fromLines(stack);
    EXPECT_TRUE(frames[0].contains("soakCrashStackMarker")) << stack;
    EXPECT_TRUE(frames[0].contains("SoakCrashStackTest.cpp")) << stack;
    EXPECT_EQ(frames[1].trim(), "/lib/x86_64-linux-gnu/libc.so.6(+0x271ca)[0x7f00000271ca]");
    EXPECT_TRUE(frames[2].contains("soakCrashStackCaller")) << stack;
    EXPECT_FALSE(stack.contains("a later log line"));
}

TEST(SoakCrashStack, EmptyWithoutACrashReport)
{
    const juce::StringArray log{"ZORVAN DECK starting", "ZORVAN DECK shutting down"};
    EXPECT_TRUE(soak::crashStack(log, juce::File::getSpecialLocation(juce::File::currentExecutableFile)).isEmpty());
}
