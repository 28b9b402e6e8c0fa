// The public headers as C++ sees them, with every warning an error.
#include "handover/client.h"
#include "handover/client.hpp"

namespace {

handover::client::FinishResult FinishHere() {
  return handover::client::Finish(handover::client::ExecutableDirectory());
}

}  // namespace

handover::client::FinishResult (*const kFinishHere)() = FinishHere;
