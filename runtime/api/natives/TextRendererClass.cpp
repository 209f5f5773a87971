/*
 * Interns the three CSMSettings member names into garbage-collected slots when the class object is
 * built, and releases those slots when it dies.
 */
#include "runtime/api/natives/TextRendererClass.h"

#include "runtime/foundation/memory/GCObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MvmCore.h"

namespace tapestry {

TextRendererClass::TextRendererClass(mvmplus::VTable* classVTable)
    : ClassClosure(classVTable)
{
    // settingsMember picks names by position (0, 1, 2), so this order must match the order in
    // which the table's values are filled.
    const char* names[3] = { "fontSize", "insideCutoff", "outsideCutoff" };
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    for (size_t i = 0; i < m_settingsNames.size(); ++i) {
        mvmplus::String* name = core()->internStringLatin1(names[i]);
        mvmplus::atomInitSlot(gc, this, &m_settingsNames[i], name->toAtom());
    }
}

TextRendererClass::~TextRendererClass()
{
    for (mvmplus::Atom& name : m_settingsNames)
        mvmplus::atomReleaseSlot(&name);
}

} // namespace tapestry
