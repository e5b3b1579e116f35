// Whether the app that started the engine still runs. Stateless; asked once a second.
#pragma once

#include <cstdint>

namespace tervane {

bool ParentAlive(std::int64_t pid);

}  // namespace tervane
