// What the show does alike on every native platform once it has a tone
// output: each tone placed on the show's timetable and handed to the sound,
// the text on a console paced to that sound, and the end waited for until
// the last tone is heard. The platform files wire the console and the
// output to it.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "show/scheduled_tone.h"
#include "show/show_schedule.h"
#include "sound/tone_output.h"
#include "terminal/pacing_clock.h"
#include "terminal/terminal_output_buffer.h"
#include "terminal/text_pacing.h"
#include "terminal/timetable_text_timing.h"

namespace qx {

class TimedShow final {
public:
    TimedShow() = default;
    TimedShow(const TimedShow&) = delete;
    TimedShow& operator=(const TimedShow&) = delete;

    // What stamps the console's text with its moments.
    const TextTiming& text_timing() const { return text_timing_; }
    // The console whose text waits for its sound.
    void pace(TerminalOutputBuffer& console) { text_pacing_.pace(console); }

    // The output the tones go to, once the console is set up.
    void open(std::unique_ptr<ToneOutput> tones);
    // After the key: waits until the output would sound a tone given to it
    // now, no longer than the sound may take to start.
    void wait_for_sound();
    // Places the next tone; returns once only the schedule's lead is left
    // placed ahead of the timetable.
    void tone(unsigned hertz, unsigned milliseconds);
    // After the last tone: waits until it is heard and the text shown, then
    // closes the output. The text written before is flushed by the caller.
    void end();

private:
    // The show's clock, and the lag of its sound once there is one.
    class Clock final : public PacingClock {
    public:
        explicit Clock(const std::unique_ptr<ToneOutput>& tones) : tones_(tones) {}
        ShowTime now() const override;
        void sleep_until(ShowTime moment) override;
        std::chrono::nanoseconds lag() const override;

    private:
        const std::unique_ptr<ToneOutput>& tones_;
    };

    void hand_over_placed();

    std::unique_ptr<ToneOutput> tones_;
    ShowSchedule schedule_;
    Clock clock_{tones_};
    TimetableTextTiming text_timing_{schedule_, clock_};
    TextPacing text_pacing_{clock_};
    // The tones placed since the show last handed tones to the sound:
    // handed over together once the lead is placed, so that a block that
    // the sound thread renders between two of them at the key never finds
    // the second missing.
    std::vector<ScheduledTone> placed_;
    bool begun_ = false;
};

}  // namespace qx
