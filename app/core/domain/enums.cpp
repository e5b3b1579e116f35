/*
 * Reads the tunnel's state from a status map; text that names no known state also ends as failed.
 */
#include "core/domain/enums.h"

namespace tervane::app {

TunnelState tunnelStateOf(const QVariantMap& status) {
  const auto state = status.constFind(QStringLiteral("state"));
  if (state == status.constEnd() || state->typeId() != QMetaType::QString) {
    return TunnelState::failed;
  }
  return enumFromName<TunnelState>(state->toString());
}

}  // namespace tervane::app
