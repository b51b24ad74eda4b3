// The lock-free hand-over of tones to the real-time sound thread: every tone
// arrives, once, in order, while the two threads run at once; a full queue
// refuses a tone rather than overwrite one not yet taken.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "sound/tone_queue.h"
#include "support/show_time.h"

namespace {

using qx::ScheduledTone;
using qx::ShowTime;
using qx::ToneQueue;
using qx_test::at;
using namespace std::chrono_literals;

TEST(ToneQueue, HandsOverEveryToneInOrderBetweenTwoThreads)
{
    auto queue = std::make_unique<ToneQueue>();
    constexpr std::int64_t count = 300000; // many times round the ring
    std::thread writer([&] {
        for (std::int64_t i = 0; i < count; ++i) {
            const ScheduledTone tone{static_cast<unsigned>(i % 3000 + 10), static_cast<unsigned>(i % 100 + 1), at(std::chrono::nanoseconds(i))};
            while (!queue->push(tone))
                std::this_thread::yield();
        }
    });
    std::int64_t next = 0;
    std::int64_t out_of_order = 0;
    while (next < count) {
        ScheduledTone tone;
        if (!queue->pop(tone)) {
            std::this_thread::yield();
            continue;
        }
        if (tone.begins != at(std::chrono::nanoseconds(next)) || tone.hertz != next % 3000 + 10 || tone.milliseconds != next % 100 + 1)
            ++out_of_order;
        ++next;
    }
    writer.join();
    EXPECT_EQ(out_of_order, 0);
    ScheduledTone extra;
    EXPECT_FALSE(queue->pop(extra)) << "a tone came twice";
}

TEST(ToneQueue, AFullQueueRefusesATone)
{
    auto queue = std::make_unique<ToneQueue>();
    for (std::size_t i = 0; i < ToneQueue::capacity; ++i)
        ASSERT_TRUE(queue->push({1000, 1, at(std::chrono::nanoseconds(i))}));
    EXPECT_FALSE(queue->push({1000, 1, at(-1ns)}));
    ScheduledTone first;
    ASSERT_TRUE(queue->pop(first));
    EXPECT_EQ(first.begins, at(0ns));
    EXPECT_TRUE(queue->push({1000, 1, at(-1ns)}));
}

}  // namespace
