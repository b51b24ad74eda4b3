// Which of a PulseAudio server's latest answers on the stream's timing the
// sound goes by: the latest moment among the last few answers, but for the
// very latest once there are three, which may have come late.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sound/outputs/pulse_timing_answers.h"
#include "support/show_time.h"

namespace {

using qx::PulseTimingAnswers;
using qx::ShowTime;
using qx_test::at;
using std::chrono::nanoseconds;
using namespace std::chrono_literals;

// Each answer, and the stream's start, from the clock's epoch.
struct AnswersCase {
    std::string name;
    std::vector<nanoseconds> answers; // in the order they came
    nanoseconds stream_start;
};

void PrintTo(const AnswersCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnswersGoneBy : public testing::TestWithParam<AnswersCase> {};

TEST_P(AnswersGoneBy, GiveTheStreamsStart)
{
    PulseTimingAnswers answers;
    for (nanoseconds answer : GetParam().answers)
        answers.add(at(answer));
    EXPECT_EQ(answers.stream_start(), at(GetParam().stream_start));
}

// `first`, then as many answers as are kept, 100 ns on.
std::vector<nanoseconds> with_those_kept_after(std::vector<nanoseconds> first)
{
    for (nanoseconds answer = 100ns; answer < 100ns + nanoseconds(PulseTimingAnswers::kept); ++answer)
        first.push_back(answer);
    return first;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswersGoneBy,
    testing::Values(AnswersCase{"OneIsTakenAsItIs", {100ns}, 100ns},
                    AnswersCase{"OfTwoTheLaterMomentCounts", {120ns, 100ns}, 120ns},
                    AnswersCase{"OfThreeTheLatestMomentIsPassedOver", {100ns, 140ns, 120ns}, 120ns},
                    AnswersCase{"ALateAnswerAmongManyIsPassedOver", {100ns, 101ns, 102ns, 250ns, 103ns, 104ns}, 104ns},
                    AnswersCase{"AnswersBeforeThoseKeptNoLongerCount", with_those_kept_after({500ns, 400ns}),
                                100ns + nanoseconds(PulseTimingAnswers::kept) - 2ns}),
    [](const testing::TestParamInfo<AnswersCase>& info) { return info.param.name; });

TEST(PulseTimingAnswers, AStreamThatStartsOverForgetsThem)
{
    PulseTimingAnswers answers;
    answers.add(at(100ns));
    answers.clear();
    EXPECT_TRUE(answers.empty());
    answers.add(at(300ns));
    EXPECT_EQ(answers.stream_start(), at(300ns));
}

}  // namespace
