#include "runtime/classic/ScriptObject.h"

namespace tapestry {

ScriptObject* ScriptObject::create(tbgc::GC* gc, int32_t kind)
{
    return new (gc, tbgc::kGCContainsPointers) ScriptObject(kind);
}

} // namespace tapestry
