#pragma once

#include "engine/controllers/HidDeviceLayer.h"

#include <cstdint>
#include <vector>

// Plain functions of the HID hub: which devices it takes, what it calls them, and how
// each report is compared with the previous one of its id.
namespace zorvan::hidReports
{
// Game pads, joysticks, multi-axis controllers and vendor-defined devices; never
// keyboards, mice or any device of vendor 0x004C, and never an entry with both ids 0.
bool isController(const HidDeviceLayer::Entry& entry);

// "Acme Pad Pro (1A2B:00FF)": maker (unless the product already starts with it),
// product or "HID device", and the ids as four upper-case hex digits. HID bindings
// store this name.
juce::String displayName(const HidDeviceLayer::Entry& entry);

// The reports of one id: the previous one and how often each byte changes (0..1).
struct ReportState
{
    std::vector<std::uint8_t> last;
    std::vector<float> activity;
};

// A byte whose activity passes this changes in nearly every report (a counter, a
// clock, sensor noise): about 45 changing reports in a row.
constexpr float noisyActivity = 0.9f;

// When the previous report of this id had the same length: moves each byte's activity
// towards 1 when it changed and towards 0 when not, fills noisy[0..length) and returns
// true (deliver state.last and the report, then remember()). Otherwise (the first report
// of this id, or its length changed) returns false.
bool compare(ReportState& state, const std::uint8_t* report, int length, bool* noisy);

// Keeps the report as the previous one; a new length starts the activity at zero.
void remember(ReportState& state, const std::uint8_t* report, int length);
} // namespace zorvan::hidReports
