// How node names are read: the region a name points at, the flag shown for a region, and the
// form in which a name is shown to the user.
#pragma once

#include <QString>

#include "core/domain/enums.h"

namespace tervane::app {

// The text without the bidirectional embedding, override and isolate controls (U+202A to U+202E,
// U+2066 to U+2069), so that a name read from outside cannot reorder what is drawn after it.
QString withoutDirectionControls(QString text);

// The region of a node name by the fixed keyword table ("日本", ...); when nothing matches,
// "中国" for a home node and "其他" for an out node.
QString regionOf(const QString& name, Direction direction);

// The flag of a region name; "🌐" for anything unknown.
QString regionFlag(const QString& region);

// The name with its "VLESS + REALITY + Vision" style protocol words replaced by " 稳定线路",
// trimmed.
QString nodeDisplayName(const QString& name);

}  // namespace tervane::app
