// Gives the bridge's Qt classes a home for their generated meta-object code.
#include "bridges/tunnel_bridge.h"
