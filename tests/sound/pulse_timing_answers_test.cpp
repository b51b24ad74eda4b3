// Which of a PulseAudio server's latest answers on the stream's timing the
// sound goes by: the latest moment among the last few answers, but for the
// very latest once there are three, which may have come late.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "pulse_timing_answers.h"
#include "support/show_time.h"

namespace {

using qx::PulseTimingAnswers;
using qx::ShowTime;
using qx_test::at;

// Each answer, and the stream's start, in nanoseconds from the clock's epoch.
struct AnswersCase {
    std::string name;
    std::vector<std::int64_t> answers; // in the order they came
    std::int64_t stream_start;
};

class AnswersGoneBy : public testing::TestWithParam<AnswersCase> {};

TEST_P(AnswersGoneBy, GiveTheStreamsStart)
{
    PulseTimingAnswers answers;
    for (std::int64_t answer : GetParam().answers)
        answers.add(at(answer));
    EXPECT_EQ(answers.stream_start(), at(GetParam().stream_start));
}

std::vector<std::int64_t> with_nine_after(std::vector<std::int64_t> first)
{
    for (std::int64_t answer = 100; answer < 109; ++answer)
        first.push_back(answer);
    return first;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswersGoneBy,
    testing::Values(AnswersCase{"OneIsTakenAsItIs", {100}, 100},
                    AnswersCase{"OfTwoTheLaterMomentCounts", {120, 100}, 120},
                    AnswersCase{"OfThreeTheLatestMomentIsPassedOver", {100, 140, 120}, 120},
                    AnswersCase{"ALateAnswerAmongManyIsPassedOver", {100, 101, 102, 250, 103, 104}, 104},
                    AnswersCase{"AnswersBeforeTheLastNineNoLongerCount", with_nine_after({500, 400}), 107}),
    [](const testing::TestParamInfo<AnswersCase>& info) { return info.param.name; });

TEST(PulseTimingAnswers, AStreamThatStartsOverForgetsThem)
{
    PulseTimingAnswers answers;
    answers.add(at(100));
    answers.clear();
    EXPECT_TRUE(answers.empty());
    answers.add(at(300));
    EXPECT_EQ(answers.stream_start(), at(300));
}

}  // namespace
