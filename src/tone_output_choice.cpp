/*
 * Opens the first sound backend that works, PipeWire before PulseAudio; `problem` is set only when
 * both fail.
 */
#include "tone_output_choice.h"

#include "pipewire_tone_output.h"
#include "pulse_tone_output.h"

namespace qx {

std::unique_ptr<ToneOutput> open_sound_output(std::string& problem)
{
    std::string pipewire_problem;
    if (std::unique_ptr<ToneOutput> output = PipeWireToneOutput::open(pipewire_problem))
        return output;
    std::string pulse_problem;
    if (std::unique_ptr<ToneOutput> output = PulseToneOutput::open(pulse_problem))
        return output;
    // An empty PipeWire reason is dropped, so the message never starts with "; ".
    problem = pipewire_problem.empty() ? pulse_problem : pipewire_problem + "; " + pulse_problem;
    return nullptr;
}

}  // namespace qx
