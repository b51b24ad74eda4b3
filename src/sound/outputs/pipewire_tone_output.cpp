#include "sound/outputs/pipewire_tone_output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <pipewire/pipewire.h>
#include <spa/param/audio/raw-utils.h>

#include "show/show_clock.h"
#include "threads/signals_blocked.h"
#include "sound/tone_synth.h"

namespace qx {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The graph's cycle the stream asks for, in samples of the show's rate: the
// longest PipeWire runs by default, twice what it runs when nobody asks.
// The graph runs at the shortest cycle any of its streams asks for, so
// beside another player the cycles may be shorter.
constexpr const char* stream_latency = "2048/48000";

// How far the graph's clock may be found from where the last cycle ended and
// still be said to follow on from it: well under a cycle.
constexpr nanoseconds cycle_tolerance = milliseconds(1);

// How often the show looks whether the server has announced its objects.
constexpr nanoseconds sync_poll = milliseconds(10);

// How far behind the graph's cycle its sound reaches the device: `delay`
// ticks of the graph's clock.
nanoseconds graph_delay(const pw_time& time)
{
    if (time.rate.denom == 0)
        return nanoseconds::zero();
    return nanoseconds(std::chrono::seconds(time.delay * static_cast<std::int64_t>(time.rate.num)))
           / static_cast<std::int64_t>(time.rate.denom);
}

}  // namespace

struct PipeWireToneOutput::Events {
    static void process(void* self) { static_cast<PipeWireToneOutput*>(self)->process(); }

    static void stream_state(void* self, pw_stream_state /*old*/, pw_stream_state state, const char* error)
    {
        auto* output = static_cast<PipeWireToneOutput*>(self);
        if (state == PW_STREAM_STATE_ERROR) {
            output->fail(error != nullptr ? error : "the stream failed");
            return;
        }
        std::lock_guard<std::mutex> lock(output->news_mutex());
        if (state == PW_STREAM_STATE_STREAMING)
            output->streaming_ = true;
        else if (state == PW_STREAM_STATE_UNCONNECTED && output->streaming_)
            output->failed_ = true; // its sink went away
        output->tell_news();
    }

    static void core_error(void* self, std::uint32_t id, int /*seq*/, int result, const char* message)
    {
        // An error of the connection itself: the server went away or
        // refused the stream.
        if (id != PW_ID_CORE && result != -EPIPE)
            return;
        auto* output = static_cast<PipeWireToneOutput*>(self);
        output->connection_failed_ = true;
        pw_thread_loop_signal(output->loop_, false);
        output->fail(message != nullptr ? message : std::strerror(-result));
    }

    static void core_done(void* self, std::uint32_t id, int seq)
    {
        auto* output = static_cast<PipeWireToneOutput*>(self);
        if (id == PW_ID_CORE && seq == output->sync_) {
            output->synced_ = true;
            pw_thread_loop_signal(output->loop_, false);
        }
    }

    static void global(void* self, std::uint32_t /*id*/, std::uint32_t /*permissions*/, const char* type,
                       std::uint32_t /*version*/, const spa_dict* props)
    {
        auto* output = static_cast<PipeWireToneOutput*>(self);
        if (props == nullptr || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0)
            return;
        const char* media_class = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
        if (media_class != nullptr && std::strcmp(media_class, "Audio/Sink") == 0)
            output->has_audio_sink_ = true;
    }

    static pw_stream_events for_stream()
    {
        pw_stream_events events = {};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = stream_state;
        events.process = process;
        return events;
    }

    static pw_core_events for_core()
    {
        pw_core_events events = {};
        events.version = PW_VERSION_CORE_EVENTS;
        events.done = core_done;
        events.error = core_error;
        return events;
    }

    static pw_registry_events for_registry()
    {
        pw_registry_events events = {};
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global = global;
        return events;
    }

    static const pw_stream_events stream;
    static const pw_core_events core;
    static const pw_registry_events registry;
};

