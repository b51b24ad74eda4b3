/*
 * Reads a file's bytes as they stand, without line-end translation, into one string.
 */
#include "file_text.h"

#include <fstream>
#include <sstream>

namespace qx_test {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

}  // namespace qx_test
