// The engine's control replies as the app reads them: the first byte picks the HTTP status, the
// rest is the body. Reading must give a result or one of the app's failures, and a result must
// turn into a status map or a format failure, however deeply the reply nests (the seeds include
// replies nested a thousand and three thousand levels deep, far past the bound).
#include <cstddef>
#include <cstdint>

#include "bridges/desktop_tunnel/engine_rpc.h"
#include "core/failures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int statuses[] = {200, 200, 200, 403, 500};
  const int status = statuses[data[0] % 5];
  const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  try {
    const auto result = tervane::app::rpcResult(status, body);
    (void)tervane::app::speaksOurProtocol(result);
    (void)tervane::app::statusMapOf(result);
  } catch (const tervane::app::StateFailure&) {
  } catch (const tervane::app::FormatFailure&) {
  }
  return 0;
}
