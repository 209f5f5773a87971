#pragma once

namespace tapestry::course {

// Composes the course player: binds every class role of the rooms below to its class and registers
// each room's stage-object kinds with the slide engine's factory. Once per process, before any
// course code runs; courseplayer/bindings calls it when the library is installed or loaded.
void installCourseRoot();

} // namespace tapestry::course
