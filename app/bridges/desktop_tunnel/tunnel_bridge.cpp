// Gives the bridge's Qt classes a home for their generated meta-object code.
#include "bridges/desktop_tunnel/tunnel_bridge.h"
