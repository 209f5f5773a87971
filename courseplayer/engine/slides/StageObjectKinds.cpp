/*
 * Keeps the stage-object kinds in one process-wide list, which registration appends to and the
 * factory searches by name.
 */
#include "courseplayer/engine/slides/StageObjectKinds.h"

#include "runtime/platform/VmPlatform.h"

namespace tapestry::slides {

namespace {

std::vector<StageObjectKind>& registry()
{
    static std::vector<StageObjectKind> kinds;
    return kinds;
}

} // namespace

void registerStageObjectKinds(std::initializer_list<StageObjectKind> kinds)
{
    for (const StageObjectKind& kind : kinds) {
        if (stageObjectKind(kind.name))
            mvmplus::fatalStop("a stage-object kind is registered twice");
        registry().push_back(kind);
    }
}

// The pointer leads into the vector, so a later registration may invalidate it; use it before more
// kinds are added.
const StageObjectKind* stageObjectKind(std::u16string_view name)
{
    for (const StageObjectKind& kind : registry()) {
        if (kind.name == name)
            return &kind;
    }
    return nullptr;
}

} // namespace tapestry::slides
