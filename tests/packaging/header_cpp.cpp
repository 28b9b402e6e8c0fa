// The public headers as C++ sees them, with every warning an error.
#include "handover/client.h"
#include "handover/client.hpp"

handover::client::FinishResult FinishInOwnDirectory();

handover::client::FinishResult FinishInOwnDirectory() {
  return handover::client::Finish(handover::client::ExecutableDirectory());
}
