// The text of a show paced to its sound, on a clock the test moves: each
// character is seen when the tone that follows it is heard (its place on the
// timetable plus the sound's lag), not before and less than the shortest
// wait after, in the order written; and the clicks' characters do not cost a
// wake-up each.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "show/show_schedule.h"
#include "support/show_time.h"
#include "terminal/terminal_output_buffer.h"
#include "terminal/text_pacing.h"
#include "terminal/show_timing.h"

namespace {

using namespace std::chrono_literals;
using qx::ShowSchedule;
using qx::ShowTime;
using std::chrono::nanoseconds;

const ShowTime show_start = qx_test::at(7s);

// A clock that a sleep moves on at once, and the show's moments by its
// timetable. Before the clock moves, it takes what the terminal has been
// sent, which was therefore seen at the time it leaves.
class SteppedClock final : public qx::ShowTiming {
public:
    SteppedClock(int terminal, const ShowSchedule& schedule) : terminal_(terminal), schedule_(schedule) {}

    ShowTime now() const override { return time_; }
    void sleep_until(ShowTime moment) override
    {
        look();
        if (++sleeps > 1'000'000)
            throw std::runtime_error("the pacing sleeps on and on without the clock moving");
        time_ = std::max(time_, moment);
    }
    nanoseconds lag() const override { return sound_lag; }
    ShowTime moment_of_text() const override { return schedule_.next_begins(time_); }

    // Takes what reached the terminal since the last look, seen now.
    void look()
    {
        char chunk[256];
        for (ssize_t got; (got = read(terminal_, chunk, sizeof chunk)) > 0;)
            for (ssize_t i = 0; i < got; ++i)
                seen.push_back({chunk[i], time_});
    }

    struct Seen {
        char character;
        ShowTime at;
    };
    std::vector<Seen> seen;
    int sleeps = 0;
    nanoseconds sound_lag{0};

private:
    int terminal_;
    const ShowSchedule& schedule_;
    ShowTime time_ = show_start;
};

class TextPacingTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe2(pipe_, O_NONBLOCK), 0);
        clock_ = std::make_unique<SteppedClock>(pipe_[0], schedule_);
        terminal_ = std::make_unique<qx::TerminalOutputBuffer>(pipe_[1], qx::TerminalCharset::Utf8, *clock_);
        pacing_ = std::make_unique<qx::TextPacing>(*clock_, *terminal_);
        out_ = std::make_unique<std::ostream>(terminal_.get());
    }
    void TearDown() override
    {
        close(pipe_[0]);
        close(pipe_[1]);
    }

    // A tone as the show plays one: on the timetable, then a wait for it
    // once the show has run far enough ahead.
    void tone(unsigned milliseconds)
    {
        const ShowTime now = clock_->now();
        schedule_.add(440, milliseconds, now);
        if (schedule_.worth_waiting(now))
            pacing_->wait_until(schedule_.end());
    }

    // The show's end: the last tone's time, then the text still waiting.
    void end()
    {
        pacing_->wait_until(schedule_.end());
        pacing_->show_the_rest();
        clock_->look();
    }

    // Writes `text` with the tone that follows it, which begins at `begins`
    // if the show keeps time; notes when it is due to be seen.
    void text_before_tone(char text, ShowTime begins)
    {
        *out_ << text;
        written_.push_back({text, begins + clock_->sound_lag});
    }

    // Every character was seen, in the order written, once its tone was
    // heard and less than the shortest wait later.
    void expect_each_seen_with_its_sound()
    {
        ASSERT_EQ(clock_->seen.size(), written_.size() + 1) << "and the line feed at the end";
        for (std::size_t i = 0; i < written_.size(); ++i) {
            const SteppedClock::Seen& seen = clock_->seen[i];
            ASSERT_EQ(seen.character, written_[i].character) << "character " << i;
            EXPECT_GE(seen.at, written_[i].due) << "character " << i << " seen before its sound";
            EXPECT_LT(seen.at, written_[i].due + qx::TextPacing::shortest_wait)
                << "character " << i << " seen " << (seen.at - written_[i].due).count() << " ns late";
        }
        EXPECT_EQ(clock_->seen.back().character, '\n');
    }

    int pipe_[2] = {-1, -1};
    ShowSchedule schedule_;
    std::unique_ptr<SteppedClock> clock_;
    std::unique_ptr<qx::TerminalOutputBuffer> terminal_;
    std::unique_ptr<qx::TextPacing> pacing_;
    std::unique_ptr<std::ostream> out_;
    struct Written {
        char character;
        ShowTime due;
    };
    std::vector<Written> written_;
};

struct PacedShow {
    const char* name;
    unsigned tone_ms;     // each tone's length
    unsigned tones;       // how many
    nanoseconds lag;      // how far behind the timetable the sound is heard
};

void PrintTo(const PacedShow& c, std::ostream* os)
{
    *os << c.name;
}

class TextPacedToSound : public TextPacingTest, public testing::WithParamInterface<PacedShow> {};

TEST_P(TextPacedToSound, EachCharacterIsSeenAsTheToneAfterItIsHeard)
{
    const PacedShow& show = GetParam();
    clock_->sound_lag = show.lag;
    ShowTime begins = show_start;
    for (unsigned i = 0; i < show.tones; ++i) {
        text_before_tone(static_cast<char>('a' + i % 26), begins);
        tone(show.tone_ms);
        begins += std::chrono::milliseconds(show.tone_ms);
    }
    text_before_tone('!', begins); // the last text has no tone after it
    end();
    expect_each_seen_with_its_sound();
}

INSTANTIATE_TEST_SUITE_P(
    Show, TextPacedToSound,
    testing::Values(PacedShow{"MelodyWithoutSound", 57, 40, 0ms},
                    PacedShow{"MelodyOnAServer", 57, 40, 330ms},
                    PacedShow{"ClicksWithoutSound", 1, 2000, 0ms},
                    PacedShow{"ClicksOnAServer", 1, 2000, 330ms},
                    PacedShow{"ClicksWithALagOfPartOfAMillisecond", 1, 2000, 129'700us}),
    [](const testing::TestParamInfo<PacedShow>& info) { return std::string(info.param.name); });

// Before the show has a sound, its text is seen as it is written.
TEST_F(TextPacingTest, TextBeforeTheSoundIsSeenAtOnce)
{
    *out_ << "Can you beat the encryption? \n";
    clock_->look();
    ASSERT_EQ(clock_->seen.size(), 30U);
    EXPECT_EQ(clock_->seen.back().at, show_start);
    EXPECT_EQ(clock_->sleeps, 0);
}

// The clicks' characters go out a few at a time: a wake-up for text at most
// every shortest wait, besides one for the timetable every time the show
// has run ahead of it.
TEST_F(TextPacingTest, ClicksCostAWakeUpEveryFewClicks)
{
    clock_->sound_lag = 330ms;
    const unsigned clicks = 2000;
    for (unsigned i = 0; i < clicks; ++i) {
        tone(1);
        *out_ << 'x';
    }
    end();
    const nanoseconds length = clicks * 1ms + clock_->sound_lag;
    const auto most = length / qx::TextPacing::shortest_wait + length / ShowSchedule::run_ahead + 2;
    EXPECT_LE(clock_->sleeps, most);
    EXPECT_EQ(clock_->seen.size(), clicks + 1);
}

}  // namespace
