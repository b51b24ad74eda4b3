// What the real qx writes to stderr when the sound library has something to
// say on its own: nothing if the show has its sound, and otherwise qx's one
// line, naming the cause the library gave.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/file_text.h"
#include "support/no_sound_server.h"
#include "support/sound_server.h"
#include "support/test_temp_dir.h"

using namespace qx_test;

namespace {

#ifdef QX_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

struct Complaint {
    const char* name;
    bool with_server;
    // Run as a user without a home, as system accounts are.
    bool homeless;
    // Before qx: sh commands that set the scene, given the test's directory.
    std::string scene;
    std::vector<std::string> environment; // "{dir}" stands for the test's directory
    std::string cause; // in qx's line ("{dir}" for the test's directory), or empty: no line at all
    // Why a sanitizer's runtime cannot run under the scene's limit, if so.
    const char* beyond_sanitizer = nullptr;
};

void PrintTo(const Complaint& complaint, std::ostream* os)
{
    *os << complaint.name;
}

std::string with_dir(std::string text, const std::string& dir)
{
    const std::string placeholder = "{dir}";
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + dir.size()))
        text.replace(at, placeholder.size(), dir);
    return text;
}

constexpr const char* address_space_limited = "a sanitizer's runtime does not start with the address space limited";

class SoundLibraryComplains : public testing::TestWithParam<Complaint> {};

TEST_P(SoundLibraryComplains, StderrGetsQxsOneLineOrNothing)
{
    const Complaint& complaint = GetParam();
    if (complaint.homeless && geteuid() != 0)
        GTEST_SKIP() << "only root can run qx as another user";
    if (complaint.beyond_sanitizer != nullptr && sanitized)
        GTEST_SKIP() << complaint.beyond_sanitizer;
    const std::string dir = make_temp_dir();
    // Where the other user can reach the server's socket.
    chmod(dir.c_str(), 0755);
    std::unique_ptr<SoundServer> server;
    std::vector<std::string> environment = without_sound_server(dir);
    if (complaint.with_server) {
        server = std::make_unique<SoundServer>(SoundServerKind::PulseAudio, dir + "/server");
        environment = server->client_environment();
    }
    for (const std::string& setting : complaint.environment)
        environment.push_back(with_dir(setting, dir));

    ChildRun run;
    std::string binary = QX_BINARY;
    if (complaint.homeless) {
        // The other user may not reach the build (a clone in a folder only
        // its owner enters): a copy where it can.
        binary = dir + "/qx";
        std::filesystem::copy_file(QX_BINARY, binary);
    }
    std::string command = with_dir(complaint.scene, dir) + "exec " + binary;
    if (complaint.homeless)
        command = "exec setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c '" + command + "'";
    run.argv = {"/bin/sh", "-c", command};
    run.environment = environment;
    run.stdout_path = dir + "/out";
    run.stderr_path = dir + "/err";
    const ChildExit result = run_child(run);

    EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0) << "status " << result.status;
    const std::string errors = read_file(run.stderr_path);
    if (complaint.cause.empty()) {
        EXPECT_EQ(errors, "");
        return;
    }
    const std::string opening = "qx: no sound output (";
    const std::string ending = "); the show plays silently\n";
    EXPECT_EQ(errors.compare(0, opening.size(), opening), 0) << errors;
    ASSERT_GE(errors.size(), ending.size()) << errors;
    EXPECT_EQ(errors.compare(errors.size() - ending.size(), ending.size(), ending), 0) << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "more than one line:\n" << errors;
    EXPECT_NE(errors.find(with_dir(complaint.cause, dir)), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(When, SoundLibraryComplains,
                         testing::Values(
                             // libpulse says it could not load its cookie, and plays.
                             Complaint{"TheUserHasNoHome", true, true, "", {"HOME=/nonexistent"}, ""},
                             // libpulse cannot make its directory there, and
                             // says "Connection refused".
                             Complaint{"TheRuntimeDirectoryIsAFile",
                                       false,
                                       false,
                                       "unset PULSE_SERVER; : > {dir}/file; ",
                                       {"XDG_RUNTIME_DIR={dir}/file"},
                                       "Not a directory"},
                             // Room for qx (and a sanitizer's runtime) to
                             // start, not for the libraries to connect.
                             Complaint{"DescriptorsRunOut", true, false, "ulimit -n 8; ", {}, "Too many open files (at most 8)"},
                             // Room for qx alone: the libraries would write
                             // their complaints where stderr cannot be held.
                             Complaint{"DescriptorsAllButRunOut", true, false, "ulimit -n 4; ", {}, "Too many open files (at most 4)",
                                       "a sanitizer's runtime checks the memory it reads through a pipe, for which the limit leaves no descriptors"},
                             // Room for qx, not for the libraries' shared
                             // memory: each fails in its own words.
                             Complaint{"MemoryRunsShort", true, false, "ulimit -v 200000; ", {}, "too little memory (at most 195 MiB",
                                       address_space_limited},
                             Complaint{"MemoryRunsVeryShort", true, false, "ulimit -v 51200; ", {}, "too little memory (at most 50 MiB",
                                       address_space_limited},
                             // libpulse's "Connection refused" is the same
                             // for each: the address named tells them apart.
                             Complaint{"TheServerNamedIsNotThere", false, false, "", {"PULSE_SERVER=unix:{dir}/missing"},
                                       "PulseAudio at unix:{dir}/missing: Connection refused"},
                             Complaint{"TheServerNamedIsAPlainFile", false, false, ": > {dir}/plain; ", {"PULSE_SERVER=unix:{dir}/plain"},
                                       "PulseAudio at unix:{dir}/plain: Connection refused"},
                             Complaint{"TheServerNamedIsAClosedPort", false, false, "", {"PULSE_SERVER=tcp:127.0.0.1:9"},
                                       "PulseAudio at tcp:127.0.0.1:9: Connection refused"},
                             Complaint{"TheServerNamedIsNoAddress", false, false, "", {"PULSE_SERVER=no address at all"},
                                       "PulseAudio at no address at all: "}),
                         [](const testing::TestParamInfo<Complaint>& info) { return std::string(info.param.name); });

}  // namespace
