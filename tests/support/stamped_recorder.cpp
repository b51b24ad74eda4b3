// Records what a sound server's sink plays, raw 16-bit mono at 48 kHz, and
// notes when the recorded samples were heard, on the monotonic clock, so that
// a test can tell when each tone of a show was heard and compare it with when
// its letter reached the terminal.
//
//   qx_stamped_recorder pulse MONITOR SAMPLES TIMES [LATENCY_MS]
//   qx_stamped_recorder pipewire SINK SAMPLES TIMES [LATENCY_MS]
//   qx_stamped_recorder pipewire-sink NAME SAMPLES TIMES [LATENCY_MS]
//
// SAMPLES receives the samples. TIMES receives one line per read: "N T", a
// count of samples recorded and the moment, in nanoseconds on
// CLOCK_MONOTONIC, at which the sample after them was heard. Records at
// LATENCY_MS, or the server's default, until SIGINT or SIGTERM.
//
// pulse records MONITOR through the PulseAudio protocol, with libpulse's
// smoothed timing. A monitor's sample may be heard after it was read: the
// sink's data is in its monitor before the sink has played it (libpulse then
// reports the stream's latency as negative).
//
// pipewire records SINK's output through PipeWire's own API. A sink's
// output reaches a recorder a graph cycle after the sink played it, at the
// start of the next cycle, the cycle whose start PipeWire gives as the
// recorder's time.
//
// pipewire-sink is itself a PipeWire sink, NAME, and records what is played
// to it: each cycle is heard as the graph's clock gives its start, after the
// latency the sink reports, which is none until SIGUSR1 adds a tenth of a
// second to it, as a sound card's sink whose latency grows (the stream moved
// to headphones that hold more).
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pipewire/pipewire.h>
#include <pulse/pulseaudio.h>
#include <spa/param/audio/raw-utils.h>
#include <spa/param/latency-utils.h>
#include <string>
#include <vector>

namespace {

const pa_sample_spec sample_spec = {PA_SAMPLE_S16LE, 48000, 1};

struct Recorder {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    const char* source = nullptr;
    long latency_ms = 0;
    std::FILE* samples = nullptr;
    std::FILE* times = nullptr;
    unsigned long long recorded = 0; // samples
};

long long monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void fail(Recorder& recorder, const char* what)
{
    std::fprintf(stderr, "qx_stamped_recorder: %s: %s\n", what, pa_strerror(pa_context_errno(recorder.context)));
    pa_mainloop_quit(recorder.loop, 1);
}

void on_read(pa_stream* stream, std::size_t /*bytes*/, void* data)
{
    auto& recorder = *static_cast<Recorder*>(data);
    for (;;) {
        const void* chunk = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &chunk, &bytes) < 0) {
            fail(recorder, "pa_stream_peek");
            return;
        }
        if (bytes == 0)
            break;
        if (chunk != nullptr) {
            std::fwrite(chunk, 1, bytes, recorder.samples);
        } else {
            // A hole in the recording: silence, so that samples keep their
            // place in time.
            std::vector<char> silence(bytes, 0);
            std::fwrite(silence.data(), 1, bytes, recorder.samples);
        }
        recorder.recorded += bytes / sizeof(std::int16_t);
        pa_stream_drop(stream);
    }
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) < 0)
        return; // no timing yet
    const long long heard = monotonic_ns() - (negative ? -1 : 1) * static_cast<long long>(latency) * 1000;
    std::fprintf(recorder.times, "%llu %lld\n", recorder.recorded, heard);
}

void on_stream_state(pa_stream* stream, void* data)
{
    auto& recorder = *static_cast<Recorder*>(data);
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED)
        fail(recorder, "the recording stream failed");
}

