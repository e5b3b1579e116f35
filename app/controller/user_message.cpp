/*
 * Turns an exception into one displayable sentence by rethrowing it and letting the first matching
 * handler choose. State and service failures keep their own text unless it reads like a low-level
 * network error, which is replaced by a general sentence.
 */
#include "controller/user_message.h"

#include <QRegularExpression>

#include "core/failures.h"

namespace tervane::app {
namespace {

const QString kQuotaUnconfirmed = QStringLiteral("暂时无法确认流量额度，请重试");
const QString kTimedOut = QStringLiteral("连接超时，请稍后重试");
const QString kNetworkDown = QStringLiteral("暂时无法连接服务，请检查网络后重试");
const QString kServiceUnreachable = QStringLiteral("暂时无法连接服务，请稍后重试");
// Also a key: `userMessage` lets a format failure through only if its message equals this text
// exactly, so the place that throws it must use the same wording.
const QString kQuotaDataInvalid = QStringLiteral("流量额度数据无效");
const QString kUnreadableData = QStringLiteral("服务数据暂时无法读取，请稍后重试");
const QString kUnsupported = QStringLiteral("当前设备暂不支持此功能");
const QString kNotDone = QStringLiteral("操作暂未完成，请稍后重试");

}  // namespace

// Matches anywhere in the text and ignores case, so "Connection refused" and a message merely
// containing "socket" both count.
bool carriesNetworkFailure(const QString& message) {
  // The texts of NetworkHttpClient ("请求超时", "请求已中断"), of QNetworkReply::errorString and
  // QAbstractSocket, and of the system's error reports ("errno 111", "os error 10061").
  static const QRegularExpression pattern(
      QStringLiteral("请求超时|请求已中断|"
                     "timed? ?out|operation canceled|"
                     "connection (refused|closed|reset|timed out)|remote host closed|"
                     "host \\S* ?not found|host lookup|name resolution|no address associated|"
                     "network (is )?unreachable|network access is disabled|"
                     "temporary network failure|unknown network error|network session|"
                     "ssl handshake|tls handshake|handshake failed|"
                     "proxy (connection|server|authentication)|error transferring|"
                     "socket|errno|os error"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern.match(message).hasMatch();
}

QString userMessage(const std::exception_ptr& error) {
  // Rethrowing a null pointer is undefined behaviour, so it is handled first.
  if (!error) return kNotDone;
  try {
    std::rethrow_exception(error);
  } catch (const QuotaSyncFailure&) {
    // The wrapped cause is not looked at: a quota check that timed out gives this text, not the
    // time-out one.
    return kQuotaUnconfirmed;
  } catch (const TimeoutFailure&) {
    return kTimedOut;
  } catch (const NetworkFailure&) {
    return kNetworkDown;
  } catch (const StateFailure& failure) {
    return carriesNetworkFailure(failure.message()) ? kServiceUnreachable : failure.message();
  } catch (const ApiFailure& failure) {
    return carriesNetworkFailure(failure.message()) ? kServiceUnreachable : failure.message();
  } catch (const FormatFailure& failure) {
    return failure.message() == kQuotaDataInvalid ? failure.message() : kUnreadableData;
  } catch (const UnsupportedFailure& failure) {
    return failure.message().isEmpty() ? kUnsupported : failure.message();
  } catch (...) {
    return kNotDone;
  }
}

}  // namespace tervane::app
