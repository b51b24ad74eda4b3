#include "sound/outputs/sound_outputs.h"

#include "sound/outputs/library_quiet.h"
#include "sound/outputs/process_limits.h"
#include "sound/stream/recovering_sound.h"
#include "sound/stream/sound_stream.h"
#if QX_SOUND_PIPEWIRE
#include "sound/outputs/pipewire_output.h"
#endif
#if QX_SOUND_PULSEAUDIO
#include "sound/outputs/pulse_output.h"
#endif
#if QX_SOUND_ALSA
#include "sound/outputs/alsa_output.h"
#endif
#if QX_SOUND_WASAPI
#include "sound/outputs/wasapi_output.h"
#endif

namespace qx {

namespace {

struct SoundOutput {
    // Named in a problem that the output's own opening does not name.
    const char* name;
    // Opens the output's device on `path`, or says why not in `problem`.
    std::unique_ptr<SoundDevice> (*open)(BlockPath& path, std::string& problem);
};

// The table, in the order tried; the build defines which are there.
const SoundOutput outputs[] = {
#if QX_SOUND_PIPEWIRE
    {"PipeWire", open_pipewire_output},
#endif
#if QX_SOUND_PULSEAUDIO
    {"PulseAudio", open_pulse_output},
#endif
#if QX_SOUND_ALSA
    {"ALSA default", open_alsa_output},
#endif
#if QX_SOUND_WASAPI
    {"WASAPI", open_wasapi_output},
#endif
    {nullptr, nullptr},
};

// A stream on the first output of the table that plays.
std::unique_ptr<SoundStream> open_first_stream(std::string& problem)
{
    // Out of descriptors, no library can start, and stderr cannot be held
    // aside from their complaints.
    problem = too_few_files();
    if (!problem.empty())
        return nullptr;
    for (const SoundOutput* output = outputs; output->open != nullptr; ++output) {
        std::string why;
        {
            // A library's own complaints as it opens (libpulse's, or those
            // of ALSA's plug-ins) say more than its error codes do: the last
            // of them joins the output's problem.
            LibraryQuiet quiet;
            auto stream = std::make_unique<SoundStream>();
            if (std::unique_ptr<SoundDevice> device = output->open(stream->path(), why)) {
                if (stream->start(std::move(device), why))
                    return stream;
                why = std::string(output->name) + ": " + why;
            }
            stream.reset();
            const std::string cause = quiet.last_line();
            if (!why.empty() && !cause.empty())
                why += ": " + cause;
        }
        // An output with nothing to say (no PipeWire runs) is left out.
        if (!why.empty())
            problem += (problem.empty() ? "" : "; ") + why;
    }
    // The libraries' words for it say nothing of the cause.
    const std::string memory = too_little_memory();
    if (!memory.empty())
        problem = memory + (problem.empty() ? "" : ": " + problem);
    return nullptr;
}

}  // namespace

std::unique_ptr<ToneOutput> open_sound_output(std::string& problem)
{
    std::unique_ptr<SoundStream> first = open_first_stream(problem);
    if (first == nullptr)
        return nullptr;
    // Its thread, which opens the sound again, takes no signals either.
    LibraryQuiet quiet;
    return std::make_unique<RecoveringSound>(std::move(first), open_first_stream);
}

}  // namespace qx
