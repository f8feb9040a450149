/*
 * Checks a bounded queue that refuses rather than overwrites: first filled and drained on one
 * thread, then shared by one pushing and one popping thread.
 */
#include "engine/foundation/SpscQueue.h"
#include "tests/support/TestSupport.h"

#include <thread>

using namespace zorvan;

TEST(SpscQueue, RefusesWhenFullAndKeepsOrder)
{
    SpscQueue<int, 4> queue;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(queue.push(i));
    EXPECT_FALSE(queue.push(99));
    int value = -1;
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(queue.pop(value));
        EXPECT_EQ(value, i);
    }
    EXPECT_FALSE(queue.pop(value));
}

TEST(SpscQueue, CarriesEveryMessageAcrossThreadsInOrder)
{
    SpscQueue<int, 64> queue;
    constexpr int count = 200000;
    std::thread producer(
        [&]
        {
            for (int i = 0; i < count; ++i)
                while (!queue.push(i))
                    std::this_thread::yield();
        });
    // The next number due. A lost, repeated or swapped message makes the comparison fail at once,
    // and the loop ends only when all 200000 have arrived.
    int expected = 0, value = 0;
    while (expected < count)
    {
        if (!queue.pop(value))
            continue;
        ASSERT_EQ(value, expected++);
    }
    producer.join();
}
