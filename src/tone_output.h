// Where the show's tones go. One implementation per backend, so that the
// platform can fall back from one to another and tests can record requests.
#pragma once

namespace qx {

class ToneOutput {
public:
    virtual ~ToneOutput() = default;

    // Plays a tone and returns when its time is up. Returns false if the
    // backend has failed and can play nothing more; the tone was not played.
    virtual bool play(unsigned hertz, unsigned milliseconds) = 0;

    // Waits until everything played so far has been heard.
    virtual void finish() {}
};

}  // namespace qx
