#pragma once

namespace tervane {

// The whole program: options, start-up, supervision and shutdown. Returns the exit code. On
// Windows the arguments are read from the UTF-16 command line instead of `argv` (cmd/arguments.h).
int EngineMain(int argc, char** argv);

}  // namespace tervane
