#include "runtime/classic/PropertyRecord.h"

namespace tapestry {

PropertyRecord* PropertyRecord::create(tbgc::GC* gc, ScriptAtom getter, ScriptAtom setter)
{
    auto* record = new (gc, tbgc::kGCContainsPointers) PropertyRecord();
    record->getter.storeWithBarrier(gc, record, getter);
    record->setter.storeWithBarrier(gc, record, setter);
    return record;
}

PropertyRecord::~PropertyRecord()
{
    getter.release();
    setter.release();
}

} // namespace tapestry
