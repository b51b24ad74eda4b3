// `cmake --install` (and so `make install`): the program, its manual page, the
// README and the LICENSE, where Debian puts a game's, and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/command_output.h"

using namespace qx_test;
namespace fs = std::filesystem;

namespace {

struct InstallCase {
    const char* name;
    const char* prefix; // under the test's directory, unless absolute
    bool destdir;       // DESTDIR is the test's directory/stage
    const char* lands;  // where the files land, under the test's directory
};

void PrintTo(const InstallCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every file and link under `root`, relative to it.
std::set<std::string> files_under(const std::string& root)
{
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            files.insert(fs::relative(entry.path(), root).string());
    return files;
}

class InstallRules : public testing::TestWithParam<InstallCase> {};

TEST_P(InstallRules, InstallTheProgramItsPageReadmeAndLicenseOnly)
{
    const InstallCase& c = GetParam();
    std::string dir = make_temp_dir();
    std::string prefix = c.prefix[0] == '/' ? c.prefix : dir + "/" + c.prefix;
    std::vector<std::string> argv = {QX_CMAKE, "--install", QX_BUILD_DIR, "--prefix", prefix};
    std::vector<std::string> environment;
    if (c.destdir)
        environment.push_back("DESTDIR=" + dir + "/stage");
    CommandOutput install = command_output(argv, environment);
    ASSERT_TRUE(install.succeeded()) << describe(argv, install);

    const std::string lands = c.lands;
    EXPECT_EQ(files_under(dir), (std::set<std::string>{
                                    lands + "/games/qx",
                                    lands + "/share/doc/qx/LICENSE",
                                    lands + "/share/doc/qx/README.md",
                                    lands + "/share/man/man6/qx.6",
                                }));
    fs::perms program = fs::status(dir + "/" + lands + "/games/qx").permissions();
    EXPECT_NE(program & fs::perms::others_exec, fs::perms::none) << "qx is not executable";
    EXPECT_EQ(read_file(dir + "/" + lands + "/share/doc/qx/LICENSE"), read_file(QX_SOURCE_DIR "/LICENSE"));
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, InstallRules,
    testing::Values(InstallCase{"Prefix", "prefix", false, "prefix"},
                    InstallCase{"UsrUnderDestdir", "/usr", true, "stage/usr"}),
    [](const testing::TestParamInfo<InstallCase>& info) { return std::string(info.param.name); });

}  // namespace
