#include "sound/outputs/alsa_output.h"

#include <alsa/asoundlib.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "show/show_clock.h"
#include "sound/outputs/device_delay_settling.h"
#include "sound/tone_synth.h"

namespace qx {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The device tried, in ALSA's own configuration's terms.
constexpr const char* device_name = "default";

// A device opens in milliseconds, or fails as fast; one that has not opened
// by then is not going to: ALSA's configuration may route `default` to a
// sound server that takes connections and never answers, and ALSA waits
// for it for ever. (The show has waited for such a server already.)
constexpr nanoseconds open_time = milliseconds(500);

// The period and the buffer: the writer must get the processor within the
// buffer less a period of its last write, which a busy machine grants.
constexpr microseconds period_time = milliseconds(20);
constexpr microseconds buffer_time = milliseconds(200);

// A length as ALSA takes it: whole microseconds.
unsigned alsa_usec(microseconds length)
{
    return static_cast<unsigned>(length.count());
}

// "20 ms", "0.5 s": a length for a message.
std::string in_milliseconds(nanoseconds length)
{
    return std::to_string(std::chrono::duration_cast<milliseconds>(length).count()) + " ms";
}

std::string in_seconds(nanoseconds length)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", std::chrono::duration<double>(length).count());
    return text;
}

// ALSA's own messages would land on stderr in the middle of the show. They
// are kept instead: the first one of a failed opening says what ALSA's
// error code does not ("cannot find card '0'").
std::mutex g_messages_mutex;
std::string g_first_message;

void keep_message(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/, const char* format,
                  ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // Some end in a line break of their own.
    std::string message = text;
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
        message.pop_back();
    std::lock_guard<std::mutex> lock(g_messages_mutex);
    if (g_first_message.empty())
        g_first_message = message;
}

std::string first_message()
{
    std::lock_guard<std::mutex> lock(g_messages_mutex);
    std::string message;
    message.swap(g_first_message);
    return message;
}

// "ALSA default: ALSA's error: its first message", for the one line on
// stderr.
std::string alsa_problem(int error, const char* doing = nullptr)
{
    std::string problem = std::string("ALSA ") + device_name + ": ";
    if (doing != nullptr)
        problem += std::string(doing) + ": ";
    problem += snd_strerror(error);
    const std::string message = first_message();
    if (!message.empty() && message != snd_strerror(error))
        problem += ": " + message;
    return problem;
}

