// The objects the host builds before it loads the scene, for the QML singletons that stand for
// them. Installed once, on the event loop thread, before the first QML engine reads them.
#pragma once

namespace tervane::app {

class AcceleratorController;
class AppUpgrades;
class SystemAppearance;

struct UiContext {
  AcceleratorController* controller = nullptr;
  AppUpgrades* upgrades = nullptr;
  // The desktop's colour-scheme and motion preferences; none: light, animations on.
  SystemAppearance* appearance = nullptr;
};

void installUiContext(const UiContext& context);
const UiContext& uiContext();
// The installed controller; a scene loaded without one is a programming error.
AcceleratorController& contextController();

}  // namespace tervane::app
