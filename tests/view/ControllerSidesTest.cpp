#include "app/view/ControllerSides.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zorvan
{
namespace
{
// The input threads rewrite ids while the message thread switches sides: each id must
// land whole on one deck of its side, never on a deck of the other side.
TEST(ControllerSides, RoutingFromAnInputThreadSeesWholeSwitches)
{
    ControllerSides sides;
    std::atomic<bool> running{true};
    std::atomic<int> strays{0};
    std::thread input(
        [&]
        {
            while (running.load())
            {
                const auto left = sides.route("deck1.jog");
                const auto right = sides.route("mixer.deck2.volume");
                if (left != "deck1.jog" && left != "deck3.jog")
                    strays.fetch_add(1);
                if (right != "mixer.deck2.volume" && right != "mixer.deck4.volume")
                    strays.fetch_add(1);
            }
        });
    for (int i = 0; i < 2000; ++i)
    {
        sides.exchange(ControllerSides::left, i % 2 == 0 ? 3 : 1);
        sides.exchange(ControllerSides::right, i % 3 == 0 ? 4 : 2);
        if (i % 100 == 0)
            sides.reset();
    }
    running.store(false);
    input.join();
    EXPECT_EQ(strays.load(), 0);
    EXPECT_EQ(sides.deckOf(ControllerSides::left), 1);
}
} // namespace
} // namespace zorvan
