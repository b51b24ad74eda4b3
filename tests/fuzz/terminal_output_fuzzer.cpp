// Fuzzes what qx sends a terminal for the show's text. The first byte of an
// input picks the character set, the second how the text is cut into writes
// and how far the sound lags behind it; the rest is the text. Whatever the
// text, the terminal gets nothing but printable characters and the five
// controls that act (bell, backspace, tab, line feed,
// carriage return), one character for each byte of text, those five in
// their places, and all of it once its sound has been heard.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "terminal/terminal_output_buffer.h"
#include "fuzz_locales.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& locale, std::size_t at)
{
    std::fprintf(stderr, "terminal output, %s: %s (at %zu)\n", locale.c_str(), what, at);
    std::abort();
}

bool acts(std::uint32_t character)
{
    return character == '\a' || character == '\b' || character == '\t' || character == '\n' || character == '\r';
}

// A character a terminal shows rather than acts on: no C0 or C1 control, no
// DEL.
bool printable(std::uint32_t character)
{
    return character >= 0x20 && character != 0x7F && !(character >= 0x80 && character <= 0x9F);
}

// Decodes strict UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF); false at the first byte that is not.
bool decode_utf8(const std::string& bytes, std::vector<std::uint32_t>& characters, std::size_t& bad)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                             : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > bytes.size()) {
            bad = i;
            return false;
        }
        std::uint32_t character = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                bad = i;
                return false;
            }
            character = character << 6 | (next & 0x3F);
        }
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (character < smallest[length] || (character >= 0xD800 && character <= 0xDFFF) || character > 0x10FFFF) {
            bad = i;
            return false;
        }
        characters.push_back(character);
        i += length;
    }
    return true;
}

// Text written now belongs to the current write's moment; the sound is
// heard as far behind as the fuzzer says.
class FuzzTiming final : public qx::ShowTiming {
public:
    qx::ShowTime now() const override { return heard_; }
    void sleep_until(qx::ShowTime) override {}
    std::chrono::nanoseconds lag() const override { return std::chrono::nanoseconds::zero(); }
    qx::ShowTime moment_of_text() const override { return text_; }
    qx::ShowTime text_{std::chrono::nanoseconds(0)};
    qx::ShowTime heard_{std::chrono::nanoseconds(-1)};
};

// The fuzzer's moments follow each other a nanosecond apart.
constexpr std::chrono::nanoseconds moment_step{1};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qx_fuzz::fuzz_locales();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Three bytes at most for each byte of text: all of it fits a pipe.
    if (size < 2 || size > 4096)
        return 0;
    const qx_fuzz::FuzzLocale& locale = qx_fuzz::pick(data[0]);
    const unsigned cuts = data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    int screen[2];
    if (pipe(screen) != 0)
        std::abort();
    fcntl(screen[1], F_SETPIPE_SZ, 1 << 20);
    FuzzTiming timing;
    {
        qx::TerminalOutputBuffer terminal(screen[1], locale.charset, timing);
        // Writes of 1 to 8 bytes, each the next moment; the sound of a
        // moment heard 0 to 7 moments later, shown as the show goes on.
        const std::size_t piece = 1 + (cuts & 7);
        const std::chrono::nanoseconds lag = moment_step * (cuts >> 5);
        for (std::size_t at = 0; at < text.size(); at += piece) {
            timing.text_ += moment_step;
            terminal.sputn(text.data() + at, static_cast<std::streamsize>(std::min(piece, text.size() - at)));
            timing.heard_ = timing.text_ - lag;
            terminal.show_due(timing.heard_);
        }
        timing.heard_ = timing.text_;
        terminal.show_due(timing.heard_);
        if (terminal.next_moment())
            fail("text still waiting once all its sound was heard", locale.name, 0);
    }
    close(screen[1]);
    std::string shown;
    char buffer[65536];
    for (ssize_t got; (got = read(screen[0], buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(got));
    close(screen[0]);

    std::vector<std::uint32_t> characters;
    if (locale.charset == qx::TerminalCharset::Utf8) {
        std::size_t bad = 0;
        if (!decode_utf8(shown, characters, bad))
            fail("not UTF-8", locale.name, bad);
    } else {
        for (char byte : shown)
            characters.push_back(static_cast<unsigned char>(byte));
        for (std::size_t i = 0; i < characters.size(); ++i)
            if (characters[i] >= 0x80)
                fail("a byte past ASCII in a character set that may not have it", locale.name, i);
    }
    if (characters.size() != text.size())
        fail("not one character for each byte of text", locale.name, characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const bool should_act = acts(static_cast<unsigned char>(text[i]));
        if (should_act ? characters[i] != static_cast<unsigned char>(text[i]) : !printable(characters[i]))
            fail(should_act ? "a control the console acted on, not passed on" : "a character the terminal acts on",
                 locale.name, i);
    }
    return 0;
}
