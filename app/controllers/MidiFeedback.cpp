/*
 * Keeps a MIDI controller's lights and level meters in step with the application. refreshDevice()
 * picks one output, opens it and builds `lights`, a table that ties each action to a channel and
 * note. A 20 Hz timer then asks the `state` hook about the actions and the `levels` hook about the
 * meters, and sends just the values that differ from the last ones sent. Opening a device resets
 * those remembered values and the tick count, so a new controller gets a short pause and then its
 * complete state. On destruction the lights are put out before the output is handed over.
 */
#include "app/controllers/MidiFeedback.h"

#include "engine/controllers/MidiMap.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
const char* const sr2Kind = "sr2";
const char* const mixtrackKind = "mtpfx";
const char* const profileKind = "profile";

// System-exclusive messages, the bytes between F0 and F7.
constexpr juce::uint8 exitDemoBytes[] = {0x7E, 0x00, 0x06, 0x01};
constexpr juce::uint8 faderCutsBytes[] = {0x00, 0x20, 0x7F, 0x03};
constexpr juce::uint8 statusBytes[] = {0x00, 0x20, 0x7F, 0x03, 0x01};
constexpr juce::uint8 heartbeatBytes[] = {0x00, 0x20, 0x7F, 0x50, 0x01};
// Holds the same bytes as statusBytes but is sent at another moment: after the wake-up pause
// instead of right after opening.
constexpr juce::uint8 pollBytes[] = {0x00, 0x20, 0x7F, 0x03, 0x01};
constexpr juce::uint8 keepAliveBytes[] = {0x00, 0x40, 0x05, 0x00, 0x00, 0x04, 0x05, 0x00, 0x50, 0x02};
constexpr juce::uint8 shutdownBytes[] = {0x00, 0x20, 0x7F, 0x02};

// Takes the length from the array type, so a table can change size without a count to maintain.
// JUCE adds the F0 and F7 around the bytes.
template <size_t size> juce::MidiMessage sysEx(const juce::uint8 (&bytes)[size])
{
    return juce::MidiMessage::createSysExMessage(bytes, (int)size);
}

// Profile models that speak the Serato dialect (heartbeat, meters to 118 plus a clip
// step) and those whose pads take a colour palette.
const juce::StringArray& seratoModels()
{
    static const juce::StringArray models{"DDJ-SR",  "DDJ-SX",  "DDJ-SX2", "DDJ-SX3", "DDJ-SZ",
                                          "DDJ-SZ2", "DDJ-SB3", "DDJ-SP1", "DDJ-SB",  "DDJ-SB2"};
    return models;
}

// Each model here is also in seratoModels(). The DDJ-SB models are not, so their lit pads get the
// plain on value.
const juce::StringArray& paletteModels()
{
    static const juce::StringArray models{"DDJ-SR", "DDJ-SX", "DDJ-SX2", "DDJ-SX3", "DDJ-SZ", "DDJ-SZ2", "DDJ-SP1"};
    return models;
}

// The deck-action suffixes a profile's note binding lights.
const juce::StringArray& litSuffixes()
{
    // buildProfileTable() drops note bindings whose suffix is not here, apart from hot cue and
    // shifted pads, which it handles itself. An action missing from this list therefore never
    // lights up from a profile.
    static const juce::StringArray suffixes{
        "playpause", "play",        "cue",        "sync",        "keylock",   "censor",      "slip",
        "loop.auto", "loop.in",     "loop.out",   "loop.reloop", "key.sync",  "key.up",      "key.down",
        "key.reset", "grid.adjust", "grid.slide", "mode.hotcue", "mode.roll", "mode.slicer", "mode.sampler",
        "mode.loop", "mode.stems",  "fx.on",      "fx.echo",     "cue.set"};
    return suffixes;
}

// Pad values of the DDJ-SR2 family around the colour wheel, in falling hue (degrees).
struct WheelPoint
{
    float hue;
    float value;
};
// Hues must fall from row to row, because sr2PadColour() interpolates between neighbours. The
// range from 240 down to -120 is one full turn, so both ends are the same hue.
const WheelPoint sr2Wheel[] = {{240, 1},  {200, 11}, {120, 21}, {60, 31},   {30, 36},  {0, 42},
                               {-20, 47}, {-60, 51}, {-80, 54}, {-100, 60}, {-120, 64}};

