// The text set as the QML singleton `Texts`: the language follows the controller, and every
// property is announced again when it changes.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/texts/app_texts.h"

class QQmlEngine;
class QJSEngine;

namespace tervane::app {

class AcceleratorController;

class TextsObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Texts)
  QML_SINGLETON
  Q_PROPERTY(bool english READ english NOTIFY changed)
  Q_PROPERTY(QString appTitle READ appTitle NOTIFY changed)
  Q_PROPERTY(QString tabAccelerate READ tabAccelerate NOTIFY changed)
  Q_PROPERTY(QString tabSpeed READ tabSpeed NOTIFY changed)
  Q_PROPERTY(QString tabMe READ tabMe NOTIFY changed)
  Q_PROPERTY(QString close READ close NOTIFY changed)
  Q_PROPERTY(QString scrollPage READ scrollPage NOTIFY changed)
  Q_PROPERTY(QString speedPageTitle READ speedPageTitle NOTIFY changed)
  Q_PROPERTY(QString profilePageTitle READ profilePageTitle NOTIFY changed)

 public:
  explicit TextsObject(AcceleratorController& controller, QObject* parent = nullptr);
  static TextsObject* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  const S& texts() const { return S::of(english_); }
  bool english() const { return english_; }
  QString appTitle() const { return texts().appTitle(); }
  QString tabAccelerate() const { return texts().tabAccelerate(); }
  QString tabSpeed() const { return texts().tabSpeed(); }
  QString tabMe() const { return texts().tabMe(); }
  QString close() const { return texts().close(); }
  QString scrollPage() const { return texts().scrollPage(); }
  QString speedPageTitle() const { return texts().speedPageTitle(); }
  QString profilePageTitle() const { return texts().profilePageTitle(); }
  // Texts with arguments take the language too, so that a view's binding follows its change.
  // `state` by its name ("connected", …).
  Q_INVOKABLE QString stateLabel(const QString& state, bool english) const;
  // A message of the controller or a bridge for the banner (S::appMessage).
  Q_INVOKABLE QString message(const QString& text, bool english) const;

 signals:
  void changed();

 private:
  void follow();

  QPointer<AcceleratorController> controller_;
  bool english_ = false;
};

}  // namespace tervane::app
