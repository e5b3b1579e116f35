// The desktop's appearance preferences as the app follows them: whether the user prefers a dark
// look (for the "system" theme mode) and whether the user asked for less motion (the accelerate
// page's drawings stop). Each platform reads its own settings and announces every change through
// `changed`; nothing here ever waits for the desktop, so the values start from what is known at
// once (the application palette, animations allowed) and are corrected when the answers arrive.
#pragma once

#include <QObject>
#include <memory>

namespace tervane::app {

class SystemAppearance : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool prefersDark READ prefersDark NOTIFY changed)
  Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY changed)

 public:
  ~SystemAppearance() override;

  bool prefersDark() const noexcept { return prefersDark_; }
  bool reducedMotion() const noexcept { return reducedMotion_; }

 signals:
  void changed();

 protected:
  explicit SystemAppearance(QObject* parent = nullptr);
  // Takes both values and emits `changed` once when either differs from before.
  void setValues(bool prefersDark, bool reducedMotion);

 private:
  bool prefersDark_ = false;
  bool reducedMotion_ = false;
};

// The platform's implementation: the XDG desktop portal on Linux, the registry and the system
// parameters on Windows. Needs the application object; the caller owns the result, so it has no
// parent.
std::unique_ptr<SystemAppearance> createSystemAppearance();

}  // namespace tervane::app
