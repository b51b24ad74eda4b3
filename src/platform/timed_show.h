// What the show does alike on every native platform once it has a tone
// output: each tone placed on the show's timetable and handed to the sound,
// the text on a terminal paced to that sound, and the end waited for until
// the last tone is heard. The platform files give it the terminal and the
// output.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "show/scheduled_tone.h"
#include "show/show_schedule.h"
#include "sound/tone_output.h"
#include "terminal/show_timing.h"
#include "terminal/terminal_charset.h"
#include "terminal/terminal_output_buffer.h"
#include "terminal/text_pacing.h"

namespace qx {

class TimedShow final : private ShowTiming {
public:
    TimedShow() = default;
    TimedShow(const TimedShow&) = delete;
    TimedShow& operator=(const TimedShow&) = delete;

    // The console's buffer for a terminal (or Windows' console) on `fd`,
    // its text stamped with its moments and shown as its sound is heard.
    // It is to outlive the show's text. Without one, the show's text is
    // not paced: to a file or a pipe, it goes out as it is written.
    std::unique_ptr<TerminalOutputBuffer> paced_terminal(int fd, TerminalCharset charset);

    // The output the tones go to, once the console is set up.
    void open(std::unique_ptr<ToneOutput> tones);
    // After the key: waits until the output would sound a tone given to it
    // now, no longer than the sound may take to start.
    void wait_for_sound();
    // Places the next tone; returns once only the schedule's lead is left
    // placed ahead of the timetable.
    void tone(unsigned hertz, unsigned milliseconds);
    // After the last tone: waits until it is heard and the text shown, then
    // closes the output; returns what became of its sound, if it was lost
    // (ToneOutput::story()). The text written before is flushed by the
    // caller.
    std::string end();

private:
    // The show's timing, for the terminal's text.
    ShowTime now() const override;
    void sleep_until(ShowTime moment) override;
    std::chrono::nanoseconds lag() const override;
    ShowTime moment_of_text() const override;

    // Waits until `moment`, showing the text meanwhile as it is heard.
    void wait_until(ShowTime moment);
    void hand_over_placed();

    std::unique_ptr<ToneOutput> tones_;
    ShowSchedule schedule_;
    std::optional<TextPacing> text_pacing_;
    // The tones placed since the show last handed tones to the sound:
    // handed over together once the lead is placed, so that a block that
    // the sound thread renders between two of them at the key never finds
    // the second missing.
    std::vector<ScheduledTone> placed_;
    bool begun_ = false;
};

}  // namespace qx
