#include "terminal/text_pacing.h"

#include <algorithm>

namespace qx {

std::optional<ShowTime> TextPacing::show_text_due()
{
    terminal_.show_due(timing_.moment_heard());
    const std::optional<ShowTime> moment = terminal_.next_moment();
    if (!moment)
        return std::nullopt;
    return *moment + timing_.lag();
}

void TextPacing::sleep_for_text(ShowTime due, ShowTime latest)
{
    // Text due soon after other text goes out with it, so that the clicks'
    // characters cost a wake-up every few clicks rather than one a click.
    timing_.sleep_until(std::min(latest, std::max(due, timing_.now() + shortest_wait)));
}

void TextPacing::wait_until(ShowTime moment)
{
    for (std::optional<ShowTime> due = show_text_due(); due && *due + shortest_wait < moment;
         due = show_text_due())
        sleep_for_text(*due, moment);
    timing_.sleep_until(moment);
    show_text_due();
}

void TextPacing::show_the_rest()
{
    for (std::optional<ShowTime> due = show_text_due(); due; due = show_text_due())
        sleep_for_text(*due, *due + shortest_wait);
    terminal_.end_line();
}

}  // namespace qx
