// The show in a web browser: the page's terminal for the console, Web Audio
// for the tones, and a key or a tap on the page for the pause. The page's own
// script (web/qx-page.js, the object qxPage) does the browser's part; this
// file is the program's side of it.
//
// Browser timers cannot pace one-millisecond tones (they sleep 4 ms at the
// least), so the show runs ahead of its sound instead: each tone is put on
// the audio clock a little ahead of time, where the one before it ends, and
// each character the show writes is stamped with the time at which its tone
// begins; the page shows it when the audio clock gets there.
#include <cmath>
#include <cstdint>
#include <emscripten.h>
#include <iostream>
#include <streambuf>
#include <string>

#include "crt_rand.h"
#include "platform.h"
#include "show_schedule.h"
#include "terminal_glyphs.h"

// The page's side, in seconds on the audio clock. Text stamped 0 is shown at
// once.
EM_JS(double, qx_page_audio_time, (), { return qxPage.audioTime(); });
EM_JS(void, qx_page_write, (const char* text, int length, double at),
      { qxPage.write(UTF8ToString(text, length), at); });
EM_JS(void, qx_page_tone, (unsigned hertz, double begins, double ends), { qxPage.tone(hertz, begins, ends); });
EM_ASYNC_JS(void, qx_page_wait_for_key, (), { await qxPage.waitForKey(); });
EM_ASYNC_JS(void, qx_page_wait_until, (double at), { await qxPage.waitUntil(at); });
EM_ASYNC_JS(void, qx_page_end_show, (double at), { await qxPage.endShow(at); });

namespace qx {

namespace {

constexpr std::int64_t nanoseconds_per_second = 1000000000;

// How far ahead of the audio clock a tone is put on it. The page's thread
// may stall (a garbage collection, a busy tab) and the tones already put on
// the clock play on meanwhile; with this lead a stall as long as the
// schedule's catch-up limit still leaves its next tone in the future.
constexpr std::int64_t lead = 150 * 1000000LL;
// The first tone goes on the clock sooner, so that the show starts soon
// after the key: no tone before it can be held up, and the tones after it,
// placed at once, fill the lead behind it. Not so much sooner that the
// second tone, placed with the full lead, is further behind the first than
// the schedule catches up.
constexpr std::int64_t first_lead = 70 * 1000000LL;
static_assert(lead - first_lead < ShowSchedule::catch_up_limit);

CrtRand g_draws;
ShowSchedule g_schedule;
bool g_key_pressed = false;
bool g_tones_started = false;

double seconds(std::int64_t nanoseconds)
{
    return static_cast<double>(nanoseconds) / nanoseconds_per_second;
}

// The earliest time on the audio clock for which a tone can be put on it
// safely, `ahead` of the audio.
std::int64_t schedule_now(std::int64_t ahead = lead)
{
    return std::llround(qx_page_audio_time() * nanoseconds_per_second) + ahead;
}

// When text written now is shown: the title and the prompt at once; from the
// key on with the sound: with the first tone until it is placed, then where
// the tones placed so far end.
double text_time()
{
    if (g_tones_started)
        return seconds(g_schedule.end());
    if (g_key_pressed)
        return seconds(schedule_now(first_lead));
    return 0;
}

// The show's standard output: every character handed to the page at once,
// stamped with its time, each byte a terminal must not be sent raw shown as
// its code page 437 glyph (see terminal_glyphs.h).
class PageOutputBuffer final : public std::streambuf {
public:
    PageOutputBuffer() : glyphs_(TerminalCharset::Utf8) {}

protected:
    int_type overflow(int_type ch) override
    {
        if (traits_type::eq_int_type(ch, traits_type::eof()))
            return traits_type::not_eof(ch);
        char byte = traits_type::to_char_type(ch);
        xsputn(&byte, 1);
        return ch;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        std::string shown;
        for (std::streamsize i = 0; i < count; ++i)
            shown += glyphs_[static_cast<unsigned char>(text[i])];
        qx_page_write(shown.data(), static_cast<int>(shown.size()), text_time());
        return count;
    }

private:
    TerminalGlyphs glyphs_;
};

PageOutputBuffer g_console;
std::streambuf* g_original_cout_buffer = nullptr;

}  // namespace

ShowStage::ShowStage()
{
    g_original_cout_buffer = std::cout.rdbuf(&g_console);
}

ShowStage::~ShowStage()
{
    // The page says the show has ended once its last character is shown.
    qx_page_end_show(g_tones_started ? seconds(g_schedule.end()) : 0);
    std::cout.rdbuf(g_original_cout_buffer);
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
    const char prompt[] = "Press any key to continue . . . ";
    qx_page_write(prompt, sizeof prompt - 1, 0);
    // The key is also the gesture a browser asks for before a page may play
    // sound: the page starts its audio clock with it.
    qx_page_wait_for_key();
    g_key_pressed = true;
    qx_page_write("\n", 1, text_time());
}

void tone(unsigned hertz, unsigned milliseconds)
{
    const std::int64_t now = schedule_now();
    const ScheduledTone placed = g_schedule.add(hertz, milliseconds, g_tones_started ? now : now - lead + first_lead);
    g_tones_started = true;
    qx_page_tone(hertz, seconds(placed.begins), seconds(placed.ends()));
    if (g_schedule.worth_waiting(now))
        qx_page_wait_until(seconds(g_schedule.end() - lead));
}

}  // namespace qx
