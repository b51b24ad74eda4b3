// The Debian package, checked without installing it: what it holds, its
// control fields, what it depends on, and its program playing a show.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/child_process.h"
#include "support/command_output.h"
#include "support/file_text.h"
#include "support/no_sound_server.h"
#include "support/show_model.h"
#include "support/test_temp_dir.h"

using namespace qx_test;

namespace {

// Asks dpkg-deb about the built package and compares the answers with fixed expectations: the file
// listing, single control fields, and the program unpacked into a temporary directory and run
// there. The control-field tests go through field(), which strips the trailing newlines so that
// values compare exactly. It reports a failed dpkg-deb but still returns what was printed, so the
// caller's comparison runs as well. Each test starts its own dpkg-deb and shares no state, so
// their order doesn't matter.
std::string field(const char* name)
{
    std::vector<std::string> argv = {QX_DPKG_DEB, "--field", QX_DEB_PACKAGE, name};
    CommandOutput output = command_output(argv);
    EXPECT_TRUE(output.succeeded()) << describe(argv, output);
    std::string value = output.out;
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

TEST(DebPackage, HoldsTheProgramItsPageAndDocsOnly)
{
    std::vector<std::string> argv = {QX_DPKG_DEB, "--contents", QX_DEB_PACKAGE};
    CommandOutput contents = command_output(argv);
    ASSERT_TRUE(contents.succeeded()) << describe(argv, contents);

    // dh_compress compresses the page, the changelog and docs over 4 kB.
    const std::set<std::string> files = {
        "./usr/games/qx",
        "./usr/share/doc/qx/README.md.gz",
        "./usr/share/doc/qx/changelog.gz",
        "./usr/share/doc/qx/copyright",
        "./usr/share/man/man6/qx.6.gz",
    };
    std::set<std::string> found;
    std::istringstream lines(contents.out);
    std::string line;
    while (std::getline(lines, line)) {
        // -rwxr-xr-x root/root     35680 2026-12-13 16:00 ./usr/games/qx
        std::istringstream entry(line);
        // Extraction stops at white space, so path ends at the first space in the name.
        std::string mode, owner, size, date, time, path;
        entry >> mode >> owner >> size >> date >> time >> path;
        EXPECT_EQ(owner, "root/root") << line;
        if (mode[0] == 'd') {
            bool holds_a_file = false;
            for (const std::string& file : files)
                holds_a_file = holds_a_file || file.rfind(path, 0) == 0;
            EXPECT_TRUE(holds_a_file) << "a directory with none of the files: " << line;
            continue;
        }
        found.insert(path);
        EXPECT_EQ(mode, path == "./usr/games/qx" ? "-rwxr-xr-x" : "-rw-r--r--") << line;
    }
    EXPECT_EQ(found, files);
}

struct FieldCase {
    const char* name;
    const char* value;
};

// GoogleTest finds this by argument-dependent lookup; without it, a failure would show the
// struct's raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.name;
}

class DebPackageField : public testing::TestWithParam<FieldCase> {};

TEST_P(DebPackageField, IsTheProjects)
{
    // The std::string on the left makes this compare text, not pointers.
    EXPECT_EQ(field(GetParam().name), GetParam().value);
}

// The field's name becomes the test's suffix, so it must be unique here and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Control, DebPackageField,
    testing::Values(FieldCase{"Package", "qx"}, FieldCase{"Version", QX_VERSION},
                    FieldCase{"Architecture", QX_DEB_ARCHITECTURE}, FieldCase{"Section", "games"}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// Computed from the program by dpkg-shlibdeps: the libraries it links, each
// at least at the version that has the symbols it uses.
TEST(DebPackage, DependsOnTheLibrariesItsProgramLinks)
{
    std::string depends = field("Depends");
    std::set<std::string> names;
    std::istringstream list(depends);
    std::string dependency;
    // "libc6 (>= N), libpulse0 (>= M)" splits at the comma; >> skips the space left before
    // "libpulse0", then reads "(>=" as the relation. A dependency without a version leaves
    // relation empty and fails.
    while (std::getline(list, dependency, ',')) {
        std::istringstream words(dependency);
        std::string name, relation;
        words >> name >> relation;
        names.insert(name);
        EXPECT_EQ(relation, "(>=") << "no version given: " << dependency;
    }
    EXPECT_EQ(names, (std::set<std::string>{"libasound2", "libc6", "libgcc-s1", "libpipewire-0.3-0", "libpulse0",
                                            "libstdc++6"}))
        << depends;
}

TEST(DebPackage, ItsProgramPlaysTheShowSilentlyToAFile)
{
    std::string dir = make_temp_dir();
    std::vector<std::string> extract = {QX_DPKG_DEB, "--extract", QX_DEB_PACKAGE, dir + "/root"};
    CommandOutput extracted = command_output(extract);
    ASSERT_TRUE(extracted.succeeded()) << describe(extract, extracted);

    ChildRun run;
    run.argv = {dir + "/root/usr/games/qx"};
    run.environment = without_sound_server(dir);
    run.input = Input::DevNull;
    run.stdout_path = dir + "/out";
    run.stderr_path = dir + "/err";
    const ChildExit result = run_child(run);

    // WEXITSTATUS means something only after a normal exit, so a death by signal must stop the
    // test here.
    ASSERT_TRUE(WIFEXITED(result.status)) << "status " << result.status;
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    EXPECT_EQ(read_file(run.stderr_path), without_sound_server_line(dir));
    // The show's seed is looked for among the seconds from start to end of the run. A long long
    // keeps -1, for none found, apart from every 32-bit seed.
    long long seed = find_seed(read_file(run.stdout_path), static_cast<std::uint32_t>(result.started_at),
                               static_cast<std::uint32_t>(result.ended_at));
    EXPECT_NE(seed, -1) << "the output is no show of the seconds in which qx ran";
}

}  // namespace
