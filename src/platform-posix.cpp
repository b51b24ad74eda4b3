// The show on a Unix system: the Windows runtime's generator, a one-key pause
// on the terminal, the console shown as the original console showed it, and
// tones through the best output that can be had.
#include <clocale>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

#include "console_buffers.h"
#include "crt_rand.h"
#include "key_pause.h"
#include "monotonic_clock.h"
#include "platform.h"
#include "pulse_tone_output.h"
#include "show_schedule.h"
#include "silent_tone_output.h"
#include "terminal_charset.h"
#include "terminal_session.h"

namespace qx {

namespace {

// How long the show waits for a sound server that is still settling, so
// that its first tone is heard with its text.
constexpr Nanoseconds sound_start_wait = 2500 * nanoseconds_per_millisecond;

CrtRand g_draws;
ShowSchedule g_schedule;
std::unique_ptr<ToneOutput> g_tones;
std::streambuf* g_original_cout_buffer = nullptr;

std::unique_ptr<std::streambuf> make_console_buffer()
{
    if (isatty(STDOUT_FILENO))
        return std::make_unique<TerminalOutputBuffer>(STDOUT_FILENO, terminal_charset());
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
    if (std::unique_ptr<ToneOutput> sound = PulseToneOutput::open(problem))
        return sound;
    std::cerr << "qx: no sound output (" << problem << "); the show plays silently" << std::endl;
    return std::make_unique<SilentToneOutput>();
}

}  // namespace

ShowStage::ShowStage()
{
    // The terminal's character set, for the glyphs and the keys.
    std::setlocale(LC_CTYPE, "");
    // A reader that goes away (qx | head) must not end the show: the write
    // fails and the stream stops writing instead.
    signal(SIGPIPE, SIG_IGN);
    g_original_cout_buffer = std::cout.rdbuf(console_buffer());
    g_tones = open_tone_output();
}

ShowStage::~ShowStage()
{
    std::cout.flush();
    sleep_until(g_schedule.end());
    g_tones->finish();
    g_tones.reset();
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
    g_tones->wait_until_ready(monotonic_now() + sound_start_wait);
}

void tone(unsigned hertz, unsigned milliseconds)
{
    const Nanoseconds now = monotonic_now();
    g_tones->play(g_schedule.add(hertz, milliseconds, now));
    if (g_schedule.worth_waiting(now))
        sleep_until(g_schedule.end());
}

}  // namespace qx
