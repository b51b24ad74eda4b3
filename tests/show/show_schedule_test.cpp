// The show's timetable: tones follow each other to the nanosecond however
// late each is asked for, up to a limit; beyond it (a stop, a held terminal)
// the time lost is cut out.
#include <gtest/gtest.h>

#include <chrono>

#include "show/show_schedule.h"

namespace {

using namespace std::chrono_literals;
using qx::ScheduledTone;
using qx::ShowSchedule;
using qx::ShowTime;

constexpr std::chrono::nanoseconds ms = 1ms;
constexpr ShowTime start{5000 * ms};

// The second tone, placed by add() `at` after the first's end (how late
// it is asked for), or by add_ahead() for a player whose sound is placed
// ahead of its clock (`at` is then the soonest a tone can still begin on
// that clock).
struct SecondToneCase {
    const char* name;
    bool ahead;                  // placed by add_ahead()
    std::chrono::nanoseconds at; // from the first tone's end
    ShowTime expected;           // where the second tone begins
};

void PrintTo(const SecondToneCase& c, std::ostream* os)
{
    *os << c.name;
}

class SecondTone : public testing::TestWithParam<SecondToneCase> {};

TEST_P(SecondTone, FollowsTheFirstUnlessTheShowWasHeldUpThenTheThirdFollowsIt)
{
    const SecondToneCase& c = GetParam();
    ShowSchedule schedule;
    ScheduledTone first = schedule.add(440, 100, start);
    EXPECT_EQ(first.begins, start);
    ASSERT_EQ(first.ends(), start + 100 * ms);
    EXPECT_EQ(schedule.end(), start + 100 * ms);

    const ShowTime asked = first.ends() + c.at;
    ScheduledTone second = c.ahead ? schedule.add_ahead(880, 30, asked) : schedule.add(880, 30, asked);
    EXPECT_EQ(second.begins, c.expected);
    EXPECT_EQ(second.hertz, 880u);
    EXPECT_EQ(second.milliseconds, 30u);
    EXPECT_EQ(schedule.end(), c.expected + 30 * ms);

    // The tone after it, placed while the second still plays, follows it
    // exactly again.
    const ShowTime third_asked = second.begins + 5 * ms;
    ScheduledTone third = c.ahead ? schedule.add_ahead(1000, 1, third_asked) : schedule.add(1000, 1, third_asked);
    EXPECT_EQ(third.begins, second.ends());
}

INSTANTIATE_TEST_SUITE_P(
    Placed, SecondTone,
    testing::Values(
        // Asked for by the show, as natively.
        SecondToneCase{"Early", false, -60 * ms, start + 100 * ms},
        SecondToneCase{"OnTime", false, 0ns, start + 100 * ms},
        SecondToneCase{"LateButCatchingUp", false, ShowSchedule::catch_up_limit, start + 100 * ms},
        SecondToneCase{"AfterAStop", false, 4500 * ms, start + 4600 * ms},
        SecondToneCase{"JustPastTheLimit", false, ShowSchedule::catch_up_limit + 1ns,
                       start + 100 * ms + ShowSchedule::catch_up_limit + 1ns},
        // Placed ahead of the clock, as in a browser: once the tones placed
        // have played out, a silence later.
        SecondToneCase{"AheadWhileTheFirstPlays", true, -80 * ms, start + 100 * ms},
        SecondToneCase{"AheadAsTheFirstEnds", true, 0ns, start + 100 * ms},
        SecondToneCase{"AheadJustAfterTheFirstEnded", true, 1ns,
                       start + 100 * ms + 1ns + ShowSchedule::catch_up_limit},
        SecondToneCase{"AheadAfterAStall", true, 3000 * ms, start + 3100 * ms + ShowSchedule::catch_up_limit}),
    [](const testing::TestParamInfo<SecondToneCase>& info) { return std::string(info.param.name); });

TEST(ShowSchedule, TheFirstToneAheadBeginsASilenceAfterTheEarliest)
{
    ShowSchedule schedule;
    ScheduledTone first = schedule.add_ahead(440, 10, start);
    EXPECT_EQ(first.begins, start + ShowSchedule::catch_up_limit);
    EXPECT_EQ(schedule.end(), start + ShowSchedule::catch_up_limit + 10 * ms);
}

TEST(ShowSchedule, TwentyThousandClicksLastTwentySecondsToTheNanosecond)
{
    ShowSchedule schedule;
    ShowTime now = start;
    int waits = 0;
    for (int i = 0; i < 20000; ++i) {
        schedule.add(1000, 1, now);
        // A caller that waits when told to and otherwise goes straight on.
        if (schedule.worth_waiting(now)) {
            EXPECT_GE(schedule.resume_at() - now, ShowSchedule::run_ahead) << "a wait that cannot wait";
            now = schedule.resume_at();
            ++waits;
        } else {
            now += 20us; // of work per click
        }
    }
    EXPECT_EQ(schedule.end(), start + 20000 * ms);
    // One wake-up every twenty-odd clicks, not one a click: each wait covers
    // the time the show may run past its lead.
    EXPECT_LE(waits, 20000 * ms / ShowSchedule::run_ahead);
    EXPECT_GE(waits, 20000 * ms / (2 * ShowSchedule::run_ahead));
}

// How far ahead of the moment it is heard a sound output writes its sound.
struct WrittenAhead {
    const char* name;
    std::chrono::nanoseconds ahead;
};

class ShowLead : public testing::TestWithParam<WrittenAhead> {};

TEST_P(ShowLead, TheShowRunsAheadOfItsTonesByItsLeadAndNoFurtherThanItMay)
{
    ShowSchedule schedule;
    schedule.place_ahead(GetParam().ahead);
    const std::chrono::nanoseconds lead = ShowSchedule::cover + GetParam().ahead;
    EXPECT_EQ(schedule.lead(), lead);
    // The first tones, shorter than the lead: the next ones are placed at once.
    schedule.add(3009, 10, start);
    EXPECT_FALSE(schedule.worth_waiting(start));
    schedule.add(440, 60, start + 1 * ms);
    EXPECT_FALSE(schedule.worth_waiting(start + 1 * ms));
    // A long one after them: the show waits, until only its lead is left.
    const std::chrono::nanoseconds long_one = lead + ShowSchedule::run_ahead;
    schedule.add(440, static_cast<unsigned>(long_one / ms), start + 2 * ms);
    EXPECT_TRUE(schedule.worth_waiting(start + 2 * ms));
    const ShowTime end = start + 70 * ms + long_one;
    EXPECT_EQ(schedule.resume_at(), end - lead);
    const ShowTime last_wait = end - lead - ShowSchedule::run_ahead;
    EXPECT_TRUE(schedule.worth_waiting(last_wait));
    EXPECT_FALSE(schedule.worth_waiting(last_wait + 1ns));
    // Held up past the catch-up limit: the output has written its sound up
    // to what it writes ahead of now, so the show goes on after that.
    const ShowTime after_hold = end + ShowSchedule::catch_up_limit + 1ns;
    EXPECT_EQ(schedule.add(1000, 1, after_hold).begins, after_hold + GetParam().ahead);
}

INSTANTIATE_TEST_SUITE_P(For, ShowLead,
                         testing::Values(WrittenAhead{"AnOutputThatWritesNothingAhead", 0 * ms},
                                         WrittenAhead{"AnOutputWithAQueue", 200 * ms}),
                         [](const testing::TestParamInfo<WrittenAhead>& info) { return info.param.name; });

}  // namespace
