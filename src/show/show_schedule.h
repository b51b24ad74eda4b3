// The show's timetable. Each tone begins where the one before it ended, on
// one clock, so that the text keeps time however long each step takes, and
// the sound is laid out at the very same times.
#pragma once

#include <chrono>

#include "show/show_clock.h"
#include "show/scheduled_tone.h"

namespace qx {

class ShowSchedule {
public:
    // How far behind its timetable the show may fall and still catch up.
    // Further behind, the program was stopped (Ctrl-Z), its output was held
    // (Ctrl-S) or the machine stalled: the time lost is cut out instead, so
    // that the show goes on at its pace rather than rushing through what it
    // missed.
    static constexpr std::chrono::nanoseconds catch_up_limit = std::chrono::milliseconds(100);

    // Places the next tone, seen from `now` on the show's clock, at
    // next_begins(now).
    ScheduledTone add(unsigned hertz, unsigned milliseconds, ShowTime now);

    // Places the next tone for a player that has its sound placed ahead of
    // its clock, as a web page's audio is: where the one before it ended,
    // as long as that is not before `earliest`, the soonest a tone can
    // still begin on that clock. Once it is, the tones placed have all
    // played out, the show was held up (a stall, a page in the background),
    // and the timetable starts afresh a catch-up limit after `earliest`: a
    // silence, as the lost time is cut out. The first tone begins there too.
    ScheduledTone add_ahead(unsigned hertz, unsigned milliseconds, ShowTime earliest);

    // Where a tone placed at `now` would begin: now for the first tone;
    // where the one before it ended for a later one, or, if the show has
    // fallen further behind than it can catch up, as far after now as the
    // sound output writes ahead: its sound up to there is written already,
    // silence where the show was held up. Text written at `now` belongs
    // there too: it is to be seen with the sound that follows it.
    ShowTime next_begins(ShowTime now) const;

    // When the last tone placed ends.
    ShowTime end() const { return next_; }

    // How far ahead of its timetable the show keeps its tones placed, past
    // what its sound output writes ahead (see place_ahead()). A sound output
    // renders each block from the tones placed by the moment it asks for
    // them; the cover is for the show's thread being held up by a busy
    // machine then. It costs no time at the key: the show places its first
    // tones at once, and the cover is built before the first of them is
    // heard. Text on a terminal is timed on its own, by its sound.
    static constexpr std::chrono::nanoseconds cover = std::chrono::milliseconds(80);
    // How far past the lead the show runs before it waits: the clicks' tones
    // cost the show's thread a wake-up for each run_ahead of them rather
    // than one a click. (On a terminal their characters wake it more often,
    // every TextPacing::shortest_wait: see text_pacing.h.)
    static constexpr std::chrono::nanoseconds run_ahead = std::chrono::milliseconds(20);

    // The sound output writes its sound `written_ahead` ahead of the moment
    // it is heard (see ToneOutput::written_ahead()): the show places its
    // tones that much further ahead. 0 unless told.
    void place_ahead(std::chrono::nanoseconds written_ahead) { written_ahead_ = written_ahead; }
    // How far ahead of its timetable the show keeps its tones placed.
    std::chrono::nanoseconds lead() const { return cover + written_ahead_; }

    // Whether the caller should wait for resume_at() before going on.
    bool worth_waiting(ShowTime now) const { return next_ - now >= lead() + run_ahead; }
    // When a caller that waited goes on: when only the lead is left placed.
    ShowTime resume_at() const { return next_ - lead(); }

private:
    bool started_ = false;
    ShowTime next_{};
    std::chrono::nanoseconds written_ahead_{0};
};

}  // namespace qx
