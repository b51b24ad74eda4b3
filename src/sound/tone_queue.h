// Tones handed from the show's thread to a real-time sound thread, which
// must never wait for a lock that the show's thread may hold: one writer, one
// reader, no locks.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include "show/scheduled_tone.h"

namespace qx {

class ToneQueue {
public:
    // Room for far more tones than the show places ahead of its sound.
    static constexpr std::size_t capacity = 4096;

    // From the writer: false if the queue is full.
    bool push(const ScheduledTone& tone)
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == capacity)
            return false;
        slots_[tail % capacity] = tone;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // From the reader: whether the queue holds no tone.
    bool empty() const
    {
        return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_acquire);
    }

    // From the reader: false if the queue is empty.
    bool pop(ScheduledTone& tone)
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        tone = slots_[head % capacity];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<ScheduledTone, capacity> slots_{};
    std::atomic<std::size_t> head_{0}; // advanced by the reader
    std::atomic<std::size_t> tail_{0}; // advanced by the writer
};

}  // namespace qx