float finiteLevel(float level)
{
    // A NaN would pass through the clamp in sendMeters() and has no defined result when rounded to
    // an integer.
    return std::isfinite(level) ? level : 0.0f;
}
} // namespace

MidiFeedback::MidiFeedback(std::function<float(const juce::String&)> stateHook,
                           std::function<void(int, float&, float&)> levelsHook)
    : MidiFeedback(std::move(stateHook), std::move(levelsHook), MidiOutputs::createSystem())
{
}

MidiFeedback::MidiFeedback(std::function<float(const juce::String&)> stateHook,
                           std::function<void(int, float&, float&)> levelsHook, std::unique_ptr<MidiOutputs> layer)
    : state(std::move(stateHook)), levels(std::move(levelsHook)), outputs(std::move(layer))
{
    // Picks up a controller that is already connected, before the first tick can run.
    refreshDevice();
    startTimerHz(20);
}

MidiFeedback::~MidiFeedback()
{
    // The timer stops first, so that no tick can light up again what darkenAll() puts out. The
    // shutdown message follows the darkening because both need the output, which is given away at
    // the end.
    stopTimer();
    darkenAll();
    if (output == nullptr)
        return;
    if (kind == mixtrackKind)
        send(sysEx(shutdownBytes));
    juce::Logger::writeToLog("midi: lights output left for Windows to close");
    outputs->keepOpen(std::move(output));
}

void MidiFeedback::refreshDevice()
{
    juce::String chosenIdentifier, chosenKind, chosenModel;
    // The first output in list order that matches wins, and later ones are ignored. The two models
    // with built-in tables are tested before the factory profiles, so they keep those tables even
    // if a profile would match their name.
    for (const auto& device : outputs->list())
    {
        if (device.name.containsIgnoreCase("DDJ-SR2"))
            chosenKind = sr2Kind;
        else if (device.name.containsIgnoreCase("Mixtrack Pro FX"))
            chosenKind = mixtrackKind;
        else if (chosenModel = MidiMap::factoryProfileFor(device.name); chosenModel.isNotEmpty())
            chosenKind = profileKind;
        if (chosenKind.isNotEmpty())
        {
            chosenIdentifier = device.identifier;
            break;
        }
    }

    // A missing output of a chosen device is retried at every call.
    if (chosenIdentifier == outputIdentifier && (output != nullptr) == chosenIdentifier.isNotEmpty())
        return;

    // A device that went away (or was replaced) is closed without darkening: it may not
    // be there to hear it.
    output.reset();
    // Stored before the open attempt. If that fails, the identifier is set while `output` is null,
    // which is the mismatch that lets the next call through the early return above.
    outputIdentifier = chosenIdentifier;
    kind = chosenKind;
    model = chosenKind == profileKind ? chosenModel : juce::String();
    lights.clear();
    // With no device the table stays empty, and timerCallback() returns early on the null output.
    if (outputIdentifier.isEmpty())
        return;

    output = outputs->open(outputIdentifier);
    // These values suit the two built-in tables; buildProfileTable() overwrites them to match its
    // model. A meterController of -1 means the device has no meters.
    heartbeat = kind == sr2Kind;
    keepAlive = false;
    padColours = kind == sr2Kind;
    meterController = -1;
    if (kind == profileKind)
    {
        buildProfileTable(model);
    }
    else if (kind == mixtrackKind)
    {
        // Off is 1 on this device, not 0. darkenAll() compares with offValue for this reason, so
        // it works for both conventions.
        onValue = 127;
        offValue = 1;
        setMeters(31, 90, 2, 0);
        buildMixtrackTable();
    }
    else
    {
        onValue = 127;
        offValue = 0;
        setMeters(2, 118, 4, 9);
        buildSr2Table();
    }

    // No light value is negative, so -1 makes the first pass send every light, the unlit ones
    // included, whatever the controller was showing before.
    for (auto& light : lights)
        light.last = -1;
    lastMeters.fill(-1);
    // Restarts the wake-up pause and makes the one-time position request due again.
    ticks = 0;

    if (output == nullptr)
    {
        juce::Logger::writeToLog("midi: could not open a controller output for its lights");
        return;
    }
    if (kind == mixtrackKind)
        sendMixtrackHandshake();
    else if (kind == profileKind && model.startsWith("Mixtrack Platinum"))
    {
        send(sysEx(exitDemoBytes));
        send(sysEx(statusBytes));
    }
    juce::Logger::writeToLog("midi: lights on " + output->getName());
}

