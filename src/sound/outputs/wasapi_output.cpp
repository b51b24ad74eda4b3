#include "sound/outputs/wasapi_output.h"

#include <windows.h>
#include <audioclient.h>
#include <avrt.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "show/show_clock.h"
#include "sound/stream/sample_format.h"
#include "sound/tone_synth.h"

namespace qx {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A shared-mode device's period, in the units of 100 ns that WASAPI counts
// in, where the device does not say.
constexpr REFERENCE_TIME usual_device_period = 100000;
// The stream's buffer, kept full once the show has begun: ten times a usual
// device period, which covers the sound thread being held up by a busy
// machine for nearly as long, as the Linux outputs' queues do.
constexpr REFERENCE_TIME buffer_duration = 10 * usual_device_period;

// How long the stream plays on, in silence, after the last tone is heard by
// the device's clock, before it stops: a clock may run some milliseconds
// ahead of what is heard (Wine's leaves its sound server's latency out),
// and stopping the stream drops what it holds.
constexpr milliseconds play_out_margin_time(100);

// A device that has not asked for sound by then has stopped.
constexpr DWORD longest_silence_ms = 2000;

// WASAPI counts its times, and the moments of the performance counter it
// gives, in units of 100 ns.
constexpr std::int64_t wasapi_unit_ns = 100;
constexpr std::int64_t wasapi_units_a_second = 1000000000 / wasapi_unit_ns;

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

// Tells the stream that it is to be opened again: the session's default
// render device changed (a headset plugged in, another chosen in Windows'
// settings), or the stream's own device went away. Windows calls it on a
// thread of its own, never the sound thread. It lives as long as the output
// that registers it, which lets go of it first.
class DeviceWatch final : public IMMNotificationClient {
public:
    DeviceWatch(BlockPath& path, std::wstring device) : path_(path), device_(std::move(device)) {}

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (id == __uuidof(IUnknown) || id == __uuidof(IMMNotificationClient)) {
            *object = static_cast<IMMNotificationClient*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR /*device*/) override
    {
        if (flow == eRender && role == eConsole)
            path_.fail("the default audio device changed");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR device, DWORD state) override
    {
        if (device != nullptr && device_ == device && state != DEVICE_STATE_ACTIVE)
            path_.fail("the audio device went away");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR /*device*/) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR /*device*/) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR /*device*/, const PROPERTYKEY /*key*/) override
    {
        return S_OK;
    }

private:
    BlockPath& path_;
    const std::wstring device_;
    std::atomic<ULONG> references_{1};
};

// The device's own identity, as the notifications name it.
std::wstring device_id(IMMDevice* device)
{
    LPWSTR id = nullptr;
    if (FAILED(device->GetId(&id)) || id == nullptr)
        return {};
    std::wstring text = id;
    CoTaskMemFree(id);
    return text;
}

class WasapiOutput final : public PushDevice {
public:
    WasapiOutput() = default;
    ~WasapiOutput() override;
    WasapiOutput(const WasapiOutput&) = delete;
    WasapiOutput& operator=(const WasapiOutput&) = delete;

    // Opens the default render device and starts the stream.
    bool open(BlockPath& path, std::string& problem);

    std::chrono::nanoseconds play_out_margin() const override { return play_out_margin_time; }
    std::string why_failed() const override;

    bool room(ShowPhase phase, Room& room) override;
    bool heard(ShowPhase phase, bool placing, BlockHeard& heard) override;
    bool write(const std::int16_t* samples, std::size_t count, ShowPhase phase, std::size_t& taken) override;
    void thread_begins() override;
    void thread_ends() override;
    bool wait_for_room(ShowPhase phase, nanoseconds longest) override;
    void wake() override { SetEvent(room_); }

private:
    // The format of the stream for a device whose mix format is `mix`, with
    // the flags it needs added to `flags`; sets format_.
    WAVEFORMATEXTENSIBLE stream_format(const WAVEFORMATEX& mix, DWORD& flags);

    // Of the call that failed on the sound thread, for why_failed().
    void failed(HRESULT result) { failure_.store(result); }

    bool com_initialized_ = false;
    IMMDeviceEnumerator* devices_ = nullptr;
    std::unique_ptr<DeviceWatch> watch_;
    IMMDevice* device_ = nullptr;
    IAudioClient* client_ = nullptr;
    IAudioRenderClient* render_ = nullptr;
    IAudioClock* clock_ = nullptr;
    HANDLE room_ = nullptr; // the device's event: it has room for a block
    bool started_ = false;

    SampleFormat format_ = SampleFormat::float32;
    std::size_t channels_ = 0;
    std::uint64_t clock_frequency_ = 0;

    // The sound thread's own: its registration with the scheduler; the
    // frames written so far, the pause's silence first; what the device held
    // at the latest room(); and whether a block of the thread's was written.
    bool thread_com_ = false;
    HANDLE task_ = nullptr;
    std::uint64_t frames_written_ = 0;
    UINT32 queued_ = 0;
    bool written_ = false;
    std::atomic<HRESULT> failure_{S_OK};
};

