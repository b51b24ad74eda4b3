// Where the show's tones go: a stream through the first sound API that plays
// (stream/sound_stream.h, outputs/sound_outputs.h), or silence.
// An output only turns tones into sound; the show's timetable (see
// show_schedule.h) decides when each tone begins, and the show keeps that
// time whether or not an output plays.
#pragma once

#include <chrono>
#include <string>

#include "show/show_clock.h"
#include "show/scheduled_tone.h"

namespace qx {

class ToneOutput {
public:
    virtual ~ToneOutput() = default;

    // Returns once the output would sound a tone given to it now, or at
    // `give_up` (on the show's clock), whichever comes first.
    virtual void wait_until_ready(ShowTime give_up) = 0;

    // Sounds `tone` at its time. Returns at once: the show's thread never
    // waits for the sound.
    virtual void play(const ScheduledTone& tone) = 0;
    // The tones played so far are the show's first, and the show's cover is
    // placed: an output that holds silence queued for the pause plays them
    // in its place now, rather than after it.
    virtual void begin_show() {}

    // No more tones will come: the output may play out what it holds.
    virtual void end() = 0;

    // Returns once everything played has been heard.
    virtual void finish() = 0;

    // How long after its moment on the timetable the sound of that moment is
    // heard, from the time the output is ready for the show (the text
    // waits as long: see text_pacing.h). 0 until then, and for silence.
    virtual std::chrono::nanoseconds lag() const = 0;

    // How far ahead of the moment it is heard the output writes the show's
    // sound, past its lag: the show places its tones that much further
    // ahead (ShowSchedule::place_ahead()). Known once the output is open.
    virtual std::chrono::nanoseconds written_ahead() const { return std::chrono::nanoseconds::zero(); }

    // After finish(): what became of the sound, for a line on stderr after
    // the show ("the sound was lost ... and came back ..."); empty if it
    // played throughout.
    virtual std::string story() const { return {}; }
};

}  // namespace qx
