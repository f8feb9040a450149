/*
 * Checks the facts gathered about the computer, the one-line description made from them, the
 * process's CPU clock and the console window calls. The expected values hold for 64-bit x86 Linux
 * only.
 */
#include "engine/foundation/MachineInfo.h"
#include "engine/foundation/ConsoleWindow.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

TEST(MachineInfo, DescriptionHasItsPiecesInOrder)
{
    const auto line = describeMachine();
    EXPECT_TRUE(line.startsWith("machine: ")) << line;
    EXPECT_TRUE(line.contains(" cores / ")) << line;
    EXPECT_TRUE(line.contains(" threads  ")) << line;
    EXPECT_TRUE(line.contains(" GB  ")) << line;
    EXPECT_TRUE(line.endsWith("x86_64")) << line;
    EXPECT_FALSE(line.contains("Rosetta")) << line;
    // The other checks only find the pieces; this one fixes the order of cores before memory.
    EXPECT_LT(line.indexOf(" cores / "), line.indexOf(" GB  "));
}

TEST(MachineInfo, FactsOfThisMachine)
{
    const auto facts = measureMachine();
    EXPECT_TRUE(facts.linux);
    EXPECT_TRUE(facts.sixtyFourBit);
    EXPECT_TRUE(facts.systemName.startsWith("Linux")) << facts.systemName;
    EXPECT_GT(facts.memoryMegabytes, 256);
    EXPECT_GE(facts.logicalCores, facts.physicalCores);
    EXPECT_GE(facts.physicalCores, 1);
    // Equal to its own trimmed form, so the model name carries no outer spaces into the
    // description.
    EXPECT_EQ(facts.cpuModel, facts.cpuModel.trim());
    EXPECT_TRUE(describeMachine().contains(juce::String(facts.logicalCores) + " threads"));
}

TEST(MachineInfo, CpuSecondsGrowWithWork)
{
    const double before = processCpuSeconds();
    // Volatile keeps the compiler from dropping the loop, whose 50 ms of work must show up in the
    // CPU time.
    volatile double sink = 0.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() - start < 50.0)
        sink = sink + std::sin(sink + 1.0);
    const double after = processCpuSeconds();
    EXPECT_GT(before, 0.0);
    EXPECT_GT(after, before);
}

TEST(ConsoleWindow, ProgramOwnsNoConsoleHere)
{
    consoleWindow::show();
    consoleWindow::setVisible(true);
    EXPECT_FALSE(consoleWindow::isOurs());
    EXPECT_FALSE(consoleWindow::isVisible());
}
