#pragma once

#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/vector/Ids/qxTextLayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tapestry::test {

// The course player library loaded as for the model's tests, with the engine's display classes made
// and driven by script calls. A frame is an "enterFrame" event dispatched to the sprites that listen;
// the stage events are dispatched to a sprite directly.
class EngineTest : public CourseModelTest {
protected:
    // Display objects made by script belong to the current security context.
    EngineTest() { makeRemoteContext(); }
    ~EngineTest() override
    {
        player.securityContexts().setCurrent(nullptr);
        remoteContext.reset();
    }

    mvmplus::Atom make(uint32_t courseNumber) { return hold(read(courseNumber, nullptr)); }
    mvmplus::Atom sprite() { return make(mvmplus::courseplayer::ClassNumber::qxSprite); }
    mvmplus::Atom plainSprite() { return hold(construct(mvmplus::api::ClassNumber::Sprite)); }
    mvmplus::Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    void set(mvmplus::Atom object, const char* name, mvmplus::Atom value)
    {
        toplevel->setPublicProperty(object, name, value);
    }
    // A public method, by its public name.
    mvmplus::Atom call(mvmplus::Atom receiver, const char* name, const std::vector<mvmplus::Atom>& arguments = {})
    {
        StackArguments stacked(receiver, arguments);
        mvmplus::Multiname method(core->findPublicNamespace(), core->internConstantString(name));
        return toplevel->callProperty(receiver, &method, stacked.argc(), stacked.argv(), toplevel->toVTable(receiver));
    }
    // A protected member of the receiver's class: a method, or a getter read.
    mvmplus::Atom callProtected(
        mvmplus::Atom receiver, const char* name, const std::vector<mvmplus::Atom>& arguments = {})
    {
        return callMethod(receiver, name, arguments);
    }
    mvmplus::Atom getProtected(mvmplus::Atom receiver, const char* name)
    {
        mvmplus::VTable* vtable = toplevel->toVTable(receiver);
        mvmplus::Multiname member = mvmplus::builtin::declaredName(core.get(), vtable->traits(), name);
        return toplevel->lookupGetProperty(receiver, &member, vtable);
    }
    mvmplus::Atom event(const char* type) { return construct(mvmplus::api::ClassNumber::Event, { stringAtom(type) }); }
    void dispatch(mvmplus::Atom target, const char* type) { call(target, "dispatchEvent", { event(type) }); }
    void frame(std::initializer_list<mvmplus::Atom> sprites)
    {
        for (mvmplus::Atom s : sprites)
            dispatch(s, "enterFrame");
    }
    bool listens(mvmplus::Atom target, const char* type)
    {
        return mvmplus::atomToBoolean(call(target, "hasEventListener", { stringAtom(type) }));
    }
    bool flag(mvmplus::Atom object, const char* name) { return mvmplus::atomToBoolean(get(object, name)); }
    // The private fields that class `classNumber` of the course player library declares, in `object`
    // (laid out as the generated slot struct says, from the class's first own slot).
    template <class Slots> Slots* fieldsOf(mvmplus::Atom object, uint32_t classNumber)
    {
        mvmplus::Traits* traits = courseClass(classNumber)->ivtable()->traits();
        mvmplus::TraitsBindings* bindings = traits->getTraitsBindings();
        uint32_t first = traits->base()->getTraitsBindings()->slotCount();
        size_t start = SIZE_MAX;
        for (uint32_t i = first; i < bindings->slotCount(); ++i)
            start = std::min<size_t>(start, bindings->slot(i).offset());
        return reinterpret_cast<Slots*>(reinterpret_cast<char*>(mvmplus::atomObject(object)) + start);
    }
    mvmplus::courseplayer::qxSpriteInstanceSlots* spriteFields(mvmplus::Atom s)
    {
        return fieldsOf<mvmplus::courseplayer::qxSpriteInstanceSlots>(s, mvmplus::courseplayer::ClassNumber::qxSprite);
    }
};

} // namespace tapestry::test
