#include "sound/outputs/pipewire_output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pipewire/pipewire.h>
#include <spa/param/audio/raw-utils.h>
#include <spa/utils/hook.h>

#include "show/show_clock.h"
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

// How often the opening looks whether the server has announced its objects.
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

std::string errno_problem()
{
    return std::string("PipeWire: ") + std::strerror(errno);
}

class PipeWireOutput final : public SoundDevice {
public:
    explicit PipeWireOutput(BlockPath& path) : path_(path) {}
    ~PipeWireOutput() override;
    PipeWireOutput(const PipeWireOutput&) = delete;
    PipeWireOutput& operator=(const PipeWireOutput&) = delete;

    bool has_own_thread() const override { return true; }

    // Starts the loop's thread and connects, within connect_time; where no
    // PipeWire runs, false with `problem` left empty.
    bool open(std::string& problem);

private:
    // How far the question that follows the server's announcements has come.
    enum class Roundtrip {
        asked,
        answered,
        connection_lost,
    };

    // With the thread loop's lock held.
    bool connect(std::string& problem);
    bool find_audio_sink(ShowTime give_up);
    bool start_stream(std::string& problem);

    // The real-time thread's work each cycle.
    void process();
    // Whether the graph's clock has run on since the last cycle by just
    // what that cycle wrote: no cycle was missed in between.
    bool follows_last_cycle(std::uint64_t ticks, std::uint64_t rate_num, std::uint64_t rate_denom) const;

    static void on_process(void* self) { static_cast<PipeWireOutput*>(self)->process(); }
    static void on_stream_state(void* self, pw_stream_state old, pw_stream_state state, const char* error);
    static void on_core_error(void* self, std::uint32_t id, int seq, int result, const char* message);
    static void on_core_done(void* self, std::uint32_t id, int seq);
    static void on_global(void* self, std::uint32_t id, std::uint32_t permissions, const char* type,
                          std::uint32_t version, const spa_dict* props);
    static const pw_stream_events stream_events;
    static const pw_core_events core_events;
    static const pw_registry_events registry_events;

    BlockPath& path_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook core_listener_ = {};
    spa_hook registry_listener_ = {};
    spa_hook stream_listener_ = {};

    // The loop's thread's, with its lock held.
    int sync_ = -1;
    Roundtrip roundtrip_ = Roundtrip::asked;
    bool has_audio_sink_ = false;
    std::string error_;
    bool streamed_ = false; // the stream has come to play

    // The real-time thread's own: where the graph's clock stood at the last
    // cycle, and how many samples that cycle wrote.
    std::uint64_t last_ticks_ = 0;
    std::size_t last_samples_ = 0;
};

