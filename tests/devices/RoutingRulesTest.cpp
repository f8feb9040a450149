/*
 * Tests the rules that stand between a routing request and the matrix: whether a route is refused,
 * which routes give way, whether a second card is opened, and what the user is told. Table cases
 * build a matrix and fake cards through setUp, run one request and compare the reply and the
 * routes as text. The Bluetooth rules read a shared list of endpoints, so a scoped object puts a
 * headset in place and removes it again.
 */
#include "engine/devices/RoutingRules.h"
#include "engine/devices/BluetoothAudioTesting.h"
#include "engine/devices/RoutingMatrix.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <map>
#include <set>
#include <tuple>

namespace zorvan
{
namespace
{
constexpr int mainCard = 1;
constexpr int alsaCard = 2;
constexpr int asioCard = 3;
constexpr int deadCard = 4;
constexpr int stereoHalf = 5;
constexpr int handsFreeHalf = 6;

// The cards the rules see: card 1 is the open main card; the others open on request
// (card 4 never does), each with the driver it reports once open.
struct FakeCards
{
    std::map<int, juce::String> names{{mainCard, "Main Card"},      {alsaCard, "USB Pair"},
                                      {asioCard, "Studio ASIO"},    {deadCard, "Unplugged"},
                                      {stereoHalf, "Jabra Stereo"}, {handsFreeHalf, "Jabra Hands"}};
    std::set<int> opened;

