// The app's own messages for the banner that have an English form. They are raised in Chinese, like
// the other failures of the controller and the bridges; the text set gives their English form
// (S::appMessage), so the banner follows the interface language.
#pragma once

#include <QString>

namespace tervane::app::messages {

inline const QString engineStopped = QStringLiteral("加速引擎已停止运行，请重新连接");
inline const QString engineNotAnswering = QStringLiteral("加速引擎无响应，请稍后重试");
inline const QString damagedRecords = QStringLiteral("部分本地记录已损坏，无法读取的条目已略过");
inline const QString sessionUnread = QStringLiteral("暂时无法读取已保存的账号，请稍后重新加载");
inline const QString sessionUndecodable = QStringLiteral("无法读取账号信息");

}  // namespace tervane::app::messages
