#pragma once

namespace tervane {

// The whole program: options, start-up, supervision and shutdown. Returns the exit code.
int EngineMain(int argc, char** argv);

}  // namespace tervane
