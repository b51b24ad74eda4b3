/*
 * Sorts the command line into three outcomes: an empty result lets the show start, 0 follows an
 * answered question, and 2 follows a refusal. Answers go to standard output, while each refusal
 * goes through refuse(), which puts the reason and the usage on standard error.
 */
#include "show/command_line.h"

#include <cstring>
#include <iostream>
#include <string>

namespace qx {

namespace {

const char usage[] =
    "Usage: qx [--help | --version]\n"
    "Plays a show of text and sound: a title screen, a pause for one key, a\n"
    "melody of 200 tones with a letter each, a credits line, and 20,000 clicks\n"
    "with a character each.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n";

int refuse(const std::string& why)
{
    std::cerr << "qx: " << why << "\n" << usage;
    std::cerr.flush();
    return usage_status;
}

}  // namespace

std::optional<int> answer_command_line(int argc, char* argv[])
{
    // Past this test argv[1] is a real string, not the null that ends argv.
    if (argc < 2)
        return std::nullopt;
    const std::string first = argv[1];
    const bool question = first == "--help" || first == "-h" || first == "--version";
    if (question && argc > 2)
        return refuse("unexpected argument '" + std::string(argv[2]) + "'");
    if (first == "--" && argc > 2)
        return refuse("unexpected argument '" + std::string(argv[2]) + "'");
    if (first == "--help" || first == "-h") {
        std::cout << usage << std::flush;
        return answered_status;
    }
    if (first == "--version") {
        std::cout << "qx " QX_VERSION "\n" << std::flush;
        return answered_status;
    }
    // A lone "--" asks for nothing, so the show plays; "-- x" was refused above, naming x.
    if (first == "--")
        return std::nullopt;
    // The size test lets a lone "-" through, to be refused as an argument instead.
    if (first.size() > 1 && first[0] == '-')
        return refuse("unknown option '" + first + "'");
    return refuse("unexpected argument '" + first + "'");
}

}  // namespace qx