void MidiFeedback::buildSr2Table()
{
    struct DeckLight
    {
        const char* suffix;
        int note;
    };
    static const DeckLight deckLights[] = {
        {"playpause", 11},     {"cue", 12},          {"sync", 88},        {"keylock", 26},
        {"censor", 21},        {"slip", 64},         {"loop.auto", 20},   {"loop.in", 16},
        {"loop.out", 17},      {"key.sync", 112},    {"key.down", 114},   {"key.up", 115},
        {"key.reset", 113},    {"grid.adjust", 121}, {"grid.slide", 10},  {"mode.hotcue.led", 27},
        {"mode.roll.led", 30}, {"mode.slicer", 32},  {"mode.sampler", 34}};

    lights.clear();
    // Each deck gets 19 lights from the list, one headphone cue and 64 pad notes, 84 in all; four
    // decks and the eight effect lights below make 344. Deck buttons use channels 1 to 4 and pads
    // channels 8 to 11. Hot cue 3 of deck 2 in bank 5 is channel 9, note 16 * 5 + 3 - 1 = 82.
    for (int d = 1; d <= 4; ++d)
    {
        const auto deck = "deck" + juce::String(d) + ".";
        for (const auto& row : deckLights)
            lights.push_back({deck + row.suffix, d, row.note, -1, false});
        lights.push_back({"mixer.deck" + juce::String(d) + ".cue", d, 84, -1, false});
        // Each hot cue lights its pad in all eight note banks, one run per cue so that
        // one state query serves all eight.
        for (int k = 1; k <= 8; ++k)
            for (int bank = 0; bank < 8; ++bank)
                lights.push_back({deck + "hotcue." + juce::String(k), d + 7, 16 * bank + k - 1, -1, true});
    }
    lights.push_back({"deck1.fx.echo", 5, 71, -1, false});
    lights.push_back({"deck1.fx.on", 5, 72, -1, false});
    lights.push_back({"deck2.fx.echo", 6, 71, -1, false});
    lights.push_back({"deck2.fx.on", 6, 72, -1, false});
    // The same action sits on two notes here. Keeping such entries next to each other lets them
    // share one state query.
    lights.push_back({"deck1.fx.on", 7, 76, -1, false});
    lights.push_back({"deck1.fx.on", 7, 77, -1, false});
    lights.push_back({"deck2.fx.on", 7, 80, -1, false});
    lights.push_back({"deck2.fx.on", 7, 81, -1, false});
}

void MidiFeedback::buildMixtrackTable()
{
    lights.clear();
    for (int d = 1; d <= 2; ++d)
    {
        const auto deck = "deck" + juce::String(d) + ".";
        // Pads sit four channels above their deck, so deck 1 uses channel 5 and deck 2 channel 6.
        // Hot cues 1 to 8 land on notes 20 to 27.
        const int pads = d + 4;
        lights.push_back({deck + "playpause", d, 0, -1, false});
        lights.push_back({deck + "cue", d, 1, -1, false});
        lights.push_back({deck + "sync", d, 2, -1, false});
        lights.push_back({"mixer.deck" + juce::String(d) + ".cue", d, 27, -1, false});
        lights.push_back({deck + "loop.auto", pads, 64, -1, false});
        lights.push_back({deck + "mode.hotcue", pads, 0, -1, false});
        lights.push_back({deck + "mode.loop", pads, 13, -1, false});
        lights.push_back({deck + "mode.slicer", pads, 7, -1, false});
        lights.push_back({deck + "mode.sampler", pads, 11, -1, false});
        lights.push_back({deck + "mode.stems", pads, 2, -1, false});
        lights.push_back({deck + "mode.roll", pads, 15, -1, false});
        for (int k = 1; k <= 8; ++k)
            lights.push_back({deck + "hotcue." + juce::String(k), pads, 19 + k, -1, false});
    }
    lights.push_back({"deck1.fx.echo", 9, 0, -1, false});
    lights.push_back({"deck2.fx.echo", 9, 2, -1, false});
    lights.push_back({"deck1.fx.on", 10, 3, -1, false});
    lights.push_back({"deck2.fx.on", 10, 5, -1, false});
}

