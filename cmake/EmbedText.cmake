# Turns a text file into a C++ source defining `std::string_view resource_<NAME>()`.
file(READ ${INPUT} content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n"
  "namespace tervane::resources {\n"
  "static const char kData[] = {${bytes} '\\0'};\n"
  "std::string_view ${NAME}() { return std::string_view(kData, ${byte_count}); }\n"
  "}  // namespace tervane::resources\n")
