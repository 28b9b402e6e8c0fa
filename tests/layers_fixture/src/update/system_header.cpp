// A system header outside the seam.
#include <unistd.h>
