// The show on a Unix system: the Windows runtime's generator, a one-key pause
// on the terminal, the console's text paced to its sound (text_pacing.h), and
// tones through the best output that can be had.
#include <chrono>
#include <clocale>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "show/crt_rand.h"
#include "terminal/file_output_buffer.h"
#include "terminal/key_pause.h"
#include "platform/platform.h"
#include "show/show_clock.h"
#include "show/show_schedule.h"
#include "sound/outputs/silent_tone_output.h"
#include "sound/sound_start_wait.h"
#include "terminal/standard_descriptors.h"
#include "terminal/terminal_charset.h"
#include "terminal/terminal_output_buffer.h"
#include "terminal/terminal_session.h"
#include "terminal/text_pacing.h"
#include "terminal/timetable_text_timing.h"
#include "sound/outputs/tone_output_choice.h"

namespace qx {

namespace {

CrtRand g_draws;
ShowSchedule g_schedule;
std::unique_ptr<ToneOutput> g_tones;
// The tones placed since the show last handed tones to the sound: handed
// over together once the lead is placed, so that a block that the sound
// thread renders between two of them at the key never finds the second
// missing.
std::vector<ScheduledTone> g_placed;
bool g_show_begun = false;
std::streambuf* g_original_cout_buffer = nullptr;

// The show's clock, and the lag of its sound once there is one.
class ShowPacingClock final : public PacingClock {
public:
    ShowTime now() const override { return ShowClock::now(); }
    void sleep_until(ShowTime moment) override { qx::sleep_until(moment); }
    std::chrono::nanoseconds lag() const override
    {
        return g_tones != nullptr ? g_tones->lag() : std::chrono::nanoseconds::zero();
    }
};

ShowPacingClock g_pacing_clock;
TimetableTextTiming g_text_timing(g_schedule, g_pacing_clock);
TextPacing g_text_pacing(g_pacing_clock);

std::unique_ptr<std::streambuf> make_console_buffer()
{
    if (isatty(STDOUT_FILENO)) {
        auto terminal = std::make_unique<TerminalOutputBuffer>(STDOUT_FILENO, terminal_charset(), g_text_timing);
        g_text_pacing.pace(*terminal);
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

void hand_over_placed()
{
    for (const ScheduledTone& placed : g_placed)
        g_tones->play(placed);
    g_placed.clear();
    if (!g_show_begun) {
        g_show_begun = true;
        g_tones->begin_show();
    }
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
    g_schedule.place_ahead(g_tones->written_ahead());
}

ShowStage::~ShowStage()
{
    std::cout.flush();
    hand_over_placed();
    g_text_pacing.wait_until(g_schedule.end());
    g_tones->end();
    g_text_pacing.show_the_rest();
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
    g_placed.push_back(g_schedule.add(hertz, milliseconds, now));
    if (g_schedule.worth_waiting(now)) {
        hand_over_placed();
        g_text_pacing.wait_until(g_schedule.resume_at());
    }
}

}  // namespace qx
