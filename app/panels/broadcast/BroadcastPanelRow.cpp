/*
 * Moves one station's settings between a row of controls and the entry at the row's index in
 * panel.destinations. pull() goes from entry to controls without notifying, and push() goes back,
 * run by edits to the fields and by the ON and TLS buttons. The protocol menu changes the entry
 * itself and then pulls, so that the controls follow. Both writing paths call keepReachable() and
 * then applyAndNotify(). Passwords and going live go through the panel's hooks by row index
 * instead.
 */
#include "app/panels/broadcast/BroadcastPanel.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"

#include <limits>

// One station row of the broadcast panel: its controls, how they show and take the
// destination, and the protocol menu.
namespace zorvan
{
namespace
{
using Type = BroadcastServer::DestinationType;

// Preset i has menu id 100 + i, clear of 1 and 2 for the radio protocols and of 0, which JUCE
// sends for a dismissed menu. Id 103 is kRtmpPresets[3].
constexpr int firstPresetItem = 100;

// The text's leading integer (after blanks, with its sign), 0 when it has none; a number
// too long for an int saturates, so it stays out of range instead of wrapping into it.
juce::int64 leadingInteger(const juce::String& text)
{
    auto t = text.trimStart().getCharPointer();
    bool negative = false;
    if (*t == '-' || *t == '+')
        negative = t.getAndAdvance() == '-';
    juce::int64 value = 0;
    while (juce::CharacterFunctions::isDigit(*t))
    {
        // Clamped at each digit, so the sum stays far below the int64 limit: "99999999999" ends as
        // 2147483647. Reading stops at the first non-digit, so "8000 tls" gives 8000.
        value = juce::jmin(value * 10 + (juce::int64)juce::CharacterFunctions::getHexDigitValue(t.getAndAdvance()),
                           (juce::int64)std::numeric_limits<int>::max());
    }
    return negative ? -value : value;
}

// What the port field shows: nothing for an RTMP station without a port.
juce::String shownPort(const BroadcastServer::Destination& destination)
{
    // Blank survives the round trip, because push() reads an empty field as 0 and stores 0 again
    // on RTMP.
    if (destination.type == Type::rtmp && destination.port < 1)
        return {};
    return juce::String(destination.port);
}

// Caption i belongs to control i of the captioned array in paint(), so order and length must match
// it; a seventh text would index past its end.
juce::StringArray captionsFor(Type type)
{
    switch (type)
    {
    case Type::shoutcast:
        return {"PROTOCOL", "NAME", "SERVER", "PORT (+1)", "NO MOUNT", "USER"};
    case Type::rtmp:
        return {"PROTOCOL", "NAME", "INGEST", "-", "APP", "-"};
    case Type::icecast:
        break;
    }
    return {"PROTOCOL", "NAME", "SERVER", "PORT", "MOUNT", "USER"};
}
} // namespace

BroadcastPanel::Row::Row(BroadcastPanel& owner, int rowIndex) : panel(owner), index(rowIndex)
{
    onButton.setClickingTogglesState(true);
    onButton.setColour(juce::TextButton::buttonOnColourId, theme::good);
    onButton.setTooltip("include this station when Go Live is pressed");
    // JUCE flips a toggling button before it calls onClick, so push() reads the new state.
    onButton.onClick = [this] { push(); };

    // A click must not toggle it: pull() sets its lit state, which stands for a protocol other
    // than Icecast.
    protocolButton.setClickingTogglesState(false);
    protocolButton.setColour(juce::TextButton::buttonOnColourId, theme::accent);
    protocolButton.setTooltip("a radio protocol, or the platform to stream to");
    protocolButton.onClick = [this] { showProtocolMenu(); };

    makeEditable(nameField, "what you call this station - a host name is not a name");
    makeEditable(serverField, "the server address, without http:// - empty means this slot is unused");
    makeEditable(portField, "8443 for a hosted station over TLS; 8000 is the usual plain port");
    makeEditable(mountField, "the mount to take, such as /live - ask the station if unsure");
    makeEditable(userField, "almost always 'source'");

    tlsButton.setClickingTogglesState(true);
    tlsButton.setColour(juce::TextButton::buttonOnColourId, theme::accent);
    tlsButton.onClick = [this] { push(); };

    passwordButton.setClickingTogglesState(false);
    passwordButton.setTooltip("set the source password - it goes to the keystore, never to a file");
    passwordButton.onClick = [this]
    {
        if (panel.editStationPassword)
            panel.editStationPassword(index);
    };

    goLiveButton.setClickingTogglesState(true);
    goLiveButton.setColour(juce::TextButton::buttonOnColourId, theme::danger);
    goLiveButton.setTooltip("put this one on air on its own");
    goLiveButton.onClick = [this]
    {
        if (panel.setStationLive)
            panel.setStationLive(index, goLiveButton.getToggleState());
    };

    for (juce::Component* control :
         {static_cast<juce::Component*>(&onButton), static_cast<juce::Component*>(&protocolButton),
          static_cast<juce::Component*>(&nameField), static_cast<juce::Component*>(&serverField),
          static_cast<juce::Component*>(&portField), static_cast<juce::Component*>(&mountField),
          static_cast<juce::Component*>(&userField), static_cast<juce::Component*>(&tlsButton),
          static_cast<juce::Component*>(&passwordButton), static_cast<juce::Component*>(&goLiveButton)})
        addAndMakeVisible(*control);
}

// Makes a finished edit run push(). pull() can set the same fields without ending up there,
// because onTextChange stays quiet when text is set with dontSendNotification.
void BroadcastPanel::Row::makeEditable(juce::Label& field, const char* tooltip)
{
    field.setEditable(true, false, false); // one click edits; leaving the field keeps the edit
    field.setColour(juce::Label::backgroundColourId, theme::panelRaised);
    field.setColour(juce::Label::textColourId, theme::text);
    field.setColour(juce::Label::outlineColourId, theme::outline);
    field.setColour(juce::Label::backgroundWhenEditingColourId, theme::panelRaised);
    field.setColour(juce::Label::textWhenEditingColourId, theme::text);
    field.setColour(juce::Label::outlineWhenEditingColourId, theme::accent);
    field.setFont(juce::Font(theme::textHeight(12.0f)));
    field.setTooltip(tooltip);
    field.onTextChange = [this] { push(); };
}

// Null when there are more rows than destinations, so callers test it first. Look it up afresh for
// each use, since a change to the list could leave a kept pointer dangling.
const BroadcastServer::Destination* BroadcastPanel::Row::destination() const
{
    return index < (int)panel.destinations.size() ? &panel.destinations[(size_t)index] : nullptr;
}

// Nothing in here may notify: the first control set would run push(), which would copy the
// controls not yet updated over the entry being read.
void BroadcastPanel::Row::pull()
{
    const auto* shown = destination();
    if (shown == nullptr)
        return;
    const auto& d = *shown;
    const auto quiet = juce::dontSendNotification;

    onButton.setToggleState(d.enabled, quiet);
    onButton.setButtonText(d.enabled ? "ON" : "OFF");
    nameField.setText(d.label, quiet);
    serverField.setText(d.host, quiet);
    mountField.setText(d.mount, quiet);
    userField.setText(d.user, quiet);
    tlsButton.setToggleState(d.tls, quiet);

    const bool rtmp = d.type == Type::rtmp, shoutcast = d.type == Type::shoutcast;
    if (rtmp)
    {
        // A preset is recognised by host and mount together, anew on each pull(); a negative
        // result means none matches.
        const int preset = BroadcastServer::rtmpPresetFor(d.host, d.mount);
        protocolButton.setButtonText(
            preset >= 0 ? juce::String(BroadcastServer::kRtmpPresets[(size_t)preset].service).toUpperCase()
                        : juce::String("CUSTOM RTMP"));
    }
    else
    {
        protocolButton.setButtonText(shoutcast ? "SHOUTCAST" : "ICECAST");
    }
    protocolButton.setToggleState(rtmp || shoutcast, quiet);

    // Fields a protocol doesn't use are disabled, not cleared: user and port for RTMP, mount for
    // Shoutcast. push() still reads them, so a stored user name is kept while RTMP is chosen.
    userField.setEnabled(!rtmp);
    userField.setColour(juce::Label::backgroundColourId, rtmp ? theme::panel : theme::panelRaised);
    tlsButton.setEnabled(true);
    tlsButton.setTooltip(rtmp ? "rtmps - required by Facebook, Instagram, Kick and X"
                              : "a hosted station generally offers nothing else, and often firewalls the plain port "
                                "off entirely");
    portField.setEnabled(!rtmp);
    portField.setText(shownPort(d), quiet);
    mountField.setEnabled(!shoutcast);
    mountField.setColour(juce::Label::backgroundColourId, shoutcast ? theme::panel : theme::panelRaised);

    // Without the hook the station counts as having no password, and the button takes the danger
    // colour.
    const bool stored = panel.hasStationPassword && panel.hasStationPassword(index);
    passwordButton.setButtonText(rtmp ? (stored ? "Key set" : "No key") : (stored ? "Password ok" : "No password"));
    passwordButton.setColour(juce::TextButton::textColourOffId, stored ? theme::text : theme::danger);
}

// Copies all the editable controls into the entry, whichever one changed. The type isn't among
// them; applyProtocolChoice() sets that.
void BroadcastPanel::Row::push()
{
    if (destination() == nullptr)
        return;
    auto& d = panel.destinations[(size_t)index];
    d.enabled = onButton.getToggleState();
    d.label = nameField.getText().trim();
    d.host = serverField.getText().trim();
    d.mount = mountField.getText().trim();
    d.user = userField.getText().trim();
    d.tls = tlsButton.getToggleState();

    // A port outside 1 to 65535 is replaced: blank, "abc", "-1" and "70000" each give 8443 with
    // TLS on, 8000 with it off, or 0 on RTMP. A valid port is left alone when TLS is toggled, so
    // 8000 stays 8000.
    const auto typed = leadingInteger(portField.getText());
    if (typed >= 1 && typed <= 65535)
        d.port = (int)typed;
    else if (d.type == Type::rtmp)
        d.port = 0; // no port: the platform's own
    else
        d.port = d.tls ? 8443 : 8000;

    onButton.setButtonText(d.enabled ? "ON" : "OFF");
    // Shows the port that was stored, not the text that was typed.
    portField.setText(shownPort(d), juce::dontSendNotification);
    // keepReachable() returns a row index. If it names another row, that one needs its own
    // repaint, since the repaint() below covers only this row.
    if (const int now = panel.keepReachable(index); now != index)
        panel.rows[(size_t)now]->repaint();
    panel.applyAndNotify();
    repaint();
}

void BroadcastPanel::Row::showProtocolMenu()
{
    const auto* shown = destination();
    if (shown == nullptr)
        return;
    const auto& d = *shown;
    const bool rtmp = d.type == Type::rtmp;
    const int matched = BroadcastServer::rtmpPresetFor(d.host, d.mount);

    juce::PopupMenu menu;
    menu.addSectionHeader("Radio");
    menu.addItem(1, "Icecast", true, d.type == Type::icecast);
    menu.addItem(2, "Shoutcast v1", true, d.type == Type::shoutcast);
    menu.addSectionHeader("Streaming platforms");
    for (size_t i = 0; i < BroadcastServer::kRtmpPresets.size(); ++i)
    {
        const auto& preset = BroadcastServer::kRtmpPresets[i];
        // The preset without a host is the custom one, ticked when the type is RTMP and no preset
        // matches. The rtmp test keeps a preset unticked when a radio station's host and mount
        // happen to match it.
        const bool custom = juce::String(preset.host).isEmpty();
        if (custom)
            menu.addSeparator();
        const bool ticked = rtmp && (custom ? matched < 0 : matched == (int)i);
        menu.addItem(firstPresetItem + (int)i, preset.service, true, ticked);
    }
    // The row may be deleted while the menu is open; the SafePointer is null then and the choice
    // is dropped.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&protocolButton),
                       [row = juce::Component::SafePointer<Row>(this)](int result)
                       {
                           if (row != nullptr)
                               row->applyProtocolChoice(result);
                       });
}

