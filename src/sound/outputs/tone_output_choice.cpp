#include "sound/outputs/tone_output_choice.h"

#include "sound/outputs/alsa_tone_output.h"
#include "sound/outputs/pipewire_tone_output.h"
#include "sound/outputs/pulse_tone_output.h"
#include "sound/outputs/stderr_capture.h"

namespace qx {

std::unique_ptr<ToneOutput> open_sound_output(std::string& problem)
{
    std::string pipewire_problem;
    if (std::unique_ptr<ToneOutput> output = PipeWireToneOutput::open(pipewire_problem))
        return output;
    // libpulse prints its own lines on stderr, which are kept out of the
    // user's way. Its error codes say less than those lines ("Connection
    // refused" when it could not create its directory), so its last line
    // joins the problem. (PipeWire's log is kept quiet by its output, whose
    // problem says what the log would.)
    std::string pulse_problem;
    {
        StderrCapture libpulse_says;
        if (std::unique_ptr<ToneOutput> output = PulseToneOutput::open(pulse_problem))
            return output;
        const std::string cause = libpulse_says.last_line();
        if (!cause.empty())
            pulse_problem += ": " + cause;
    }
    // No sound server: the sound device itself. ALSA's own messages say
    // what went wrong and join the problem; libpulse, which ALSA's
    // configuration may have it use, prints its own lines too.
    std::string alsa_problem;
    {
        StderrCapture libpulse_says;
        if (std::unique_ptr<ToneOutput> output = AlsaToneOutput::open(alsa_problem))
            return output;
    }
    problem = pipewire_problem.empty() ? pulse_problem : pipewire_problem + "; " + pulse_problem;
    problem += "; " + alsa_problem;
    return nullptr;
}

}  // namespace qx
