/*
 * Creates property records in collected memory and gives back the references their four atoms hold
 * when a record is destroyed.
 */
#include "runtime/classic/PropertyRecord.h"

#include "runtime/foundation/memory/GC.h"

namespace tapestry {

PropertyRecord* PropertyRecord::create(tbgc::GC* gc) { return new (gc, tbgc::kGCContainsPointers) PropertyRecord(); }

PropertyRecord::~PropertyRecord()
{
    watchCallback.release();
    watchData.release();
    getter.release();
    setter.release();
}

} // namespace tapestry
