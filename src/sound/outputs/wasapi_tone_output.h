// Tones through the session's audio device on Windows (WASAPI).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>
#include <mmreg.h>

#include "show/show_clock.h"
#include "sound/fed_tone_output.h"

struct IAudioClient;
struct IAudioClock;
struct IAudioRenderClient;
struct IMMDevice;
struct IMMDeviceEnumerator;

namespace qx {

// One shared-mode stream on the session's default render device, fed by a
// thread of the output's own, registered with the multimedia class
// scheduler ("Pro Audio") as players' audio threads are: each time the
// device's event says it has room, it renders that much of the timetable
// (see tone_feed.h) at the moment the device's clock says its first sample
// is heard, converted to the device's mix format (its channels; its rate,
// where the stream converts from the show's). The stream plays from the
// moment it opens, silence until the show begins; until then it keeps only
// a few device periods queued (pause_fill_periods), so that the show's
// first sound, written as soon as its first tones are handed over
// (begin_show()), is heard that soon after the key, and the rest of the
// buffer fills behind it.
class WasapiToneOutput final : public FedToneOutput {
public:
    // Device periods kept queued while the show has not begun.
    static constexpr std::size_t pause_fill_periods = 2;

    // Opens the default render device and starts the stream within about
    // two seconds. On failure returns null and sets `problem` to the reason.
    static std::unique_ptr<WasapiToneOutput> open(std::string& problem);

    ~WasapiToneOutput() override;
    WasapiToneOutput(const WasapiToneOutput&) = delete;
    WasapiToneOutput& operator=(const WasapiToneOutput&) = delete;

    void wait_until_ready(ShowTime give_up) override;
    void begin_show() override;
    std::chrono::nanoseconds written_ahead() const override;

private:
    // How the device takes its samples.
    enum class SampleFormat { float32, int16, int32 };

    WasapiToneOutput() = default;

    bool start(std::string& problem);
    // The format of the stream for a device whose mix format is `mix`, with
    // the flags it needs added to `flags`; sets format_.
    WAVEFORMATEXTENSIBLE stream_format(const WAVEFORMATEX& mix, DWORD& flags);
    bool failed() const override { return failed_.load(); }

    // The sound thread: a block each time the device has room, until told
    // to stop.
    void render_blocks();
    // One block of `count` frames, the first of which is heard at
    // `heard_at`.
    bool render_block(std::size_t count, ShowTime heard_at);
    // When the next frame written is heard, by the device's clock; false if
    // the clock does not say.
    bool next_frame_heard(ShowTime& heard_at) const;

    bool com_initialized_ = false;
    IMMDeviceEnumerator* devices_ = nullptr;
    IMMDevice* device_ = nullptr;
    IAudioClient* client_ = nullptr;
    IAudioRenderClient* render_ = nullptr;
    IAudioClock* clock_ = nullptr;
    HANDLE room_ = nullptr; // the device's event: it has room for a block
    bool started_ = false;

    SampleFormat format_ = SampleFormat::float32;
    std::size_t channels_ = 0;
    std::uint32_t buffer_frames_ = 0;
    std::uint64_t clock_frequency_ = 0;

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};

    // From the latest block: how long after it was written its first sample
    // is heard.
    std::atomic<bool> block_seen_{false};
    std::atomic<std::chrono::nanoseconds> write_latency_{std::chrono::nanoseconds::zero()};

    // The frames kept queued while the show has not begun.
    std::uint32_t pause_fill_frames_ = 0;
    // The sound thread's own: the frames written so far; whether the show
    // has begun, from which on the whole buffer is kept full; and the show's
    // samples of a block, sized once for the largest block.
    std::uint64_t frames_written_ = 0;
    bool show_fill_ = false;
    std::vector<std::int16_t> samples_;
};

}  // namespace qx
