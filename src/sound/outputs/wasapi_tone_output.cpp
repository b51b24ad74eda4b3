#include "sound/outputs/wasapi_tone_output.h"

#include <windows.h>
#include <audioclient.h>
#include <avrt.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sound/tone_synth.h"

namespace qx {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A shared-mode device's period, in the units of 100 ns that WASAPI counts
// in, where the device does not say.
constexpr REFERENCE_TIME usual_device_period = 100000;
// The stream's buffer, kept full once the show has begun: ten device
// periods, which cover the sound thread being held up by a busy machine for
// nearly as long, as the Linux outputs' queues do.
constexpr REFERENCE_TIME buffer_duration = 10 * usual_device_period;

// How long the stream plays on, in silence, after the last tone is heard by
// the device's clock, before it stops: a clock may run some milliseconds
// ahead of what is heard (Wine's leaves its sound server's latency out),
// and stopping the stream drops what it holds.
constexpr milliseconds play_out_margin(100);

// A device that has not asked for sound by then has stopped.
constexpr DWORD longest_silence_ms = 2000;

// WASAPI counts its times, and the moments of the performance counter it
// gives, in units of 100 ns.
constexpr std::int64_t wasapi_unit_ns = 100;
constexpr std::int64_t wasapi_units_a_second = 1000000000 / wasapi_unit_ns;

// A sample of the show at full scale, as a float the device takes from -1
// to 1, and as the upper half of a 32-bit sample.
constexpr float float_full_scale = 32768.0f;
constexpr int int32_shift = 16;

// Every WAVEFORMATEXTENSIBLE subformat of a wave format tag is that tag's
// GUID, the tag in its first field.
WORD format_tag(const WAVEFORMATEX& format)
{
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE
        && format.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))
        return static_cast<WORD>(reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat.Data1);
    return format.wFormatTag;
}

GUID subformat_of(WORD tag)
{
    return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

std::string hresult_text(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

template <typename Interface>
void release(Interface*& object)
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

}  // namespace

std::unique_ptr<WasapiToneOutput> WasapiToneOutput::open(std::string& problem)
{
    std::unique_ptr<WasapiToneOutput> output(new WasapiToneOutput());
    if (!output->start(problem)) {
        problem = "WASAPI: " + problem;
        return nullptr;
    }
    return output;
}

bool WasapiToneOutput::start(std::string& problem)
{
    // The show's thread and the sound thread both in the multithreaded
    // apartment, so that the stream's objects serve both without marshalling.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    com_initialized_ = SUCCEEDED(com);
    HRESULT result = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                      __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&devices_));
    if (FAILED(result)) {
        problem = "no audio devices to enumerate (" + hresult_text(result) + ")";
        return false;
    }
    result = devices_->GetDefaultAudioEndpoint(eRender, eConsole, &device_);
    if (FAILED(result)) {
        problem = "no audio output device";
        return false;
    }
    result = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client_));
    if (FAILED(result)) {
        problem = "the audio device did not open (" + hresult_text(result) + ")";
        return false;
    }

    WAVEFORMATEX* mix = nullptr;
    result = client_->GetMixFormat(&mix);
    if (FAILED(result)) {
        problem = "the audio device has no mix format (" + hresult_text(result) + ")";
        return false;
    }
    DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    WAVEFORMATEXTENSIBLE format = stream_format(*mix, flags);
    CoTaskMemFree(mix);
    channels_ = format.Format.nChannels;
    if (channels_ == 0) {
        problem = "the audio device has no channels";
        return false;
    }

    result = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, buffer_duration, 0, &format.Format, nullptr);
    if (FAILED(result)) {
        problem = "the audio device took no stream (" + hresult_text(result) + ")";
        return false;
    }
    room_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (room_ == nullptr || FAILED(client_->SetEventHandle(room_)) || FAILED(client_->GetBufferSize(&buffer_frames_))
        || FAILED(client_->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render_)))
        || FAILED(client_->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&clock_)))
        || FAILED(clock_->GetFrequency(&clock_frequency_)) || clock_frequency_ == 0) {
        problem = "the stream did not set up";
        return false;
    }
    REFERENCE_TIME device_period = 0;
    if (FAILED(client_->GetDevicePeriod(&device_period, nullptr)))
        device_period = usual_device_period;
    const std::uint64_t period_frames =
        static_cast<std::uint64_t>(device_period) * ToneSynth::sample_rate / wasapi_units_a_second;
    pause_fill_frames_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        buffer_frames_, std::max<std::uint64_t>(1, pause_fill_periods * period_frames)));
    samples_.assign(buffer_frames_, 0);
    // The device's clock is taken as an estimate, its underflows unreported:
    // Wine's moves on with the performance counter between its own cycles,
    // some milliseconds off from block to block, and a device may run dry
    // between two events unseen. So the sound follows on from block to
    // block, and the text follows a latency that moved.
    feed_.set_block_timing(BlockTiming::estimated_underflows_unreported);

    // The pause's silence queued first, so that the device plays from its
    // start; the sound thread takes over from there.
    BYTE* data = nullptr;
    if (SUCCEEDED(render_->GetBuffer(pause_fill_frames_, &data))) {
        render_->ReleaseBuffer(pause_fill_frames_, AUDCLNT_BUFFERFLAGS_SILENT);
        frames_written_ = pause_fill_frames_;
    }
    thread_ = std::thread([this] { render_blocks(); });
    result = client_->Start();
    if (FAILED(result)) {
        problem = "the stream did not start (" + hresult_text(result) + ")";
        return false;
    }
    started_ = true;
    if (!wait_for_sound(ShowClock::now() + connect_time, [this] { return block_seen_.load(); })) {
        problem = "the audio device asked for no sound";
        return false;
    }
    return true;
}

