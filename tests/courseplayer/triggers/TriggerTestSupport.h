#pragma once

#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/model/Ids/qdObjGroup.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/objects/Ids/qxObjectGroup.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxActionRouter.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

#include <string>
#include <vector>

namespace tapestry::test {

// The course player library loaded, the debug trace switched on into a debug window whose lines
// the test reads (`traces`), and helpers to make and call the engine's objects.
class TriggerTest : public CourseModelTest {
protected:
    TriggerTest()
    {
        debugWindow = traceRecorder();
        setStatic("DebugWnd", debugWindow);
        setStatic("DebugEnabled", mvmplus::trueAtom);
    }

    mvmplus::Atom utilsClass() { return courseClass(mvmplus::courseplayer::ClassNumber::qxUtils)->toAtom(); }
    void setStatic(const char* name, mvmplus::Atom value, uint32_t number = mvmplus::courseplayer::ClassNumber::qxUtils)
    {
        toplevel->setPublicProperty(courseClass(number)->toAtom(), name, value);
    }
    mvmplus::Atom getStatic(const char* name, uint32_t number = mvmplus::courseplayer::ClassNumber::qxUtils)
    {
        return get(courseClass(number)->toAtom(), name);
    }
    // new C(arguments) for a class of the course player library, held until the test ends.
    mvmplus::Atom make(uint32_t number, const std::vector<mvmplus::Atom>& arguments = {})
    {
        StackArguments stacked(mvmplus::undefinedAtom, arguments);
        mvmplus::ClassClosure* cls = courseClass(number);
        stacked.setReceiver(cls->toAtom());
        return hold(cls->construct(stacked.argc(), stacked.argv()));
    }
    // A late-bound call of a public static method of a course class.
    mvmplus::Atom courseStatic(uint32_t number, const char* name, const std::vector<mvmplus::Atom>& arguments = {})
    {
        return call(courseClass(number)->toAtom(), name, arguments);
    }
    // A late-bound call of a public method (declared on the receiver's class or any base).
    mvmplus::Atom call(mvmplus::Atom receiver, const char* name, const std::vector<mvmplus::Atom>& arguments = {})
    {
        StackArguments stacked(receiver, arguments);
        mvmplus::Multiname method(core->findPublicNamespace(), core->internConstantString(name));
        return toplevel->callProperty(receiver, &method, stacked.argc(), stacked.argv(), toplevel->toVTable(receiver));
    }
    mvmplus::Atom utils(const char* name, const std::vector<mvmplus::Atom>& arguments = {})
    {
        return courseStatic(mvmplus::courseplayer::ClassNumber::qxUtils, name, arguments);
    }
    mvmplus::Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    mvmplus::Atom str(const std::string& value) { return stringAtom(value.c_str()); }
    void set(mvmplus::Atom object, const char* name, mvmplus::Atom value)
    {
        toplevel->setPublicProperty(object, name, value);
    }
    // An array of the atoms.
    mvmplus::Atom array(const std::vector<mvmplus::Atom>& items)
    {
        mvmplus::Atom list
            = hold(toplevel->builtinClass(mvmplus::kClassArray)->construct(0, argvOf(mvmplus::kClassArray)));
        for (mvmplus::Atom item : items)
            call(list, "push", { item });
        return list;
    }
    mvmplus::Atom plainObject()
    {
        return hold(toplevel->builtinClass(mvmplus::kClassObject)->construct(0, argvOf(mvmplus::kClassObject)));
    }
    // The texts of the items of an array.
    std::vector<std::string> texts(mvmplus::Atom list)
    {
        std::vector<std::string> out;
        uint32_t count = mvmplus::atomToUint32(get(list, "length"));
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(text(mvmplus::atomObject(list)->getUintProperty(i)));
        return out;
    }
    // The trace lines written since the last call.
    std::vector<std::string> traces()
    {
        std::vector<std::string> lines = texts(get(debugWindow, "Lines"));
        set(debugWindow, "Lines", array({}));
        return lines;
    }

