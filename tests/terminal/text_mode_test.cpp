#include <gtest/gtest.h>

#include "support/text_mode.h"

using qx_test::from_text_mode;

namespace {

TEST(FromTextMode, TakesOutOnlyTheCarriageReturnAddedBeforeEachLineFeed)
{
    // The program wrote "a\n", "\r", "\r\n" and "b\r": text mode added one CR
    // before each of the two LFs.
    EXPECT_EQ(from_text_mode("a\r\n\r\r\r\nb\r"), std::optional<std::string>("a\n\r\r\nb\r"));
}

TEST(FromTextMode, RejectsALineFeedWithoutCarriageReturn)
{
    EXPECT_EQ(from_text_mode("a\nb"), std::nullopt);
    EXPECT_EQ(from_text_mode("\n"), std::nullopt);
}

}  // namespace
