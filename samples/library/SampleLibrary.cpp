/*
 * Publishes one compiled-in library block: callers get its record directly, or register the
 * constant one-entry table that points to the same record.
 */
#include "samples/library/SampleLibrary.h"

#include "generated/sample/SampleLibraryTables.h"
#include "runtime/vm/core/AotInfoRecord.h"

namespace tapestry {

namespace {

mvmplus::AotInfoRecord* const s_records[] = { &mvmplus::sample::aotInfo };
const mvmplus::AotRecordTable s_table { 1, s_records };

} // namespace

mvmplus::AotInfoRecord* sampleLibraryRecord() { return &mvmplus::sample::aotInfo; }

void installSampleLibrary() { mvmplus::setReferencedAbcTable(&s_table); }

} // namespace tapestry