void BroadcastPanel::Row::applyProtocolChoice(int result)
{
    // Checked again, because the destinations may have changed while the menu was open.
    if (destination() == nullptr)
        return;
    auto& d = panel.destinations[(size_t)index];
    const int presetCount = (int)BroadcastServer::kRtmpPresets.size();
    if (result == 1)
    {
        d.type = Type::icecast;
    }
    else if (result == 2)
    {
        d.type = Type::shoutcast;
        // TLS left on by the previous protocol is dropped here; the Icecast branch keeps it.
        d.tls = false;
    }
    else if (result >= firstPresetItem && result < firstPresetItem + presetCount)
    {
        const auto& preset = BroadcastServer::kRtmpPresets[(size_t)(result - firstPresetItem)];
        // The label follows the preset unless the user named the station.
        const int matched = BroadcastServer::rtmpPresetFor(d.host, d.mount);
        // Worked out before host and mount are overwritten, since the old pair identifies the old
        // preset. An empty label or that preset's own service name is replaced; "My evening show"
        // stays.
        const bool labelFollows =
            d.label.isEmpty() || (matched >= 0 && d.label == BroadcastServer::kRtmpPresets[(size_t)matched].service);
        d.type = Type::rtmp;
        d.host = preset.host;
        d.mount = preset.path;
        d.tls = preset.tls;
        d.port = 0;
        if (labelFollows)
            d.label = preset.service;
    }
    else
    {
        return; // dismissed, or nothing the menu offers
    }
    // Comes first, so that a later push() can't write the old server and mount back from the
    // controls. The result of keepReachable() isn't needed, as the whole panel is repainted.
    pull();
    panel.keepReachable(index);
    panel.applyAndNotify();
    panel.repaint();
}

