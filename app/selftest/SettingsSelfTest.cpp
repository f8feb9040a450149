/*
 * Checks the settings catalogue against a set of rules, then draws the settings and broadcast
 * panels to pictures. One report gathers the results of both parts and is finished last.
 */
#include "app/panels/broadcast/BroadcastPanel.h"
#include "app/selftest/CheckReport.h"
#include "app/selftest/PanelPicture.h"
#include "app/selftest/PanelSelfTests.h"
#include "app/selftest/SelfTestReport.h"

#include <set>
#include <string>

// The rules of the settings catalogue, and the settings and broadcast panels drawn to
// pictures.
namespace zorvan
{
void selftest::checkSettingsCatalogue(const std::vector<SettingsPanel::Option>& options, CheckReport& report)
{
    // Each rule has one flag that starts true and stays false after the first breach, so a rule
    // gives one check line however many options break it. An empty catalogue would pass them.
    std::set<std::string> keys;
    bool unique = true, choicesHoldDefaults = true, described = true, noPassword = true, noStation = true;
    for (const auto& option : options)
    {
        // The insert stands before the &&, so every key enters the set even after a duplicate was
        // found.
        unique = keys.insert(option.key).second && unique;
        // Only choices are split, at commas and without trimming, and the match is exact: "a,b"
        // holds the default "b", while "a, b" yields " b" and fails.
        if (option.kind == SettingsPanel::choiceKind)
            choicesHoldDefaults = choicesHoldDefaults &&
                                  juce::StringArray::fromTokens(option.choices, ",", "").contains(option.defaultValue);
        described = described && juce::String(option.help).length() >= 20 && juce::String(option.label).isNotEmpty();
        const juce::String key(option.key);
        noPassword = noPassword && !key.containsIgnoreCase("password");
        noStation = noStation && !key.startsWithIgnoreCase("icecast") && !key.startsWithIgnoreCase("destination");
    }
    // Left as constructed, to check the values a new station starts with.
    const BroadcastServer::Destination unused;
    report.check(unique, "every option appears once");
    report.check(choicesHoldDefaults, "a choice offers its own default");
    report.check(described, "every option is described in words");
    report.check(noPassword, "no password is on the list");
    report.check(noStation, "the stations are not on the list - they have their own panel");
    report.check(unused.host.isEmpty() && unused.mount.isEmpty() && !unused.enabled,
                 "a station nobody has set up has no host, no mount and is off");
}

void runSettingsTest()
{
    selftest::CheckReport report("settings", "settings");
    const auto& options = SettingsPanel::catalogue();
    selftest::checkSettingsCatalogue(options, report);
    selftest::log("  " + juce::String((int)options.size()) + " options catalogued");
    {
        // The block ends the panel's life before the broadcast panel is built.
        SettingsPanel panel;
        selftest::drawPanelPicture(panel, "settings-panel.png", "settings panel drawn to ", report);
    }
    {
        BroadcastPanel panel;
        selftest::drawPanelPicture(panel, "broadcast-panel.png", "broadcast panel drawn to ", report);
    }
    report.finish();
}
} // namespace zorvan
