// The client library links the contract and the seam, never the runtime.
#include "rtl/tstringlist.h"
