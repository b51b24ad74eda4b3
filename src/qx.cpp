// qx: a title screen, a pause for one key, a melody of 200 random tones with
// one letter per tone, a credits line, and 20000 one-millisecond clicks, each
// followed by one random character.
#include <ctime>
#include <optional>
#include <iostream>

#include "platform/platform.h"
#include "show/command_line.h"

using std::cout;
using std::endl;

int main(int argc, char* argv[])
{
    // A question (--help, --version) or a command line qx does not take is
    // answered instead of the show.
    if (const std::optional<int> answered = qx::answer_command_line(argc, argv))
        return *answered;

    qx::seed_draws(static_cast<unsigned>(std::time(nullptr)));
    qx::ShowStage stage;

    cout << "           ########" << endl;
    cout << "          #      ##" << endl;
    cout << "         #      # #" << endl;
    cout << "        ########  #" << endl;
    cout << "        #      #  #" << endl;
    cout << "        #      # # " << endl;
    cout << "        #########  " << endl;
    cout << "                   " << endl;
    cout << "#############################" << endl;
    cout << "#CAN YOU FEEL THE GROOVE??  #" << endl;
    cout << "#        I SURE AS HELL CAN!#" << endl;
    cout << "#CLOSE YOUR EYES AND FEEL!  #" << endl;
    cout << "#############################" << endl;
    cout << "                             " << endl;
    cout << "Can you find part 2..        " << endl;
    cout << "Can you beat the encryption? " << endl;

    qx::pause();

    cout << "\nYou are elite!\nYou deserve a great song!\nQX-Vuviderid starts playing.." << endl;
    cout << "W";
    for (int i = 0; i < 200; ++i) {
        cout << "e";
        unsigned pitch = qx::draw() % 3000 + 10;
        unsigned length = qx::draw() % 100 + 10;
        qx::tone(pitch, length);
    }

    cout << "Brought to you by the famous QX-Ruva!\n\n\n";
    for (int i = 0; i < 20000; ++i) {
        qx::tone(1000, 1);
        cout << static_cast<char>(qx::draw() % 100 + 1);
    }

    return 0;
}
