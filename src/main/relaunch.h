// Starting the application again at the end of a run.
#ifndef HANDOVER_MAIN_RELAUNCH_H_
#define HANDOVER_MAIN_RELAUNCH_H_

#include <string>

#include "update/update_transaction.h"

namespace handover {

// Hands `target` to the shell. Started the raw way, once, whatever comes
// of it. Started by the client library, a start refused because the
// executable is held (a scanner reading the new version, say) is tried
// again with the pauses of a held rename, within a budget of its own of
// `requests.retry_budget_ms`; a wait and a start that never worked are
// noted in the report.
void Relaunch(const std::string& target, const RunRequests& requests);

}  // namespace handover

#endif  // HANDOVER_MAIN_RELAUNCH_H_
