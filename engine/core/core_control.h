// What the control interface needs of the proxy core. The real core state implements it; tests
// use small doubles.
#pragma once

#include <string>

namespace tervane {

class CoreControl {
 public:
  virtual ~CoreControl() = default;
  virtual bool Running() const = 0;
  virtual int HTTPPort() const = 0;
  virtual std::string Traffic() const = 0;      // {"up":N,"down":N}
  virtual std::string Observation() const = 0;  // {"current":"…","delays":{…}}
};

}  // namespace tervane
