#include "test_temp_dir.h"

#include <gtest/gtest.h>

namespace qx_test {

namespace {

bool a_test_failed()
{
    return testing::UnitTest::GetInstance()->Failed();
}

}  // namespace

std::string make_temp_dir()
{
    // The test framework up before the directories' removal is set for the
    // program's end, so that it is still there then.
    testing::UnitTest::GetInstance();
    return make_temp_dir(a_test_failed);
}

}  // namespace qx_test
