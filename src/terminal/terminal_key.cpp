#include "terminal/terminal_key.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "terminal/descriptor_io.h"

namespace qx {

namespace {

const unsigned char escape = 0x1B;

// How many continuation bytes follow a UTF-8 lead byte; 0 for a byte that
// is a whole character or cannot start one.
int utf8_continuation_bytes(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 1;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 2;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 3;
    return 0;
}

bool byte_arrives_within(int terminal, int milliseconds)
{
    pollfd ready = {terminal, POLLIN, 0};
    int result;
    do {
        result = poll(&ready, 1, milliseconds);
    } while (result < 0 && errno == EINTR);
    return result > 0 && (ready.revents & POLLIN) != 0;
}

}  // namespace

KeyParser::KeyParser(TerminalCharset charset) : charset_(charset) {}

bool KeyParser::add(unsigned char byte)
{
    switch (state_) {
    case State::Start:
        if (byte == escape) {
            state_ = State::Escape;
            return false;
        }
        return start_character(byte);
    case State::Character:
        return continue_character(byte);
    case State::Escape:
        if (byte == '[') {
            state_ = State::SequenceStart;
            return false;
        }
        if (byte == 'O') {
            state_ = State::SingleShift;
            return false;
        }
        if (byte == escape)
            return true; // Alt+Escape
        return start_character(byte); // Alt+key
    case State::SequenceStart:
        if (byte == '[') {
            state_ = State::LinuxFunctionKey;
            return false;
        }
        state_ = State::Sequence;
        return add(byte);
    case State::Sequence:
        // Parameter bytes (0x30 to 0x3F) and intermediate bytes (0x20 to
        // 0x2F) go on; the final byte, or anything that cannot belong, ends it.
        return byte < 0x20 || byte > 0x3F;
    case State::LinuxFunctionKey:
        return true;
    case State::SingleShift:
        // A modifier's digits may come before the final byte.
        return byte < 0x30 || byte > 0x3F;
    }
    return true;
}

bool KeyParser::start_character(unsigned char byte)
{
    if (charset_ == TerminalCharset::Other) {
        conversion_ = std::mbstate_t{};
        state_ = State::Character;
        return locale_character_complete(byte);
    }
    continuation_bytes_ = utf8_continuation_bytes(byte);
    state_ = State::Character;
    return continuation_bytes_ == 0;
}

bool KeyParser::continue_character(unsigned char byte)
{
    if (charset_ == TerminalCharset::Other)
        return locale_character_complete(byte);
    // A byte that is no continuation ends the key early: it has been read
    // and cannot be given back.
    if ((byte & 0xC0) != 0x80)
        return true;
    return --continuation_bytes_ == 0;
}

bool KeyParser::locale_character_complete(unsigned char byte)
{
    char c = static_cast<char>(byte);
    return std::mbrtowc(nullptr, &c, 1, &conversion_) != static_cast<std::size_t>(-2);
}

bool read_key(int terminal, TerminalCharset charset)
{
    KeyParser key(charset);
    unsigned char byte;
    if (!read_byte(terminal, byte))
        return false;
    while (!key.add(byte) && byte_arrives_within(terminal, key_byte_gap_ms) && read_byte(terminal, byte)) {
    }
    return true;
}

}  // namespace qx
