// Fuzzes how qx reads the one key of its pause. The first byte of an input
// picks the character set; the rest is what the user typed. Whatever that
// is, the key read is never longer than the bytes typed, and every byte
// after it is left where it was, for the shell; where the typed bytes begin
// with a whole character or a whole escape sequence, the key is exactly that.
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz_locales.h"
#include "terminal/terminal_key.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& locale, std::size_t expected, std::size_t got)
{
    std::fprintf(stderr, "key reader, %s: %s (expected %zu, got %zu)\n", locale.c_str(), what, expected, got);
    std::abort();
}

// How many bytes the key at the start of `typed` takes, by the parser.
std::size_t parsed_length(const std::uint8_t* typed, std::size_t size, qx::TerminalCharset charset)
{
    qx::KeyParser parser(charset);
    for (std::size_t i = 0; i < size; ++i)
        if (parser.add(typed[i]))
            return i + 1;
    return size;
}

// The length of the whole character `typed` starts with, decoded at once in
// the locale that decodes it (UTF-8 also for ASCII, as terminals there send
// it); 0 if it starts with none. glibc also decodes the five- and six-byte
// forms UTF-8 had before 2003, which no terminal sends: those are none.
std::size_t whole_character(const std::uint8_t* typed, std::size_t size, const qx_fuzz::FuzzLocale& locale)
{
    const bool utf8 = locale.charset != qx::TerminalCharset::Other;
    locale_t before = uselocale(utf8 ? qx_fuzz::fuzz_locales()[0].locale : locale.locale);
    std::mbstate_t state = {};
    wchar_t character = 0;
    const std::size_t length = std::mbrtowc(&character, reinterpret_cast<const char*>(typed), size, &state);
    uselocale(before);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2))
        return 0;
    if (utf8 && static_cast<std::uint32_t>(character) > 0x10FFFF)
        return 0;
    return length == 0 ? 1 : length;
}

// The length of the control sequence `typed` starts with, as ECMA-48 writes
// them (ESC [, parameter bytes, intermediate bytes, a final byte); 0 if it
// starts with none.
std::size_t whole_control_sequence(const std::uint8_t* typed, std::size_t size)
{
    if (size < 3 || typed[0] != 0x1B || typed[1] != '[' || typed[2] == '[')
        return 0;
    std::size_t i = 2;
    while (i < size && typed[i] >= 0x30 && typed[i] <= 0x3F)
        ++i;
    while (i < size && typed[i] >= 0x20 && typed[i] <= 0x2F)
        ++i;
    return i < size && typed[i] >= 0x40 && typed[i] <= 0x7E ? i + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qx_fuzz::fuzz_locales();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A pipe holds what a terminal's queue would; larger inputs say nothing new.
    if (size < 1 || size > 4096)
        return 0;
    const qx_fuzz::FuzzLocale& locale = qx_fuzz::pick(data[0]);
    const std::uint8_t* typed = data + 1;
    const std::size_t typed_size = size - 1;
    locale_t before = uselocale(locale.locale);

    int queue[2];
    if (pipe(queue) != 0)
        std::abort();
    if (typed_size > 0 && write(queue[1], typed, typed_size) != static_cast<ssize_t>(typed_size))
        std::abort();
    close(queue[1]);
    const bool got_key = qx::read_key(queue[0], locale.charset);
    std::vector<std::uint8_t> rest(typed_size + 1);
    ssize_t left = 0;
    for (ssize_t got; (got = read(queue[0], rest.data() + left, rest.size() - left)) > 0;)
        left += got;
    close(queue[0]);
    const std::size_t key = parsed_length(typed, typed_size, locale.charset);
    uselocale(before);

    if (got_key != (typed_size > 0))
        fail("a key without bytes, or bytes without a key", locale.name, typed_size > 0, got_key);
    if (typed_size > 0 && key == 0)
        fail("an empty key", locale.name, 1, 0);
    if (static_cast<std::size_t>(left) != typed_size - key
        || std::memcmp(rest.data(), typed + key, typed_size - key) != 0)
        fail("the bytes after the key were not left as they were", locale.name, typed_size - key,
             static_cast<std::size_t>(left));
    if (typed_size == 0)
        return 0;
    if (typed[0] != 0x1B) {
        const std::size_t character = whole_character(typed, typed_size, locale);
        if (character != 0 && key != character)
            fail("a whole character read as a key of another length", locale.name, character, key);
    } else if (const std::size_t sequence = whole_control_sequence(typed, typed_size); sequence != 0 && key != sequence) {
        fail("a whole control sequence read as a key of another length", locale.name, sequence, key);
    }
    return 0;
}