// The show's sound: mono 16-bit at the synth's rate, or what ALSA's plug
// layer makes of it for the device. Starts playing once what is kept queued before the show
// has been written.
int set_up(snd_pcm_t* pcm, snd_pcm_uframes_t& period, snd_pcm_uframes_t& buffer, const char*& doing)
{
    doing = "48 kHz mono 16-bit sound";
    snd_pcm_hw_params_t* hardware;
    snd_pcm_hw_params_alloca(&hardware);
    int error = snd_pcm_hw_params_any(pcm, hardware);
    if (error >= 0)
        error = snd_pcm_hw_params_set_access(pcm, hardware, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (error >= 0)
        error = snd_pcm_hw_params_set_format(pcm, hardware, SND_PCM_FORMAT_S16);
    if (error >= 0)
        error = snd_pcm_hw_params_set_channels(pcm, hardware, 1);
    if (error >= 0)
        error = snd_pcm_hw_params_set_rate_resample(pcm, hardware, 1);
    if (error >= 0)
        error = snd_pcm_hw_params_set_rate(pcm, hardware, ToneSynth::sample_rate, 0);
    if (error < 0)
        return error;
    static const std::string buffer_wanted =
        "a " + in_milliseconds(period_time) + " period in a " + in_milliseconds(buffer_time) + " buffer";
    doing = buffer_wanted.c_str();
    unsigned period_usec = alsa_usec(period_time);
    unsigned buffer_usec = alsa_usec(buffer_time);
    int direction = 0;
    error = snd_pcm_hw_params_set_period_time_near(pcm, hardware, &period_usec, &direction);
    if (error >= 0)
        error = snd_pcm_hw_params_set_buffer_time_near(pcm, hardware, &buffer_usec, &direction);
    if (error >= 0)
        error = snd_pcm_hw_params(pcm, hardware);
    if (error >= 0)
        error = snd_pcm_get_params(pcm, &buffer, &period);
    if (error >= 0 && buffer < (PushDevice::pause_fill_periods + 1) * period)
        error = -EINVAL;
    if (error < 0)
        return error;

    doing = "its start";
    snd_pcm_sw_params_t* software;
    snd_pcm_sw_params_alloca(&software);
    error = snd_pcm_sw_params_current(pcm, software);
    if (error >= 0)
        error = snd_pcm_sw_params_set_start_threshold(pcm, software, PushDevice::pause_fill_periods * period);
    if (error >= 0)
        error = snd_pcm_sw_params_set_avail_min(pcm, software, period);
    if (error >= 0)
        error = snd_pcm_sw_params(pcm, software);
    if (error >= 0)
        error = snd_pcm_prepare(pcm);
    return error;
}

// An opening in a thread of its own, which the show gives up on after
// open_time. If it ends after that, it closes what it opened.
struct Opening {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool given_up = false;
    snd_pcm_t* pcm = nullptr;
    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t buffer = 0;
    std::string problem;
};

void open_device(const std::shared_ptr<Opening>& opening)
{
    snd_pcm_t* pcm = nullptr;
    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t buffer = 0;
    std::string problem;
    first_message(); // what an earlier opening left
    // Non-blocking: a device that another program holds fails at once
    // rather than waiting for it to be let go. The writer waits with poll,
    // and so never has to block in a write.
    int error = snd_pcm_open(&pcm, device_name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error < 0) {
        problem = alsa_problem(error);
        pcm = nullptr;
    } else {
        const char* doing = nullptr;
        error = set_up(pcm, period, buffer, doing);
        if (error < 0) {
            problem = alsa_problem(error, doing);
            snd_pcm_close(pcm);
            pcm = nullptr;
        }
    }
    std::lock_guard<std::mutex> lock(opening->mutex);
    if (opening->given_up) {
        if (pcm != nullptr)
            snd_pcm_close(pcm);
        return;
    }
    opening->done = true;
    opening->pcm = pcm;
    opening->period = period;
    opening->buffer = buffer;
    opening->problem = problem;
    opening->ended.notify_all();
}

class AlsaOutput final : public PushDevice {
public:
    AlsaOutput(snd_pcm_t* pcm, std::size_t period, std::size_t buffer, int wake)
        : PushDevice({buffer, pause_fill_periods * period, period, period}), pcm_(pcm), buffer_(buffer), wake_(wake)
    {
        const int descriptors = snd_pcm_poll_descriptors_count(pcm_);
        waits_.resize(static_cast<std::size_t>(std::max(descriptors, 0)) + 1);
    }

    ~AlsaOutput() override
    {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
        close(wake_);
    }

    AlsaOutput(const AlsaOutput&) = delete;
    AlsaOutput& operator=(const AlsaOutput&) = delete;

    bool room(ShowPhase /*phase*/, Room& room) override
    {
        const snd_pcm_sframes_t free = snd_pcm_avail_update(pcm_);
        if (free < 0) {
            error_ = static_cast<int>(free);
            return false;
        }
        room.free = static_cast<std::size_t>(free);
        room.queued = buffer_ - std::min(buffer_, room.free);
        return true;
    }

    bool heard(ShowPhase /*phase*/, bool /*placing*/, BlockHeard& heard) override
    {
        // Until the device has started, when what it holds is heard is not
        // known yet; the show waits for the device's reported delay to
        // settle after that.
        playing_ = snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING;
        // What the device holds is heard before what is written now.
        snd_pcm_sframes_t held = 0;
        if (snd_pcm_delay(pcm_, &held) < 0 || held < 0)
            held = 0;
        heard_at_ = ShowClock::now() + duration_of_samples(held);
        // While it plays, the device's delay is the whole of it.
        heard = {heard_at_, playing_ ? BlockFlow::follows_on : BlockFlow::unknown};
        return true;
    }

    bool write(const std::int16_t* samples, std::size_t count, ShowPhase /*phase*/, std::size_t& taken) override
    {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples, count);
        if (written < 0 && written != -EAGAIN) {
            error_ = static_cast<int>(written);
            return false;
        }
        taken = written < 0 ? 0 : static_cast<std::size_t>(written);
        if (playing_)
            settling_.heard(heard_at_, duration_of_samples(static_cast<std::int64_t>(taken)));
        else
            settling_.stopped();
        return true;
    }

    bool recover() override
    {
        // Ran dry, or the machine was suspended: set it going again.
        // Otherwise it is gone (unplugged, its server ended).
        const int error = error_.load();
        return (error == -EPIPE || error == -ESTRPIPE || error == -EINTR) && snd_pcm_recover(pcm_, error, 1) >= 0;
    }

    // The show is placed by the delay the device reports, once that has
    // settled: see device_delay_settling.h.
    bool steady() const override { return settling_.settled(); }

    std::string why_failed() const override { return snd_strerror(error_.load()); }

    bool wait_for_room(ShowPhase phase, nanoseconds longest) override
    {
        std::size_t descriptors = 0;
        if (phase != ShowPhase::pause) {
            // The device wakes the writer when a period has room.
            const int filled = snd_pcm_poll_descriptors(pcm_, waits_.data(), static_cast<unsigned>(waits_.size() - 1));
            descriptors = static_cast<std::size_t>(std::max(filled, 0));
        }
        waits_[descriptors] = {wake_, POLLIN, 0};
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(longest);
        const timespec until = {static_cast<time_t>(seconds.count()), static_cast<long>((longest - seconds).count())};
        if (ppoll(waits_.data(), descriptors + 1, &until, nullptr) <= 0)
            return true;
        if ((waits_[descriptors].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read_back = read(wake_, &count, sizeof count);
        }
        // A plug-in device learns this way that it was looked at.
        unsigned short events = 0;
        if (descriptors > 0)
            snd_pcm_poll_descriptors_revents(pcm_, waits_.data(), static_cast<unsigned>(descriptors), &events);
        return true;
    }

    void wake() override
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    }

private:
    snd_pcm_t* pcm_;
    const std::size_t buffer_;
    const int wake_; // written to wake the writer

    // Of the last call that said the stream broke: the writer's, read once
    // it has failed.
    std::atomic<int> error_{0};

    // The writer's own.
    bool playing_ = false;      // at the latest heard()
    ShowTime heard_at_{};       // by the latest heard()
    std::vector<pollfd> waits_; // the device's descriptors, then wake_
    DeviceDelaySettling settling_;
};

}  // namespace

std::unique_ptr<SoundDevice> open_alsa_output(BlockPath& /*path*/, std::string& problem)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(keep_message); });

    auto opening = std::make_shared<Opening>();
    std::thread(open_device, opening).detach();
    std::unique_lock<std::mutex> lock(opening->mutex);
    const auto give_up = std::chrono::steady_clock::now() + open_time;
    if (!opening->ended.wait_until(lock, give_up, [&] { return opening->done; })) {
        opening->given_up = true;
        problem = std::string("ALSA ") + device_name + ": did not open within " + in_seconds(open_time);
        return nullptr;
    }
    if (opening->pcm == nullptr) {
        problem = opening->problem;
        return nullptr;
    }
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        problem = std::string("ALSA ") + device_name + ": " + std::strerror(errno);
        snd_pcm_close(opening->pcm);
        return nullptr;
    }
    return std::make_unique<AlsaOutput>(opening->pcm, opening->period, opening->buffer, wake);
}

}  // namespace qx
