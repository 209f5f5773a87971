/*
 * Connects the compiled-in course player block to the virtual machine. Installing composes the
 * course and then hands the machine a one-record table of blocks that stubs may refer to. Loading
 * makes a stub carrying the block's SHA-1 and passes it through handleActionBlock in a new domain.
 * Loading composes the course too but does not set the table, so installing has to come first.
 */
#include "courseplayer/bindings/CoursePlayerLibrary.h"
#include "courseplayer/app/CourseRoot.h"

#include "generated/courseplayer/CoursePlayerLibraryCounts.h"
#include "generated/courseplayer/CoursePlayerLibraryTables.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace tapestry {

namespace {

mvmplus::AotInfoRecord* const s_records[] = { &mvmplus::courseplayer::aotInfo };
// The 1 is the length of s_records and must grow with it. The machine is given this table's
// address, so both live for the whole process.
const mvmplus::AotRecordTable s_table { 1, s_records };

} // namespace

mvmplus::AotInfoRecord* coursePlayerAbcRecord()
{
    course::installCourseRoot();
    return &mvmplus::courseplayer::aotInfo;
}

void installCoursePlayerLibrary()
{
    course::installCourseRoot();
    mvmplus::setReferencedAbcTable(&s_table);
}

LoadedCoursePlayerLibrary loadCoursePlayerLibrary(
    mvmplus::Toplevel* toplevel, mvmplus::Domain* parent, mvmplus::DomainEnv* parentEnv)
{
    mvmplus::MvmCore* core = toplevel->core();
    // The stub: four zero bytes (version 0.0), then the block's SHA-1.
    std::array<uint8_t, 24> stub {};
    // The 20 hash bytes fill positions 4 to 23, which is exactly the rest of the 24-byte stub.
    std::memcpy(stub.data() + 4, coursePlayerAbcRecord()->sha1, 20);
    LoadedCoursePlayerLibrary loaded;
    // The order is fixed by what each step takes: the environment needs the domain, and the
    // context needs the environment.
    loaded.domain = mvmplus::Domain::newDomain(core, parent);
    loaded.domainEnv = mvmplus::DomainEnv::newDomainEnv(core, loaded.domain, parentEnv);
    loaded.domainEnv->setToplevel(toplevel);
    loaded.context = new (core->gc()) mvmplus::CodeContext(loaded.domainEnv, 0);
    mvmplus::CodeBuffer* code
        = mvmplus::CodeBuffer::newCopy(core->gc(), stub.data(), static_cast<uint32_t>(stub.size()));
    mvmplus::ScriptEnv* entry = mvmplus::handleActionBlock(
        core, code, toplevel, loaded.domain, loaded.context, mvmplus::kNewestApiVersionIndex);
    loaded.classes = mvmplus::ClassManifest::create(core->gc(), mvmplus::courseplayer::kClassCount, entry);
    return loaded;
}

} // namespace tapestry
