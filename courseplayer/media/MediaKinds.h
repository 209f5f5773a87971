#pragma once

namespace tapestry::course {

// Registers the course media's element kind with the slide engine's stage-object factory: the
// video object.
void registerMediaKinds();

} // namespace tapestry::course
