// Reaches past os.h into the table.
#include "os/os_ops.h"
