#pragma once

#include "app/panels/SettingsPanel.h"

#include <vector>

// Start-up self-tests of the about and settings panels: each writes its report to the
// log and leaves its pictures in the data folder. Message thread, before the
// performance view exists.
namespace zorvan
{
namespace selftest
{
class CheckReport;

// The settings test's rules of the catalogue, one check row each.
void checkSettingsCatalogue(const std::vector<SettingsPanel::Option>& options, CheckReport& report);
} // namespace selftest

void runAboutTest();
void runSettingsTest();
} // namespace zorvan
