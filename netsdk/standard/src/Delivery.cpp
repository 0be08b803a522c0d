/*
 * Counts scopes per thread, so nested ones stay inside until the outermost ends.
 */
#include "Delivery.h"

namespace standard {

namespace {
thread_local int t_depth = 0;
}

bool InsideDelivery() { return t_depth > 0; }
DeliveryScope::DeliveryScope() { ++t_depth; }
DeliveryScope::~DeliveryScope() { --t_depth; }

}  // namespace standard
