// A stem knob keeps the beat: two decks playing the same click track in phase, rendered
// at wall-clock pace, and deck 2's bass taken down and back up. The clicks a listener
// hears from the two decks stay within a millisecond of each other before, during and
// after each fade of the live splitter, measured as the sync assists measure them.
#include "tests/deck/DeckHarness.h"

#include "tests/support/PacedRender.h"

#include <algorithm>
#include <iostream>

namespace zorvan
{
using namespace decktest;

namespace
{
constexpr double bpm = 120.0;
constexpr double firstBeat = 0.1;
constexpr std::int64_t withinOneMs = 48;

void runFor(int milliseconds)
{
    pumpMessagesUntil([] { return false; }, milliseconds);
}

struct Heard
{
    std::vector<std::int64_t> offsets;
    std::int64_t worst = 0;
};

Heard clickOffsets(testkit::PacedRender& render)
{
    Heard heard;
    heard.offsets =
        testkit::onsetOffsets(testkit::clickOnsets(render.recording(0), deviceRate),
                              testkit::clickOnsets(render.recording(1), deviceRate), (std::int64_t)(0.25 * deviceRate));
    for (const auto offset : heard.offsets)
        heard.worst = std::max(heard.worst, std::abs(offset));
    return heard;
}
} // namespace

TEST(DeckStemBeat, TakingAStemDownAndUpNeverMovesTheBeat)
{
    installLogCapture();
    juce::MessageManager::getInstance();
    testkit::TempFolder folder;
    const auto clicks = folder.file("clicks.wav");
    ASSERT_TRUE(fixtures::writeWav(clicks, fixtures::clickTrack(bpm, 40.0, deviceRate, firstBeat), deviceRate, 24));

    std::vector<std::unique_ptr<DeckProcessor>> decks;
    for (int n = 1; n <= 2; ++n)
    {
        decks.push_back(std::make_unique<DeckProcessor>(n));
        decks.back()->prepare(deviceRate, blockSize);
        ASSERT_TRUE(decks.back()->loadTrack(clicks.getFullPathName().toStdString()));
        decks.back()->setPosition((std::int64_t)(2.0 * deviceRate));
    }
    runFor(300);
    // Both start in the first block the render gives them: in phase.
    for (auto& deck : decks)
        deck->play();
    testkit::PacedRender render({decks[0].get(), decks[1].get()}, deviceRate, blockSize);
    auto& follower = *decks[1];

    // The next click of deck 1 comes this many milliseconds from now.
    const auto toNextClick = [&]
    {
        const double beat = 60.0 / bpm;
        const double at = decks[0]->getPositionSeconds() - firstBeat;
        return (int)((beat - std::fmod(at + beat, beat)) * 1000.0);
    };

    struct Phase
    {
        const char* what;
        float bassLevel;
    };
    const Phase phases[] = {{"before the knob moves", 1.0f}, {"bass down", 0.0f}, {"bass back up", 1.0f}};
    for (const auto& phase : phases)
    {
        // The knob moves 10 ms before a click, so that click is heard while the splitter
        // fades; then two seconds more are heard with the knob where it is.
        runFor(std::max(toNextClick() - 10, 0));
        render.startRecording();
        follower.setStemLevel(1, phase.bassLevel);
        runFor(300);
        render.stopRecording();
        const auto fading = clickOffsets(render);
        render.startRecording();
        runFor(2000);
        render.stopRecording();
        const auto settled = clickOffsets(render);

        std::cout << phase.what << ": " << fading.offsets.size() << " click(s) while fading, worst " << fading.worst
                  << " samples; " << settled.offsets.size() << " after, worst " << settled.worst << " samples"
                  << std::endl;
        EXPECT_FALSE(fading.offsets.empty()) << phase.what;
        EXPECT_LE(fading.worst, withinOneMs) << phase.what;
        EXPECT_GE(settled.offsets.size(), 3u) << phase.what;
        EXPECT_LE(settled.worst, withinOneMs) << phase.what;
    }
}
} // namespace zorvan
