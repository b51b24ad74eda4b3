/*
 * Keeps the glyph text in one string until its moment is heard: take() appends and stamps it,
 * show_due() finds how much of the front is due, and show() writes that and removes it.
 */
#include "terminal/terminal_output_buffer.h"

#include "terminal/descriptor_io.h"

namespace qx {

TerminalOutputBuffer::TerminalOutputBuffer(int fd, TerminalCharset charset, const ShowTiming& timing)
    : GlyphOutputBuffer(charset), fd_(fd), timing_(timing)
{
}

bool TerminalOutputBuffer::take(const std::string& shown)
{
    if (failed_)
        return false;
    const ShowTime moment = timing_.moment_of_text();
    waiting_ += shown;
    // Writes in a row for the same moment share one part.
    if (!parts_.empty() && parts_.back().moment == moment)
        parts_.back().end = waiting_.size();
    else
        parts_.push_back({moment, waiting_.size()});
    show_due(timing_.moment_heard());
    return !failed_;
}

void TerminalOutputBuffer::show_due(ShowTime heard)
{
    std::size_t due = 0;
    while (!parts_.empty() && parts_.front().moment <= heard) {
        due = parts_.front().end;
        parts_.pop_front();
    }
    // Zero if nothing is due, or only empty text is; show() needs a last byte to look at.
    if (due > 0)
        show(due);
}

std::optional<ShowTime> TerminalOutputBuffer::next_moment() const
{
    if (parts_.empty())
        return std::nullopt;
    return parts_.front().moment;
}

void TerminalOutputBuffer::end_line()
{
    if (!failed_ && !at_line_start_ && write_all(fd_, "\n", 1))
        at_line_start_ = true;
}

void TerminalOutputBuffer::show(std::size_t bytes)
{
    // All that is due in one write.
    if (!failed_ && !write_all(fd_, waiting_.data(), bytes))
        failed_ = true;
    if (failed_) {
        waiting_.clear();
        parts_.clear();
        return;
    }
    at_line_start_ = waiting_[bytes - 1] == '\n';
    waiting_.erase(0, bytes);
    // Ends count from the start of waiting_: after 5 bytes are shown, a part that ended at 12 ends
    // at 7.
    for (Part& part : parts_)
        part.end -= bytes;
}

}  // namespace qx
