#include "runtime/api/natives/PrintJobClass.h"

#include "generated/api/ApiLibrary/PrintJob.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/Toplevel.h"

namespace tapestry {

PrintJobClass::PrintJobClass(mvmplus::VTable* classVTable)
    : ClassClosure(classVTable, createInstance)
{
    createObjectPrototype();
}

PrintJobClass::~PrintJobClass() { setPrototype(nullptr); }

mvmplus::BaseObject* PrintJobClass::createInstance(mvmplus::ClassClosure* cls)
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromClass(cls);
    if (!player || !player->isPrimary())
        cls->toplevel()->throwIllegalOperationError(tapestry::kErrorContextFeatureUnavailable);
    return createNativeInstance<PrintJobObject>(cls);
}

PrintJobObject::PrintJobObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
    , m_pending(mvmplus::nullObjectAtom)
{
}

PrintJobObject::~PrintJobObject() { mvmplus::atomReleaseSlot(&m_pending); }

bool PrintJobObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markAtom(m_pending);
    return BaseObject::gcTrace(gc, cursor);
}

} // namespace tapestry

namespace mvmplus::api::compiled {

void PrintJob_constructor(tapestry::PrintJobObject*, MethodEnv*) { }

void PrintJob_classInit(tapestry::PrintJobClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
