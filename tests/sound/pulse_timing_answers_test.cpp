// Which of a PulseAudio server's latest answers on the stream's timing the
// sound goes by: the latest moment among the last few answers, but for the
// very latest once there are three, which may have come late.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pulse_timing_answers.h"

namespace {

using qx::Nanoseconds;
using qx::PulseTimingAnswers;

struct AnswersCase {
    std::string name;
    std::vector<Nanoseconds> answers; // in the order they came
    Nanoseconds stream_start;
};

class AnswersGoneBy : public testing::TestWithParam<AnswersCase> {};

TEST_P(AnswersGoneBy, GiveTheStreamsStart)
{
    PulseTimingAnswers answers;
    for (Nanoseconds answer : GetParam().answers)
        answers.add(answer);
    EXPECT_EQ(answers.stream_start(), GetParam().stream_start);
}

std::vector<Nanoseconds> with_nine_after(std::vector<Nanoseconds> first)
{
    for (Nanoseconds answer = 100; answer < 109; ++answer)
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
    answers.add(100);
    answers.clear();
    EXPECT_TRUE(answers.empty());
    answers.add(300);
    EXPECT_EQ(answers.stream_start(), 300);
}

}  // namespace
