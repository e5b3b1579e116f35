// The app's small enumerations. Each value is stored and exchanged by its name; reading a name
// back is an exact, case-sensitive match, and anything unknown gives the enumeration's default.
#pragma once

#include <QString>
#include <QStringView>
#include <QVariantMap>
#include <array>
#include <string_view>

namespace tervane::app {

enum class Direction { out, home };
enum class ProxyMode { rule, global, direct };
enum class TunnelState { disconnected, connecting, connected, disconnecting, failed };
enum class ThemeChoice { system, light, dark };
enum class AppLanguage { zh, en, system };

template <typename E>
struct EnumSpelling;

template <>
struct EnumSpelling<Direction> {
  static constexpr std::array<std::u16string_view, 2> names{u"out", u"home"};
  static constexpr Direction fallback = Direction::out;
};

template <>
struct EnumSpelling<ProxyMode> {
  static constexpr std::array<std::u16string_view, 3> names{u"rule", u"global", u"direct"};
  static constexpr ProxyMode fallback = ProxyMode::rule;
};

template <>
struct EnumSpelling<TunnelState> {
  static constexpr std::array<std::u16string_view, 5> names{
      u"disconnected", u"connecting", u"connected", u"disconnecting", u"failed"};
  static constexpr TunnelState fallback = TunnelState::failed;
};

template <>
struct EnumSpelling<ThemeChoice> {
  static constexpr std::array<std::u16string_view, 3> names{u"system", u"light", u"dark"};
  static constexpr ThemeChoice fallback = ThemeChoice::light;
};

template <>
struct EnumSpelling<AppLanguage> {
  static constexpr std::array<std::u16string_view, 3> names{u"zh", u"en", u"system"};
  static constexpr AppLanguage fallback = AppLanguage::zh;
};

template <typename E>
constexpr int enumIndex(E value) {
  return static_cast<int>(value);
}

template <typename E>
QString enumName(E value) {
  const auto name = EnumSpelling<E>::names.at(static_cast<std::size_t>(enumIndex(value)));
  return QStringView(name.data(), static_cast<qsizetype>(name.size())).toString();
}

template <typename E>
E enumFromName(QStringView text) {
  const auto& names = EnumSpelling<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (text == QStringView(names[i].data(), static_cast<qsizetype>(names[i].size()))) {
      return static_cast<E>(i);
    }
  }
  return EnumSpelling<E>::fallback;
}

// The state a tunnel status map names under "state"; a missing or non-text value is `failed`.
TunnelState tunnelStateOf(const QVariantMap& status);

}  // namespace tervane::app
