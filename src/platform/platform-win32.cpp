// The show on Windows: the C runtime's generator, the command interpreter's
// pause, the console's text paced to its sound (timed_show.h), and tones
// through the session's audio device, followed to the default device when
// that changes. Without a device the show plays silently, in time: Beep,
// which since Windows 7 plays on the session's device too, would have none
// either.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <windows.h>

#include "platform/platform.h"
#include "platform/timed_show.h"
#include "sound/outputs/silent_tone_output.h"
#include "sound/outputs/sound_outputs.h"
#include "terminal/terminal_charset.h"

namespace qx {

namespace {

TimedShow g_show;
std::streambuf* g_original_cout_buffer = nullptr;

// On a console, the text paced to its sound, every byte that would act as
// a console command shown as its code page 437 picture. To a file or a
// pipe, the bytes as the C runtime writes them (CR LF in text mode): none.
std::unique_ptr<std::streambuf> make_console_buffer()
{
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
        return nullptr;
    return g_show.paced_terminal(_fileno(stdout), TerminalCharset::Utf8);
}

// Outlives every use of cout, the flush at exit included.
std::streambuf* console_buffer()
{
    static std::unique_ptr<std::streambuf> buffer = make_console_buffer();
    return buffer.get();
}

}  // namespace

ShowStage::ShowStage()
{
    if (std::streambuf* console = console_buffer())
        g_original_cout_buffer = std::cout.rdbuf(console);
    std::string problem;
    if (std::unique_ptr<ToneOutput> sound = open_sound_output(problem)) {
        g_show.open(std::move(sound));
        return;
    }
    std::cerr << "qx: no sound device (" << problem << "); the show plays silently" << std::endl;
    g_show.open(std::make_unique<SilentToneOutput>());
}

ShowStage::~ShowStage()
{
    std::cout.flush();
    // After the show, so that on a console it comes after the show's text.
    const std::string story = g_show.end();
    if (!story.empty())
        std::cerr << "qx: " << story << std::endl;
    if (g_original_cout_buffer != nullptr)
        std::cout.rdbuf(g_original_cout_buffer);
}

void seed_draws(unsigned seed)
{
    std::srand(seed);
}

int draw()
{
    return std::rand();
}

void pause()
{
    std::cout.flush();
    std::system("Pause");
    g_show.wait_for_sound();
}

void tone(unsigned hertz, unsigned milliseconds)
{
    g_show.tone(hertz, milliseconds);
}

}  // namespace qx
