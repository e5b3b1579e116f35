// A measurement, not a test: the speed test against the sandbox's speed host once directly and
// once through the engine's local HTTP proxy (global mode, the Shadowsocks node), printing each
// run's figures and the ratios through/direct. Runs inside the sandbox's client namespace; exits 77
// when it cannot run there.
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <exception>

#include "bridges/desktop_tunnel/desktop_tunnel.h"
#include "core/domain/enums.h"
#include "core/domain/proxy_node.h"
#include "e2e/support/client_world.h"
#include "sources/speedtest/speed_tester.h"

namespace tervane::app {
namespace {

using testing::ClientWorld;
using testing::globalProfile;
using testing::sandboxShadowsocksNode;

SpeedResult measure(const ClientWorld& world, int proxyPort) {
  SpeedTestPlan plan = SpeedTestPlan::builtIn();
  plan.origin = QUrl(QStringLiteral("https://") + world["SPEED_HOST"]);
  plan.downloadBytes = 20'000'000;
  plan.uploadBytes = 8'000'000;
  SpeedTester tester(proxyPort, {}, plan);
  return QCoro::waitFor(tester.run(QStringLiteral("bench")));
}

void print(const char* label, const SpeedResult& r) {
  std::printf("%-8s down %8.1f Mbit/s  up %8.1f Mbit/s  latency %4d ms\n", label,
              r.down.value_or(0), r.up.value_or(0), r.latency.value_or(0));
}

double ratio(std::optional<double> through, std::optional<double> direct) {
  return direct.value_or(0) > 0 ? through.value_or(0) / *direct : 0;
}

int run(const ClientWorld& world) {
  const SpeedResult direct = measure(world, 0);

  const QString profile = globalProfile(sandboxShadowsocksNode(world));

  QTemporaryDir root;
  DesktopTunnelOptions options;
  options.executable = QStringLiteral(TERVANE_ENGINE_PATH);
  options.temporaryRoot = root.path();
  DesktopTunnel tunnel(options);
  QCoro::waitFor(tunnel.connect(profile));
  const int port = QCoro::waitFor(tunnel.httpPort());
  const SpeedResult through = measure(world, port);
  QCoro::waitFor(tunnel.disconnect());

  print("direct", direct);
  print("engine", through);
  std::printf("ratio engine/direct: down %.2f  up %.2f\n", ratio(through.down, direct.down),
              ratio(through.up, direct.up));
  return 0;
}

}  // namespace
}  // namespace tervane::app

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString why;
  const auto world = tervane::app::testing::ClientWorld::load(why);
  if (!world) {
    std::printf("SKIPPED: %s\n", why.toLocal8Bit().constData());
    return 77;
  }
  try {
    return tervane::app::run(*world);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "speed ratio: %s\n", failure.what());
    return 1;
  }
}
