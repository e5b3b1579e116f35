// Texts for PowerShell scripts that the engine runs and that the app runs to start the engine.
// UTF-8 in and out.
#pragma once

#include <string>
#include <string_view>

namespace tervane {

// Makes output UTF-8 without a byte-order mark and ends the script at the first failing cmdlet.
inline constexpr std::string_view kPowerShellPrologue =
    "[Console]::OutputEncoding=[System.Text.UTF8Encoding]::new($false); "
    "$ErrorActionPreference='Stop'; ";

// A PowerShell single-quoted literal: apostrophes (and the typographic quotes U+2018..U+201B that
// PowerShell treats as apostrophes) are doubled, so the value cannot end the literal. Nothing
// else is special inside it: "$" and double quotes stay literal.
std::string QuotePowerShell(std::string_view value);

}  // namespace tervane
