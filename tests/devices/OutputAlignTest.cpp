/*
 * Checks a two-channel delay ring, where one write feeds many reads at separate delays, and the
 * lookups that turn audio device names into Bluetooth profiles, tags and advice. The ring tests
 * prepare, write a block and then read it back, since a read is measured from the newest written
 * frame. The lookup tests share one endpoint list outside the test objects, so each sets or
 * refreshes it before asking.
 */
#include "engine/devices/OutputAlign.h"
#include "engine/devices/BluetoothAudio.h"
#include "engine/devices/BluetoothAudioTesting.h"

#include "tests/support/TestSupport.h"

#include <vector>

namespace zorvan
{
namespace
{
TEST(OutputAlign, PrepareSizesTheRing)
{
    struct Case
    {
        double rate;
        int block;
        double maxMs;
        int expectedMaxDelay, expectedCapacity;
    };
    // The delay is rate times milliseconds over 1000, and the capacity adds two blocks: 48000 *
    // 500 / 1000 = 24000, plus 2 * 512 gives 25024. A block of 0 still yields a capacity of 2, and
    // 0.01 ms at 44100 is 0.441 of a sample, which becomes 0.
    const Case cases[] = {
        {48000, 512, 500, 24000, 25024},
        {44100, 0, 0, 0, 2},
        {44100, 256, 0.01, 0, 512}, // less than a sample of delay is none
        {96000, 64, 500, 48000, 48128},
    };
    for (const auto& c : cases)
    {
        OutputAlign align;
        align.prepare(c.rate, c.block, c.maxMs);
        EXPECT_EQ(align.getMaxDelay(), c.expectedMaxDelay);
        EXPECT_EQ(align.getCapacity(), c.expectedCapacity);
    }
}

// An impulse written in one block comes back exactly delaySamples later, across the
// ring's wrap, for every delay up to the maximum (larger and negative ones are limited).
TEST(OutputAlign, ReadsBackEachDestinationWithItsExactDelay)
{
    constexpr int block = 64;
    OutputAlign align;
    align.prepare(1000.0, block, 300.0); // maxDelay 300, capacity 428: wraps often

    struct Case
    {
        int askedDelay, effectiveDelay;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {63, 63}, {64, 64}, {299, 299}, {300, 300}, {100000, 300}, {-5, 0}};

    std::vector<float> left(block), right(block), out(block);
    std::vector<std::vector<float>> history; // every block written to the left channel
    for (int blockIndex = 0; blockIndex < 40; ++blockIndex)
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        // By block 20 the ring has taken 1280 frames, more than two full passes of its 428, so the
        // impulse lands in reused storage.
        if (blockIndex == 20)
        {
            left[5] = 1.0f;
            // The opposite sign exposes mixed-up channels: a left read taking the right channel
            // would return -1.
            right[5] = -1.0f;
        }
        const float* channels[] = {left.data(), right.data()};
        // Writing comes first so that a delay of 0 returns this very block.
        align.write(channels, 2, block);
        history.push_back(left);

        for (const auto& c : cases)
        {
            // Reading consumes nothing, so all the delays are tapped from the same written state.
            align.read(c.askedDelay, 0, out.data(), block);
            for (int i = 0; i < block; ++i)
            {
                // Sample i of this read is absolute sample (now - block + i - delay).
                const long absolute = static_cast<long>(blockIndex) * block + i - c.effectiveDelay;
                // The impulse sits at absolute sample 20 * 64 + 5 = 1285. With a delay of 300 it
                // must appear at 1585, which is block 24, sample 49.
                const float expected = absolute == 20L * block + 5 ? 1.0f : 0.0f;
                // Samples from before the first write are not judged. At a delay of 300 that skips
                // blocks 0 to 3 and the first 44 samples of block 4.
                if (absolute < 0)
                    continue;
                ASSERT_EQ(out[static_cast<size_t>(i)], expected)
                    << "block " << blockIndex << " delay " << c.askedDelay << " sample " << i;
            }
        }
    }
    // The last block covers samples 2496 to 2559, long after the impulse, so the undelayed right
    // channel must be silent.
    align.read(0, 1, out.data(), block);
    EXPECT_EQ(testkit::rms(out.data(), block), 0.0);
}

TEST(OutputAlign, MonoSourceFeedsBothChannelsAndBadCallsAreIgnored)
{
    OutputAlign align;
    align.prepare(48000.0, 16, 0.0);
    std::vector<float> mono(16, 0.25f), out(16, 9.0f);
    const float* channels[] = {mono.data()};
    align.write(channels, 1, 16);
    for (int channel = 0; channel < 2; ++channel)
    {
        align.read(0, channel, out.data(), 16);
        for (const auto value : out)
            EXPECT_EQ(value, 0.25f);
    }

    // The value 9 marks the buffer as untouched: a rejected read must not even write silence into
    // it.
    std::fill(out.begin(), out.end(), 9.0f);
    align.read(0, 2, out.data(), 16);  // no such channel
    align.read(0, -1, out.data(), 16); // no such channel
    align.read(0, 0, out.data(), 0);
    align.read(0, 0, nullptr, 16);
    EXPECT_EQ(out.front(), 9.0f);

    std::vector<float> tooLong(64, 1.0f);
    const float* longChannels[] = {tooLong.data(), tooLong.data()};
    align.write(longChannels, 2, 64); // longer than the ring: ignored
    align.read(0, 0, out.data(), 16);
    // The earlier 0.25 coming back shows that the rejected write neither stored frames nor moved
    // the read position on.
    EXPECT_EQ(out.front(), 0.25f);

    align.write(nullptr, 2, 16);
    align.write(channels, 0, 16); // no channels: nothing is read from the list
    align.read(0, 0, out.data(), 16);
    EXPECT_EQ(out.front(), 0.25f);

    OutputAlign unprepared;
    unprepared.write(channels, 1, 16);
    unprepared.read(0, 0, out.data(), 16);
    // The buffer still holds 0.25 from the previous read, so an unprepared ring that cleared it
    // would fail here.
    EXPECT_EQ(out.front(), 0.25f);
}

TEST(BluetoothAudio, AnEmptyEndpointListAnswersNotBluetoothForEveryName)
{
    // Drops whatever list another test may have installed, since the list outlives a single test.
    bluetoothAudio::refresh();
    EXPECT_TRUE(bluetoothAudio::endpoints().isEmpty());
    for (const juce::String name : {"", "system", "Headphones (Jabra Evolve)", "hw:0,0"})
    {
        for (const int direction : {0, 1, 2})
        {
            EXPECT_EQ(bluetoothAudio::profileOf(name, direction), 0);
            EXPECT_TRUE(bluetoothAudio::tagFor(name, direction).isEmpty());
        }
        EXPECT_TRUE(bluetoothAudio::deviceNameOf(name).isEmpty());
        EXPECT_TRUE(bluetoothAudio::adviceFor(name, "Master", false, false).isEmpty());
        EXPECT_TRUE(bluetoothAudio::adviceFor(name, "Cue", true, false).isEmpty());
        EXPECT_TRUE(bluetoothAudio::adviceFor(name, "Mic 1", false, true).isEmpty());
    }
}

TEST(BluetoothAudio, NamesMatchEndpointsAndGetTheirAdvice)
{
    bluetoothAudio::Endpoint stereo{"Jabra", "", 1, false, true};
    bluetoothAudio::Endpoint handsFree{"Jabra", "Headset", 2, true, true};
    bluetoothAudio::Endpoint speaker{"Boom", "", 1, false, false};
    // Order matters here: two entries share a name, and the first is the answer unless the second
    // matches better.
    bluetoothAudioTesting::setEndpoints({stereo, handsFree, speaker});

    // The first word of the text in parentheses names the endpoint.
    EXPECT_EQ(bluetoothAudio::profileOf("Headphones (Jabra Evolve 65)", 0), 1);
    EXPECT_EQ(bluetoothAudio::tagFor("Headphones (Jabra Evolve 65)", 0), "[Bluetooth, add ~150-250 ms]");
    // A candidate whose audio name begins the device name wins over the first one.
    EXPECT_EQ(bluetoothAudio::profileOf("Headset (Jabra Evolve 65)", 1), 2);
    // Lower case still matches, and the leading word picks the second entry although the direction
    // is 0.
    EXPECT_EQ(bluetoothAudio::tagFor("Headset (jabra)", 0),
              "[Bluetooth hands-free: 16 kHz mono, and it takes the music on the same headset down with it]");
    // The entry itself carries 1, yet asking with direction 2 answers 2, so the result depends on
    // the direction as well as the entry.
    EXPECT_EQ(bluetoothAudio::profileOf("Boom 3", 2), 2);
    // The answer uses the endpoint's own spelling, not the caller's.
    EXPECT_EQ(bluetoothAudio::deviceNameOf("boom 3"), "Boom");
    // Empty parentheses supply no word to match, which must mean no endpoint and not the first
    // one.
    EXPECT_EQ(bluetoothAudio::profileOf("Studio ()", 1), 0);

    EXPECT_EQ(bluetoothAudio::adviceFor("Boom 3", "Booth", false, false),
              "Booth over Bluetooth reaches the room 150-250 ms after the screen, and a radio clock drifts against the "
              "card's. Fine to play music through, wrong for anything that has to land on a beat.");
    // The first flag switches from the room wording to the headphone wording for the same device.
    EXPECT_EQ(bluetoothAudio::adviceFor("Boom 3", "Cue", true, false),
              "Cue over Bluetooth runs 150-250 ms behind. Beatmatching in the headphones still works - cue and mix "
              "are late together - but matching to a speaker in the room, and cueing by hand, will not.");
    // The second flag selects the hands-free wording, which names the endpoint, Boom, instead of
    // the full device name.
    EXPECT_EQ(bluetoothAudio::adviceFor("Boom 3", "Mic 1", false, true),
              "Mic 1 is on the hands-free half of Boom: mono at 16 kHz, and using it drops the music on that headset "
              "to telephone quality until it is unrouted. Route to the stereo one.");

    // Removes the invented endpoints so later tests do not see them; the same name then answers 0.
    bluetoothAudio::refresh();
    EXPECT_EQ(bluetoothAudio::profileOf("Boom 3", 1), 0);
}
} // namespace
} // namespace zorvan
