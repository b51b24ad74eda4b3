// When the delay a device reports can be gone by: once a period is heard
// where the one before it was reported to end.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "sound/outputs/device_delay_settling.h"
#include "support/show_time.h"

namespace {

using qx::DeviceDelaySettling;
using qx_test::at;

constexpr std::chrono::nanoseconds ms = std::chrono::milliseconds(1);
constexpr std::chrono::nanoseconds period = std::chrono::milliseconds(20);

// What the playing device said of each period, in milliseconds off where
// the one before ended, the first of them counted from 200 ms.
struct SettlingCase {
    std::string name;
    std::vector<double> off;
    int settled_at; // the period from which it is settled; -1, never
};

void PrintTo(const SettlingCase& settling_case, std::ostream* os)
{
    *os << settling_case.name;
}

class DeviceDelaySettles : public testing::TestWithParam<SettlingCase> {};

TEST_P(DeviceDelaySettles, AtTheSecondPeriodThatFollowsOnAsSaid)
{
    DeviceDelaySettling settling;
    std::chrono::nanoseconds heard_at = 200 * ms;
    for (std::size_t i = 0; i < GetParam().off.size(); ++i) {
        heard_at += std::chrono::duration_cast<std::chrono::nanoseconds>(GetParam().off[i] * ms);
        settling.heard(at(heard_at), period);
        const bool expected = GetParam().settled_at >= 0 && static_cast<int>(i) >= GetParam().settled_at;
        EXPECT_EQ(settling.settled(), expected) << "after period " << i;
        heard_at += period;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Periods, DeviceDelaySettles,
    testing::Values(SettlingCase{"ACardIsRightFromItsStart", {0, 0, 0}, 1},
                    SettlingCase{"AWanderWithinTheToleranceFollowsOn", {0, 1.9, -1.9}, 1},
                    SettlingCase{"AFirstReportOffWhileIdleIsPassedOver", {0, 4.5, 0, 0}, 2},
                    SettlingCase{"AFirstReportOffWhileBusyIsPassedOver", {0, 30, 0.1, 0}, 2},
                    SettlingCase{"AReportThatKeepsJumpingNeverSettles", {0, 5, -5, 5, -5}, -1},
                    SettlingCase{"OnceSettledALaterJumpLeavesItSo", {0, 0, 30}, 1}),
    [](const testing::TestParamInfo<SettlingCase>& info) { return info.param.name; });

TEST(DeviceDelaySettling, ADeviceThatStopsSettlesAfreshOnceItPlaysAgain)
{
    DeviceDelaySettling settling;
    settling.heard(at(200 * ms), period);
    settling.heard(at(220 * ms), period);
    ASSERT_TRUE(settling.settled());
    settling.stopped();
    EXPECT_FALSE(settling.settled());
    // What it said before it stopped no longer counts.
    settling.heard(at(240 * ms), period);
    EXPECT_FALSE(settling.settled());
    settling.heard(at(260 * ms), period);
    EXPECT_TRUE(settling.settled());
}

}  // namespace
