// Prepares the stores of a user who has imported a link subscription and chosen its Trojan node
// in global mode, through the app's own controller and real stores, as the runner will read them
// at its next start, optionally with a language and a theme ("en", "dark"; the names the settings
// store). Usage: runner_e2e_seed <subscription URL> [<language> <theme>]
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "controller/accelerator_controller.h"
#include "controller/user_message.h"
#include "core/domain/enums.h"
#include "ui/app_host.h"

namespace {

using tervane::app::AcceleratorController;
using tervane::app::AppLanguage;
using tervane::app::Direction;
using tervane::app::enumFromName;
using tervane::app::ProxyMode;
using tervane::app::ProxyNode;
using tervane::app::ThemeChoice;

QCoro::Task<void> seed(AcceleratorController& controller, QString url) {
  auto starting = controller.init();
  co_await std::move(starting);
  auto importing = controller.importLinkSubscription(url, true);
  co_await std::move(importing);
  const QList<ProxyNode> nodes = controller.nodes();
  const auto trojan = std::find_if(nodes.begin(), nodes.end(), [](const ProxyNode& node) {
    return node.type() == QStringLiteral("trojan");
  });
  if (trojan == nodes.end()) throw std::runtime_error("no Trojan node in the subscription");
  auto moding = controller.setMode(ProxyMode::global);
  co_await std::move(moding);
  auto selecting = controller.select(trojan->id(), Direction::out);
  co_await std::move(selecting);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tervane"));
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: runner_e2e_seed <subscription URL> [<language> <theme>]\n");
    return 2;
  }
  auto controller = tervane::app::AppHost::createController();
  try {
    QCoro::waitFor(seed(*controller, QString::fromLocal8Bit(argv[1])));
    if (argc == 4) {
      controller->setLanguage(enumFromName<AppLanguage>(QString::fromLocal8Bit(argv[2])));
      controller->setThemeMode(enumFromName<ThemeChoice>(QString::fromLocal8Bit(argv[3])));
    }
  } catch (const std::exception&) {
    const QString message = tervane::app::userMessage(std::current_exception());
    std::fprintf(stderr, "seeding failed: %s\n", qPrintable(message));
    return 1;
  }
  std::printf("link subscription active, Trojan node chosen in global mode\n");
  return 0;
}
