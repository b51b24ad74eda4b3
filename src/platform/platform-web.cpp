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
#include <algorithm>
#include <chrono>
#include <emscripten.h>
#include <iostream>
#include <string>

#include "show/crt_rand.h"
#include "terminal/glyph_output_buffer.h"
#include "show/show_clock.h"
#include "terminal/pause_prompt.h"
#include "platform/platform.h"
#include "show/show_schedule.h"
#include "sound/sound_start_wait.h"
#include "terminal/terminal_charset.h"
#include "sound/tone_synth.h"

// The page's side, in seconds on the audio clock. Text stamped 0 is shown at
// once.
EM_JS(double, qx_page_audio_time, (), { return qxPage.audioTime(); });
// How far past its clock the browser may already have rendered its sound.
EM_JS(double, qx_page_render_ahead, (), { return qxPage.renderAhead(); });
EM_JS(void, qx_page_write, (const char* text, int length, double at),
      { qxPage.write(UTF8ToString(text, length), at); });
EM_JS(void, qx_page_tone, (unsigned hertz, double begins, double ends), { qxPage.tone(hertz, begins, ends); });
// The page starts its sound with the key, at `level` (a fraction of full
// scale) and waiting up to `start_wait_ms` for the browser's audio.
EM_ASYNC_JS(void, qx_page_wait_for_key, (double level, int start_wait_ms),
            { await qxPage.waitForKey(level, start_wait_ms); });
EM_ASYNC_JS(void, qx_page_wait_until, (double at), { await qxPage.waitUntil(at); });
EM_ASYNC_JS(void, qx_page_end_show, (double at), { await qxPage.endShow(at); });

namespace qx {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// How much of the show is placed on the audio clock ahead of it. The clock
// moves in steps, as the browser renders its sound some buffers at a time
// (up to a few hundred milliseconds at once), and the page's thread may stall (a garbage collection, a busy machine): the
// tones placed ahead carry the sound through both.
constexpr nanoseconds lead = milliseconds(500);
// The show sleeps while more than the lead is placed, then places this much
// more: waking for every few clicks would cost the page far more than the
// tones themselves.
constexpr nanoseconds batch = milliseconds(50);
// How soon after the audio clock a tone may begin, so that the browser's
// rendering takes it in time: its output renders a few milliseconds at a
// time, and the page's thread may be held up a little meanwhile. Never
// sooner than what the browser may already have rendered (see
// soonest_tone()).
constexpr nanoseconds margin = milliseconds(8);
// Where the first tone begins: as soon after the audio clock as the
// browser renders it in time, the show placing the tones after it at once,
// which build the lead while it plays, as the native program builds its
// own.
constexpr nanoseconds first_lead = milliseconds(10);
static_assert(margin < first_lead, "the second tone must not count as fallen behind the first");

// The tones' peak as Web Audio takes it, a fraction of full scale: the level
// at which the program plays natively.
constexpr double tone_level = ToneSynth::amplitude / 32768.0;

CrtRand g_draws;
ShowSchedule g_schedule;
bool g_key_pressed = false;
bool g_tones_started = false;

// The page counts its audio clock in seconds.
using PageSeconds = std::chrono::duration<double>;

// `moment` as the page takes it.
double page_seconds(ShowTime moment)
{
    return PageSeconds(moment.time_since_epoch()).count();
}

// How far past its clock the browser may already have rendered its sound
// (a buffer of its output, which it renders at once): the page's thread
// must have a tone in before the browser renders the next buffer. Its
// audio's own, from the key on.
nanoseconds g_render_ahead{0};

// The soonest a tone may begin: `lead` after the audio clock, and no sooner
// than what the browser may already have rendered past it.
ShowTime soonest_tone(nanoseconds lead)
{
    return ShowClock::now() + std::max(lead, g_render_ahead);
}

// When text written now is shown: the title and the prompt at once; from the
// key on with the sound: with the first tone until it is placed, then where
// the tones placed so far end.
double text_time()
{
    if (g_tones_started)
        return page_seconds(g_schedule.end());
    if (g_key_pressed)
        return page_seconds(soonest_tone(first_lead));
    return 0;
}

// The show's standard output: every character handed to the page at once,
// stamped with its time, each byte a terminal must not be sent raw shown as
// its code page 437 glyph (see glyph_output_buffer.h).
class PageOutputBuffer final : public GlyphOutputBuffer {
public:
    PageOutputBuffer() : GlyphOutputBuffer(TerminalCharset::Utf8) {}

protected:
    bool take(const std::string& shown) override
    {
        qx_page_write(shown.data(), static_cast<int>(shown.size()), text_time());
        return true;
    }
};

PageOutputBuffer g_console;
std::streambuf* g_original_cout_buffer = nullptr;

}  // namespace

// The show's timetable is kept on the page's audio clock, which paces it.
ShowClock::time_point ShowClock::now()
{
    return time_point(std::chrono::round<nanoseconds>(PageSeconds(qx_page_audio_time())));
}

ShowStage::ShowStage()
{
    g_original_cout_buffer = std::cout.rdbuf(&g_console);
}

ShowStage::~ShowStage()
{
    // The page says the show has ended once its last character is shown.
    qx_page_end_show(g_tones_started ? page_seconds(g_schedule.end()) : 0);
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
    qx_page_write(pause_prompt, sizeof pause_prompt - 1, 0);
    // The key is also the gesture a browser asks for before a page may play
    // sound: the page starts its audio clock with it.
    qx_page_wait_for_key(tone_level, static_cast<int>(sound_start_wait.count()));
    g_render_ahead = std::chrono::round<nanoseconds>(PageSeconds(qx_page_render_ahead()));
    g_key_pressed = true;
    qx_page_write("\n", 1, text_time());
}

void tone(unsigned hertz, unsigned milliseconds)
{
    const ShowTime audio = ShowClock::now();
    // After the first, each tone follows the one before it as long as that
    // ends no sooner than the soonest a tone may begin. Only once the tones
    // placed ahead have all but played out has the show lost time, and the
    // schedule starts afresh, a silence later.
    const ScheduledTone placed = g_tones_started ? g_schedule.add_ahead(hertz, milliseconds, soonest_tone(margin))
                                                 : g_schedule.add(hertz, milliseconds, soonest_tone(first_lead));
    g_tones_started = true;
    qx_page_tone(hertz, page_seconds(placed.begins), page_seconds(placed.ends()));
    if (g_schedule.end() - audio >= lead + batch)
        qx_page_wait_until(page_seconds(g_schedule.end() - lead));
}

}  // namespace qx
