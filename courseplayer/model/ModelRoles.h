#pragma once

#include "courseplayer/kit/ClassRoles.h"

namespace tapestry::course {

// The classes above the data model that its reading reaches (bound by courseplayer/app).
enum class ModelRole {
    // The course's static registry: told the data version ("XMLVersion"), asked for the course's
    // asset manager ("AssetManager"), and the trace of an asset without a URL ("debug_trace").
    Registry,
    Count
};

} // namespace tapestry::course
