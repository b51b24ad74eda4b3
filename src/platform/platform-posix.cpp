// The show on a Unix system: the Windows runtime's generator, a one-key pause
// on the terminal, the console's text paced to its sound (timed_show.h), and
// tones through the best output that can be had.
#include <clocale>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/timed_show.h"
#include "show/crt_rand.h"
#include "sound/outputs/silent_tone_output.h"
#include "sound/outputs/sound_outputs.h"
#include "terminal/file_output_buffer.h"
#include "terminal/key_pause.h"
#include "terminal/standard_descriptors.h"
#include "terminal/terminal_charset.h"
#include "terminal/signal_relay.h"
#include "terminal/terminal_session.h"

namespace qx {

namespace {

CrtRand g_draws;
TimedShow g_show;
std::streambuf* g_original_cout_buffer = nullptr;

std::unique_ptr<std::streambuf> make_console_buffer()
{
    if (isatty(STDOUT_FILENO))
        return g_show.paced_terminal(STDOUT_FILENO, terminal_charset());
    return std::make_unique<FileOutputBuffer>(STDOUT_FILENO);
}

// Outlives every use of cout, the flush at exit included.
std::streambuf* console_buffer()
{
    static std::unique_ptr<std::streambuf> buffer = make_console_buffer();
    return buffer.get();
}

// Sound if a server answers; otherwise one line on stderr and a silent show.
std::unique_ptr<ToneOutput> open_tone_output()
{
    std::string problem;
    if (std::unique_ptr<ToneOutput> sound = open_sound_output(problem))
        return sound;
    std::cerr << "qx: no sound output (" << problem << "); the show plays silently" << std::endl;
    return std::make_unique<SilentToneOutput>();
}

}  // namespace

ShowStage::ShowStage()
{
    open_closed_standard_descriptors();
    // The terminal's character set, for the glyphs and the keys.
    std::setlocale(LC_CTYPE, "");
    // A reader that goes away (qx | head) must not end the show: the write
    // fails and the stream stops writing instead. SIGPIPE sent by another
    // process still ends qx.
    end_only_on_pipe_signals_from_others();
    g_original_cout_buffer = std::cout.rdbuf(console_buffer());
    g_show.open(open_tone_output());
}

ShowStage::~ShowStage()
{
    std::cout.flush();
    // After the show, so that on a terminal it comes after the show's text.
    const std::string story = g_show.end();
    if (!story.empty())
        std::cerr << "qx: " << story << std::endl;
    std::cout.rdbuf(g_original_cout_buffer);
    // Last: echo stays off until the show's sound has been heard.
    release_terminal();
}

void seed_draws(unsigned seed)
{
    g_draws = CrtRand(seed);
}

int draw()
{
    return g_draws.next();
}

void pause()
{
    wait_for_key(STDIN_FILENO);
    g_show.wait_for_sound();
}

void tone(unsigned hertz, unsigned milliseconds)
{
    g_show.tone(hertz, milliseconds);
}

}  // namespace qx
