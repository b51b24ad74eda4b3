#include "sound/outputs/alsa_tone_output.h"

#include <alsa/asoundlib.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "show/show_clock.h"
#include "threads/signals_blocked.h"
#include "sound/tone_synth.h"

namespace qx {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A device opens in milliseconds, or fails as fast; one that has not opened
// by then is not going to: ALSA's configuration may route `default` to a
// sound server that takes connections and never answers, and ALSA waits
// for it for ever. (The show has waited for such a server already.)
constexpr nanoseconds open_time = milliseconds(500);

// The period and the buffer: the feeder must get the processor within the
// buffer less a period of its last write, which a busy machine grants.
constexpr microseconds period_time = milliseconds(20);
constexpr microseconds buffer_time = milliseconds(200);

// How long the feeder waits for room in the buffer before it looks again
// whether it is to stop.
constexpr milliseconds feeder_wait = milliseconds(100);

// A length as ALSA takes it: whole microseconds.
unsigned alsa_usec(microseconds length)
{
    return static_cast<unsigned>(length.count());
}

// "20 ms", "0.5 s": a length for a message.
std::string in_milliseconds(std::chrono::nanoseconds length)
{
    return std::to_string(std::chrono::duration_cast<milliseconds>(length).count()) + " ms";
}

std::string in_seconds(std::chrono::nanoseconds length)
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
    std::string problem = std::string("ALSA ") + AlsaToneOutput::device + ": ";
    if (doing != nullptr)
        problem += std::string(doing) + ": ";
    problem += snd_strerror(error);
    const std::string message = first_message();
    if (!message.empty() && message != snd_strerror(error))
        problem += ": " + message;
    return problem;
}

// The show's sound: 48 kHz mono 16-bit, or what ALSA's plug layer makes of
// it for the device. Starts playing once what is kept queued before the show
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
    if (error >= 0 && buffer < (AlsaToneOutput::pause_fill_periods + 1) * period)
        error = -EINVAL;
    if (error < 0)
        return error;

    doing = "its start";
    snd_pcm_sw_params_t* software;
    snd_pcm_sw_params_alloca(&software);
    error = snd_pcm_sw_params_current(pcm, software);
    if (error >= 0)
        error = snd_pcm_sw_params_set_start_threshold(pcm, software, AlsaToneOutput::pause_fill_periods * period);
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
    // rather than waiting for it to be let go. The feeder waits with
    // snd_pcm_wait, and so never has to block in a write.
    int error = snd_pcm_open(&pcm, AlsaToneOutput::device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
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

}  // namespace

std::unique_ptr<AlsaToneOutput> AlsaToneOutput::open(std::string& problem)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(keep_message); });

    SignalsBlocked blocked;
    auto opening = std::make_shared<Opening>();
    std::thread(open_device, opening).detach();
    std::unique_lock<std::mutex> lock(opening->mutex);
    const auto give_up = std::chrono::steady_clock::now() + open_time;
    if (!opening->ended.wait_until(lock, give_up, [&] { return opening->done; })) {
        opening->given_up = true;
        problem = std::string("ALSA ") + device + ": did not open within " + in_seconds(open_time);
        return nullptr;
    }
    if (opening->pcm == nullptr) {
        problem = opening->problem;
        return nullptr;
    }
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        problem = std::string("ALSA ") + device + ": " + std::strerror(errno);
        snd_pcm_close(opening->pcm);
        return nullptr;
    }
    std::unique_ptr<AlsaToneOutput> output(new AlsaToneOutput(opening->pcm, opening->period, opening->buffer, wake));
    output->feeder_ = std::thread(&AlsaToneOutput::feed, output.get());
    return output;
}

AlsaToneOutput::AlsaToneOutput(snd_pcm_t* pcm, std::size_t period_samples, std::size_t buffer_samples, int wake)
    : pcm_(pcm), period_samples_(period_samples), buffer_samples_(buffer_samples), wake_(wake),
      samples_(period_samples)
{
    const int descriptors = snd_pcm_poll_descriptors_count(pcm_);
    waits_.resize(static_cast<std::size_t>(std::max(descriptors, 0)) + 1);
}

AlsaToneOutput::~AlsaToneOutput()
{
    stopping_.store(true);
    if (feeder_.joinable())
        feeder_.join();
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    close(wake_);
}

