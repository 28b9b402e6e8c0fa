// The library's version, as the build gives it.
#include "handover/client.h"

extern "C" const char* handover_version(void) { return HANDOVER_CLIENT_VERSION; }
