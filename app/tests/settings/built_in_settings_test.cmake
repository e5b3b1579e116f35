# Checks that cmake/BuiltInSettings.cmake refuses wrong settings with a message naming the setting,
# and accepts its defaults. Run as: cmake -DSETTINGS_MODULE=<path> -DWORK_DIR=<dir> -P <this file>.
# Each case runs the module in a child cmake with one setting replaced.
cmake_minimum_required(VERSION 3.25)

if(DEFINED OVERRIDES)
  # Child: apply the case's setting, then load the settings as a build would.
  include(${OVERRIDES})
  include(${SETTINGS_MODULE})
  return()
endif()

set(failures 0)

# name | value | text the failure must contain
set(cases
    "TERVANE_SERVICE_ORIGIN|http://api.example.com|needs an HTTPS origin"
    "TERVANE_SERVICE_ORIGIN|https://api.example.com/|empty path"
    "TERVANE_SERVICE_ORIGIN|https://api.example.com/v1|empty path"
    "TERVANE_SERVICE_ORIGIN|https://user@api.example.com|needs an HTTPS origin"
    "TERVANE_SERVICE_ORIGIN|https://api.example.com?x=1|needs an HTTPS origin"
    "TERVANE_SERVICE_ORIGIN|https://api.example.com:0|needs an HTTPS origin"
    "TERVANE_SERVICE_ORIGIN||needs an HTTPS origin"
    "TERVANE_CONFIG_HOST|under_score.example.com|needs a DNS name"
    "TERVANE_CONFIG_HOST|a..example.com|needs a DNS name"
    "TERVANE_CONFIG_HOST|-lead.example.com|needs a DNS name"
    "TERVANE_CONFIG_HOST|https://endpoints.example.com|needs a DNS name"
    "TERVANE_DOH_RESOLVERS|https://a.example/dns-query,https://b.example/dns-query,https://c.example/dns-query|has 3"
    "TERVANE_DOH_RESOLVERS|https://a.example/dns-query,https://b.example/dns-query,https://c.example/dns-query,https://d.example/dns-query,https://e.example/dns-query|has 5"
    "TERVANE_DOH_RESOLVERS|https://a.example/dns-query,http://b.example/dns-query,https://c.example/dns-query,https://d.example/dns-query|\"http://b.example/dns-query\" is not"
    "TERVANE_DOH_RESOLVERS|https://a.example/dns-query,https://b.example/resolve,https://c.example/dns-query,https://d.example/dns-query|\"https://b.example/resolve\" is not"
    "TERVANE_DOH_RESOLVERS|https://a.example/dns-query,https://b.example/dns-query?x=1,https://c.example/dns-query,https://d.example/dns-query|is not an HTTPS URL"
    "TERVANE_SERVICE_RSA_MODULUS|@255@|exactly 256 hexadecimal digits"
    "TERVANE_SERVICE_RSA_MODULUS|@ZZ@|exactly 256 hexadecimal digits"
    "TERVANE_BODY_IV|fifteen_chars!!|exactly 16 printable ASCII"
    "TERVANE_BODY_IV|seventeen_chars!!|exactly 16 printable ASCII"
    "TERVANE_BODY_IV|fourteen_charsé|exactly 16 printable ASCII"
    "TERVANE_PUBLISHER_KEY_X|@63@|exactly 64 hexadecimal digits"
    "TERVANE_PUBLISHER_KEY_Y|@G64@|exactly 64 hexadecimal digits"
    "TERVANE_RECORD_KEY_TABLE_A|@65@|exactly 64 hexadecimal digits"
    "TERVANE_RECORD_KEY_TABLE_B||exactly 64 hexadecimal digits"
    "TERVANE_SPEED_TEST_HOST|https://speed.example.com|needs a host name"
    "TERVANE_SPEED_TEST_HOST|speed example|needs a host name"
    "TERVANE_PROBE_URL_OUT|ftp://probe.example.com/generate_204|needs an HTTP or HTTPS URL"
    "TERVANE_PROBE_URL_HOME|http:///generate_204|needs an HTTP or HTTPS URL"
    "TERVANE_PROBE_URL_HOME|http://probe.example.com/a\"b|needs an HTTP or HTTPS URL"
    "TERVANE_BUILD_NUMBER|1a|needs a decimal integer")

string(REPEAT "a" 255 hex255)
string(REPEAT "b" 63 hex63)
string(REPEAT "c" 65 hex65)
string(REPEAT "g" 64 hexG64)

function(run_case name value out_result out_output)
  set(overrides ${WORK_DIR}/overrides.cmake)
  if(NOT name STREQUAL "")
    file(WRITE ${overrides} "set(${name} [==[${value}]==])\n")
  else()
    file(WRITE ${overrides} "")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DOVERRIDES=${overrides}
                          -DSETTINGS_MODULE=${SETTINGS_MODULE} -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${WORK_DIR})

run_case("" "" result output)
if(NOT result EQUAL 0)
  message(SEND_ERROR "the default settings were refused:\n${output}")
  math(EXPR failures "${failures} + 1")
endif()

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 value)
  list(GET parts 2 expected)
  # Placeholders for long values; commas stand for the list separator.
  string(REPLACE "@255@" "${hex255}" value "${value}")
  string(REPLACE "@ZZ@" "${hex255}Z" value "${value}")
  string(REPLACE "@63@" "${hex63}" value "${value}")
  string(REPLACE "@65@" "${hex65}" value "${value}")
  string(REPLACE "@G64@" "${hexG64}" value "${value}")
  string(REPLACE "," ";" value "${value}")
  run_case("${name}" "${value}" result output)
  string(REPLACE "\n" " " flat "${output}")
  string(REGEX REPLACE "  +" " " flat "${flat}")
  if(result EQUAL 0)
    message(SEND_ERROR "${name}=\"${value}\" was accepted")
    math(EXPR failures "${failures} + 1")
  elseif(NOT flat MATCHES "Built-in setting ${name} is wrong"
         OR NOT flat MATCHES "${expected}")
    message(SEND_ERROR "${name}=\"${value}\": expected a message with \"${expected}\", got:\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} settings cases failed")
endif()
