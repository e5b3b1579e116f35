#include "powershell/powershell_text.h"

namespace tervane {

std::string QuotePowerShell(std::string_view value) {
  // U+2018, U+2019, U+201A and U+201B in UTF-8 share the first two bytes.
  std::string out = "'";
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\'') {
      out += "''";
      continue;
    }
    if (i + 2 < value.size() && value.compare(i, 2, "\xE2\x80") == 0) {
      const auto third = static_cast<unsigned char>(value[i + 2]);
      if (third >= 0x98 && third <= 0x9B) {
        const std::string_view quote = value.substr(i, 3);
        out += quote;
        out += quote;
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  out += "'";
  return out;
}

}  // namespace tervane
