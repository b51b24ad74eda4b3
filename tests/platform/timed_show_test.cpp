// The native show's timetable and its sound, without a terminal: each tone
// handed to the output in order, the output told that the show begins once
// its first tones are there, and at the end told to end and finish only
// once the timetable has run out; the show keeps its time, its text not
// paced.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/timed_show.h"
#include "show/show_clock.h"
#include "sound/tone_output.h"

namespace {

using qx::ScheduledTone;
using qx::ShowClock;
using qx::ShowTime;
using namespace std::chrono_literals;

// What the show asked of its output, in order.
struct Asked {
    std::vector<std::string> calls;
    std::vector<ScheduledTone> tones;
    ShowTime ended{};
};

class RecordedOutput final : public qx::ToneOutput {
public:
    explicit RecordedOutput(Asked& asked) : asked_(asked) {}
    void wait_until_ready(ShowTime) override { asked_.calls.push_back("wait_until_ready"); }
    void play(const ScheduledTone& tone) override
    {
        if (asked_.tones.empty())
            asked_.calls.push_back("play");
        asked_.tones.push_back(tone);
    }
    void begin_show() override { asked_.calls.push_back("begin_show"); }
    void end() override
    {
        asked_.calls.push_back("end");
        asked_.ended = ShowClock::now();
    }
    void finish() override { asked_.calls.push_back("finish"); }
    std::chrono::nanoseconds lag() const override { return 0ns; }

private:
    Asked& asked_;
};

TEST(TimedShowWithoutATerminal, HandsEveryToneOverInOrderAndEndsWhenTheTimetableDoes)
{
    Asked asked;
    qx::TimedShow show;
    show.open(std::make_unique<RecordedOutput>(asked));
    show.wait_for_sound();
    const ShowTime start = ShowClock::now();
    const unsigned lengths[] = {10, 109, 37, 1, 1, 1};
    for (unsigned milliseconds : lengths)
        show.tone(1000, milliseconds);
    show.end();

    EXPECT_EQ(asked.calls, (std::vector<std::string>{"wait_until_ready", "play", "begin_show", "end", "finish"}));
    ASSERT_EQ(asked.tones.size(), std::size(lengths));
    ShowTime at = asked.tones.front().begins;
    EXPECT_GE(at, start);
    for (std::size_t i = 0; i < asked.tones.size(); ++i) {
        EXPECT_EQ(asked.tones[i].milliseconds, lengths[i]);
        EXPECT_EQ(asked.tones[i].begins, at) << "tone " << i << " is not where the one before it ended";
        at = asked.tones[i].ends();
    }
    EXPECT_GE(asked.ended, at) << "the output was told to end before the timetable ran out";
}

}  // namespace