void MidiFeedback::buildProfileTable(const juce::String& profileModel)
{
    // A temporary map: the profile is read just to learn which notes its buttons send, as the same
    // notes light them.
    MidiMap map;
    map.loadFactoryProfile(profileModel);

    lights.clear();
    bool mixesFourDecks = false;
    for (const auto& b : map.bindings)
    {
        // Checked before the note filter, so that faders and knobs of decks 3 and 4 count as well
        // as buttons. The result sets the number of meters.
        mixesFourDecks = mixesFourDecks || b.action.startsWith("mixer.deck3.") || b.action.startsWith("mixer.deck4.");
        if (b.kind != MidiBinding::note)
            continue;
        const auto& action = b.action;
        // Reduces the action to what follows the deck: "deck1.sync" gives "sync", and
        // "mixer.deck1.cue" gives "deck1.cue" and then "cue". Actions that belong to no deck are
        // skipped.
        auto suffix = action.fromFirstOccurrenceOf(".", false, false);
        if (action.startsWith("mixer.deck"))
            suffix = suffix.fromFirstOccurrenceOf(".", false, false);
        else if (!action.startsWith("deck"))
            continue;

        Light light{action, b.channel, b.number, -1, false};
        // These two ask for their state under a separate ".led" name, as the built-in SR2 table
        // does. The test comes before the litSuffixes() lookup, which would accept them without
        // the ending.
        if (suffix == "mode.hotcue" || suffix == "mode.roll")
            light.action = action + ".led";
        else if (suffix.startsWith("hotcue."))
            light.isPad = true;
        else if (suffix.startsWith("pad.shift."))
        {
            // A shifted pad press lights the same pad as its hot cue.
            light.action = action.upToFirstOccurrenceOf("pad.shift.", false, false) + "hotcue." +
                           suffix.fromLastOccurrenceOf(".", false, false);
            light.isPad = true;
        }
        else if (!litSuffixes().contains(suffix))
            continue;
        lights.push_back(light);
    }
    // Sorted by action, so that each action's lights share one state query.
    std::stable_sort(lights.begin(), lights.end(),
                     [](const Light& a, const Light& b) { return a.action.compare(b.action) < 0; });

    onValue = 127;
    offValue = profileModel.startsWith("Mixtrack Platinum") ? 1 : 0;
    const bool serato = seratoModels().contains(profileModel);
    heartbeat = serato;
    keepAlive = profileModel == "DDJ-FLX4";
    padColours = paletteModels().contains(profileModel);
    meterController = -1;
    if (profileModel.startsWith("DDJ-") || profileModel.startsWith("XDJ-") || profileModel == "OPUS-QUAD")
    {
        // With the clip bonus the Serato scale tops out at 118 + 9 = 127, the largest MIDI value.
        // The other models use the full 127 directly and get no bonus.
        setMeters(2, serato ? 118 : 127, mixesFourDecks ? 4 : 2, serato ? 9 : 0);
    }

    juce::Logger::writeToLog("midi: " + juce::String((int)lights.size()) + " lights from the " + profileModel +
                             " profile" + (padColours ? ", pads in their cue colours" : ""));
}

// Meters 1 to `count` are sent on the MIDI channel of the same number, all with this controller
// number. The bonus is added near full level; 0 turns it off.
void MidiFeedback::setMeters(int controller, int fullScale, int count, int bonus)
{
    meterController = controller;
    meterFullScale = fullScale;
    meterCount = count;
    clipBonus = bonus;
}

void MidiFeedback::sendMixtrackHandshake()
{
    send(sysEx(exitDemoBytes));
    send(sysEx(faderCutsBytes));
    send(sysEx(statusBytes));
    juce::Logger::writeToLog("midi: Mixtrack Pro FX taken out of its demo lightshow");
}

void MidiFeedback::timerCallback()
{
    if (output == nullptr || !state)
        return;

    // Four ticks at 20 Hz are 200 ms. Both periodic messages come before the pause below, so they
    // start on the very first tick.
    if (heartbeat && ticks % 4 == 0)
        send(sysEx(heartbeatBytes));
    if (keepAlive && ticks % 4 == 0)
        send(sysEx(keepAliveBytes));
    // Happens once per opened device, on the same tick as the first lights, about 300 ms after the
    // first tick.
    if (heartbeat && ticks == 6)
    {
        send(sysEx(pollBytes));
        juce::Logger::writeToLog("midi: asked " + output->getName() + " where its knobs and faders are");
    }
    // The controller gets six ticks to wake up before the first light.
    if (ticks++ < 6)
        return;

    juce::String previous;
    int value = 0;
    for (auto& light : lights)
    {
        // Queries the state once per run of equal actions and reuses the value for the rest of the
        // run. Lights that share an action must therefore agree on isPad, because the first of
        // them decides whether a pad colour is used. A colour of 0 leaves the pad on the plain on
        // value.
        if (light.action != previous)
        {
            previous = light.action;
            value = state(light.action) > 0.5f ? onValue : offValue;
            if (light.isPad && value == onValue && padColours && padColour)
                if (const auto colour = padColour(light.action); colour != 0)
                    value = sr2PadColour(colour);
        }
        // Unchanged lights send nothing, which keeps the traffic low at 20 passes a second.
        if (value == light.last)
            continue;
        light.last = value;
        send(juce::MidiMessage::noteOn(light.channel, light.note, (juce::uint8)value));
    }

    if (meterController >= 0 && levels)
        sendMeters();
}

