// A platform for the show that plays nothing and waits for nothing: it notes
// every request, with how many bytes of output came before it, so that a test
// can check the show's sequence in milliseconds.
//
//   QX_RECORD_TRACE  file that receives the notes, one request a line:
//                    "seed S", "pause @N", "draw V @N", "tone H L @N"
//   QX_RECORD_SEED   seed to use instead of the one the show hands over
//   QX_RECORD_DRAWS  comma-separated values for the first draws; later draws
//                    come from the generator
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "show/crt_rand.h"
#include "platform/platform.h"
#include "terminal/descriptor_io.h"

namespace qx {

namespace {

class CapturingBuffer final : public std::streambuf {
public:
    std::string text;

protected:
    int_type overflow(int_type ch) override
    {
        if (!traits_type::eq_int_type(ch, traits_type::eof()))
            text += traits_type::to_char_type(ch);
        return traits_type::not_eof(ch);
    }
};

CapturingBuffer g_output;
std::streambuf* g_original = nullptr;
std::ostringstream g_trace;
CrtRand g_draws;
std::vector<int> g_scripted;
std::size_t g_draws_made = 0;

std::string at()
{
    return " @" + std::to_string(g_output.text.size()) + "\n";
}

}  // namespace

ShowStage::ShowStage()
{
    g_original = std::cout.rdbuf(&g_output);
    if (const char* script = std::getenv("QX_RECORD_DRAWS")) {
        std::istringstream values(script);
        std::string value;
        while (std::getline(values, value, ','))
            g_scripted.push_back(std::stoi(value));
    }
}

ShowStage::~ShowStage()
{
    std::cout.rdbuf(g_original);
    write_all(1, g_output.text.data(), g_output.text.size());
    if (const char* path = std::getenv("QX_RECORD_TRACE"))
        std::ofstream(path) << g_trace.str();
}

void seed_draws(unsigned seed)
{
    if (const char* forced = std::getenv("QX_RECORD_SEED"))
        seed = static_cast<unsigned>(std::stoul(forced));
    g_trace << "seed " << seed << "\n";
    g_draws = CrtRand(seed);
}

int draw()
{
    int value = g_draws_made < g_scripted.size() ? g_scripted[g_draws_made] : g_draws.next();
    ++g_draws_made;
    g_trace << "draw " << value << at();
    return value;
}

void pause()
{
    g_trace << "pause" << at();
}

void tone(unsigned hertz, unsigned milliseconds)
{
    g_trace << "tone " << hertz << " " << milliseconds << at();
}

}  // namespace qx
