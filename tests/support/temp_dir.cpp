/*
 * Makes directories with mkdtemp and lists each path, so that one exit handler can remove them all
 * or, if the first caller's function says so, name them on stderr instead.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace qx_test {

namespace {

std::vector<std::string>& temp_dirs()
{
    static std::vector<std::string> dirs;
    return dirs;
}

KeepTempDirs& keep_at_exit()
{
    static KeepTempDirs keep = nullptr;
    return keep;
}

void remove_temp_dirs()
{
    const bool keep = keep_at_exit() != nullptr && keep_at_exit()();
    for (const std::string& dir : temp_dirs()) {
        if (keep) {
            std::cerr << "kept for a look: " << dir << '\n';
            continue;
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

}  // namespace

bool keep_none()
{
    return false;
}

std::string make_temp_dir(KeepTempDirs keep)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/qx-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    if (temp_dirs().empty()) {
        keep_at_exit() = keep;
        // The empty() call above has already constructed the list, before this registration, so at
        // exit the handler runs first and the list is destroyed after it.
        std::atexit(remove_temp_dirs);
    }
    temp_dirs().push_back(pattern);
    return pattern;
}

}  // namespace qx_test
