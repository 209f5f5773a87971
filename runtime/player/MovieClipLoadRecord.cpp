/*
 * Handles the two ownership rules of a movie load: the counted reference to its loader and the
 * single owner that deletes the record.
 */
#include "runtime/player/MovieClipLoadRecord.h"

#include "runtime/classic/ScriptObject.h"

namespace tapestry {

MovieClipLoadRecord::MovieClipLoadRecord(tbgc::GC* gc)
    : GCRoot(gc)
{
}

MovieClipLoadRecord::~MovieClipLoadRecord() { setLoader(nullptr); }

void MovieClipLoadRecord::setLoader(ScriptObject* loader)
{
    // The new loader is counted before the old one is released, so storing the same loader again
    // cannot drop its count to zero in between.
    if (loader)
        loader->incrementRef();
    ScriptObject* previous = m_loader;
    m_loader = loader;
    if (previous)
        previous->decrementRef();
}

void OwnedLoadRecord::reset(MovieClipLoadRecord* record)
{
    MovieClipLoadRecord* previous = m_record;
    m_record = record;
    delete previous;
}

} // namespace tapestry
