/*
 * Tests bus routing and mixing by setting up small private objects, running them and comparing
 * what comes out with values worked out by hand. One report is created at the end of the file and
 * passed by reference through the checks, which add their rows to it in turn before it is
 * finished. Matrix checks follow the order change, publish, read, because a mapping is expected to
 * become visible only on publishing. Mixer checks set levels and cues, render a block and then
 * read the buses, so a changed setting needs a new render. Panel checks feed the grid an invented
 * state through its callback and then draw it or click on it.
 */
#include "app/panels/mixer/RoutingPanel.h"
#include "app/selftest/CheckReport.h"
#include "app/selftest/ConnectionSelfTests.h"
#include "app/selftest/PanelPicture.h"
#include "app/selftest/ScratchFolder.h"
#include "engine/devices/OutputAlign.h"
#include "engine/devices/RoutingMatrix.h"
#include "engine/devices/StockRig.h"
#include "engine/mixer/MixerGraph.h"

#include <array>
#include <cmath>
#include <vector>

// Everything that decides where a bus ends up, on private objects and without a sound
// card: the mixer's bus laws, the routing matrix with its published words, mirrors,
// profiles and stock rigs, the output alignment delay, and the routing grid's drawing
// and clicks.
namespace zorvan
{
namespace
{
constexpr int blockSize = 512;
constexpr float halfPi = 1.5707964f;

using Route = RoutingMatrix::PublishedRoute;

// The valid flag must hold as well, so an empty route never matches by its leftover device and
// channel numbers.
bool routedAt(const Route& route, int device, int channel)
{
    return route.valid && route.device == device && route.startChannel == channel;
}

// The angular frequency is in radians a second: 220 Hz at 48 kHz steps by about 0.0288 a sample.
// Each call starts at phase zero, so two blocks in a row would not join up.
std::vector<float> sineBlock(float amplitude, float omega, float sampleRate)
{
    std::vector<float> block(blockSize);
    for (int n = 0; n < blockSize; ++n)
        block[(size_t)n] = amplitude * std::sin((float)n * omega / sampleRate);
    return block;
}

std::vector<float> constantBlock(float value, int length)
{
    return std::vector<float>((size_t)length, value);
}

// Two stereo decks whose channels share one buffer each; decks 3 and 4 absent.
struct TwoDecks
{
    // Only the pointers are kept, so the sample buffers must outlive this object.
    TwoDecks(const float* a, const float* b) : deckA{a, a}, deckB{b, b} {}
    const float* deckA[2];
    const float* deckB[2];
    // These entries point at this object's own arrays. A copy would still point into the original,
    // so pass the object's decks on and do not copy it.
    const float* const* decks[MixerGraph::numDecks] = {deckA, deckB, nullptr, nullptr};
};

struct MixerCase
{
    float crossfader, deck1Level, deck2Level, master;
    bool deck1Cued, deck2Cued;
    const char* label;
};

// Crossfader 0 is deck A's end and 1 is deck B's. The row with deck A's level at 0 but its cue on
// shows that the cue is taken before the deck fader.
constexpr MixerCase mixerCases[] = {
    {0.5f, 0.8f, 0.8f, 0.9f, false, false, "centred, nothing cued"},
    {0.0f, 1.0f, 1.0f, 1.0f, false, false, "hard left"},
    {1.0f, 1.0f, 1.0f, 1.0f, false, false, "hard right"},
    {0.5f, 0.0f, 1.0f, 0.9f, true, false, "deck A down but cued"},
    {0.3f, 0.6f, 0.4f, 0.7f, true, true, "both cued, off centre"},
};

// Steps 1 to 3: every sample of the master, cue and direct buses against the bus laws,
// compared exactly in single precision and in the laws' order of operations.
void checkMixerLaws(selftest::CheckReport& tally, double sampleRate)
{
    const auto rate = (float)sampleRate;
    const auto a = sineBlock(0.7f, 2.0f * juce::MathConstants<float>::pi * 220.0f, rate);
    const auto b = sineBlock(0.5f, 2.0f * juce::MathConstants<float>::pi * 330.0f, rate);
    const TwoDecks input(a.data(), b.data());

    MixerGraph mixer;
    mixer.prepare(sampleRate, blockSize);
    // With the cue mix at 0 the headphones bus must hold the cued decks alone, which is what the
    // expected cue below assumes.
    mixer.setCueMix(0.0f);

    for (const auto& row : mixerCases)
    {
        mixer.setCrossfaderValue(row.crossfader);
        mixer.setDeckLevel(0, row.deck1Level);
        mixer.setDeckLevel(1, row.deck2Level);
        mixer.setMasterLevel(row.master);
        mixer.setDeckPFL(0, row.deck1Cued);
        mixer.setDeckPFL(1, row.deck2Cued);
        mixer.renderBuses(input.decks, blockSize);

        // Levels are read back from the mixer rather than from the row, so the expected values use
        // what the mixer really holds.
        const float levelA = mixer.getDeckLevel(0), levelB = mixer.getDeckLevel(1);
        const float master = mixer.getMasterLevel(), phones = mixer.getHeadphonesLevel();
        // Turns the crossfader into a quarter circle, so the squares of both gains add up to 1. At
        // 0.5 each gain is about 0.707, and deck A in the first row reaches the master at 0.707 *
        // 0.8 * 0.9, about 0.51.
        const float theta = row.crossfader * halfPi;
        const float* masterBusLeft = mixer.getBus(masterBus, 0);
        const float* cueBusLeft = mixer.getBus(headphonesBus, 0);
        const float* directLeft = mixer.getBus(deck1Bus, 0);

        int masterDiffers = 0, cueDiffers = 0, directDiffers = 0;
        for (size_t k = 0; k < (size_t)blockSize; ++k)
        {
            // Keep this grouping of the factors: regrouping float products can change the last
            // bit, and the comparison below allows no difference at all.
            const float expectedMaster =
                (a[k] * (std::cos(theta) * levelA) + b[k] * (std::sin(theta) * levelB)) * master;
            // Deck levels, crossfader and master are left out on purpose: the cue depends on the
            // cue switches and the headphones level only.
            const float expectedCue = ((row.deck2Cued ? b[k] : 0.0f) + (row.deck1Cued ? a[k] : 0.0f)) * phones;
            masterDiffers += masterBusLeft[k] != expectedMaster ? 1 : 0;
            cueDiffers += cueBusLeft[k] != expectedCue ? 1 : 0;
            // The direct bus follows the deck's level but neither the crossfader nor the master.
            directDiffers += directLeft[k] != a[k] * levelA ? 1 : 0;
        }
        tally.check(masterDiffers + cueDiffers + directDiffers == 0,
                    juce::String(row.label).paddedRight(' ', 26) + "  master " + juce::String(masterDiffers) +
                        "  cue " + juce::String(cueDiffers) + "  direct " + juce::String(directDiffers) +
                        " samples differ");
    }

    // The cue mix is still 0 here, so with both switches off nothing may reach the headphones, and
    // exact zeros are demanded.
    mixer.setDeckPFL(0, false);
    mixer.setDeckPFL(1, false);
    mixer.renderBuses(input.decks, blockSize);
    bool cueSilent = true;
    for (int k = 0; k < blockSize; ++k)
        cueSilent = cueSilent && mixer.getBus(headphonesBus, 0)[k] == 0.0f;
    tally.check(cueSilent, "cue bus silent with nothing cued");

    mixer.setCueMix(1.0f);
    // Half master makes the two taps differ by a known factor. A room sample of 0.4 gives 0.2 on
    // the master, doubled back to 0.4, while phones at 0.8 carry 0.32, divided back to 0.4. Had
    // the headphones been tapped after the master fader, the two would not agree.
    mixer.setMasterLevel(0.5f);
    mixer.renderBuses(input.decks, blockSize);
    // The lower bound keeps the division below defined when the headphones level is 0.
    const float phones = std::max(mixer.getHeadphonesLevel(), 0.0001f);
    bool carriesRoom = true;
    for (int k = 0; k < blockSize; ++k)
        carriesRoom = carriesRoom && std::abs(2.0f * mixer.getBus(masterBus, 0)[k] -
                                              mixer.getBus(headphonesBus, 0)[k] / phones) <= 0.0001f;
    tally.check(carriesRoom, "cue/mix hard across carries the room's mix, before its fader");
    mixer.setCueMix(0.0f);
    mixer.setMasterLevel(1.0f);
}

// Steps 5 to 8: the master on several pairs at once, and what happens when pairs go.
void checkMasterMirrors(selftest::CheckReport& tally)
{
    RoutingMatrix matrix;
    matrix.mapSource(MASTER, 0, 0, 2, "card");
    matrix.addMasterMirror(0, 2, 2, "card");
    matrix.addMasterMirror(7, 0, 2, "second");
    // Device 0, channel 2 is already a mirror, so this must return false and add nothing; the
    // third mirror slot is checked to be empty as well.
    const bool repeatRefused = !matrix.addMasterMirror(0, 2, 2, "card");
    matrix.publish();
    tally.check(repeatRefused && routedAt(matrix.published(MASTER), 0, 0) &&
                    routedAt(matrix.publishedMirror(0), 0, 2) && routedAt(matrix.publishedMirror(1), 7, 0) &&
                    !matrix.publishedMirror(2).valid && matrix.isMasterDestination(7, 0) &&
                    !matrix.isMasterDestination(7, 2),
                "master reaches three pairs at once");

    // Of three destinations two must remain, one as the primary and one as a mirror. Which of them
    // moves up is left open.
    matrix.removeMasterDestination(0, 0);
    matrix.publish();
    tally.check(matrix.published(MASTER).valid && matrix.isMasterDestination(0, 2) &&
                    matrix.isMasterDestination(7, 0) && !matrix.isMasterDestination(0, 0) &&
                    matrix.getMasterMirrors().size() == 1,
                "removing the primary promotes another destination");

    const selftest::ScratchFolder scratch;
    const auto file = scratch.file("zorvan-mirror-test.xml");
    // The routes are stored under a profile name first, then the profiles go to the file. The
    // reloaded matrix must give back both destinations from that file alone, and it needs its own
    // publish before its routes can be read.
    matrix.saveProfile("Fan out");
    const bool saved = matrix.save(file);
    RoutingMatrix reloaded;
    const bool loaded = reloaded.load(file);
    reloaded.publish();
    file.deleteFile();
    tally.check(saved && loaded && reloaded.published(MASTER).valid && reloaded.getMasterMirrors().size() == 1 &&
                    reloaded.isMasterDestination(0, 2) && reloaded.isMasterDestination(7, 0),
                "several master destinations survive a save and load");

    // The mirrors must go along with the primary, or the master would keep playing on a pair after
    // being unmapped.
    matrix.unmap(MASTER);
    matrix.publish();
    tally.check(!matrix.published(MASTER).valid && !matrix.publishedMirror(0).valid &&
                    matrix.getMasterMirrors().empty(),
                "unmapping the master clears every destination");
}

// True when the samples are first, first + 1 and so on. Floats hold whole numbers exactly up to
// 16777216, and the alignment test counts only to 103424, so the exact comparison holds.
bool samplesCount(const std::vector<float>& samples, int first)
{
    for (size_t k = 0; k < samples.size(); ++k)
        if (samples[k] != (float)(first + (int)k))
            return false;
    return true;
}

// Step 9: blocks whose samples are their own running index show every delay exactly.
bool alignmentDelaysExactly(double sampleRate)
{
    OutputAlign align;
    align.prepare(sampleRate, blockSize, 500.0);

    std::vector<float> block(blockSize), out(blockSize);
    // Runs on across blocks, so each written sample is its own position in the stream and a wrong
    // delay shows as a wrong number.
    int next = 0;
    const auto writeNextBlock = [&]
    {
        for (auto& sample : block)
            sample = (float)next++;
        const float* channels[2] = {block.data(), block.data()};
        align.write(channels, 2, blockSize);
    };
    const auto readsBack = [&](int delay, int first)
    {
        align.read(delay, 0, out.data(), blockSize);
        return samplesCount(out, first);
    };

    writeNextBlock();
    writeNextBlock();
    // Two blocks hold 0 to 1023 and the newest starts at 512, so a read must start at 512 minus
    // the delay: 512, 0 and 256.
    bool exact = readsBack(0, 512) && readsBack(512, 0) && readsBack(256, 256);
    for (int pass = 0; pass < 200 && exact; ++pass)
    {
        // Taken before the write, this is the first number of the block about to be written. A
        // delay of one block must then return the block before it: in the first pass 1024 - 512 =
        // 512.
        const int blockStart = next;
        writeNextBlock();
        exact = readsBack(512, blockStart - blockSize);
    }
    // Asks for a delay far beyond the 103424 samples written at most. Only a first sample that is
    // not NaN is required here, no particular value.
    align.read(480000, 0, out.data(), blockSize);
    return exact && !std::isnan(out[0]);
}

// Channels count from 0, so first channel 2 means outputs 3-4. For a source that is not routed the
// channel is ignored.
struct StockRigCase
{
    int rig;
    RoutingSource source;
    bool routed;
    int firstChannel;
    const char* label;
};

constexpr StockRigCase stockRigCases[] = {
    {internalMixerRig, MASTER, true, 0, "internal: master on 1-2"},
    {internalMixerRig, HEADPHONES, true, 2, "internal: cue on 3-4"},
    {internalMixerRig, DECK_1, false, 0, "internal: no deck direct"},
    {externalMixerRig, DECK_1, true, 0, "external: deck A on 1-2"},
    {externalMixerRig, DECK_2, true, 2, "external: deck B on 3-4"},
    {externalMixerRig, MASTER, false, 0, "external: master unrouted, so unlimited"},
};

// Steps 10 to 13: the stock rigs, switching between them, and the profile file.
void checkRigsAndProfiles(selftest::CheckReport& tally)
{
    for (const auto& row : stockRigCases)
    {
        // A new matrix for each row keeps the routes of one rig from satisfying the check of
        // another.
        RoutingMatrix matrix;
        applyStockRig(matrix, row.rig, 0, {});
        matrix.publish();
        const auto route = matrix.published(row.source);
        tally.check(route.valid == row.routed && (!row.routed || route.startChannel == row.firstChannel), row.label);
    }

    {
        // The internal rig routes the master and the cue and the external one does not, so either
        // of them still valid here would be left over from the first call.
        RoutingMatrix matrix;
        applyStockRig(matrix, internalMixerRig, 0, {});
        applyStockRig(matrix, externalMixerRig, 0, {});
        matrix.publish();
        tally.check(!matrix.published(HEADPHONES).valid && !matrix.published(MASTER).valid &&
                        matrix.published(DECK_1).valid,
                    "switching rigs clears the previous one");
    }

    const selftest::ScratchFolder scratch;
    const auto rigFile = scratch.file("zorvan-rig-test.xml");
    rigFile.deleteFile();
    RoutingMatrix written;
    applyStockRig(written, internalMixerRig, 0, {});
    applyStockRig(written, externalMixerRig, 0, {});
    // Neither stock rig above was put on device 1, so finding the booth there after loading shows
    // that the route came from the file.
    written.mapSource(BOOTH, 1, 4, 2, {});
    written.saveProfile("Booth rig");
    const bool saved = written.save(rigFile);
    RoutingMatrix read;
    const bool loaded = read.load(rigFile);
    read.publish();
    const auto profileCount = read.getProfileNames().size();
    const auto& active = read.getActiveProfile();
    // Three profiles are expected: one for each stock rig applied and the one saved by name. The
    // last saved must also come back as the active one.
    tally.check(saved && loaded && active == "Booth rig" && routedAt(read.published(BOOTH), 1, 4) && profileCount == 3,
                "rigs survive a round trip through a file (" + juce::String((int)profileCount) +
                    " profiles, active \"" + juce::String::fromUTF8(active.c_str()) + "\")");

    const auto forwardFile = scratch.file("zorvan-rig-forward.xml");
    forwardFile.deleteFile();
    // One route names a source the matrix knows and one names a source it does not. Loading must
    // still succeed and keep the first.
    forwardFile.replaceWithText("<ZorvanRigProfiles version=\"1\" active=\"Odd\"><Profile name=\"Odd\">"
                                "<Route source=\"MASTER\" device=\"0\" start=\"0\" count=\"2\"/>"
                                "<Route source=\"QUANTUM_BUS\" device=\"0\" start=\"8\" count=\"2\"/>"
                                "</Profile></ZorvanRigProfiles>\r\n",
                                false, false, "\r\n");
    RoutingMatrix newer;
    const bool forwardLoaded = newer.load(forwardFile);
    newer.publish();
    tally.check(forwardLoaded && newer.published(MASTER).valid, "an unknown source costs its route, not the rig");
    rigFile.deleteFile();
    forwardFile.deleteFile();
}

// Step 14: the grid of a made-up rig, drawn in both views.
RoutingPanel::State customSnapshot()
{
    RoutingPanel::State state;
    state.rig = "Custom";
    // The first number is the device's id and the next two are its outputs and inputs. The routed
    // rows below stay inside them: the booth on channel 4 needs the six outputs of device 0, and
    // line in 1 on channel 2 needs the four inputs of device 1.
    state.devices = {{0, "Speakers (Realtek(R) Audio)", 6, 0, true, true, false, {}, {}},
                     {1, "Line (PIONEER DJ DDJ-SR2)", 4, 4, false, true, false, {}, {}},
                     {2, "Headset (Bluetooth)", 2, 0, false, false, false, {}, {}}};
    const auto row = [](RoutingSource source, const char* name, bool hasBus, bool routed, int device, int channel)
    { return RoutingPanel::Row{source, name, hasBus, routed, device, channel, {}}; };
    state.rows = {row(MASTER, "Master", true, true, 0, 0),
                  row(HEADPHONES, "Headphones (cue)", true, true, 1, 0),
                  row(BOOTH, "Booth", true, true, 0, 4),
                  row(DECK_1, "Deck A direct", true, false, 0, 0),
                  row(DECK_2, "Deck B direct", true, false, 0, 0),
                  row(DECK_3, "Deck C direct", false, false, 0, 0),
                  row(SAMPLER, "Sampler", false, false, 0, 0),
                  row(BROADCAST_BUS, "Broadcast bus", false, false, 0, 0),
                  row(MIC_1, "Mic 1", true, true, 1, 0),
                  row(MIC_2, "Mic 2", true, false, 0, 0),
                  row(LINE_IN_1, "Line in 1", true, true, 1, 2),
                  row(LINE_IN_2, "Line in 2", true, false, 0, 0),
                  row(TIMECODE_1, "Timecode: deck A", true, false, 0, 0),
                  row(TIMECODE_2, "Timecode: deck B", true, false, 0, 0)};
    return state;
}

void drawGrid(RoutingPanel& panel, selftest::CheckReport& tally, const char* view)
{
    selftest::drawPanelPicture(panel, "routing-panel-" + juce::String(view) + ".png", "routing grid drawn to ", tally,
                               " could not write the routing grid image");
}

void checkGridDrawing(selftest::CheckReport& tally)
{
    RoutingPanel panel;
    // Set before refresh() so that the panel has a state to show by the time it is drawn.
    panel.state = [] { return customSnapshot(); };
    panel.setSize(720, 420);
    panel.refresh();
    panel.setShowingInputs(false);
    drawGrid(panel, tally, "outputs");
    panel.setShowingInputs(true);
    drawGrid(panel, tally, "inputs");
    panel.setShowingInputs(false);
}

// Steps 15 and 16: timecode inputs of a stock rig, and routes that follow their card
// when a rescan renumbers the devices.
void checkInputsAndRemapping(selftest::CheckReport& tally)
{
    {
        RoutingMatrix matrix;
        // Device 2 is used rather than 0, so a rig that ignored the device it was given would
        // fail. The decks must then arrive on channel pairs 0 and 2.
        applyStockRig(matrix, internalMixerRig, 2, "card");
        matrix.publish();
        const bool placed =
            routedAt(matrix.published(TIMECODE_1), 2, 0) && routedAt(matrix.published(TIMECODE_2), 2, 2);
        tally.check(placed, juce::String("inputs are sources that arrive, and timecode says where") +
                                (placed ? "" : "  [stock rig did not place timecode]"));
    }

    RoutingMatrix moved;
    applyStockRig(moved, internalMixerRig, 0, "Built-in Output");
    moved.publish();
    const bool placedOnGivenDevice = routedAt(moved.published(MASTER), 0, 0);
    // The callback takes a stored card name and returns its new device number, or -1 when no such
    // card is present.
    const int movedCount =
        moved.remapDevicesByName([](const std::string& name) { return name == "Built-in Output" ? 1 : -1; });
    moved.publish();
    // Four routes should move: master, headphones and the two timecode inputs. Only the device
    // changes; the cue stays on channel 2.
    const bool followed =
        movedCount == 4 && routedAt(moved.published(MASTER), 1, 0) && routedAt(moved.published(HEADPHONES), 1, 2);

    RoutingMatrix absent;
    applyStockRig(absent, internalMixerRig, 3, "Vanished Interface");
    absent.publish();
    // With every name unknown nothing may move, so the routes keep device 3 and can be matched
    // again if the card returns.
    const int absentMoved = absent.remapDevicesByName([](const std::string&) { return -1; });
    absent.publish();
    const bool stayed = absentMoved == 0 && absent.published(MASTER).valid && absent.published(MASTER).device == 3;

    // The row's text collects a note for each part that failed, while the pass itself is decided
    // from the same flags at the end.
    juce::String text("a rig follows its card by name when the numbers move");
    if (!placedOnGivenDevice)
        text << "  [stock rig ignored the device it was given]";
    if (!followed)
        text << "  [routes did not follow, moved " << movedCount << "]";
    if (!stayed)
        text << "  [an absent card was remapped anyway]";
    tally.check(placedOnGivenDevice && followed && stayed, text);
}

// Step 17: four decks, two on the crossfader and two through it.
void checkFourDecks(selftest::CheckReport& tally, double sampleRate)
{
    // Shorter than the block size given to prepare(), so rendering part of a block is covered too.
    constexpr int length = 256;
    MixerGraph mixer;
    mixer.prepare(sampleRate, blockSize);
    // Each level is twice the one before, so every choice of decks has a different sum, and a
    // wrong total tells which deck is missing or extra.
    const std::array<std::vector<float>, 4> levels{constantBlock(0.1f, length), constantBlock(0.2f, length),
                                                   constantBlock(0.4f, length), constantBlock(0.8f, length)};
    const float* channels[4][2];
    for (size_t deck = 0; deck < 4; ++deck)
    {
        channels[deck][0] = channels[deck][1] = levels[deck].data();
        mixer.setDeckLevel((DeckId)deck, 1.0f);
        mixer.setDeckPFL((DeckId)deck, false);
    }
    mixer.setMasterLevel(1.0f);
    mixer.setCrossfaderAssign(0, crossfaderSideA);
    mixer.setCrossfaderAssign(1, crossfaderSideB);
    mixer.setCrossfaderAssign(2, crossfaderThru);
    mixer.setCrossfaderAssign(3, crossfaderThru);
    const float* const* allDecks[4] = {channels[0], channels[1], channels[2], channels[3]};
    const float* const* twoDecks[4] = {channels[0], channels[1], nullptr, nullptr};

    mixer.setCrossfaderValue(0.0f);
    mixer.renderBuses(allDecks, length);
    const float left = mixer.getBus(masterBus, 0)[128];
    mixer.setCrossfaderValue(1.0f);
    mixer.renderBuses(allDecks, length);
    const float right = mixer.getBus(masterBus, 0)[128];
    mixer.setCrossfaderValue(0.5f);
    mixer.renderBuses(allDecks, length);
    bool ownDirectBuses = true;
    for (int deck = 0; deck < 4; ++deck)
        ownDirectBuses =
            ownDirectBuses && std::abs(mixer.getBus((Bus)(deck1Bus + deck), 0)[0] - levels[(size_t)deck][0]) < 0.00001f;
    // Rendered straight after a block with all four decks, so samples left on the buses of the
    // last two, 0.4 and 0.8, would show up here instead of silence.
    mixer.renderBuses(twoDecks, length);
    const float absentC = mixer.getBus((Bus)(deck1Bus + 2), 0)[0];
    const float absentD = mixer.getBus((Bus)(deck1Bus + 3), 0)[0];
    mixer.setDeckPFL(2, true);
    mixer.setDeckPFL(3, true);
    // Full headphones level lets the bus show the plain sum of the cued decks.
    mixer.setHeadphonesLevel(1.0f);
    mixer.setCueMix(0.0f);
    mixer.renderBuses(allDecks, length);
    const float cue = mixer.getBus(headphonesBus, 0)[0];

    // Deck A and the two through decks give 0.1 + 0.4 + 0.8 = 1.3. The total may pass 1 because
    // the limiter is a separate call that is not made here.
    tally.check(std::abs(left - 1.3f) < 0.002f, "four decks: hard left leaves deck A and the through decks");
    // Here deck B takes deck A's place: 0.2 + 0.4 + 0.8 = 1.4.
    tally.check(std::abs(right - 1.4f) < 0.002f, "four decks: hard right leaves deck B and the through decks");
    // Without its own crossfader deck each side must leave the same 1.2 from the through decks.
    tally.check(std::abs((left - 0.1f) - (right - 0.2f)) < 0.002f,
                "four decks: a through deck does not move with the crossfader");
    tally.check(ownDirectBuses, "four decks: each deck has its own direct bus");
    tally.check(std::abs(absentC) < 1e-9f && std::abs(absentD) < 1e-9f,
                "four decks: a deck that is not there is silence");
    // Only the last two decks have their cue on, so the expected sum is 0.4 + 0.8 = 1.2 although
    // all four are playing.
    tally.check(std::abs(cue - 1.2f) < 0.002f, "four decks: the cue bus sums all four");
}

float largestMagnitude(const float* samples, int count)
{
    float largest = 0.0f;
    for (int k = 0; k < count; ++k)
        largest = std::max(largest, std::abs(samples[k]));
    return largest;
}

// Step 18: the limiter sits on the master, after the cue and direct taps.
void checkLimiterPlace(selftest::CheckReport& tally, double sampleRate)
{
    constexpr int length = 256;
    MixerGraph mixer;
    mixer.prepare(sampleRate, blockSize);
    mixer.setCrossfaderValue(0.0f);
    mixer.setDeckLevel(0, 1.0f);
    mixer.setDeckLevel(1, 1.0f);
    mixer.setMasterLevel(1.0f);
    mixer.setDeckPFL(0, false);
    mixer.setDeckPFL(1, false);
    mixer.setCueMix(0.0f);

    const auto half = constantBlock(0.5f, length);
    const auto silence = constantBlock(0.0f, length);
    const auto loud = constantBlock(4.0f, length);

    const TwoDecks quiet(half.data(), silence.data());
    mixer.renderBuses(quiet.decks, length);
    // Limiting is a separate step on a rendered bus and works in place, so it has to come after
    // each render and before the bus is read.
    mixer.limitBus(masterBus, length);
    const float master = mixer.getBus(masterBus, 0)[128];
    const float cue = mixer.getBus(headphonesBus, 0)[128];

    const TwoDecks overloaded(loud.data(), silence.data());
    // A level of 4.0 is far over full scale. The master must come down to 1, with 0.001 allowed
    // for rounding, while the direct bus has to stay above 1.5 to show that it was not limited.
    mixer.renderBuses(overloaded.decks, length);
    mixer.limitBus(masterBus, length);
    const float masterPeak = std::max(largestMagnitude(mixer.getBus(masterBus, 0), length),
                                      largestMagnitude(mixer.getBus(masterBus, 1), length));
    const float directPeak = std::max(largestMagnitude(mixer.getBus(deck1Bus, 0), length),
                                      largestMagnitude(mixer.getBus(deck1Bus, 1), length));

    juce::String text("record and stream tap the master bus, limited, wherever it is routed");
    // The conditions are written as a negated pass, so a NaN, which fails every comparison, also
    // adds its note.
    if (!(std::abs(master) > 0.1f))
        text << "  [master silent]";
    if (!(std::abs(cue) < 1e-6f))
        text << "  [cue not silent]";
    if (!(masterPeak <= 1.001f))
        text << "  [master over full scale: " << juce::String(masterPeak, 3) << "]";
    if (!(directPeak > 1.5f))
        text << "  [deck direct was limited too]";
    tally.check(std::abs(master) > 0.1f && std::abs(cue) < 1e-6f && masterPeak <= 1.001f && directPeak > 1.5f, text);
}
// Step 19: clicks on the grid reach the route callback as the cell's source, device and
// pair, and a routed cell asks for its own clearing.
struct RouteRecorder
{
    // The starting device and channel are numbers no expected click produces. A channel of -1
    // would not do, as it is what a clearing click sends.
    int calls = 0, source = 20, device = -99, channel = -99;
};

RoutingPanel::State internalMixerSnapshot()
{
    RoutingPanel::State state;
    state.rig = "Internal mixer";
    // Columns are output pairs counted across the devices: eight outputs fill columns 0 to 3 and
    // the next four fill columns 4 and 5. The second device has id 7 although it is second in the
    // list, so sending the list position instead of the id would be noticed.
    state.devices = {{0, "master", 8, 4, true, true, false, {}, {}}, {7, "second", 4, 0, false, true, false, {}, {}}};
    state.rows = {{MASTER, "Master", true, true, 0, 0, {}},
                  {HEADPHONES, "Headphones (cue)", true, true, 0, 2, {}},
                  {BOOTH, "Booth", true, false, 0, 0, {}},
                  {DECK_3, "Deck C direct", false, false, 0, 0, {}}};
    return state;
}

// A left-button press at the point, from the desktop's mouse, as the window would send.
void clickAt(RoutingPanel& panel, juce::Point<float> at)
{
    // The handler is called directly with a made-up event, so no window is needed. The point is in
    // the panel's own coordinates, and the press position and time equal the current ones, as for
    // a single click without a drag.
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent press(juce::Desktop::getInstance().getMainMouseSource(), at,
                                 juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &panel, &panel, now, at, now, 1, false);
    panel.mouseDown(press);
}

void checkGridClicks(selftest::CheckReport& tally)
{
    RouteRecorder recorder;
    RoutingPanel panel;
    panel.state = [] { return internalMixerSnapshot(); };
    // Only records the call and leaves the state alone, so the routes stay as in the snapshot from
    // one click to the next.
    panel.route = [&recorder](RoutingSource source, int device, int channel)
    {
        ++recorder.calls;
        recorder.source = source;
        recorder.device = device;
        recorder.channel = channel;
        return juce::String("ok");
    };
    panel.setSize(720, 420);
    panel.refresh();

    const auto click = [&](juce::Point<float> at)
    {
        // Only the count is reset and the other fields keep their last values, so they mean
        // something only when calls is 1. The recorder is returned as a copy, which later clicks
        // cannot change.
        recorder.calls = 0;
        clickAt(panel, at);
        return recorder;
    };
    const auto clickCell = [&](int row, int column) { return click(panel.cellCentre(row, column)); };
    const auto made = [](const RouteRecorder& r, int source, int device, int channel)
    { return r.calls == 1 && r.source == source && r.device == device && r.channel == channel; };

    // The master sits on channel 0 of device 0, so column 1 asks for channel 2. Column 0 in the
    // next click is the routed cell itself and must ask for channel -1, which clears it.
    const bool moved = made(clickCell(0, 1), MASTER, 0, 2);
    const bool cleared = made(clickCell(0, 0), MASTER, 0, -1);
    // Column 4 is the first one past the four pairs of device 0, so it must arrive as device 7,
    // channel 0, and column 5 as channel 2 of the same device.
    const bool secondCard = made(clickCell(1, 4), HEADPHONES, 7, 0);
    const auto pairTwo = clickCell(1, 5);
    const bool secondPair = pairTwo.calls == 1 && pairTwo.device == 7 && pairTwo.channel == 2;
    // Row 3 is a source without a bus, so its cells must not call back at all.
    const bool dimIgnored = clickCell(3, 2).calls == 0;
    const bool captionIgnored = click({20.0f, 126.0f}).calls == 0;

    juce::String text("clicking the grid routes what was clicked");
    if (!moved)
        text << "  [move failed]";
    if (!cleared)
        text << "  [clear failed]";
    if (!secondCard)
        text << "  [second card not addressed]";
    if (!secondPair)
        text << "  [second card pair 2 wrong]";
    if (!dimIgnored)
        text << "  [dim row accepted a click]";
    if (!captionIgnored)
        text << "  [label counted as a cell]";
    tally.check(moved && cleared && secondCard && secondPair && dimIgnored && captionIgnored, text);
}
} // namespace

void runRoutingTest(double sampleRate)
{
    selftest::CheckReport tally("routing / bus test", "routing");

    checkMixerLaws(tally, sampleRate);

    RoutingMatrix snapshot;
    snapshot.mapSource(MASTER, 0, 0, 2, {});
    snapshot.mapSource(HEADPHONES, 0, 2, 2, {});
    snapshot.mapSource(DECK_2, 1, 6, 2, {});
    // Mapping alone must not show in the published routes; they change together on publish().
    const bool hiddenBeforePublish = !snapshot.published(MASTER).valid;
    snapshot.publish();
    tally.check(hiddenBeforePublish && routedAt(snapshot.published(MASTER), 0, 0) &&
                    routedAt(snapshot.published(HEADPHONES), 0, 2) && routedAt(snapshot.published(DECK_2), 1, 6) &&
                    !snapshot.published(BOOTH).valid,
                "routing snapshot round trip (" + juce::String(numRoutingSources) + " sources)");
    // An unmapping needs a publish as well. The result is kept here and reported further down,
    // after the mirror and alignment rows.
    snapshot.unmap(DECK_2);
    snapshot.publish();
    const bool unmapReached = !snapshot.published(DECK_2).valid;

    checkMasterMirrors(tally);
    tally.check(alignmentDelaysExactly(sampleRate), "output alignment delays by exactly what it is told");
    tally.check(unmapReached, "unmap reaches the audio thread");

    checkRigsAndProfiles(tally);
    checkGridDrawing(tally);
    checkInputsAndRemapping(tally);
    checkFourDecks(tally, sampleRate);
    checkLimiterPlace(tally, sampleRate);
    checkGridClicks(tally);

    tally.finish();
}
} // namespace zorvan
