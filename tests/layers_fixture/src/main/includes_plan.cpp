// Reaches into the update transaction's inside instead of its public header.
#include "update/transaction_plan.h"
