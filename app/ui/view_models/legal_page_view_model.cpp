/*
 * Loads one JSON document from disk into titled sections for QML and tracks whether it is loading,
 * loaded or failed. The constructor, a changed kind, a changed directory and an explicit call all
 * go through reload(), which drops the old document at once and posts load() to the event loop. A
 * generation number travels with each posted load so that outdated ones return without effect.
 * Parsing is all or nothing: one malformed field throws, and load() turns that into the failed
 * status.
 */
#include "ui/view_models/legal_page_view_model.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QVariantMap>
#include <nlohmann/json.hpp>

#include "controller/accelerator_controller.h"
#include "core/failures.h"
#include "ui/qml_types/ui_context.h"

namespace tervane::app {
namespace {

[[noreturn]] void badFormat() {
  throw FormatFailure(QStringLiteral("协议文件格式错误"));
}

// A missing key and a value of another type are treated alike, so the caller gets a string or an
// exception. An empty string passes.
QString textOf(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) badFormat();
  return QString::fromStdString(found->get<std::string>());
}

}  // namespace

LegalDocument parseLegalDocument(const QByteArray& text) {
  // With exceptions switched off, malformed JSON gives a discarded value instead of a throw. That
  // value is not an object, so the next check rejects it too.
  const auto root = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!root.is_object()) badFormat();
  const auto sections = root.find("sections");
  if (sections == root.end() || !sections->is_array()) badFormat();
  LegalDocument out;
  out.updated = textOf(root, "updated");
  for (const auto& section : *sections) {
    if (!section.is_object()) badFormat();
    out.sections.append({textOf(section, "title"), textOf(section, "body")});
  }
  return out;
}

LegalKind legalKindNamed(const QString& name) {
  return name == QStringLiteral("terms") ? LegalKind::terms : LegalKind::privacy;
}

QString legalKindName(LegalKind kind) {
  return kind == LegalKind::terms ? QStringLiteral("terms") : QStringLiteral("privacy");
}

QString defaultLegalDirectory() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/assets/legal");
}

LegalPageViewModel::LegalPageViewModel(AcceleratorController& controller, QObject* parent)
    : QObject(parent), controller_(&controller) {
  // The texts are looked up by the controller's language on each read, so its changes are passed
  // on to make QML read them again.
  QObject::connect(controller_, &AcceleratorController::changed, this,
                   &LegalPageViewModel::changed);
  reload();
}

LegalPageViewModel::LegalPageViewModel(QObject* parent)
    : LegalPageViewModel(contextController(), parent) {}

const S& LegalPageViewModel::texts() const {
  return S::of(controller_->isEnglish());
}

void LegalPageViewModel::setKindName(const QString& name) {
  const LegalKind kind = legalKindNamed(name);
  // Compared after mapping: while the privacy document is shown, an unknown name also maps to
  // privacy and starts no reload.
  if (kind == kind_) return;
  kind_ = kind;
  reload();
}

void LegalPageViewModel::setDirectory(const QString& directory) {
  if (directory == directory_) return;
  directory_ = directory;
  reload();
}

QString LegalPageViewModel::title() const {
  return texts().legalTitle(kind_);
}

QString LegalPageViewModel::updatedText() const {
  return document_ ? texts().updatedAt(document_->updated) : QString();
}

QVariantList LegalPageViewModel::sections() const {
  QVariantList out;
  if (!document_) return out;
  for (const LegalSection& section : document_->sections) {
    out.append(QVariantMap{{QStringLiteral("title"), section.title},
                           {QStringLiteral("body"), section.body}});
  }
  return out;
}

QString LegalPageViewModel::failureText() const {
  return texts().legalLoadFailed();
}

QString LegalPageViewModel::reloadText() const {
  return texts().reloadLink();
}

void LegalPageViewModel::reload() {
  // Setting kind and then directory in the constructor's turn posts loads 1, 2 and 3; only 3 still
  // equals generation_ when they run.
  const int generation = ++generation_;
  status_ = Status::loading;
  document_.reset();
  emit changed();
  // Read after the properties of the page's declaration are all set, and once per turn.
  QTimer::singleShot(0, this, [this, generation] { load(generation); });
}

void LegalPageViewModel::load(int generation) {
  if (generation != generation_) return;
  QFile file(directory_ + QLatin1Char('/') + legalKindName(kind_) + QStringLiteral(".json"));
  try {
    // A file that cannot be opened takes the same path as malformed content and ends in the catch
    // below.
    if (!file.open(QIODevice::ReadOnly)) badFormat();
    document_ = parseLegalDocument(file.readAll());
    status_ = Status::loaded;
  } catch (const FormatFailure&) {
    // The page shows its own failure text, not the format error's.
    status_ = Status::failed;
  }
  emit changed();
}

}  // namespace tervane::app