    // The callbacks hold a pointer to this object, so it has to outlive the returned Cards. They
    // share opened: a card that openSecondCard accepts is reported as open by secondCard from then
    // on.
    routingRules::Cards cards()
    {
        routingRules::Cards result;
        result.mainId = mainCard;
        result.nameOf = [this](int id) { return names.count(id) > 0 ? names[id] : juce::String(); };
        result.secondCard = [this](int id)
        {
            if (opened.count(id) == 0)
                return routingRules::SecondCard{};
            return routingRules::SecondCard{true, names[id], id == asioCard ? "ASIO" : "ALSA"};
        };
        result.openSecondCard = [this](int id)
        {
            // The dead card has a name but fails like an unknown id, and a failed open leaves no
            // entry in opened.
            if (id == deadCard || names.count(id) == 0)
                return false;
            opened.insert(id);
            return true;
        };
        return result;
    }
};

using Route = std::tuple<RoutingSource, int, int>; // source, card, first channel

void setUp(RoutingMatrix& routing, FakeCards& fake, const std::vector<Route>& routes)
{
    for (const auto& [source, card, channel] : routes)
    {
        const auto name = fake.names[card].toStdString();
        // addMasterMirror makes the first MASTER entry the main route and later ones extra places,
        // so a case can list MASTER several times.
        if (source == MASTER)
            routing.addMasterMirror(card, channel, 2, name);
        else
            routing.mapSource(source, card, channel, 2, name);
        if (card != mainCard)
            fake.opened.insert(card);
    }
    routing.publish();
}

// Every route as "SOURCE@card:channel", sources in order, then the master's extra
// destinations.
std::string describe(const RoutingMatrix& routing)
{
    std::string text;
    for (const auto& route : routing.getAllRoutings())
        text += (text.empty() ? "" : " ") + RoutingMatrix::sourceToString(route.source) + "@" +
                std::to_string(route.device) + ":" + std::to_string(route.startChannel);
    return text;
}

struct BluetoothHeadset
{
    // Both endpoints carry the name Jabra next to their own card name, which ties the two cards to
    // one headset.
    BluetoothHeadset()
    {
        juce::Array<bluetoothAudio::Endpoint> headset;
        headset.add({"Jabra", "Jabra Stereo", 1, false, true});
        headset.add({"Jabra", "Jabra Hands", 2, false, true});
        bluetoothAudioTesting::setEndpoints(headset);
    }
    // Clears the list even when a test ends early on a failed assertion, so other tests see no
    // headset.
    ~BluetoothHeadset() { bluetoothAudioTesting::setEndpoints({}); }
};
} // namespace

TEST(RoutingRules, RouteToRefusesFreesAndNotes)
{
    const BluetoothHeadset headset;
    // The main place plus four mirrors is as many as the master can hold, so one more request
    // meets the limit.
    const std::vector<Route> fiveMasterPlaces = {{MASTER, mainCard, 0},
                                                 {MASTER, mainCard, 2},
                                                 {MASTER, mainCard, 4},
                                                 {MASTER, mainCard, 6},
                                                 {MASTER, alsaCard, 0}};
    struct Case
    {
        const char* what;
        std::vector<Route> before;
        Route request;
        const char* text; // a prefix for the long advice texts
        bool changed;
        std::string after;
        int opensCard; // the second card the request opens, 0 for none
    };
    // Channels count from 0 in the routes and from 1 in the texts: channel 2 is worded as outputs
    // 3-4. The last column shows when refusals happen. The timecode and hands-free requests are
    // turned down before a card is opened, while the sixth master place opens the ASIO card first,
    // and it stays open after the refusal.
    const Case cases[] = {
        {"a free pair on the main card", {}, {DECK_1, mainCard, 2}, "DECK_1 on outputs 3-4", true, "DECK_1@1:2", 0},
        {"the pair's owner gives way",
         {{MIC_1, mainCard, 2}, {DECK_2, mainCard, 0}},
         {DECK_1, mainCard, 2},
         "DECK_1 on outputs 3-4",
         true,
         "DECK_1@1:2 DECK_2@1:0",
         0},
        {"an input is worded like an output", {}, {MIC_1, mainCard, 0}, "MIC_1 on outputs 1-2", true, "MIC_1@1:0", 0},
        {"a master copy on the pair gives way",
         {{MASTER, mainCard, 0}, {MASTER, mainCard, 2}},
         {BOOTH, mainCard, 2},
         "BOOTH on outputs 3-4",
         true,
         "MASTER@1:0 BOOTH@1:2",
         0},
        {"the master takes the pair and keeps its places",
         {{MASTER, mainCard, 0}, {DECK_1, mainCard, 2}},
         {MASTER, mainCard, 2},
         "MASTER on outputs 3-4",
         true,
         "MASTER@1:0 MASTER@1:2",
         0},
        {"timecode only from the main card",
         {},
         {TIMECODE_1, alsaCard, 0},
         "timecode has to arrive on the master card - a second card's inputs are 80 ms late",
         false,
         "",
         0},
        {"a card that will not open", {}, {DECK_3, deadCard, 0}, "could not open that device", false, "", 0},
        {"a second card off ASIO is noted",
         {{MASTER, mainCard, 0}},
         {MASTER, alsaCard, 0},
         "USB Pair is on ALSA - only ASIO holds its rate, expect dropouts",
         true,
         "MASTER@1:0 MASTER@2:0",
         alsaCard},
        {"a second card on ASIO is not",
         {},
         {SAMPLER, asioCard, 4},
         "SAMPLER on outputs 5-6",
         true,
         "SAMPLER@3:4",
         asioCard},
        {"the master's sixth place is refused",
         fiveMasterPlaces,
         {MASTER, asioCard, 0},
         "the master is already going to 5 places, which is as many as it can",
         false,
         "MASTER@1:0 MASTER@1:2 MASTER@1:4 MASTER@1:6 MASTER@2:0",
         asioCard},
        {"hands-free while the stereo half plays",
         {{DECK_2, stereoHalf, 0}},
         {MIC_2, handsFreeHalf, 0},
         "Jabra is already carrying audio in stereo. Its hands-free half cannot run at the same time - routing this "
         "would drop that music to 16 kHz mono.",
         false,
         "DECK_2@5:0",
         0},
        {"the stereo half gets its latency advice",
         {},
         {DECK_2, stereoHalf, 0},
         "DECK_2 over Bluetooth reaches the room 150-250 ms after the screen",
         true,
         "DECK_2@5:0",
         stereoHalf},
    };
    for (const auto& c : cases)
    {
        RoutingMatrix routing;
        FakeCards fake;
        setUp(routing, fake, c.before);
        auto openedAfter = fake.opened;
        if (c.opensCard != 0)
            openedAfter.insert(c.opensCard);
        const auto& [source, card, channel] = c.request;

        const auto outcome = routingRules::routeTo(routing, fake.cards(), source, card, channel);

        EXPECT_TRUE(outcome.text.startsWith(c.text)) << c.what << ": " << outcome.text;
        EXPECT_EQ(outcome.changed, c.changed) << c.what;
        EXPECT_EQ(describe(routing), c.after) << c.what;
        EXPECT_EQ(fake.opened, openedAfter) << c.what;
    }
}

TEST(RoutingRules, BluetoothSidesAreLoggedAndOnlyHandsFreeIsRefused)
{
    const BluetoothHeadset headset;
    RoutingMatrix routing;
    routing.mapSource(DECK_1, stereoHalf, 0, 2, "Jabra Stereo");
    testkit::LogCapture log;

    // The log is shared by the checks below and keeps growing, so the plain card has to be tried
    // while it is still empty.
    EXPECT_EQ(routingRules::bluetoothRefusal(routing, "Main Card", MIC_1), "");
    EXPECT_TRUE(log.lines().isEmpty()) << "a plain card is not mentioned";
    // DECK_2 asks for the stereo half while DECK_1 plays there: an output is accepted, though
    // still logged. MIC_1 asks for the other half as an input and is refused because of DECK_1's
    // route.
    EXPECT_EQ(routingRules::bluetoothRefusal(routing, "Jabra Stereo", DECK_2), "");
    EXPECT_TRUE(log.hasLine("routing: Jabra Stereo is bluetooth (Jabra), asked for as an output")) << log.text();
    EXPECT_TRUE(routingRules::bluetoothRefusal(routing, "Jabra Hands", MIC_1).startsWith("Jabra is already carrying"));
    EXPECT_TRUE(log.hasLine("routing: Jabra Hands is bluetooth (Jabra), asked for as an input")) << log.text();

    // Nothing is published in this test, so the rule reads the matrix's current routes, and the
    // refusal ends with the unmap.
    routing.unmap(DECK_1);
    EXPECT_EQ(routingRules::bluetoothRefusal(routing, "Jabra Hands", MIC_1), "")
        << "nothing plays on the stereo half any more";
}

TEST(RoutingRules, ClearingUnroutesAndPromotesTheMastersNextPlace)
{
    struct Case
    {
        const char* what;
        std::vector<Route> before;
        // The complement is negative for channels from 0 up (~0 is -1, ~2 is -3), so a clear
        // cannot be taken for a route even on channel 0. Complementing again gives the channel
        // back.
        Route request; // the channel as the grid sends a clear: its complement
        std::string after;
    };
    // In the promotion case the routes are 1:0, 2:0 and 1:2. Clearing 1:0 makes 2:0 the main place
    // and leaves 1:2 as the only copy, which the order in the expected text shows.
    const Case cases[] = {
        {"a source", {{DECK_1, mainCard, 2}, {DECK_2, mainCard, 4}}, {DECK_1, mainCard, ~2}, "DECK_2@1:4"},
        {"the master's main place promotes its first copy",
         {{MASTER, mainCard, 0}, {MASTER, alsaCard, 0}, {MASTER, mainCard, 2}},
         {MASTER, mainCard, ~0},
         "MASTER@2:0 MASTER@1:2"},
        {"one of the master's copies",
         {{MASTER, mainCard, 0}, {MASTER, alsaCard, 0}},
         {MASTER, alsaCard, ~0},
         "MASTER@1:0"},
        {"a source that was not routed", {}, {MIC_2, mainCard, ~0}, ""},
    };
    for (const auto& c : cases)
    {
        RoutingMatrix routing;
        FakeCards fake;
        setUp(routing, fake, c.before);
        const auto& [source, card, channel] = c.request;
        const auto outcome = routingRules::clearRoute(routing, source, card, channel);
        EXPECT_EQ(outcome.text, juce::String(RoutingMatrix::sourceToString(source)) + " unrouted") << c.what;
        // A clear reports a change even when the source had no route, as in the last case.
        EXPECT_TRUE(outcome.changed) << c.what;
        EXPECT_EQ(describe(routing), c.after) << c.what;
    }
}
} // namespace zorvan
