// `cmake --install`: the program, its manual page, the README and the
// LICENSE, where Debian puts a game's, and nothing else; and `make install`
// and `make uninstall` (scripts/install-tree.sh): the program stripped, and
// uninstalling removes exactly what installing put there, wherever that was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/command_output.h"
#include "support/file_text.h"
#include "support/test_temp_dir.h"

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

// Every file, link and directory under `root`, relative to it, directories
// with a slash at the end.
std::set<std::string> tree_under(const std::string& root)
{
    std::set<std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        tree.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
    return tree;
}

CommandOutput install_tree(const std::string& action, const std::string& prefix, const std::string& destdir)
{
    std::vector<std::string> argv = {QX_SOURCE_DIR "/scripts/install-tree.sh", action};
    if (action == "install")
        argv.push_back(QX_BUILD_DIR);
    argv.push_back(prefix);
    CommandOutput run = command_output(argv, {"DESTDIR=" + destdir});
    EXPECT_TRUE(run.succeeded()) << describe(argv, run);
    return run;
}

struct TreeCase {
    const char* name;
    const char* destdir; // under the test's directory; empty for none
    const char* prefix;  // under the test's directory, unless absolute
};

void PrintTo(const TreeCase& c, std::ostream* os)
{
    *os << c.name;
}

class InstallTree : public testing::TestWithParam<TreeCase> {};

// Into a tree that already holds another game, its page and a Debian
// package's qx (under /usr, as the package installs it): afterwards the
// tree is as it was.
TEST_P(InstallTree, UninstallingLeavesTheTreeAsItWas)
{
    const TreeCase& c = GetParam();
    const std::string dir = make_temp_dir();
    const std::string destdir = *c.destdir != 0 ? dir + "/" + c.destdir : "";
    const std::string prefix = c.prefix[0] == '/' ? c.prefix : dir + "/" + c.prefix;
    for (const std::string other : {"/usr/games/qx", "/usr/share/man/man6/qx.6", "/usr/local/games/other",
                                     "/usr/local/share/man/man6/other.6"}) {
        fs::create_directories(fs::path(dir + "/root" + other).parent_path());
        std::ofstream(dir + "/root" + other) << other;
    }
    const std::set<std::string> before = tree_under(dir);

    install_tree("install", prefix, destdir);
    const std::string program = destdir + prefix + "/games/qx";
    ASSERT_TRUE(fs::is_regular_file(program)) << "no " << program;
    // Stripped, as the package's is.
    CommandOutput sections = command_output({QX_READELF, "-S", program}, {});
    ASSERT_TRUE(sections.succeeded()) << sections.err;
    EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << "not stripped";
    EXPECT_EQ(sections.out.find(".debug_info"), std::string::npos) << "carries debugging information";
    EXPECT_EQ(read_file(dir + "/root/usr/games/qx"), "/usr/games/qx") << "the package's qx was touched";

    // Installing again changes nothing for uninstalling.
    install_tree("install", prefix, destdir);
    install_tree("uninstall", prefix, destdir);
    EXPECT_EQ(tree_under(dir), before);

    // Once uninstalled, there is nothing left to uninstall: said, not done.
    std::vector<std::string> argv = {QX_SOURCE_DIR "/scripts/install-tree.sh", "uninstall", prefix};
    CommandOutput again = command_output(argv, {"DESTDIR=" + destdir});
    EXPECT_FALSE(again.succeeded());
    EXPECT_NE(again.err.find("no install of qx"), std::string::npos) << again.err;
    EXPECT_EQ(tree_under(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, InstallTree,
    testing::Values(TreeCase{"StagedForAPackage", "stage", "/usr"},
                    TreeCase{"StagedOverTheTree", "root", "/usr/local"},
                    TreeCase{"IntoATreeOfItsOwn", "", "prefix"},
                    TreeCase{"BesideAnotherGame", "", "root/usr/local"}),
    [](const testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

// A staged install and a real one at the same prefix: each uninstall removes
// its own only.
TEST(InstallTree, AStagedAndARealInstallAreUninstalledApart)
{
    const std::string dir = make_temp_dir();
    const std::string prefix = dir + "/real/usr";
    const std::set<std::string> before = tree_under(dir);
    install_tree("install", prefix, "");
    const std::set<std::string> installed = tree_under(dir);
    install_tree("install", prefix, dir + "/stage");
    install_tree("uninstall", prefix, dir + "/stage");
    EXPECT_EQ(tree_under(dir), installed);
    install_tree("uninstall", prefix, "");
    EXPECT_EQ(tree_under(dir), before);
}

}  // namespace