WAVEFORMATEXTENSIBLE WasapiToneOutput::stream_format(const WAVEFORMATEX& mix, DWORD& flags)
{
    // The device's own format where it is one of the three sample types
    // written here and runs at the show's rate; otherwise 32-bit float at
    // the show's rate and the device's channels, which the stream converts
    // from.
    WAVEFORMATEXTENSIBLE format = {};
    std::memcpy(&format, &mix, std::min(sizeof format, sizeof mix + mix.cbSize));
    const WORD tag = format_tag(format.Format);
    const WORD bits = format.Format.wBitsPerSample;
    const bool float32 = tag == WAVE_FORMAT_IEEE_FLOAT && bits == 32;
    const bool int16 = tag == WAVE_FORMAT_PCM && bits == 16;
    const bool int32 = tag == WAVE_FORMAT_PCM && bits == 32;
    if ((float32 || int16 || int32) && format.Format.nSamplesPerSec == ToneSynth::sample_rate) {
        format_ = float32 ? SampleFormat::float32 : int16 ? SampleFormat::int16 : SampleFormat::int32;
        return format;
    }
    const WORD channels = format.Format.nChannels;
    const DWORD mask = format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? format.dwChannelMask : 0;
    format = {};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = ToneSynth::sample_rate;
    format.Format.wBitsPerSample = 32;
    format.Format.nBlockAlign = static_cast<WORD>(channels * sizeof(float));
    format.Format.nAvgBytesPerSec = format.Format.nSamplesPerSec * format.Format.nBlockAlign;
    format.Format.cbSize = sizeof format - sizeof format.Format;
    format.Samples.wValidBitsPerSample = 32;
    format.dwChannelMask = mask;
    format.SubFormat = subformat_of(WAVE_FORMAT_IEEE_FLOAT);
    format_ = SampleFormat::float32;
    flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    return format;
}

WasapiToneOutput::~WasapiToneOutput()
{
    if (feed_.finished())
        sleep_until(feed_.last_heard() + play_out_margin);
    stopping_ = true;
    if (room_ != nullptr)
        SetEvent(room_);
    if (thread_.joinable())
        thread_.join();
    if (started_)
        client_->Stop();
    release(clock_);
    release(render_);
    release(client_);
    release(device_);
    release(devices_);
    if (room_ != nullptr)
        CloseHandle(room_);
    if (com_initialized_)
        CoUninitialize();
}

