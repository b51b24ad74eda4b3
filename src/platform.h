// The operations the show needs from the system it runs on. Each platform has
// one implementation file (platform-posix.cpp, platform-win32.cpp), chosen by
// the build.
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

// Plays a tone and returns when it has ended.
void tone(unsigned hertz, unsigned milliseconds);

}  // namespace qx
