// The operations the show needs from the system it runs on. Each platform has
// one implementation file (platform-posix.cpp, platform-win32.cpp,
// platform-web.cpp), chosen by the build.
#pragma once

namespace qx {

// Prepares the console and the tone output for the show and puts them back
// when it goes out of scope. Construct it once, before the first output.
class ShowStage {
public:
    ShowStage();
    ~ShowStage();
    ShowStage(const ShowStage&) = delete;
    ShowStage& operator=(const ShowStage&) = delete;
};

// Seeds the one random generator of the run.
void seed_draws(unsigned seed);

// One draw: a number from 0 to 32767.
int draw();

// Waits for the user to press a key.
void pause();

// Plays a tone. Returns when it has ended on the show's clock (natively up to
// ShowSchedule::lead() and ShowSchedule::run_ahead sooner, as tones are placed
// ahead of their sound and the clicks are handed to the sound output a few
// at a time), or in a browser once it is placed on the audio clock, ahead of
// its sound.
void tone(unsigned hertz, unsigned milliseconds);

}  // namespace qx
