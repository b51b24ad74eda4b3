// The manual page, qx(6), as man renders it at 80 columns: without a single
// warning, in the plain C locale and in a UTF-8 one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_output.h"

using namespace qx_test;

namespace {

class ManPage : public testing::TestWithParam<const char*> {};

TEST_P(ManPage, RendersWithoutWarnings)
{
    std::vector<std::string> argv = {QX_MAN, "--warnings", "-l", QX_MAN_PAGE};
    CommandOutput man = command_output(argv, {"MANWIDTH=80", std::string("LC_ALL=") + GetParam()});
    ASSERT_TRUE(man.succeeded()) << describe(argv, man);
    EXPECT_EQ(man.err, "");
    // The header, and the footer with the version the page was made for.
    EXPECT_EQ(man.out.rfind("QX(6)", 0), 0u) << man.out.substr(0, 200);
    EXPECT_NE(man.out.find("qx " QX_VERSION), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Locales, ManPage, testing::Values("C", "C.UTF-8"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "C" ? "CLocale" : "Utf8Locale";
                         });

}  // namespace
