// The player's entry point: korrin-player [GAME_FOLDER]. The game folder
// stands for the executable's folder as the default search path and
// writable path. The exit status is what the run loop returned (0 when the
// window was closed).
#include "AppDelegate.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/linux/SdkLibrary.h"
#include "platform/linux/Termination.h"

int main(int argc, char** argv) {
    if (argc > 1 && !korrin::setGameFolder(argv[1])) {
        korrin::log("Game folder not found: %s", argv[1]);
        return 1;
    }
    korrin::installTerminationHandler();
    // Once, before anything can call into it; a missing library only makes
    // the SDK operations answer "err".
    korrin::loadSdkLibrary(korrin::getGameFolder());
    int status = 0;
    {
        AppDelegate application(1920, 1080);
        status = application.run();
    }
    return status;
}