void MidiFeedback::sendMeters()
{
    for (int meter = 1; meter <= meterCount; ++meter)
    {
        float left = 0.0f, right = 0.0f;
        levels(meter, left, right);
        // The louder side drives the meter. Levels of 0.5 and 0.8 on a scale of 118 give 94.4,
        // sent as 94. At 0.99 the result is 117 + 9 = 126 and at 1.0 it is 127, so clipping shows
        // as a jump.
        const float x = juce::jlimit(0.0f, 1.0f, std::max(finiteLevel(left), finiteLevel(right)));
        // lrint rounds halves to even in the default rounding mode.
        int v = (int)std::lrint((double)meterFullScale * x);
        if (x >= 0.99f && clipBonus > 0)
            v += clipBonus;
        v = juce::jlimit(0, 127, v);
        // Meters count from 1 to match decks and channels, while the array counts from 0.
        auto& last = lastMeters[(size_t)meter - 1];
        if (v == last)
            continue;
        last = v;
        send(juce::MidiMessage::controllerEvent(meter, meterController, v));
    }
}

void MidiFeedback::darkenAll()
{
    if (output == nullptr)
        return;
    // Skips lights that are already off and those still at -1, which were never sent. Pad colours
    // are at least 1 and are used with an off value of 0, so coloured pads are included.
    for (const auto& light : lights)
        if (light.last > offValue)
            send(juce::MidiMessage::noteOn(light.channel, light.note, (juce::uint8)offValue));
    if (meterController < 0)
        return;
    for (int meter = 1; meter <= meterCount; ++meter)
        if (lastMeters[(size_t)meter - 1] > 0)
            send(juce::MidiMessage::controllerEvent(meter, meterController, 0));
}

int MidiFeedback::sr2PadColour(unsigned argb)
{
    const juce::Colour colour(argb);
    // Greyish colours have no dependable hue, so they share one fixed value.
    if (colour.getSaturation() < 0.25f)
        return 64;
    // Brings the hue into the table's range: 300 becomes -60 and gives 51, while 240 and below
    // stay as they are.
    float hue = colour.getHue() * 360.0f;
    if (hue > 240.0f)
        hue -= 360.0f;
    for (size_t i = 0; i + 1 < std::size(sr2Wheel); ++i)
    {
        const auto& high = sr2Wheel[i];
        const auto& low = sr2Wheel[i + 1];
        if (hue > high.hue || hue < low.hue)
            continue;
        // t runs from 0 at the higher hue to 1 at the lower. Hue 90 lies halfway between 120 (21)
        // and 60 (31), which gives 26.
        const float t = (high.hue - hue) / (high.hue - low.hue);
        const int value = (int)std::lrint(high.value + t * (low.value - high.value));
        // Keeps 64 for the greyish colours. Hue 241 becomes -119 and rounds to 64, but is returned
        // as 1, the value of the neighbouring hue 240.
        return value >= 2 && value <= 63 ? value : 1;
    }
    return 1;
}

juce::uint32 MidiFeedback::sr2PadRgb(unsigned argb)
{
    const juce::Colour colour(argb);
    // Uses the same threshold as sr2PadColour(), so both treat the same colours as colourless.
    // Other colours keep their hue alone and get a fixed saturation and full brightness.
    if (colour.getSaturation() < 0.25f)
        return juce::Colours::white.getARGB();
    return juce::Colour::fromHSV(colour.getHue(), 0.85f, 1.0f, 1.0f).getARGB();
}

void MidiFeedback::send(const juce::MidiMessage& message)
{
    // Does nothing without an open output, so callers need no check of their own.
    if (output != nullptr)
        output->sendNow(message);
}
} // namespace zorvan
