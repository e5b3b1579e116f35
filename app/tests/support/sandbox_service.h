// The sandbox's service process on loopback, for integration tests: every sandbox host name on a
// port of its own on 127.0.0.1, certificates from the sandbox authority (trusted by this process
// once started), and its admin interface to set the scene and read what it received.
#pragma once

#include <gtest/gtest.h>

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <nlohmann/json.hpp>

namespace tervane::app::testing {

class SandboxService {
 public:
  // Starts the service; `failure()` says why when it could not.
  SandboxService();
  ~SandboxService();
  SandboxService(const SandboxService&) = delete;
  SandboxService& operator=(const SandboxService&) = delete;

  // Empty when the service runs.
  const QString& failure() const { return failure_; }

  // "https://127.0.0.1:<port of host>" followed by `path`.
  QUrl url(const QString& host, const QString& path = {}) const;
  int port(const QString& host) const { return ports_.value(host); }

  // The admin interface: method, path and an optional JSON body; the answer's JSON (null when the
  // answer has no body). Fails the test program on a broken admin exchange.
  nlohmann::json admin(const QByteArray& method, const QByteArray& path,
                       const nlohmann::json& body = nullptr) const;
  void reset() const { admin("POST", "/reset"); }
  void set(const nlohmann::json& settings) const { admin("POST", "/settings", settings); }
  nlohmann::json requests() const { return admin("GET", "/requests"); }
  void clearRequests() const { admin("POST", "/requests/clear"); }

 private:
  QTemporaryDir runDir_;
  QProcess process_;
  QMap<QString, int> ports_;
  QString failure_;
};

// A test suite sharing one service process; every test starts from the service's defaults and is
// skipped (outside CI) when the service cannot run here.
class SandboxServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new SandboxService(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override;

  static SandboxService& service() { return *service_; }

 private:
  inline static SandboxService* service_ = nullptr;
};

}  // namespace tervane::app::testing