void on_context_state(pa_context* context, void* data)
{
    auto& recorder = *static_cast<Recorder*>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        recorder.stream = pa_stream_new(context, "qx test recorder", &sample_spec, nullptr);
        if (recorder.stream == nullptr) {
            fail(recorder, "pa_stream_new");
            return;
        }
        pa_stream_set_state_callback(recorder.stream, on_stream_state, &recorder);
        pa_stream_set_read_callback(recorder.stream, on_read, &recorder);
        pa_buffer_attr buffer;
        std::memset(&buffer, 0xff, sizeof buffer);
        // Not held monotonic: when a stream starts on a sink that had
        // rendered far ahead, the sink takes back what it had not played,
        // and the monitor's time may jump. Held monotonic, a time that
        // jumped ahead would stand still until the true time caught up, the
        // notes off meanwhile; free, it is put right by the next answers.
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE
                                                    | PA_STREAM_NOT_MONOTONIC);
        if (recorder.latency_ms > 0) {
            buffer.fragsize = static_cast<std::uint32_t>(
                pa_usec_to_bytes(static_cast<pa_usec_t>(recorder.latency_ms) * 1000, &sample_spec));
            flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_ADJUST_LATENCY);
        }
        if (pa_stream_connect_record(recorder.stream, recorder.source, &buffer, flags) < 0)
            fail(recorder, "pa_stream_connect_record");
        break;
    }
    case PA_CONTEXT_FAILED:
        fail(recorder, "the connection failed");
        break;
    default:
        break;
    }
}

void on_signal(pa_mainloop_api* /*api*/, pa_signal_event* /*event*/, int /*signal*/, void* data)
{
    pa_mainloop_quit(static_cast<Recorder*>(data)->loop, 0);
}

