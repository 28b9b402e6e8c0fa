/* The public header as C89 sees it with -pedantic, and its macros used
   from C: the options' initialiser, the version. */
#include <string.h>

#include "handover/client.h"

static int progress(void* context, handover_uint64 done, handover_uint64 total) {
  (void)context;
  return done > total;
}

int main(void) {
  handover_commit_options options = HANDOVER_COMMIT_OPTIONS_INIT;
  handover_commit_options initialised;
  handover_progress_function function = progress;
  if (handover_commit_options_init(&initialised, sizeof initialised) != HANDOVER_OK) return 1;
  if (memcmp(&options, &initialised, sizeof options) != 0) return 2;
  if (handover_version_number() != HANDOVER_VERSION_NUMBER) return 3;
  if (strcmp(handover_version(), HANDOVER_VERSION) != 0) return 4;
  if (handover_commit_with_options(NULL, "/handover.exe", "App.exe", &options) !=
      HANDOVER_ERROR_ARGUMENT) {
    return 5;
  }
  return function(NULL, 1, 2);
}
