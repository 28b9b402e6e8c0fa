// The C header as C++98 sees it with -pedantic.
#include "handover/client.h"

handover_commit_options DefaultOptions();

handover_commit_options DefaultOptions() {
  handover_commit_options options = HANDOVER_COMMIT_OPTIONS_INIT;
  return options;
}