juce::StringArray BroadcastPanel::Row::captions() const
{
    const auto* d = destination();
    return captionsFor(d != nullptr ? d->type : Type::icecast);
}

// The strips cut here are the ones paint() draws in. Controls begin 17 px down (4 margin, 11
// captions, 2 inset), and captions are drawn 11 px above them, from 6 to 16. Change both methods
// together.
void BroadcastPanel::Row::resized()
{
    auto area = getLocalBounds().reduced(8, 4);
    panels::cutLeft(area, 16);   // the row number
    panels::cutBottom(area, 14); // the status line
    panels::cutTop(area, 11);    // the captions
    area = area.reduced(0, 2);

    // Cut before the fields, so these two buttons get their room first in a narrow row. Full
    // widths need 946 px: 32 for margins and row number, 216 on this side, 698 on the left.
    goLiveButton.setBounds(panels::cutRight(area, 86));
    panels::cutRight(area, 6);
    passwordButton.setBounds(panels::cutRight(area, 124));

    onButton.setBounds(panels::cutLeft(area, 46));
    panels::cutLeft(area, 8);
    protocolButton.setBounds(panels::cutLeft(area, 88));
    const std::pair<juce::Component*, int> fields[] = {{&nameField, 96},  {&serverField, 170}, {&portField, 54},
                                                       {&mountField, 86}, {&userField, 70},    {&tlsButton, 44}};
    for (const auto& [control, width] : fields)
    {
        panels::cutLeft(area, 6);
        control->setBounds(panels::cutLeft(area, width));
    }
}