const pw_stream_events PipeWireToneOutput::Events::stream = for_stream();
const pw_core_events PipeWireToneOutput::Events::core = for_core();
const pw_registry_events PipeWireToneOutput::Events::registry = for_registry();


std::unique_ptr<PipeWireToneOutput> PipeWireToneOutput::open(std::string& problem)
{
    SignalsBlocked blocked;
    pw_init(nullptr, nullptr);
    // PipeWire's log lines on stderr would come on top of qx's one line,
    // which carries its error. Asked for with PIPEWIRE_DEBUG, they come.
    if (std::getenv("PIPEWIRE_DEBUG") == nullptr)
        pw_log_set_level(SPA_LOG_LEVEL_NONE);
    std::unique_ptr<PipeWireToneOutput> output(new PipeWireToneOutput());
    output->loop_ = pw_thread_loop_new("qx-sound", nullptr);
    if (output->loop_ == nullptr) {
        problem = std::string("PipeWire: ") + std::strerror(errno);
        return nullptr;
    }
    // client-rt.conf: the stream's thread runs at real-time priority where
    // the system grants it, as PipeWire's own players' does.
    output->context_ = pw_context_new(pw_thread_loop_get_loop(output->loop_),
                                      pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (output->context_ == nullptr || pw_thread_loop_start(output->loop_) < 0) {
        problem = std::string("PipeWire: ") + std::strerror(errno);
        return nullptr;
    }
    pw_thread_loop_lock(output->loop_);
    const bool connected = output->connect(problem);
    pw_thread_loop_unlock(output->loop_);
    if (!connected)
        return nullptr;
    return output;
}

PipeWireToneOutput::~PipeWireToneOutput()
{
    if (loop_ != nullptr)
        pw_thread_loop_stop(loop_);
    if (stream_ != nullptr)
        pw_stream_destroy(stream_);
    if (registry_ != nullptr)
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    if (core_ != nullptr)
        pw_core_disconnect(core_);
    if (context_ != nullptr)
        pw_context_destroy(context_);
    if (loop_ != nullptr)
        pw_thread_loop_destroy(loop_);
}

bool PipeWireToneOutput::connect(std::string& problem)
{
    const ShowTime give_up = ShowClock::now() + connect_time;
    // Where no PipeWire runs, there is nothing to say about it.
    core_ = pw_context_connect(context_, nullptr, 0);
    if (core_ == nullptr)
        return false;
    pw_core_add_listener(core_, &core_listener_, &Events::core, this);
    if (!find_audio_sink(give_up)) {
        std::lock_guard<std::mutex> lock(news_mutex());
        problem = connection_failed_ ? "PipeWire: " + error_ : "PipeWire has no audio sink";
        return false;
    }
    return start_stream(give_up, problem);
}

// Some desktops run PipeWire for video and screen sharing only, and another
// server for sound: PipeWire plays sound if it has a sink for it.
bool PipeWireToneOutput::find_audio_sink(ShowTime give_up)
{
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    if (registry_ == nullptr)
        return false;
    pw_registry_add_listener(registry_, &registry_listener_, &Events::registry, this);
    // Every object there is has been announced once the server answers.
    sync_ = pw_core_sync(core_, PW_ID_CORE, 0);
    while (!synced_ && !connection_failed_ && ShowClock::now() < give_up) {
        timespec until;
        pw_thread_loop_get_time(loop_, &until, sync_poll.count());
        pw_thread_loop_timed_wait_full(loop_, &until);
    }
    spa_hook_remove(&registry_listener_);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    registry_ = nullptr;
    return has_audio_sink_;
}

bool PipeWireToneOutput::start_stream(ShowTime give_up, std::string& problem)
{
    stream_ = pw_stream_new(core_, "qx",
                            pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                              PW_KEY_MEDIA_ROLE, "Game", PW_KEY_APP_NAME, "qx", PW_KEY_MEDIA_NAME, "show",
                                              PW_KEY_NODE_LATENCY, stream_latency, nullptr));
    if (stream_ == nullptr) {
        problem = std::string("PipeWire: ") + std::strerror(errno);
        return false;
    }
    pw_stream_add_listener(stream_, &stream_listener_, &Events::stream, this);

    spa_audio_info_raw format = {};
    format.format = SPA_AUDIO_FORMAT_S16;
    format.rate = ToneSynth::sample_rate;
    format.channels = 1;
    format.position[0] = SPA_AUDIO_CHANNEL_MONO;
    std::uint8_t room[1024];
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, room, sizeof room);
    const spa_pod* parameters[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                                    | PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, parameters, 1) < 0) {
        problem = std::string("PipeWire: ") + std::strerror(errno);
        return false;
    }

    // The loop's thread must run meanwhile to bring the stream up.
    pw_thread_loop_unlock(loop_);
    const bool started = wait_for_sound(give_up, [this] { return cycle_seen_.load(); });
    pw_thread_loop_lock(loop_);
    if (!started) {
        std::lock_guard<std::mutex> lock(news_mutex());
        problem = error_.empty() ? "PipeWire: the stream did not start" : "PipeWire: " + error_;
    }
    return started;
}

