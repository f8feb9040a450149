#include "engine/foundation/MachineInfo.h"

#include <sys/resource.h>

namespace zorvan
{
namespace
{
juce::String architectureName()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#else
    return "unknown";
#endif
}

// The model line of the computer. JUCE's device description is empty on a Linux PC,
// so the firmware's product name is the next best thing.
juce::String computerModel()
{
    auto description = juce::SystemStats::getDeviceDescription().trim();
    if (description.isEmpty())
        description = juce::File("/sys/class/dmi/id/product_name").loadFileAsString().trim();
    if (description.isEmpty())
        description = "Linux PC";
    return description;
}
} // namespace

MachineFacts measureMachine()
{
    MachineFacts facts;
    facts.systemName = juce::SystemStats::getOperatingSystemName();
    facts.linux = (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Linux) != 0;
    facts.sixtyFourBit = juce::SystemStats::isOperatingSystem64Bit();
    facts.memoryMegabytes = juce::SystemStats::getMemorySizeInMegabytes();
    facts.cpuModel = juce::SystemStats::getCpuModel().trim();
    facts.cpuVendor = juce::SystemStats::getCpuVendor().trim();
    facts.physicalCores = juce::SystemStats::getNumPhysicalCpus();
    facts.logicalCores = juce::SystemStats::getNumCpus();
    return facts;
}

juce::String describeMachine()
{
    const auto facts = measureMachine();
    juce::String line = "machine: ";
    line << computerModel();
    line << "  " << facts.cpuModel;
    line << "  " << facts.physicalCores << " cores / " << facts.logicalCores << " threads  ";
    line << juce::String(facts.memoryMegabytes / 1024.0, 1) << " GB  ";
    line << facts.systemName << "  ";
    // Linux has no translation layer to report, so the architecture stands alone.
    line << architectureName();
    return line;
}

double processCpuSeconds()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0.0;
    const auto seconds = [](const timeval& t) { return (double)t.tv_sec + (double)t.tv_usec * 0.000001; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
} // namespace zorvan
