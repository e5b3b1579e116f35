# Built-in settings compiled into the programs. The defaults are the sandbox's public values so that a
# default build works against the sandbox; a release build sets the real values at configure time.
set(TERVANE_PROBE_URL_OUT "https://cp.cloudflare.com/generate_204" CACHE STRING
    "Latency probe address used for the out direction")
set(TERVANE_PROBE_URL_HOME "http://connect.rom.miui.com/generate_204" CACHE STRING
    "Latency probe address used for the home direction")

# Service origin, configuration host, resolvers, envelope and record keys, speed-test host.
include(${PROJECT_SOURCE_DIR}/sandbox/keys/built-in-settings.cmake)