bool WasapiOutput::open(BlockPath& path, std::string& problem)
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
    // From now on a change of the default device, or this one going away,
    // has the stream opened again on what is there.
    watch_ = std::make_unique<DeviceWatch>(path, device_id(device_));
    if (FAILED(devices_->RegisterEndpointNotificationCallback(watch_.get())))
        watch_.reset();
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
    UINT32 buffer_frames = 0;
    room_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (room_ == nullptr || FAILED(client_->SetEventHandle(room_)) || FAILED(client_->GetBufferSize(&buffer_frames))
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
    const auto pause_fill = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer_frames, std::max<std::uint64_t>(1, pause_fill_periods * period_frames)));
    // Whatever room the device's event finds is written.
    set_geometry({buffer_frames, pause_fill, 1, buffer_frames});
    // The device's clock is taken as an estimate, its underflows unreported:
    // Wine's moves on with the performance counter between its own cycles,
    // some milliseconds off from block to block, and a device may run dry
    // between two events unseen. So the sound follows on from block to
    // block, and the text follows a latency that moved.
    path.set_block_timing(BlockTiming::estimated_underflows_unreported);

    // The pause's silence queued first, so that the device plays from its
    // start; the sound thread takes over from there.
    BYTE* data = nullptr;
    if (SUCCEEDED(render_->GetBuffer(static_cast<UINT32>(pause_fill), &data))) {
        render_->ReleaseBuffer(static_cast<UINT32>(pause_fill), AUDCLNT_BUFFERFLAGS_SILENT);
        frames_written_ = pause_fill;
    }
    result = client_->Start();
    if (FAILED(result)) {
        problem = "the stream did not start (" + hresult_text(result) + ")";
        return false;
    }
    started_ = true;
    return true;
}

WAVEFORMATEXTENSIBLE WasapiOutput::stream_format(const WAVEFORMATEX& mix, DWORD& flags)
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

WasapiOutput::~WasapiOutput()
{
    if (watch_ != nullptr)
        devices_->UnregisterEndpointNotificationCallback(watch_.get());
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

void WasapiOutput::thread_begins()
{
    thread_com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    DWORD task_index = 0;
    task_ = AvSetMmThreadCharacteristicsW(L"Pro Audio", &task_index);
}

void WasapiOutput::thread_ends()
{
    if (task_ != nullptr)
        AvRevertMmThreadCharacteristics(task_);
    if (thread_com_)
        CoUninitialize();
}

bool WasapiOutput::wait_for_room(ShowPhase /*phase*/, nanoseconds /*longest*/)
{
    // The device's event comes each device period, in the pause as in the
    // show.
    return WaitForSingleObject(room_, longest_silence_ms) == WAIT_OBJECT_0;
}

std::string WasapiOutput::why_failed() const
{
    const HRESULT result = failure_.load();
    if (result == AUDCLNT_E_DEVICE_INVALIDATED)
        return "the audio device went away";
    if (result == S_OK)
        return "the audio device asked for no more sound";
    return "the audio device failed (" + hresult_text(result) + ")";
}

bool WasapiOutput::room(ShowPhase /*phase*/, Room& room)
{
    // Fails once the device has gone away (unplugged, its format changed in
    // Windows' settings): the stream is then opened again.
    const HRESULT result = client_->GetCurrentPadding(&queued_);
    if (FAILED(result)) {
        failed(result);
        return false;
    }
    room.queued = queued_;
    room.free = geometry().buffer - std::min<std::size_t>(queued_, geometry().buffer);
    return true;
}

bool WasapiOutput::heard(ShowPhase /*phase*/, bool /*placing*/, BlockHeard& heard)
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
    heard.at = ShowTime(nanoseconds(static_cast<std::int64_t>(counter) * wasapi_unit_ns)) + (written - played);
    // A device that played all it held ran dry: the sound after it is
    // placed by its time afresh.
    heard.flow = queued_ == 0 && written_ ? BlockFlow::broke_off : BlockFlow::follows_on;
    return true;
}

bool WasapiOutput::write(const std::int16_t* samples, std::size_t count, ShowPhase /*phase*/, std::size_t& taken)
{
    taken = 0;
    BYTE* data = nullptr;
    HRESULT result = render_->GetBuffer(static_cast<UINT32>(count), &data);
    if (FAILED(result)) {
        failed(result);
        return false;
    }
    convert_samples(samples, count, format_, channels_, data);
    result = render_->ReleaseBuffer(static_cast<UINT32>(count), 0);
    if (FAILED(result)) {
        failed(result);
        return false;
    }
    frames_written_ += count;
    written_ = true;
    taken = count;
    return true;
}

}  // namespace

std::unique_ptr<SoundDevice> open_wasapi_output(BlockPath& path, std::string& problem)
{
    auto output = std::make_unique<WasapiOutput>();
    if (!output->open(path, problem)) {
        problem = "WASAPI: " + problem;
        return nullptr;
    }
    return output;
}

}  // namespace qx
