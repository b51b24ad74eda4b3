// Records a sound server's source, raw 16-bit mono at 48 kHz, and notes when
// the recorded samples were heard, on the monotonic clock, so that a test can
// tell when each tone of a show was heard and compare it with when its
// letter reached the terminal.
//
//   qx_stamped_recorder SOURCE SAMPLES TIMES [LATENCY_MS]
//
// SAMPLES receives the samples. TIMES receives one line per read: "N T", the
// count of samples recorded before the read's end and the moment, in
// nanoseconds on CLOCK_MONOTONIC, at which the sample after them is heard.
// For a sink's monitor that moment may be in the future: the sink's data is
// in its monitor before the sink has played it (libpulse then reports the
// stream's latency as negative). Records at LATENCY_MS, or the server's
// default, until SIGINT or SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pulse/pulseaudio.h>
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
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: qx_stamped_recorder SOURCE SAMPLES TIMES [LATENCY_MS]\n");
        return 2;
    }
    Recorder recorder;
    recorder.source = argv[1];
    recorder.samples = std::fopen(argv[2], "wb");
    recorder.times = std::fopen(argv[3], "w");
    recorder.latency_ms = argc == 5 ? std::atol(argv[4]) : 0;
    if (recorder.samples == nullptr || recorder.times == nullptr) {
        std::perror("qx_stamped_recorder");
        return 1;
    }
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
    std::fclose(recorder.samples);
    std::fclose(recorder.times);
    return result;
}