void BroadcastPanel::Row::paint(juce::Graphics& g)
{
    const auto* d = destination();
    // A row without a server counts as unused: it gets the flat colour and no status line.
    const bool set = d != nullptr && d->host.isNotEmpty();
    const int w = getWidth(), h = getHeight();

    g.setColour(set ? theme::panelRaised : theme::panel);
    g.fillRect(0, 2, w, juce::jmax(h - 4, 0));

    const auto inner = getLocalBounds().reduced(8, 4);
    g.setColour(theme::textFaint);
    g.setFont(juce::Font(theme::textHeight(9.0f)));
    g.drawText(juce::String(index + 1), inner.getX(), inner.getY(), 14, inner.getHeight(),
               juce::Justification::centredLeft, false);

    const auto texts = captions();
    const juce::Component* captioned[] = {&protocolButton, &nameField,  &serverField,
                                          &portField,      &mountField, &userField};
    for (int i = 0; i < texts.size(); ++i)
        g.drawText(texts[i], captioned[i]->getX(), captioned[i]->getY() - 11, 90, 10, juce::Justification::centredLeft,
                   true);

    if (set && panel.stationStatus)
    {
        const bool live = panel.isStationLive && panel.isStationLive(index);
        g.setColour(live ? theme::good : theme::textDim);
        g.setFont(juce::Font(theme::textHeight(10.0f)));
        // Starts 30 px from the left edge and is w - 60 wide, so it ends 30 px before the right
        // edge; jmax stops a narrow row from giving a negative width.
        g.drawText(panel.stationStatus(index), inner.getX() + 22, inner.getBottom() - 13, juce::jmax(w - 60, 0), 13,
                   juce::Justification::centredLeft, true);
    }
}
} // namespace zorvan
