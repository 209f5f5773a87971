/*
 * Holds one process-wide screen provider in an atomic pointer, null until install is called; the
 * pointer does not own it.
 */
#include "runtime/services/ScreenServices.h"

#include <atomic>

namespace tapestry {

namespace {

std::atomic<ScreenServices*> installedScreenServices { nullptr };

} // namespace

ScreenServices* ScreenServices::installed() { return installedScreenServices.load(); }

void ScreenServices::install(ScreenServices* services) { installedScreenServices.store(services); }

} // namespace tapestry
