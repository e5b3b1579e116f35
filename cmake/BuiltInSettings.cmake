# Built-in settings compiled into the programs. The defaults are the sandbox's public values so that a
# default build works against the sandbox; a release build sets the real values at configure time.
set(TERVANE_PROBE_URL_OUT "https://cp.cloudflare.com/generate_204" CACHE STRING
    "Latency probe address used for the out direction")
set(TERVANE_PROBE_URL_HOME "http://connect.rom.miui.com/generate_204" CACHE STRING
    "Latency probe address used for the home direction")

# Service origin, configuration host, resolvers, envelope and record keys, speed-test host.
include(${CMAKE_CURRENT_LIST_DIR}/../sandbox/keys/built-in-settings.cmake)

# The app build as its identity header names it: package name, project version, build number.
set(TERVANE_BUILD_NUMBER "1" CACHE STRING "Build number of the app, a decimal integer")
set(TERVANE_PACKAGE_NAME "net.zandrivo.tervane")

# Stops the configuration with one message naming the setting and what is wrong with it. The value
# is shown, except for the record-key tables, which stay out of build logs.
function(_tervane_setting_error name problem)
  set(shown " (value: \"${${name}}\")")
  if(name MATCHES "RECORD_KEY_TABLE")
    set(shown "")
  endif()
  message(FATAL_ERROR "Built-in setting ${name} is wrong: ${problem}${shown}")
endfunction()

# A DNS name: letters, digits and inner hyphens, labels of at most 63 characters, 253 in all.
function(_tervane_is_dns_name text out)
  set(ok FALSE)
  string(LENGTH "${text}" length)
  if(length GREATER 0 AND length LESS_EQUAL 253 AND text MATCHES "^[A-Za-z0-9.-]+$")
    set(ok TRUE)
    string(REPLACE "." ";" labels "${text}")
    if(text MATCHES "^\\.|\\.\\.|\\.$")
      set(ok FALSE)
    endif()
    foreach(label IN LISTS labels)
      string(LENGTH "${label}" label_length)
      if(label_length GREATER 63 OR NOT label MATCHES "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?$")
        set(ok FALSE)
      endif()
    endforeach()
  endif()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

# Splits "scheme://authority/rest" into host, port and path; `ok` false when it has another form,
# user information, a query, a fragment or characters that do not belong in a URL.
function(_tervane_split_url text scheme_regex out_ok out_path)
  set(ok FALSE)
  set(path "")
  if(text MATCHES "^(${scheme_regex})://([^/?#@]*)([^?#]*)$")
    set(authority "${CMAKE_MATCH_2}")
    set(path "${CMAKE_MATCH_3}")
    if(authority MATCHES "^([^:]+)(:([0-9]+))?$")
      set(host "${CMAKE_MATCH_1}")
      set(port "${CMAKE_MATCH_3}")
      _tervane_is_dns_name("${host}" host_ok)
      if(host_ok AND (port STREQUAL "" OR (port GREATER 0 AND port LESS 65536))
         AND NOT path MATCHES "[\"\\\\ \t]")
        set(ok TRUE)
      endif()
    endif()
  endif()
  set(${out_ok} ${ok} PARENT_SCOPE)
  set(${out_path} "${path}" PARENT_SCOPE)
endfunction()

function(_tervane_check_hex name digits)
  string(LENGTH "${${name}}" length)
  if(NOT length EQUAL digits OR NOT "${${name}}" MATCHES "^[0-9A-Fa-f]+$")
    _tervane_setting_error(${name} "needs exactly ${digits} hexadecimal digits")
  endif()
endfunction()

# Fails the configuration on the first setting that is not usable.
function(tervane_check_built_in_settings)
  _tervane_split_url("${TERVANE_SERVICE_ORIGIN}" "https" ok path)
  if(NOT ok OR NOT path STREQUAL "")
    _tervane_setting_error(TERVANE_SERVICE_ORIGIN
                           "needs an HTTPS origin with a host and an empty path")
  endif()

  _tervane_is_dns_name("${TERVANE_CONFIG_HOST}" ok)
  if(NOT ok)
    _tervane_setting_error(TERVANE_CONFIG_HOST "needs a DNS name")
  endif()

  list(LENGTH TERVANE_DOH_RESOLVERS count)
  if(NOT count EQUAL 4)
    _tervane_setting_error(TERVANE_DOH_RESOLVERS "needs exactly 4 resolver URLs, has ${count}")
  endif()
  foreach(resolver IN LISTS TERVANE_DOH_RESOLVERS)
    _tervane_split_url("${resolver}" "https" ok path)
    if(NOT ok OR NOT path STREQUAL "/dns-query")
      _tervane_setting_error(TERVANE_DOH_RESOLVERS
                             "\"${resolver}\" is not an HTTPS URL with the path /dns-query")
    endif()
  endforeach()

  _tervane_check_hex(TERVANE_SERVICE_RSA_MODULUS 256)

  string(LENGTH "${TERVANE_BODY_IV}" length)
  if(NOT length EQUAL 16 OR NOT TERVANE_BODY_IV MATCHES "^[ -~]+$")
    _tervane_setting_error(TERVANE_BODY_IV "needs exactly 16 printable ASCII characters")
  endif()

  _tervane_check_hex(TERVANE_PUBLISHER_KEY_X 64)
  _tervane_check_hex(TERVANE_PUBLISHER_KEY_Y 64)
  _tervane_check_hex(TERVANE_RECORD_KEY_TABLE_A 64)
  _tervane_check_hex(TERVANE_RECORD_KEY_TABLE_B 64)

  _tervane_is_dns_name("${TERVANE_SPEED_TEST_HOST}" ok)
  if(NOT ok)
    _tervane_setting_error(TERVANE_SPEED_TEST_HOST "needs a host name")
  endif()

  foreach(name IN ITEMS TERVANE_PROBE_URL_OUT TERVANE_PROBE_URL_HOME)
    _tervane_split_url("${${name}}" "https?" ok path)
    if(NOT ok)
      _tervane_setting_error(${name} "needs an HTTP or HTTPS URL with a host")
    endif()
  endforeach()

  if(NOT TERVANE_BUILD_NUMBER MATCHES "^[0-9]+$")
    _tervane_setting_error(TERVANE_BUILD_NUMBER "needs a decimal integer")
  endif()
endfunction()

tervane_check_built_in_settings()

# Forms for generated headers: the resolvers as C++ initialisers, the IV as a C++ string body.
list(JOIN TERVANE_DOH_RESOLVERS "\", \"" TERVANE_DOH_RESOLVERS_ITEMS)
set(TERVANE_DOH_RESOLVERS_ITEMS "\"${TERVANE_DOH_RESOLVERS_ITEMS}\"")
string(REPLACE "\\" "\\\\" TERVANE_BODY_IV_LITERAL "${TERVANE_BODY_IV}")
string(REPLACE "\"" "\\\"" TERVANE_BODY_IV_LITERAL "${TERVANE_BODY_IV_LITERAL}")
