// The feed between the two threads an output runs it on: the show's thread
// hands over a whole show's tones as it places them, half a second ahead of
// the sound, while the sound thread renders block after block. Every tone is
// heard where it belongs, and the sound thread never allocates: on a
// real-time thread an allocation may wait for the allocator's lock, held by
// the show's thread. Nor does the block path's writing to a push device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "sound/stream/block_path.h"
#include "sound/tone_feed.h"
#include "support/fake_push_device.h"
#include "support/show_model.h"
#include "support/tone_wave.h"

namespace {

// Allocations made by the thread that reads it.
thread_local std::size_t allocations = 0;

void* allocate(std::size_t size, std::size_t alignment)
{
    ++allocations;
    size = size == 0 ? 1 : size;
    void* memory = alignment <= alignof(std::max_align_t)
                       ? std::malloc(size)
                       : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

}  // namespace

// Every new and delete of this program, counted per thread. (The array and
// nothrow forms call these.)
void* operator new(std::size_t size)
{
    return allocate(size, alignof(std::max_align_t));
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}

namespace {

using qx::ScheduledTone;
using qx::ShowTime;
using qx::ToneFeed;
using qx_test::ms;
using qx_test::show_start;

// Where the timetable is, in nanoseconds since its start, as one thread
// tells the other.
using Progress = std::atomic<std::int64_t>;

std::int64_t on_timetable(ShowTime moment)
{
    return moment.time_since_epoch().count();
}

// Waits, letting the other thread run, until `ready()`.
template <typename Ready>
void wait_for(Ready ready)
{
    while (!ready())
        std::this_thread::yield();
}

TEST(ToneFeedBetweenThreads, AWholeShowIsHeardInPlaceAndTheSoundThreadNeverAllocates)
{
    const auto seed = static_cast<std::uint32_t>(std::time(nullptr));
    SCOPED_TRACE("the show of seed " + std::to_string(seed));
    std::vector<ScheduledTone> tones;
    ShowTime at = show_start;
    for (const qx_test::Tone& tone : qx_test::expected_show(seed).tones) {
        tones.push_back({tone.hertz, tone.milliseconds, at});
        at = tones.back().ends();
    }
    const std::vector<std::int16_t> wave = qx_test::seamless(tones);

    // PipeWire's blocks as a desktop has them; the stream starts 20 ms
    // before the first tone is due.
    const std::size_t block = 1024;
    const std::size_t lead = 20 * qx::ToneSynth::sample_rate / 1000;
    ToneFeed feed;
    feed.set_delay(43 * ms + qx::duration_of_samples(static_cast<std::int64_t>(block)));
    const std::chrono::nanoseconds delay = feed.lag();
    // Room for the whole show and the blocks after it, made before the
    // sound thread starts so that it allocates nothing of its own.
    std::vector<std::int16_t> played(lead + wave.size() + 4 * block, 12345);

    // How far the sound thread has rendered, and the show's thread placed,
    // on the timetable.
    Progress rendered{on_timetable(show_start - 20 * ms)};
    Progress placed{on_timetable(show_start)};
    std::atomic<bool> all_placed{false};
    std::size_t written = 0;
    std::size_t sound_thread_allocations = 0;

    std::thread sound([&] {
        ShowTime heard = show_start + delay - 20 * ms;
        while (!feed.finished() && written + block <= played.size()) {
            const ShowTime block_end = heard + qx::duration_of_samples(static_cast<std::int64_t>(block));
            // A real show places each tone well before its block: here the
            // sound thread waits for it, so that the outcome does not hang
            // on which thread runs first.
            wait_for([&] { return all_placed.load() || placed.load() >= on_timetable(block_end - delay); });
            const std::size_t before = allocations;
            feed.take_tones();
            feed.render(heard, played.data() + written, block);
            feed.report_to_show();
            sound_thread_allocations += allocations - before;
            written += block;
            heard = block_end;
            rendered.store(on_timetable(heard - delay));
        }
    });
    // The show's thread, at most half a second ahead of the sound, as a
    // show is.
    const std::chrono::nanoseconds ahead = 500 * ms;
    for (const ScheduledTone& tone : tones) {
        wait_for([&] { return on_timetable(tone.begins) < rendered.load() + ahead.count(); });
        feed.play(tone);
        placed.store(on_timetable(tone.ends()));
    }
    feed.end();
    all_placed.store(true);
    sound.join();

    EXPECT_EQ(sound_thread_allocations, 0u);
    ASSERT_TRUE(feed.finished()) << "the sound thread never wrote the last tone";
    EXPECT_EQ(feed.last_heard(), tones.back().ends() + delay);
    ASSERT_GE(written, lead + wave.size());
    std::vector<std::int16_t> expected(lead, 0);
    expected.insert(expected.end(), wave.begin(), wave.end());
    expected.resize(written, 0);
    played.resize(written);
    const auto differs = std::mismatch(played.begin(), played.end(), expected.begin()).first;
    EXPECT_TRUE(differs == played.end()) << "the sound is not the show's wave from "
                                         << (differs - played.begin()) * 1000 / qx::ToneSynth::sample_rate
                                         << " ms of the stream on";
}

// A push device written a whole show's sound, through pause, show, a
// device that takes part of a block at a time and one that ran dry: the
// block path allocates nothing of its own.
TEST(PushPathOnTheSoundThread, WritesAWholeShowWithoutAllocating)
{
    const std::size_t period = qx_test::fake_period;
    const qx::PushDevice::Geometry& periods = qx_test::fake_periods;
    std::vector<std::int16_t> heard;
    heard.reserve(40 * qx::ToneSynth::sample_rate);
    qx_test::FakePushDevice::Faults faults;
    faults.most_taken = 333;
    qx_test::FakePushDevice device(periods, show_start, heard, faults);
    qx::BlockPath path;
    const auto seed = static_cast<std::uint32_t>(std::time(nullptr));
    std::vector<ScheduledTone> tones;
    ShowTime at = show_start + 100 * ms;
    for (const qx_test::Tone& tone : qx_test::expected_show(seed).tones) {
        tones.push_back({tone.hertz, tone.milliseconds, at});
        at = tones.back().ends();
    }
    path.feed().set_delay(20 * ms);
    for (const ScheduledTone& tone : tones)
        path.feed().play(tone);
    path.feed().end();

    const std::size_t before = allocations;
    for (int round = 0; !path.feed().finished(); ++round) {
        ASSERT_LT(round, 5000) << "never finished";
        ASSERT_TRUE(path.write_due(device));
        device.play(round == 100 ? 50 * period : period);
    }
    EXPECT_EQ(allocations - before, 0u);
    EXPECT_EQ(device.recoveries(), 1u) << "the device ran dry once";
}

}  // namespace