    // The course root with its router; engine objects below it are built from XML course data
    // (a qdObject element) with their controllers.
    void makeCourse()
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        handler = make(N::qxActionHandler);
        player = newHeldDispatcher()->toAtom();
        set(handler, "m_oPlayer", player);
        router = make(N::qxActionRouter, { handler, plainObject() });
        set(handler, "m_oActionRouter", router);
    }
    mvmplus::Atom object(
        mvmplus::Atom parent, const char* xmlText, uint32_t number = mvmplus::courseplayer::ClassNumber::qxObjectSprite)
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        mvmplus::Atom data = hold(read(N::qdObject, xmlText));
        mvmplus::Atom made = make(number, { handler, parent, data });
        set(made, "EventController", make(N::qxEventController, { router, made, get(data, "events") }));
        // A display object wires its triggers after it is made, as the slide's factory asks it to.
        if (number == N::qxObjectSprite)
            call(made, "InitEvents");
        return made;
    }
    // A real container among the engine objects: an object group (a grouping stage object) from
    // `objgroup` course data, with its controller and triggers. A stage object acts only while its
    // slide is active, so the group's slide owner stands for an active slide.
    mvmplus::Atom group(mvmplus::Atom parent, const char* xmlText)
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        mvmplus::Atom data = hold(read(N::qdObjGroup, xmlText));
        mvmplus::Atom slide = plainObject();
        set(slide, "Active", mvmplus::trueAtom);
        set(slide, "SlideOwner", slide);
        mvmplus::Atom made = make(N::qxObjectGroup, { handler, parent, data, slide });
        set(made, "EventController", make(N::qxEventController, { router, made, get(data, "events") }));
        call(made, "InitEvents");
        return made;
    }
    // Dispatches a trigger event of the name on the object.
    void fire(mvmplus::Atom target, const char* type)
    {
        call(target, "dispatchEvent",
            { make(mvmplus::courseplayer::ClassNumber::qxActionEvent, { stringAtom(type), target }) });
    }
    void enterFrame()
    {
        call(player, "dispatchEvent", { construct(mvmplus::api::ClassNumber::Event, { stringAtom("enterFrame") }) });
    }
    // The tests' probe action: running an action group that does not exist, whose error trace names
    // the group and the absolute id of the object it ran for (`<exe_actiongroup id='probe'/>`).
    static std::string ran(const std::string& probe, const std::string& id)
    {
        return "ERROR: The actiongroup '" + probe + "' does not exist in this scope: " + id;
    }
    // A stand-in operation for the objects a test makes: each call writes its arguments' texts,
    // joined by spaces, to the debug trace (an empty line for a call without arguments).
    mvmplus::Atom recorder() { return get(utilsClass(), "debug_trace"); }
    // A plain object answering the named operations with the recorder, and holding the fields.
    mvmplus::Atom fake(const std::vector<std::string>& operations,
        const std::vector<std::pair<std::string, mvmplus::Atom>>& fields = {})
    {
        mvmplus::Atom made = plainObject();
        for (const std::string& name : operations)
            set(made, name.c_str(), recorder());
        for (const auto& [name, value] : fields)
            set(made, name.c_str(), value);
        return made;
    }
    // A window manager as the controller reads it, keeping its windows by id in its window table
    // (`m_listWindows`, filled by addWindow): GetWindowById answers from the table, "_current" names
    // the current window, and an id the table lacks gives null. The named operations record.
    mvmplus::Atom windowManager(mvmplus::Atom current, const std::vector<std::string>& operations = {})
    {
        mvmplus::Atom made = fake(operations, { { "CurrentWindow", current }, { "m_listWindows", plainObject() } });
        set(made, "GetWindowById", nativeFunction([this](int32_t argc, mvmplus::Atom* argv) {
            std::string wanted = argc >= 1 ? text(argv[1]) : std::string();
            mvmplus::Atom found = wanted == "_current" ? get(argv[0], "CurrentWindow")
                                                       : get(get(argv[0], "m_listWindows"), wanted.c_str());
            return mvmplus::atomIsObject(found) ? found : mvmplus::nullObjectAtom;
        }));
        return made;
    }
    void addWindow(mvmplus::Atom manager, const std::string& id, mvmplus::Atom window)
    {
        set(get(manager, "m_listWindows"), id.c_str(), window);
    }
    std::string valueOf(mvmplus::Atom target, const char* variable)
    {
        return text(get(call(target, "GetVariable", { stringAtom(variable), mvmplus::trueAtom }), "m_strValue"));
    }

    mvmplus::Atom debugWindow = mvmplus::nullObjectAtom;
    mvmplus::Atom handler = mvmplus::nullObjectAtom;
    mvmplus::Atom player = mvmplus::nullObjectAtom;
    mvmplus::Atom router = mvmplus::nullObjectAtom;

private:
    mvmplus::Atom* argvOf(uint32_t number)
    {
        m_argv[0] = toplevel->builtinClass(number)->toAtom();
        return m_argv;
    }
    mvmplus::Atom m_argv[1] = {};
};

} // namespace tapestry::test
