// The legal page without its view: one document of assets/legal/ beside the program, read when
// the page opens and again on each reload, shown as titled sections or as a failure.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <optional>

#include "ui/texts/app_texts.h"

namespace tervane::app {

class AcceleratorController;

struct LegalSection {
  QString title;
  QString body;
  bool operator==(const LegalSection&) const = default;
};

struct LegalDocument {
  QString updated;
  QList<LegalSection> sections;
  bool operator==(const LegalDocument&) const = default;
};

// UTF-8 JSON: an object with "updated" text and "sections", a list of objects with "title" and
// "body" texts. Throws FormatFailure("协议文件格式错误") for anything else.
LegalDocument parseLegalDocument(const QByteArray& text);
// "privacy" or "terms"; anything else reads as the privacy policy.
LegalKind legalKindNamed(const QString& name);
QString legalKindName(LegalKind kind);
// assets/legal beside the program.
QString defaultLegalDirectory();

class LegalPageViewModel : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(LegalPageModel)
  Q_PROPERTY(QString kind READ kindName WRITE setKindName NOTIFY changed)
  Q_PROPERTY(QString directory READ directory WRITE setDirectory NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString updatedText READ updatedText NOTIFY changed)
  // Each entry: "title" and "body".
  Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
  Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
  Q_PROPERTY(QString reloadText READ reloadText NOTIFY changed)

 public:
  enum class Status { loading, loaded, failed };

  explicit LegalPageViewModel(AcceleratorController& controller, QObject* parent = nullptr);
  explicit LegalPageViewModel(QObject* parent = nullptr);

  QString kindName() const { return legalKindName(kind_); }
  void setKindName(const QString& name);
  const QString& directory() const { return directory_; }
  void setDirectory(const QString& directory);
  Status status() const { return status_; }
  bool loading() const { return status_ == Status::loading; }
  bool loaded() const { return status_ == Status::loaded; }
  bool failed() const { return status_ == Status::failed; }
  const std::optional<LegalDocument>& document() const { return document_; }

  QString title() const;
  QString updatedText() const;
  QVariantList sections() const;
  QString failureText() const;
  QString reloadText() const;

  // Shows the spinner and reads the document again, on the next turn of the event loop.
  Q_INVOKABLE void reload();

 signals:
  void changed();

 private:
  void load(int generation);
  const S& texts() const;

  AcceleratorController* controller_;
  LegalKind kind_ = LegalKind::privacy;
  QString directory_ = defaultLegalDirectory();
  Status status_ = Status::loading;
  std::optional<LegalDocument> document_;
  int generation_ = 0;  // a newer load makes an older pending one moot
};

}  // namespace tervane::app
