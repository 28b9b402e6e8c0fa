// The public headers as C++ sees them, with every warning an error.
#include "handover/client.h"
#include "handover/client.hpp"

namespace {

handover::client::FinishResult FinishHere() {
  return handover::client::Finish(handover::client::ExecutableDirectory());
}

}  // namespace

// Declared extern, so that clang does not warn of it as unused.
extern handover::client::FinishResult (*const kFinishHere)();
handover::client::FinishResult (*const kFinishHere)() = FinishHere;
