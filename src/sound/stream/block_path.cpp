#include "sound/stream/block_path.h"

#include <algorithm>

#include "sound/tone_synth.h"

namespace qx {

namespace {

std::chrono::nanoseconds duration_of(std::size_t samples)
{
    return duration_of_samples(static_cast<std::int64_t>(samples));
}

}  // namespace

BlockPath::BlockPath() : samples_(static_cast<std::size_t>(samples_in(longest_block)), 0) {}

std::size_t BlockPath::render(const BlockHeard& heard, std::int16_t* samples, std::size_t count)
{
    switch (heard.flow) {
    case BlockFlow::follows_on:
        feed_.follow_latency(heard.at);
        break;
    case BlockFlow::broke_off:
        feed_.resync();
        break;
    case BlockFlow::unknown:
        break;
    }
    return feed_.render(heard.at, samples, count);
}

void BlockPath::render_asked(ShowTime asked_at, const BlockHeard& heard, std::int16_t* samples, std::size_t count)
{
    feed_.take_tones();
    render(heard, samples, count);
    feed_.report_to_show();
    // The block is asked for when its last sample's place comes: its first
    // is heard a block after its place, past its latency.
    news_.took_block(heard.at - asked_at + duration_of(count));
    news_.steady();
}

bool BlockPath::write_due(PushDevice& device)
{
    // A stream set going again is written to at once; one that breaks again
    // at once is left to the next write.
    bool recovered = false;
    for (;;) {
        switch (write_block(device)) {
        case Written::block:
            break;
        case Written::all_due:
            return true;
        case Written::broke:
            if (recovered)
                return true;
            if (!recover(device))
                return false;
            recovered = true;
            break;
        }
    }
}

BlockPath::Written BlockPath::write_block(PushDevice& device)
{
    const PushDevice::Geometry& shape = device.geometry();
    feed_.take_tones();
    if (phase_ == ShowPhase::pause && feed_.show_begun())
        phase_ = ShowPhase::show_begins;
    if (rendered_waiting()) {
        if (!write_rendered(device))
            return Written::broke;
        if (rendered_waiting()) {
            // The device is full: it has room again once a block has played.
            until_room_ = duration_of(shape.least_block);
            return Written::all_due;
        }
        report(device);
    }

    PushDevice::Room room{};
    if (!device.room(phase_, room))
        return Written::broke;
    const std::size_t kept = phase_ == ShowPhase::pause ? shape.pause_fill : shape.buffer;
    const std::size_t wanted = kept > room.queued ? kept - room.queued : 0;
    std::size_t count = std::min({wanted, room.free, shape.most_block, samples_.size()});
    if (count == 0 || count < shape.least_block) {
        const std::size_t played_down = room.queued + shape.least_block;
        until_room_ = played_down > kept ? duration_of(played_down - kept) : std::chrono::nanoseconds::zero();
        return Written::all_due;
    }

    const ShowTime asked_at = device.now();
    const bool placing = feed_.next_block_placed(asked_at);
    BlockHeard heard;
    if (!device.heard(phase_, placing, heard))
        return Written::all_due;
    const std::size_t carried = render(heard, samples_.data(), count);
    if (device.drains())
        count = carried;
    if (count == 0) {
        // The show's end came after its last sound was written.
        report(device);
        return Written::all_due;
    }
    rendered_from_ = 0;
    rendered_to_ = count;
    if (!write_rendered(device))
        return Written::broke;
    news_.took_block(heard.at - asked_at);
    if (device.steady())
        news_.steady();
    if (!rendered_waiting())
        report(device);
    return Written::block;
}

bool BlockPath::write_rendered(PushDevice& device)
{
    // A device may take part of it at a time, until it takes nothing.
    for (std::size_t taken = 1; taken > 0 && rendered_waiting();) {
        taken = 0;
        if (!device.write(samples_.data() + rendered_from_, rendered_to_ - rendered_from_, phase_, taken))
            return false;
        rendered_from_ += std::min(taken, rendered_to_ - rendered_from_);
        if (taken > 0 && phase_ == ShowPhase::show_begins)
            phase_ = ShowPhase::show;
    }
    return true;
}

bool BlockPath::recover(PushDevice& device)
{
    // What was rendered for the stream before it broke belongs to a moment
    // that has passed.
    rendered_from_ = rendered_to_ = 0;
    if (!device.recover()) {
        news_.failed();
        return false;
    }
    feed_.resync();
    until_room_ = std::chrono::nanoseconds::zero();
    return true;
}

void BlockPath::report(PushDevice& device)
{
    if (feed_.report_to_show())
        device.last_written();
}

}  // namespace qx
