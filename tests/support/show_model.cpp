/*
 * Works out from a seed the text and the tones that a show must consist of, and goes the other way
 * by trying seeds until one fits. A single sequence of draws feeds both text and tones:
 * expected_show walks it once from front to back, so the order in which draws are taken is part of
 * the model. The two searches keep no state between candidates but start the sequence afresh for
 * each.
 */
#include "show_model.h"

namespace qx_test {

const char announcement_text[] = "\nYou are elite!\nYou deserve a great song!\nQX-Vuviderid starts playing..\nW";
const char credits_text[] = "Brought to you by the famous QX-Ruva!\n\n\n";

std::vector<int> crt_draws(std::uint32_t seed, std::size_t count)
{
    std::vector<int> draws;
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps at 2^32, which the sequence relies on. Seed 1 gives the state
        // 2745024, whose bits 16 to 30 are 41, the first draw.
        state = state * 214013u + 2531011u;
        draws.push_back(static_cast<int>((state >> 16) & 0x7FFF));
    }
    return draws;
}

std::string title_screen()
{
    static const char* const lines[] = {
        "           ########",
        "          #      ##",
        "         #      # #",
        "        ########  #",
        "        #      #  #",
        "        #      # # ",
        "        #########  ",
        "                   ",
        "#############################",
        "#CAN YOU FEEL THE GROOVE??  #",
        "#        I SURE AS HELL CAN!#",
        "#CLOSE YOUR EYES AND FEEL!  #",
        "#############################",
        "                             ",
        "Can you find part 2..        ",
        "Can you beat the encryption? ",
    };
    std::string title;
    for (const char* line : lines)
        title += std::string(line) + "\n";
    return title;
}

unsigned Show::total_milliseconds() const
{
    unsigned total = 0;
    for (const Tone& tone : tones)
        total += tone.milliseconds;
    return total;
}

unsigned Show::melody_milliseconds() const
{
    unsigned total = 0;
    for (std::size_t i = 0; i < melody_tones && i < tones.size(); ++i)
        total += tones[i].milliseconds;
    return total;
}

Show expected_show(std::uint32_t seed)
{
    // 2 * 200 + 20000 = 20400 draws, just as many as the two loops below use up.
    std::vector<int> draws = crt_draws(seed, 2 * melody_tones + clicks);
    Show show;
    show.title = title_screen();
    show.after_pause = announcement_text;
    std::size_t next = 0;
    for (std::size_t i = 0; i < melody_tones; ++i) {
        show.after_pause += 'e';
        // Pitch comes before length, in separate statements so that the order is fixed. Seed 1
        // draws 41 and 18467: 51 Hz for 77 ms.
        unsigned hertz = static_cast<unsigned>(draws[next++] % 3000 + 10);
        unsigned milliseconds = static_cast<unsigned>(draws[next++] % 100 + 10);
        show.tones.push_back({hertz, milliseconds});
    }
    show.after_pause += credits_text;
    for (std::size_t i = 0; i < clicks; ++i) {
        show.tones.push_back({1000, 1});
        show.after_pause += static_cast<char>(draws[next++] % 100 + 1);
    }
    return show;
}

std::uint32_t seed_with_first_tone(unsigned milliseconds, std::uint32_t from)
{
    std::uint32_t seed = from;
    // Draw 1 is the first tone's length. The length asked for must be 10 to 109, or the search
    // finds no end.
    while (static_cast<unsigned>(crt_draws(seed, 2)[1] % 100 + 10) != milliseconds)
        ++seed;
    return seed;
}

long long find_seed(const std::string& output, std::uint32_t first, std::uint32_t last)
{
    for (std::uint32_t seed = first; seed <= last; ++seed) {
        Show show = expected_show(seed);
        if (output == show.title + show.after_pause)
            return seed;
    }
    return -1;
}

}  // namespace qx_test
