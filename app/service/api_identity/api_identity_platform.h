// What differs per platform in the identity, defined in api_identity_{linux,windows}.cpp.
#pragma once

#include <QString>

namespace tervane::app::identityPlatform {

// The DEVICE_TYPE value.
QString deviceType();

// Prefixed to the machine identifier before hashing it into the device identifier.
QString hashPrefix();

// The failure text when the machine identifier cannot be read.
QString unreadableMessage();

}  // namespace tervane::app::identityPlatform