pw_stream_events make_stream_events(void (*process)(void*),
                                    void (*state)(void*, pw_stream_state, pw_stream_state, const char*))
{
    pw_stream_events events = {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = state;
    events.process = process;
    return events;
}

pw_core_events make_core_events(void (*done)(void*, std::uint32_t, int),
                                void (*error)(void*, std::uint32_t, int, int, const char*))
{
    pw_core_events events = {};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = done;
    events.error = error;
    return events;
}

pw_registry_events make_registry_events(void (*global)(void*, std::uint32_t, std::uint32_t, const char*,
                                                       std::uint32_t, const spa_dict*))
{
    pw_registry_events events = {};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = global;
    return events;
}

const pw_stream_events PipeWireOutput::stream_events = make_stream_events(on_process, on_stream_state);
const pw_core_events PipeWireOutput::core_events = make_core_events(on_core_done, on_core_error);
const pw_registry_events PipeWireOutput::registry_events = make_registry_events(on_global);

void PipeWireOutput::on_stream_state(void* self, pw_stream_state /*old*/, pw_stream_state state, const char* error)
{
    auto* output = static_cast<PipeWireOutput*>(self);
    if (state == PW_STREAM_STATE_ERROR)
        output->path_.fail(error != nullptr ? error : "the stream failed");
    else if (state == PW_STREAM_STATE_STREAMING)
        output->streamed_ = true;
    else if (state == PW_STREAM_STATE_UNCONNECTED && output->streamed_)
        output->path_.fail("its sink went away");
}

void PipeWireOutput::on_core_error(void* self, std::uint32_t id, int /*seq*/, int result, const char* message)
{
    // An error of the connection itself: the server went away or refused
    // the stream.
    if (id != PW_ID_CORE && result != -EPIPE)
        return;
    auto* output = static_cast<PipeWireOutput*>(self);
    if (output->error_.empty())
        output->error_ = message != nullptr ? message : std::strerror(-result);
    output->roundtrip_ = Roundtrip::connection_lost;
    pw_thread_loop_signal(output->loop_, false);
    output->path_.fail(output->error_);
}

void PipeWireOutput::on_core_done(void* self, std::uint32_t id, int seq)
{
    auto* output = static_cast<PipeWireOutput*>(self);
    if (id == PW_ID_CORE && seq == output->sync_ && output->roundtrip_ == Roundtrip::asked) {
        output->roundtrip_ = Roundtrip::answered;
        pw_thread_loop_signal(output->loop_, false);
    }
}

void PipeWireOutput::on_global(void* self, std::uint32_t /*id*/, std::uint32_t /*permissions*/, const char* type,
                               std::uint32_t /*version*/, const spa_dict* props)
{
    auto* output = static_cast<PipeWireOutput*>(self);
    if (props == nullptr || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0)
        return;
    const char* media_class = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
    if (media_class != nullptr && std::strcmp(media_class, "Audio/Sink") == 0)
        output->has_audio_sink_ = true;
}

bool PipeWireOutput::open(std::string& problem)
{
    pw_init(nullptr, nullptr);
    // PipeWire's log lines on stderr would come on top of qx's one line,
    // which carries its error. Asked for with PIPEWIRE_DEBUG, they come.
    if (std::getenv("PIPEWIRE_DEBUG") == nullptr)
        pw_log_set_level(SPA_LOG_LEVEL_NONE);
    loop_ = pw_thread_loop_new("qx-sound", nullptr);
    if (loop_ == nullptr) {
        problem = errno_problem();
        return false;
    }
    // client-rt.conf: the stream's thread runs at real-time priority where
    // the system grants it, as PipeWire's own players' does.
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                              pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (context_ == nullptr || pw_thread_loop_start(loop_) < 0) {
        problem = errno_problem();
        return false;
    }
    pw_thread_loop_lock(loop_);
    const bool connected = connect(problem);
    pw_thread_loop_unlock(loop_);
    return connected;
}

PipeWireOutput::~PipeWireOutput()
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

bool PipeWireOutput::connect(std::string& problem)
{
    // Where no PipeWire runs, there is nothing to say about it.
    core_ = pw_context_connect(context_, nullptr, 0);
    if (core_ == nullptr)
        return false;
    pw_core_add_listener(core_, &core_listener_, &core_events, this);
    if (!find_audio_sink(ShowClock::now() + connect_time)) {
        problem = roundtrip_ == Roundtrip::connection_lost ? "PipeWire: " + error_ : "PipeWire has no audio sink";
        return false;
    }
    return start_stream(problem);
}

// Some desktops run PipeWire for video and screen sharing only, and another
// server for sound: PipeWire plays sound if it has a sink for it.
bool PipeWireOutput::find_audio_sink(ShowTime give_up)
{
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    if (registry_ == nullptr)
        return false;
    pw_registry_add_listener(registry_, &registry_listener_, &registry_events, this);
    // Every object there is has been announced once the server answers.
    sync_ = pw_core_sync(core_, PW_ID_CORE, 0);
    while (roundtrip_ == Roundtrip::asked && ShowClock::now() < give_up) {
        timespec until;
        pw_thread_loop_get_time(loop_, &until, sync_poll.count());
        pw_thread_loop_timed_wait_full(loop_, &until);
    }
    spa_hook_remove(&registry_listener_);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    registry_ = nullptr;
    return has_audio_sink_ && roundtrip_ != Roundtrip::connection_lost;
}

bool PipeWireOutput::start_stream(std::string& problem)
{
    stream_ = pw_stream_new(core_, "qx",
                            pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                              PW_KEY_MEDIA_ROLE, "Game", PW_KEY_APP_NAME, "qx", PW_KEY_MEDIA_NAME, "show",
                                              PW_KEY_NODE_LATENCY, stream_latency, nullptr));
    if (stream_ == nullptr) {
        problem = errno_problem();
        return false;
    }
    pw_stream_add_listener(stream_, &stream_listener_, &stream_events, this);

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
        problem = errno_problem();
        return false;
    }
    return true;
}

void PipeWireOutput::process()
{
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
    if (buffer == nullptr)
        return;
    spa_data& data = buffer->buffer->datas[0];
    std::size_t count = data.data != nullptr ? data.maxsize / sizeof(std::int16_t) : 0;
    if (buffer->requested > 0)
        count = std::min<std::size_t>(count, buffer->requested);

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
    const BlockFlow flow =
        follows_last_cycle(time.ticks, time.rate.num, time.rate.denom) ? BlockFlow::follows_on : BlockFlow::broke_off;
    last_ticks_ = time.ticks;
    last_samples_ = count;

    path_.render_asked(cycle_start, {heard_at, flow}, static_cast<std::int16_t*>(data.data), count);
    data.chunk->offset = 0;
    data.chunk->stride = sizeof(std::int16_t);
    data.chunk->size = static_cast<std::uint32_t>(count * sizeof(std::int16_t));
    buffer->size = count;
    pw_stream_queue_buffer(stream_, buffer);
}

bool PipeWireOutput::follows_last_cycle(std::uint64_t ticks, std::uint64_t rate_num, std::uint64_t rate_denom) const
{
    if (last_samples_ == 0 || rate_denom == 0 || ticks < last_ticks_)
        return false;
    const nanoseconds run_on(static_cast<std::int64_t>((ticks - last_ticks_) * rate_num * 1000000000 / rate_denom));
    const nanoseconds off = run_on - duration_of_samples(static_cast<std::int64_t>(last_samples_));
    return -cycle_tolerance <= off && off <= cycle_tolerance;
}

}  // namespace

std::unique_ptr<SoundDevice> open_pipewire_output(BlockPath& path, std::string& problem)
{
    auto output = std::make_unique<PipeWireOutput>(path);
    if (!output->open(problem))
        return nullptr;
    return output;
}

}  // namespace qx
