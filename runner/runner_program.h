// The desktop runner's start-up and run: the toolkit, the window, the notification-area icon and
// its channel, then the app's own start-up into the window. Returns the process's exit code.
#pragma once

namespace tervane::runner {

int runProgram(int argc, char** argv);

}  // namespace tervane::runner
