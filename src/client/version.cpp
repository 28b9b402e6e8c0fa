// The library's version, as the build gives it.
#include "handover/client.h"

extern "C" const char* handover_version(void) { return HANDOVER_VERSION; }

extern "C" long handover_version_number(void) { return HANDOVER_VERSION_NUMBER; }