void AlsaToneOutput::feed()
{
    while (!stopping_.load() && write_periods())
        wait_for_room();
}

void AlsaToneOutput::wait_for_room()
{
    nanoseconds timeout = feeder_wait;
    std::size_t descriptors = 0;
    if (show_fill_) {
        // The device wakes the feeder when a period has room.
        const int filled = snd_pcm_poll_descriptors(pcm_, waits_.data(), static_cast<unsigned>(waits_.size() - 1));
        descriptors = static_cast<std::size_t>(std::max(filled, 0));
    } else {
        // The device would wake it at every period that has room, which is
        // always: the feeder sleeps until what it keeps queued has played
        // down to a period less.
        const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
        if (room < 0)
            return; // to be set going again at once
        const auto held = static_cast<std::int64_t>(buffer_samples_) - room;
        const auto low = static_cast<std::int64_t>(kept_samples() - period_samples_);
        timeout = std::min(timeout, duration_of_samples(std::max<std::int64_t>(held - low, 0)));
    }
    waits_[descriptors] = {wake_, POLLIN, 0};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec until = {static_cast<time_t>(seconds.count()), static_cast<long>((timeout - seconds).count())};
    if (ppoll(waits_.data(), descriptors + 1, &until, nullptr) <= 0)
        return;
    if ((waits_[descriptors].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read_back = read(wake_, &count, sizeof count);
    }
    // A plug-in device learns this way that it was looked at.
    unsigned short events = 0;
    if (descriptors > 0)
        snd_pcm_poll_descriptors_revents(pcm_, waits_.data(), static_cast<unsigned>(descriptors), &events);
}

bool AlsaToneOutput::write_periods()
{
    for (;;) {
        feed_.take_tones();
        show_fill_ = show_fill_ || feed_.show_under_way();
        const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
        if (room < 0)
            return recover(static_cast<int>(room));
        // Room for a period within what is to be kept.
        if (static_cast<std::size_t>(room) + kept_samples() < buffer_samples_ + period_samples_)
            return true;

        // Until the device has started, when what it holds is heard is not
        // known yet; the show waits for the device's reported delay to
        // settle after that.
        const bool playing = snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING;
        // What the device holds is heard before what is written now.
        snd_pcm_sframes_t held = 0;
        if (snd_pcm_delay(pcm_, &held) < 0 || held < 0)
            held = 0;
        const ShowTime now = ShowClock::now();
        const ShowTime heard_at = now + duration_of_samples(held);
        // While it plays, the device's delay is the whole of it.
        if (playing)
            feed_.follow_latency(heard_at);
        feed_.render(heard_at, samples_.data(), period_samples_);

        const snd_pcm_sframes_t taken = snd_pcm_writei(pcm_, samples_.data(), period_samples_);
        if (taken < 0 && taken != -EAGAIN)
            return recover(static_cast<int>(taken));

        if (playing)
            settling_.heard(heard_at, duration_of_samples(static_cast<std::int64_t>(period_samples_)));
        else
            settling_.stopped();

        write_latency_.store(heard_at - now);
        if (settling_.settled())
            settled_.store(true);
        feed_.report_to_show();
    }
}

bool AlsaToneOutput::recover(int error)
{
    // Ran dry, or the machine was suspended: set it going again; the next
    // period is placed afresh.
    if ((error == -EPIPE || error == -ESTRPIPE || error == -EINTR) && snd_pcm_recover(pcm_, error, 1) >= 0) {
        feed_.resync();
        return true;
    }
    // Gone (unplugged, its server ended): the rest of the show is silent.
    failed_.store(true);
    return false;
}

void AlsaToneOutput::wait_until_ready(ShowTime give_up)
{
    // The show is placed by the delay the device reports, once that has
    // settled: see device_delay_settling.h.
    wait_for_sound(give_up, [this] { return settled_.load(); });
    // The show's first period is written as soon as its first tones are
    // handed over (begin_show()): it is heard as long after that as the
    // latest period was.
    feed_.set_first_latency(write_latency_.load());
}

void AlsaToneOutput::begin_show()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

std::chrono::nanoseconds AlsaToneOutput::written_ahead() const
{
    return duration_of_samples(static_cast<std::int64_t>(buffer_samples_ - pause_fill_periods * period_samples_));
}

}  // namespace qx
