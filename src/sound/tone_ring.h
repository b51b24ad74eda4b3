// The tones a track holds until they are heard, oldest first, in a ring of
// fixed size: adding one never allocates, so a real-time sound thread may
// keep it.
#pragma once

#include <array>
#include <cstddef>

#include "show/scheduled_tone.h"
#include "sound/tone_queue.h"

namespace qx {

class ToneRing {
public:
    // As many as the queue the track takes its tones from holds.
    static constexpr std::size_t capacity = ToneQueue::capacity;

    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == capacity; }
    // The oldest; only when not empty.
    const ScheduledTone& front() const { return slots_[head_]; }

    // Adds `tone` after the rest; only when not full.
    void push_back(const ScheduledTone& tone)
    {
        slots_[(head_ + size_) % capacity] = tone;
        ++size_;
    }

    // Removes the oldest; only when not empty.
    void pop_front()
    {
        head_ = (head_ + 1) % capacity;
        --size_;
    }

private:
    std::array<ScheduledTone, capacity> slots_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace qx
