/*
 * Filters enumerated devices, builds their display names and tracks how often each byte changes
 * between reports of one id. compare reads the state that remember wrote, so a caller runs compare
 * first and remember after it for each report.
 */
#include "engine/controllers/HidReports.h"

namespace zorvan::hidReports
{
bool isController(const HidDeviceLayer::Entry& e)
{
    if (e.vendorId == 0x004c || (e.vendorId == 0 && e.productId == 0))
        return false;
    if (e.usagePage >= 0xff00)
        return true;
    return e.usagePage == 1 && (e.usage == 4 || e.usage == 5 || e.usage == 8);
}

juce::String displayName(const HidDeviceLayer::Entry& e)
{
    const auto maker = e.manufacturer.trim();
    auto name = e.product.trim();
    if (name.isEmpty())
        name = "HID device";
    if (maker.isNotEmpty() && !name.startsWithIgnoreCase(maker))
        name = maker + " " + name;
    const auto hex4 = [](int id) { return juce::String::toHexString(id & 0xffff).toUpperCase().paddedLeft('0', 4); };
    return name + " (" + hex4(e.vendorId) + ":" + hex4(e.productId) + ")";
}

bool compare(ReportState& state, const std::uint8_t* report, int length, bool* noisy)
{
    if (length < 1 || (int)state.last.size() != length)
        return false;
    for (int i = 0; i < length; ++i)
    {
        auto& a = state.activity[(size_t)i];
        // A running average with weight 0.05: n changes in a row from zero give 1 - 0.95^n, about
        // 0.895 after 44 and 0.901 after 45, the first above 0.9.
        a += ((report[i] != state.last[(size_t)i] ? 1.0f : 0.0f) - a) * 0.05f;
        noisy[i] = a > noisyActivity;
    }
    return true;
}

void remember(ReportState& state, const std::uint8_t* report, int length)
{
    if (length < 1)
        return;
    // Tested before last is overwritten, because its old size tells whether the length changed.
    if ((int)state.last.size() != length)
        state.activity.assign((size_t)length, 0.0f);
    state.last.assign(report, report + length);
}
} // namespace zorvan::hidReports
