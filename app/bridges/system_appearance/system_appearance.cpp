/*
 * Stores both preferences before emitting, so a slot on the signal reads a matching pair;
 * repeating the current values emits nothing.
 */
#include "bridges/system_appearance/system_appearance.h"

namespace tervane::app {

SystemAppearance::SystemAppearance(QObject* parent) : QObject(parent) {}

SystemAppearance::~SystemAppearance() = default;

void SystemAppearance::setValues(bool prefersDark, bool reducedMotion) {
  if (prefersDark == prefersDark_ && reducedMotion == reducedMotion_) return;
  prefersDark_ = prefersDark;
  reducedMotion_ = reducedMotion;
  emit changed();
}

}  // namespace tervane::app
