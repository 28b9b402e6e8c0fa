/* The public header as C99 sees it, and the library linked from C. */
#include <stdio.h>
#include <string.h>

#include "handover/client.h"

int main(void) {
  handover_update* update = NULL;
  handover_outcome outcome = HANDOVER_APPLIED;
  char directory[4096];
  size_t needed = 0;
  if (handover_begin("relative", &update) != HANDOVER_ERROR_ARGUMENT || update != NULL) return 1;
  if (handover_finish(NULL, &outcome) != HANDOVER_ERROR_ARGUMENT) return 2;
  if (strcmp(handover_status_text(HANDOVER_ERROR_TIMEOUT), "HANDOVER_ERROR_TIMEOUT") != 0) return 3;
  if (handover_executable_directory(directory, sizeof directory, &needed) != HANDOVER_OK) return 4;
  /* Nothing pending in a directory without a journal. */
  if (handover_finish(directory, &outcome) != HANDOVER_OK || outcome != HANDOVER_NOTHING_PENDING) {
    return 5;
  }
  handover_abort(NULL);
  printf("handover %s from C: %s\n", handover_version(), directory);
  return handover_last_system_error() == 0 ? 0 : 6;
}
