// The show on a Unix system: the Windows runtime's generator, a one-key pause
// on the terminal, the console shown as the original console showed it, and
// tones through the best output that can be had.
//
// The show runs ahead of what is seen and heard by the tone output's lag:
// each tone is placed on the timetable as the show comes to it, heard that
// much later, and the terminal shows each character when the sound that
// follows it is heard, as on the original console, where each letter
// appeared as its tone began.
#include <algorithm>
#include <clocale>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "console_buffers.h"
#include "crt_rand.h"
#include "key_pause.h"
#include "monotonic_clock.h"
#include "platform.h"
#include "show_schedule.h"
#include "silent_tone_output.h"
#include "sound_start_wait.h"
#include "standard_descriptors.h"
#include "terminal_charset.h"
#include "terminal_session.h"
#include "tone_output_choice.h"

namespace qx {

namespace {

CrtRand g_draws;
ShowSchedule g_schedule;
std::unique_ptr<ToneOutput> g_tones;
std::streambuf* g_original_cout_buffer = nullptr;

// Text belongs to the moment of the sound that follows it, and that moment
// is heard the output's lag after it comes on the timetable. Until the show
// begins there is no lag, and the text is seen as it is written.
class ShowTextTiming final : public TextTiming {
public:
    ShowTime moment_of_text() const override { return g_schedule.next_begins(ShowClock::now()); }
    ShowTime moment_heard() const override { return ShowClock::now() - lag(); }
    static std::chrono::nanoseconds lag()
    {
        return g_tones != nullptr ? g_tones->lag() : std::chrono::nanoseconds::zero();
    }
};

ShowTextTiming g_text_timing;
// The terminal, if the show is on one: its text waits for its sound.
TerminalOutputBuffer* g_terminal_output = nullptr;

std::unique_ptr<std::streambuf> make_console_buffer()
{
    if (isatty(STDOUT_FILENO)) {
        auto terminal = std::make_unique<TerminalOutputBuffer>(STDOUT_FILENO, terminal_charset(), g_text_timing);
        g_terminal_output = terminal.get();
        return terminal;
    }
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

// Shows the terminal's text that is due, and says when its next waiting
// text is due, if any.
std::optional<ShowTime> show_text_due()
{
    if (g_terminal_output == nullptr)
        return std::nullopt;
    g_terminal_output->show_due();
    std::optional<ShowTime> moment = g_terminal_output->next_moment();
    if (!moment)
        return std::nullopt;
    return *moment + ShowTextTiming::lag();
}

// Sleeps until `due`, but no less than the shortest wait and no later than
// `latest`: text due soon after other text goes out with it, so that the
// clicks' characters cost a wake-up every few clicks, as their tones do.
void sleep_for_text(ShowTime due, ShowTime latest)
{
    sleep_until(std::min(latest, std::max(due, ShowClock::now() + ShowSchedule::shortest_wait)));
}

// Waits until `moment` on the show's clock, showing the text meanwhile as
// its sound is heard. Text due shortly before `moment` is shown at it.
void wait_until(ShowTime moment)
{
    for (std::optional<ShowTime> due = show_text_due(); due && *due + ShowSchedule::shortest_wait < moment;
         due = show_text_due())
        sleep_for_text(*due, moment);
    sleep_until(moment);
    show_text_due();
}

// Waits until all the show's text has been shown.
void show_the_rest()
{
    for (std::optional<ShowTime> due = show_text_due(); due; due = show_text_due())
        sleep_for_text(*due, *due + ShowSchedule::shortest_wait);
}

}  // namespace

ShowStage::ShowStage()
{
    open_closed_standard_descriptors();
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
    wait_until(g_schedule.end());
    g_tones->end();
    show_the_rest();
    if (g_terminal_output != nullptr)
        g_terminal_output->end_line();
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
    g_tones->wait_until_ready(ShowClock::now() + sound_start_wait);
}

void tone(unsigned hertz, unsigned milliseconds)
{
    const ShowTime now = ShowClock::now();
    g_tones->play(g_schedule.add(hertz, milliseconds, now));
    if (g_schedule.worth_waiting(now))
        wait_until(g_schedule.end());
}

}  // namespace qx