void PipeWireToneOutput::fail(const char* reason)
{
    std::lock_guard<std::mutex> lock(news_mutex());
    if (!failed_)
        error_ = reason;
    failed_ = true;
    tell_news();
}

void PipeWireToneOutput::process()
{
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
    if (buffer == nullptr)
        return;
    spa_data& data = buffer->buffer->datas[0];
    std::size_t count = data.data != nullptr ? data.maxsize / sizeof(std::int16_t) : 0;
    if (buffer->requested > 0)
        count = std::min<std::size_t>(count, buffer->requested);
    auto* samples = static_cast<std::int16_t*>(data.data);

    feed_.take_tones();

    // When the cycle's first sample is heard: the graph's delay to the
    // device, after what the stream still holds, from the cycle's start
    // (on the monotonic clock).
    pw_time time = {};
    pw_stream_get_time_n(stream_, &time, sizeof time);
    const ShowTime cycle_start{nanoseconds(time.now)};
    const ShowTime heard_at = cycle_start + graph_delay(time)
                              + duration_of_samples(static_cast<std::int64_t>(time.queued + time.buffered));

    // A latency that changed while the cycles follow on is the graph's to
    // the device: the text follows it. After a missed cycle the sound is
    // placed afresh instead.
    if (!follows_last_cycle(time.ticks, time.rate.num, time.rate.denom))
        feed_.resync();
    feed_.follow_latency(heard_at);
    last_ticks_ = time.ticks;
    last_samples_ = count;

    feed_.render(heard_at, samples, count);
    feed_.report_to_show();
    if (!cycle_seen_.load()) {
        cycle_latency_.store(heard_at - cycle_start);
        cycle_samples_.store(count);
        cycle_seen_.store(true);
    }
    data.chunk->offset = 0;
    data.chunk->stride = sizeof(std::int16_t);
    data.chunk->size = static_cast<std::uint32_t>(count * sizeof(std::int16_t));
    buffer->size = count;
    pw_stream_queue_buffer(stream_, buffer);
}

bool PipeWireToneOutput::follows_last_cycle(std::uint64_t ticks, std::uint64_t rate_num,
                                            std::uint64_t rate_denom) const
{
    if (last_samples_ == 0 || rate_denom == 0 || ticks < last_ticks_)
        return false;
    const nanoseconds run_on(static_cast<std::int64_t>((ticks - last_ticks_) * rate_num * 1000000000 / rate_denom));
    const nanoseconds off = run_on - duration_of_samples(static_cast<std::int64_t>(last_samples_));
    return -cycle_tolerance <= off && off <= cycle_tolerance;
}

void PipeWireToneOutput::wait_until_ready(ShowTime give_up)
{
    wait_for_sound(give_up, [this] { return streaming_ && cycle_seen_.load(); });
    // Each cycle is asked for as it starts: its latency is counted from
    // the cycle's start.
    feed_.set_block_latency(cycle_latency_.load(), cycle_samples_.load());
}

}  // namespace qx