int record_with_pulse(const char* monitor, std::FILE* samples, std::FILE* times, long latency_ms)
{
    Recorder recorder;
    recorder.source = monitor;
    recorder.samples = samples;
    recorder.times = times;
    recorder.latency_ms = latency_ms;
    recorder.loop = pa_mainloop_new();
    pa_mainloop_api* api = pa_mainloop_get_api(recorder.loop);
    pa_signal_init(api);
    pa_signal_new(SIGINT, on_signal, &recorder);
    pa_signal_new(SIGTERM, on_signal, &recorder);
    recorder.context = pa_context_new(api, "qx test recorder");
    pa_context_set_state_callback(recorder.context, on_context_state, &recorder);
    if (pa_context_connect(recorder.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        fail(recorder, "pa_context_connect");
        return 1;
    }
    int result = 1;
    pa_mainloop_run(recorder.loop, &result);
    return result;
}

// One graph cycle's recording, handed from PipeWire's real-time thread to
// the main loop, which writes it: a recorder that waits for the disk in the
// real-time thread makes the whole graph miss cycles.
struct Cycle {
    unsigned long long first_sample;
    long long first_heard;
    std::uint32_t count;
    std::int16_t samples[8192]; // PipeWire's longest cycle
};

// What a sink of the recorder's own reports more at each SIGUSR1.
constexpr long long latency_step_ns = 100000000;

struct PipeWireRecorder {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    bool as_sink = false;
    // The latency reported as the sink: set by the main loop, read by the
    // real-time thread.
    std::atomic<long long> sink_latency_ns{0};
    std::FILE* samples = nullptr;
    std::FILE* times = nullptr;
    unsigned long long recorded = 0; // by the real-time thread
    // One writer (the real-time thread), one reader (the main loop).
    std::vector<Cycle> ring = std::vector<Cycle>(256);
    std::atomic<std::size_t> written{0};
    std::atomic<std::size_t> read{0};
};

void on_pipewire_process(void* data)
{
    auto& recorder = *static_cast<PipeWireRecorder*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(recorder.stream);
    if (buffer == nullptr)
        return;
    const spa_data& chunk = buffer->buffer->datas[0];
    const std::size_t at = recorder.written.load(std::memory_order_relaxed);
    if (chunk.data != nullptr && chunk.chunk->size > 0
        && at - recorder.read.load(std::memory_order_acquire) < recorder.ring.size()) {
        pw_time time = {};
        pw_stream_get_time_n(recorder.stream, &time, sizeof time);
        const std::uint32_t offset = std::min(chunk.chunk->offset, chunk.maxsize);
        const std::uint32_t bytes = std::min(chunk.chunk->size, chunk.maxsize - offset);
        Cycle& cycle = recorder.ring[at % recorder.ring.size()];
        cycle.count = std::min<std::uint32_t>(bytes / sizeof(std::int16_t), 8192);
        std::memcpy(cycle.samples, static_cast<const char*>(chunk.data) + offset, cycle.count * sizeof(std::int16_t));
        // A monitor's cycle was played over the cycle before this one, and
        // before that by the delay from the sink, if any; a sink's plays
        // from the cycle's start on, after its latency.
        const long long delay =
            time.rate.denom > 0 ? time.delay * 1000000000LL * time.rate.num / time.rate.denom : 0;
        cycle.first_heard = recorder.as_sink ? time.now + recorder.sink_latency_ns.load()
                                             : time.now - delay
                                                   - static_cast<long long>(cycle.count * 1000000000ULL
                                                                            / sample_spec.rate);
        cycle.first_sample = recorder.recorded;
        recorder.recorded += cycle.count;
        recorder.written.store(at + 1, std::memory_order_release);
    }
    pw_stream_queue_buffer(recorder.stream, buffer);
}

void write_recorded(PipeWireRecorder& recorder)
{
    const std::size_t written = recorder.written.load(std::memory_order_acquire);
    for (std::size_t at = recorder.read.load(std::memory_order_relaxed); at < written; ++at) {
        const Cycle& cycle = recorder.ring[at % recorder.ring.size()];
        std::fwrite(cycle.samples, sizeof(std::int16_t), cycle.count, recorder.samples);
        std::fprintf(recorder.times, "%llu %lld\n", cycle.first_sample, cycle.first_heard);
        recorder.read.store(at + 1, std::memory_order_release);
    }
}

void on_pipewire_timer(void* data, std::uint64_t /*expirations*/)
{
    write_recorded(*static_cast<PipeWireRecorder*>(data));
}

void on_pipewire_state(void* data, pw_stream_state /*old*/, pw_stream_state state, const char* error)
{
    if (state == PW_STREAM_STATE_ERROR) {
        std::fprintf(stderr, "qx_stamped_recorder: the recording stream failed: %s\n", error ? error : "");
        pw_main_loop_quit(static_cast<PipeWireRecorder*>(data)->loop);
    }
}

void on_pipewire_signal(void* data, int /*signal*/)
{
    pw_main_loop_quit(static_cast<PipeWireRecorder*>(data)->loop);
}

// The sink's latency grows by a step; its players learn it from the port's
// latency downstream, as from a card's.
void on_pipewire_latency_grows(void* data, int /*signal*/)
{
    auto& recorder = *static_cast<PipeWireRecorder*>(data);
    const long long latency = recorder.sink_latency_ns.load() + latency_step_ns;
    std::uint8_t room[256];
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, room, sizeof room);
    spa_latency_info info = SPA_LATENCY_INFO(SPA_DIRECTION_INPUT);
    info.min_ns = info.max_ns = static_cast<std::uint64_t>(latency);
    const spa_pod* parameters[] = {spa_latency_build(&builder, SPA_PARAM_Latency, &info)};
    if (pw_stream_update_params(recorder.stream, parameters, 1) < 0)
        std::fprintf(stderr, "qx_stamped_recorder: the sink's latency could not be reported\n");
    recorder.sink_latency_ns.store(latency);
}

