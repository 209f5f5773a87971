/*
 * Publishes one process-wide services pointer, null until install, without owning it.
 */
#include "runtime/movie/ShellServices.h"

#include <atomic>

namespace tapestry {

namespace {

std::atomic<ShellServices*> s_services { nullptr };

} // namespace

// Acquire pairs with install's release, making writes before install visible here.
ShellServices* ShellServices::installed() { return s_services.load(std::memory_order_acquire); }

void ShellServices::install(ShellServices* services) { s_services.store(services, std::memory_order_release); }

} // namespace tapestry
