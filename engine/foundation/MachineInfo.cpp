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

juce::String describeMachine()
{
    juce::String line = "machine: ";
    line << computerModel();
    line << "  " << juce::SystemStats::getCpuModel().trim();
    line << "  " << juce::SystemStats::getNumPhysicalCpus() << " cores / " << juce::SystemStats::getNumCpus()
         << " threads  ";
    line << juce::String(juce::SystemStats::getMemorySizeInMegabytes() / 1024.0, 1) << " GB  ";
    line << juce::SystemStats::getOperatingSystemName() << "  ";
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
