/*
 * Caches the controller's language and turns its general change signal into one that fires only
 * when the language differs; the two lookups use the language passed in, not the cached one.
 */
#include "ui/texts/texts_object.h"

#include "controller/accelerator_controller.h"
#include "ui/qml_types/ui_context.h"

namespace tervane::app {

TextsObject::TextsObject(AcceleratorController& controller, QObject* parent)
    : QObject(parent), controller_(&controller), english_(controller.isEnglish()) {
  QObject::connect(&controller, &AcceleratorController::changed, this, &TextsObject::follow);
}

TextsObject* TextsObject::create(QQmlEngine*, QJSEngine*) {
  return new TextsObject(contextController());
}

QString TextsObject::stateLabel(const QString& state, bool english) const {
  return S::of(english).stateLabel(enumFromName<TunnelState>(state));
}

QString TextsObject::message(const QString& text, bool english) const {
  return S::of(english).appMessage(text);
}

void TextsObject::follow() {
  if (!controller_ || controller_->isEnglish() == english_) return;
  // Stored before the signal, since bindings re-read the texts through `english_` while it is
  // being emitted.
  english_ = controller_->isEnglish();
  emit changed();
}

}  // namespace tervane::app
