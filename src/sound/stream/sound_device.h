// What an output provides of its API's own, and nothing more: the shared
// layer (sound_stream.h, block_path.h) owns the show's sound, the thread
// that writes to a push device, the start, the end, and the recovery of a
// stream that broke.
//
// An output opens its API's stream, which plays from the moment it opens,
// silence until the show begins, and is of one of two kinds:
//
// - pull: the API asks for each block on a thread of its own, saying when
//   its first sample is heard, and the output answers each request with
//   BlockPath::render_asked() (PipeWire);
// - push: the show's sound is written to the device as it has room, a block
//   at a time (ALSA, WASAPI, PulseAudio's write requests). The output
//   provides the device's room, when the next sample written is heard, the
//   write, the recovery of a stream that broke, and, unless its API calls
//   it from a thread of its own (libpulse's main loop, which then calls
//   BlockPath::write_due() whenever the server asks), a wait for room and a
//   wake.
//
// The shared layer closes a device by destroying it, once no thread of the
// shared layer's calls it any more.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "show/show_clock.h"
#include "sound/stream/block.h"
#include "sound/tone_synth.h"

namespace qx {

class PushDevice;

class SoundDevice {
public:
    // A sound server that has not answered by then is not going to be of
    // use: each output's opening, and then its stream's first block, get
    // this long.
    static constexpr std::chrono::nanoseconds connect_time = std::chrono::milliseconds(2000);

    virtual ~SoundDevice() = default;

    // Null for a pull device.
    virtual PushDevice* push() { return nullptr; }
    // Whether the API calls the output from a thread of its own; otherwise
    // the shared layer writes to it from one of its own.
    virtual bool has_own_thread() const = 0;

    // How far ahead of the moment it is heard the show's sound is written,
    // past its lag (ToneOutput::written_ahead()).
    virtual std::chrono::nanoseconds written_ahead() const { return std::chrono::nanoseconds::zero(); }
    // At the key: how long after its place on the timetable the show's
    // sound will be heard, given `latest`, the latency of the latest block
    // (StreamNews::latency()). An output whose stream must be asked how it
    // plays now asks here, and waits for the answer no later than
    // `give_up`.
    virtual std::chrono::nanoseconds latency_for_show(std::chrono::nanoseconds latest, ShowTime /*give_up*/)
    {
        return latest;
    }
    // The show's first tones have been handed over (ToneOutput::begin_show()).
    virtual void show_begins() {}
    // After the last tone is written: whether the stream has played out
    // what it holds.
    virtual bool played_out() const { return true; }
    // How long the stream is kept playing after its clock says the last
    // tone is heard, before it is closed: a clock may run ahead of what is
    // heard.
    virtual std::chrono::nanoseconds play_out_margin() const { return std::chrono::nanoseconds::zero(); }
    // Once the stream has failed on its sound thread, which tells no reason
    // (it takes no lock): why, as far as the API said.
    virtual std::string why_failed() const { return {}; }
};

class PushDevice : public SoundDevice {
public:
    // How many of a device's periods stay queued while the show has not
    // begun: one to be played while the next is written, and one for the
    // writer's wake-up.
    static constexpr std::size_t pause_fill_periods = 2;

    // What the device holds and takes, in samples of the show's rate.
    struct Geometry {
        std::size_t buffer;      // kept full once the show has begun
        std::size_t pause_fill;  // kept queued until then
        std::size_t least_block; // the least worth a write
        std::size_t most_block;  // the most written at a time
    };
    // How much of the show's sound the device holds now, and how much more
    // it would take.
    struct Room {
        std::size_t queued;
        std::size_t free;
    };

    explicit PushDevice(const Geometry& geometry = {}) : geometry_(geometry) {}

    PushDevice* push() final { return this; }
    const Geometry& geometry() const { return geometry_; }
    // The device's clock: the show's.
    virtual ShowTime now() const { return ShowClock::now(); }
    // The buffer less what of the pause's fill is heard before the show's
    // first sound.
    std::chrono::nanoseconds written_ahead() const override
    {
        return duration_of_samples(static_cast<std::int64_t>(geometry_.buffer - geometry_.pause_fill));
    }

    // The device's room now, at `phase` of the show. False if the stream
    // broke (see recover()).
    virtual bool room(ShowPhase phase, Room& room) = 0;
    // When the first sample written next is heard, and how it follows the
    // last block. `placing`: the block is to be placed by that moment,
    // which must then be accurate. False if the device cannot say now; it
    // is asked again at the next write.
    virtual bool heard(ShowPhase phase, bool placing, BlockHeard& heard) = 0;
    // Writes up to `count` samples and sets `taken` to how many the device
    // took. False if the stream broke (see recover()).
    virtual bool write(const std::int16_t* samples, std::size_t count, ShowPhase phase, std::size_t& taken) = 0;
    // After room() or write() said the stream broke: sets it going again
    // (it ran dry, or the machine was suspended); false if it has failed
    // for good.
    virtual bool recover() { return false; }
    // Whether when each block is heard has settled, so that the show may
    // be placed by it.
    virtual bool steady() const { return true; }
    // The last tone has been written.
    virtual void last_written() {}
    // Whether the device plays out what it holds once told the last tone is
    // written, and is written nothing more: its last block ends with the
    // show's last sample. Otherwise it is kept playing silence until it is
    // closed.
    virtual bool drains() const { return false; }

    // A device written from the shared layer's thread.

    // The thread that writes to it starts, and ends.
    virtual void thread_begins() {}
    virtual void thread_ends() {}
    // Waits until the device has room for a block, wake() is called, or
    // `longest` has passed. In the pause a device that tells of every
    // period with room (which it always has, holding only the pause's fill)
    // is not to be asked: `longest` is then how long until the fill has
    // played down a block. False if the device has stopped asking for
    // sound.
    virtual bool wait_for_room(ShowPhase /*phase*/, std::chrono::nanoseconds /*longest*/) { return true; }
    // From the show's thread: wakes wait_for_room().
    virtual void wake() {}
    bool has_own_thread() const override { return false; }
    void show_begins() override { wake(); }

protected:
    // Before anything is written: for a device that learns its geometry as
    // it opens.
    void set_geometry(const Geometry& geometry) { geometry_ = geometry; }

private:
    Geometry geometry_;
};

}  // namespace qx
