// Elapsed connection time as "HH:MM:SS"; hours are not capped.
#pragma once

#include <QString>
#include <chrono>

namespace tervane::app {

QString durationLabel(std::chrono::nanoseconds duration);

}  // namespace tervane::app
