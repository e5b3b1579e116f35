/*
 * Builds the exception family and turns a caught exception of any type into text.
 */
#include "core/failures.h"

#include <utility>

namespace tervane::app {

// The bytes are made from the member, as the parameter has already been moved from; this relies on
// message_ being declared first.
Failure::Failure(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}

ApiFailure::ApiFailure(QString message, std::optional<int> code)
    : Failure(std::move(message)), code_(code) {}

// The base is initialised before cause_, so the message is read before the pointer is moved.
QuotaSyncFailure::QuotaSyncFailure(std::exception_ptr cause)
    : Failure(messageOf(cause)), cause_(std::move(cause)) {}

UnsupportedFailure::UnsupportedFailure(QString message) : Failure(std::move(message)) {}

QString messageOf(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const Failure& failure) {
    return failure.message();
  } catch (const std::exception& other) {
    return QString::fromUtf8(other.what());
  } catch (...) {
    return {};
  }
}

}  // namespace tervane::app
