#pragma once

namespace tapestry::course {

// Registers the stage objects room's element kinds with the slide engine's stage-object factory:
// texts, groups, state objects, shapes, slide frames, pictures, movies, hotspot pictures, expanding
// labels, web objects, annotations (by style) and shuffle groups.
void registerObjectKinds();

} // namespace tapestry::course
