// The terminal's side of "each character when its sound is heard": text
// waits until the moment of the show it belongs to has been heard, goes out
// in the order written, and, before the show begins, goes out at once.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <ostream>
#include <string>
#include <unistd.h>

#include "terminal/terminal_output_buffer.h"
#include "support/show_time.h"

namespace {

using qx::ShowTime;
using qx::TerminalCharset;
using qx::TerminalOutputBuffer;
using qx_test::at;
using namespace std::chrono_literals;

// The show's moments as a test sets them: the sound heard as the clock
// stands, with no lag.
struct SetTiming final : qx::ShowTiming {
    ShowTime text = at(0ns);
    ShowTime heard = at(0ns);
    ShowTime now() const override { return heard; }
    void sleep_until(ShowTime) override {}
    std::chrono::nanoseconds lag() const override { return 0ns; }
    ShowTime moment_of_text() const override { return text; }
};

class TerminalTextTiming : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe2(pipe_, O_NONBLOCK), 0);
        buffer_ = std::make_unique<TerminalOutputBuffer>(pipe_[1], TerminalCharset::Utf8, timing_);
        out_ = std::make_unique<std::ostream>(buffer_.get());
    }
    void TearDown() override
    {
        close(pipe_[0]);
        close(pipe_[1]);
    }

    // What has reached the terminal since the last look.
    std::string shown()
    {
        std::string bytes;
        char chunk[256];
        for (ssize_t got; (got = read(pipe_[0], chunk, sizeof chunk)) > 0;)
            bytes.append(chunk, static_cast<std::size_t>(got));
        return bytes;
    }

    int pipe_[2] = {-1, -1};
    SetTiming timing_;
    std::unique_ptr<TerminalOutputBuffer> buffer_;
    std::unique_ptr<std::ostream> out_;
};

TEST_F(TerminalTextTiming, BeforeTheShowTextGoesOutAtOnce)
{
    timing_.text = timing_.heard = at(1000ns);
    *out_ << "Can you beat the encryption? " << std::endl;
    EXPECT_EQ(shown(), "Can you beat the encryption? \n");
    EXPECT_FALSE(buffer_->next_moment().has_value());
}

TEST_F(TerminalTextTiming, EachCharacterWaitsForItsMomentToBeHeard)
{
    timing_.heard = at(0ns);
    timing_.text = at(100ns);
    *out_ << "W" << "e";
    timing_.text = at(150ns);
    *out_ << "e";
    timing_.text = at(151ns);
    *out_ << '\x03'; // a click's character, shown as its glyph
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(buffer_->next_moment(), at(100ns));

    timing_.heard = at(149ns);
    buffer_->show_due(timing_.heard);
    EXPECT_EQ(shown(), "We");
    EXPECT_EQ(buffer_->next_moment(), at(150ns));

    // Text written once its moment has been heard goes out with the rest.
    timing_.heard = at(200ns);
    timing_.text = at(160ns);
    *out_ << "d";
    EXPECT_EQ(shown(), "e\u2665d");
    EXPECT_FALSE(buffer_->next_moment().has_value());
}

// At the end of the show, the shell's prompt starts on a line of its own,
// however the show's last character left the cursor.
struct LastTextCase {
    const char* name;
    const char* text;  // what the show wrote last
    const char* after; // what end_line() adds
};

void PrintTo(const LastTextCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShowEnd : public TerminalTextTiming, public testing::WithParamInterface<LastTextCase> {};

TEST_P(ShowEnd, LeavesTheCursorAtTheStartOfALine)
{
    timing_.text = timing_.heard = at(1000ns);
    *out_ << GetParam().text;
    const std::string text = shown();
    buffer_->end_line();
    EXPECT_EQ(shown(), GetParam().after) << "after " << text;
    // Once, however often it is asked.
    buffer_->end_line();
    EXPECT_EQ(shown(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Text, ShowEnd,
    testing::Values(LastTextCase{"ALetter", "Brought to you\n\n\n%", "\n"},
                    LastTextCase{"AControlCharacterShownAsItsGlyph", "d\x1b", "\n"},
                    LastTextCase{"ACarriageReturn", "abc\r", "\n"},
                    LastTextCase{"ALineFeed", "abc\n", ""},
                    LastTextCase{"Nothing", "", ""}),
    [](const testing::TestParamInfo<LastTextCase>& info) { return std::string(info.param.name); });

}  // namespace
