// The contract sits below the seam: it may not reach the system even
// through os.h.
#include "os/os.h"