int record_with_pipewire(const char* target, bool as_sink, std::FILE* samples, std::FILE* times, long latency_ms)
{
    pw_init(nullptr, nullptr);
    PipeWireRecorder recorder;
    recorder.as_sink = as_sink;
    recorder.samples = samples;
    recorder.times = times;
    recorder.loop = pw_main_loop_new(nullptr);
    pw_loop* loop = pw_main_loop_get_loop(recorder.loop);
    pw_loop_add_signal(loop, SIGINT, on_pipewire_signal, &recorder);
    pw_loop_add_signal(loop, SIGTERM, on_pipewire_signal, &recorder);
    if (as_sink)
        pw_loop_add_signal(loop, SIGUSR1, on_pipewire_latency_grows, &recorder);
    pw_properties* properties =
        as_sink ? pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CLASS, "Audio/Sink", PW_KEY_NODE_NAME,
                                    target, PW_KEY_NODE_WANT_DRIVER, "true", PW_KEY_NODE_ALWAYS_PROCESS, "true",
                                    PW_KEY_PRIORITY_SESSION, "2000", SPA_KEY_AUDIO_POSITION, "MONO", nullptr)
                : pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
                                    "Production", PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_TARGET_OBJECT, target,
                                    nullptr);
    if (latency_ms > 0)
        pw_properties_setf(properties, PW_KEY_NODE_LATENCY, "%ld/%u", latency_ms * 48, sample_spec.rate);
    pw_stream_events events = {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = on_pipewire_process;
    events.state_changed = on_pipewire_state;
    // At real-time priority, as PipeWire's own recorder: a recorder that is
    // late for a cycle holds up the whole graph, and the player with it.
    pw_context* context =
        pw_context_new(loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    pw_core* core = context != nullptr ? pw_context_connect(context, nullptr, 0) : nullptr;
    if (core == nullptr) {
        std::fprintf(stderr, "qx_stamped_recorder: cannot connect to PipeWire\n");
        return 1;
    }
    recorder.stream = pw_stream_new(core, as_sink ? target : "qx test recorder", properties);
    spa_hook listener = {};
    if (recorder.stream != nullptr)
        pw_stream_add_listener(recorder.stream, &listener, &events, &recorder);
    spa_audio_info_raw format = {};
    format.format = SPA_AUDIO_FORMAT_S16_LE;
    format.rate = sample_spec.rate;
    format.channels = 1;
    format.position[0] = SPA_AUDIO_CHANNEL_MONO;
    std::uint8_t room[1024];
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, room, sizeof room);
    const spa_pod* parameters[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    if (recorder.stream == nullptr
        || pw_stream_connect(recorder.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                             static_cast<pw_stream_flags>((as_sink ? 0 : PW_STREAM_FLAG_AUTOCONNECT)
                                                          | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
                             parameters, 1)
               < 0) {
        std::fprintf(stderr, "qx_stamped_recorder: cannot record from PipeWire\n");
        return 1;
    }
    spa_source* writer = pw_loop_add_timer(loop, on_pipewire_timer, &recorder);
    timespec every = {0, 20000000};
    pw_loop_update_timer(loop, writer, &every, &every, false);
    pw_main_loop_run(recorder.loop);
    pw_stream_destroy(recorder.stream);
    write_recorded(recorder);
    pw_core_disconnect(core);
    pw_context_destroy(context);
    pw_main_loop_destroy(recorder.loop);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc >= 2 ? argv[1] : "";
    if ((argc != 5 && argc != 6) || (mode != "pulse" && mode != "pipewire" && mode != "pipewire-sink")) {
        std::fprintf(stderr, "usage: qx_stamped_recorder pulse|pipewire|pipewire-sink TARGET SAMPLES TIMES [LATENCY_MS]\n");
        return 2;
    }
    std::FILE* samples = std::fopen(argv[3], "wb");
    std::FILE* times = std::fopen(argv[4], "w");
    const long latency_ms = argc == 6 ? std::atol(argv[5]) : 0;
    if (samples == nullptr || times == nullptr) {
        std::perror("qx_stamped_recorder");
        return 1;
    }
    const int result = mode == "pulse" ? record_with_pulse(argv[2], samples, times, latency_ms)
                                       : record_with_pipewire(argv[2], mode == "pipewire-sink", samples, times,
                                                              latency_ms);
    std::fclose(samples);
    std::fclose(times);
    return result;
}