void WasapiToneOutput::render_blocks()
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DWORD task_index = 0;
    HANDLE task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &task_index);
    while (!stopping_.load()) {
        if (WaitForSingleObject(room_, longest_silence_ms) != WAIT_OBJECT_0) {
            failed_ = true;
            break;
        }
        if (stopping_.load())
            break;
        feed_.take_tones();
        show_fill_ = show_fill_ || feed_.show_under_way();
        const std::uint32_t kept = show_fill_ ? buffer_frames_ : pause_fill_frames_;
        const ShowTime asked_at = ShowClock::now();
        UINT32 queued = 0;
        if (FAILED(client_->GetCurrentPadding(&queued))) {
            failed_ = true; // the device went away
            break;
        }
        const std::size_t count = kept - std::min(queued, kept);
        if (count == 0)
            continue;
        ShowTime heard_at;
        if (!next_frame_heard(heard_at))
            continue;
        // A device that played all it held ran dry: the sound after it is
        // placed by its time afresh.
        if (queued == 0 && block_seen_.load())
            feed_.resync();
        if (!render_block(count, heard_at)) {
            failed_ = true;
            break;
        }
        // The latest block's latency is the one the show's first sound
        // is heard after, written at once in begin_show().
        write_latency_.store(heard_at - asked_at);
        block_seen_.store(true);
    }
    if (task != nullptr)
        AvRevertMmThreadCharacteristics(task);
    if (SUCCEEDED(com))
        CoUninitialize();
}

bool WasapiToneOutput::next_frame_heard(ShowTime& heard_at) const
{
    // The clock says which frame the device plays at a moment of the
    // performance counter; the next frame written is heard as many frames
    // after it as have been written since.
    UINT64 position = 0;
    UINT64 counter = 0;
    if (FAILED(clock_->GetPosition(&position, &counter)))
        return false;
    const std::int64_t per_second = 1000000000;
    const nanoseconds written = duration_of_samples(static_cast<std::int64_t>(frames_written_));
    const nanoseconds played(static_cast<std::int64_t>(position / clock_frequency_) * per_second
                             + static_cast<std::int64_t>(position % clock_frequency_) * per_second
                                   / static_cast<std::int64_t>(clock_frequency_));
    heard_at = ShowTime(nanoseconds(static_cast<std::int64_t>(counter) * wasapi_unit_ns)) + (written - played);
    return true;
}

bool WasapiToneOutput::render_block(std::size_t count, ShowTime heard_at)
{
    feed_.follow_latency(heard_at);
    feed_.render(heard_at, samples_.data(), count);
    BYTE* data = nullptr;
    if (FAILED(render_->GetBuffer(static_cast<UINT32>(count), &data)))
        return false;
    const std::int16_t* from = samples_.data();
    switch (format_) {
    case SampleFormat::float32: {
        float* to = reinterpret_cast<float*>(data);
        for (std::size_t i = 0; i < count; ++i)
            to = std::fill_n(to, channels_, static_cast<float>(from[i]) / float_full_scale);
        break;
    }
    case SampleFormat::int16: {
        std::int16_t* to = reinterpret_cast<std::int16_t*>(data);
        for (std::size_t i = 0; i < count; ++i)
            to = std::fill_n(to, channels_, from[i]);
        break;
    }
    case SampleFormat::int32: {
        std::int32_t* to = reinterpret_cast<std::int32_t*>(data);
        for (std::size_t i = 0; i < count; ++i)
            to = std::fill_n(to, channels_, static_cast<std::int32_t>(static_cast<std::uint32_t>(from[i]) << int32_shift));
        break;
    }
    }
    if (FAILED(render_->ReleaseBuffer(static_cast<UINT32>(count), 0)))
        return false;
    frames_written_ += count;
    feed_.report_to_show();
    return true;
}

void WasapiToneOutput::wait_until_ready(ShowTime give_up)
{
    wait_for_sound(give_up, [this] { return block_seen_.load(); });
    // The show's first block is written as soon as its first tones are
    // handed over (begin_show()): it is heard as long after that as the
    // latest block was.
    feed_.set_first_latency(write_latency_.load());
}

void WasapiToneOutput::begin_show()
{
    // The sound thread wakes as if the device asked, and finds the show.
    SetEvent(room_);
}

std::chrono::nanoseconds WasapiToneOutput::written_ahead() const
{
    return duration_of_samples(static_cast<std::int64_t>(buffer_frames_ - pause_fill_frames_));
}

}  // namespace qx
