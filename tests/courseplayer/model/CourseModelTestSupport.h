#pragma once

#include "courseplayer/bindings/CoursePlayerLibrary.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/MultinameTable.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tapestry::test {

// The exact class (a class number) and node name of each item of a vector field.
using Kinds = std::vector<std::pair<uint32_t, std::string>>;

// The course player library's reference stub as the build wrote it.
inline std::vector<uint8_t> coursePlayerStub()
{
    std::ifstream file(TAPESTRY_COURSEPLAYER_STUB, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A player core with the builtin and API libraries, into which the course player library is loaded
// from its reference stub, in a domain on top of the API library's. Classes are found by number;
// data objects are read from XML texts.
class CourseModelTest : public PlayerCoreTest {
protected:
    CourseModelTest()
    {
        installCoursePlayerLibrary();
        mvmplus::Exception* thrown = thrownBy(
            [&] { loaded = loadCoursePlayerLibrary(toplevel, core->apiDomain(), toplevel->apiDomainEnv()); });
        EXPECT_EQ(thrown, nullptr) << "loading the course player library: " << messageOf(thrown);
        f.rooted[50] = loaded.domain;
        f.rooted[51] = loaded.domainEnv;
        f.rooted[52] = loaded.context;
        f.rooted[53] = loaded.classes;
    }
    ~CourseModelTest() override { mvmplus::setReferencedAbcTable(nullptr); }

    mvmplus::ClassClosure* courseClass(uint32_t number) { return toplevel->manifestClass(loaded.classes, number); }
    // Puts the object in a course object's table of children under the id, where the lookups by
    // reference find it: the course controller's scenes and slides, a scene's slides, ... A stand-in
    // without a lookup of its own answers the rest of a reference ("") with itself, as course objects do.
    void addChild(mvmplus::Atom owner, const std::string& id, mvmplus::Atom child)
    {
        if (mvmplus::atomIsNullOrUndefined(toplevel->getPublicProperty(child, "GetObjectByReference")))
            toplevel->setPublicProperty(
                child, "GetObjectByReference", nativeFunction([](int32_t, mvmplus::Atom* argv) { return argv[0]; }));
        toplevel->setPublicProperty(toplevel->getPublicProperty(owner, "m_listChildren"), id.c_str(), child);
    }
    // What the engine's tests hand the engine for its debug window (qxUtils.DebugWnd) or listen
    // with: an object whose `debug_trace` keeps what it is handed, in order, as texts in its
    // array `Lines` (an event as its text; null as null).
    mvmplus::Atom traceRecorder()
    {
        mvmplus::ClassClosure* objectClass = toplevel->builtinClass(mvmplus::kClassObject);
        mvmplus::Atom objectArgv[1] = { objectClass->toAtom() };
        mvmplus::Atom recorder = hold(objectClass->construct(0, objectArgv));
        mvmplus::ClassClosure* arrayClass = toplevel->builtinClass(mvmplus::kClassArray);
        mvmplus::Atom arrayArgv[1] = { arrayClass->toAtom() };
        toplevel->setPublicProperty(recorder, "Lines", arrayClass->construct(0, arrayArgv));
        toplevel->setPublicProperty(
            recorder, "debug_trace", nativeFunction([this, recorder](int32_t argc, mvmplus::Atom* argv) {
                mvmplus::Atom line = argc < 1 || mvmplus::atomIsNullOrUndefined(argv[1])
                    ? mvmplus::nullStringAtom
                    : mvmplus::stringAtom(mvmplus::atomToString(core.get(), argv[1]));
                mvmplus::BaseObject* lines = mvmplus::atomObject(get(recorder, "Lines"));
                lines->setUintProperty(lines->getLength(), line);
                return mvmplus::undefinedAtom;
            }));
        return recorder;
    }
    mvmplus::Atom xml(const char* text)
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::kClassXML);
        mvmplus::Atom argv[2] = { cls->toAtom(), stringAtom(text) };
        return cls->construct(1, argv);
    }
    // new C(XML(text)); a null text constructs with no argument. The XML is held on the stack,
    // where the collector sees it while the construction allocates.
    mvmplus::Atom read(uint32_t number, const char* text)
    {
        mvmplus::ClassClosure* cls = courseClass(number);
        StackArguments arguments(cls->toAtom());
        if (text)
            arguments.add(xml(text));
        return cls->construct(arguments.argc(), arguments.argv());
    }
    bool isA(mvmplus::Atom value, uint32_t number) { return courseClass(number)->isInstance(value); }
    // The namespace a class's own methods name its private member `name` in (null without one).
    mvmplus::Namespace* privateNamespace(uint32_t number, const char* name)
    {
        mvmplus::BindingTable* map = courseClass(number)->ivtable()->traits()->getTraitsBindings()->map();
        mvmplus::String* interned = core->internConstantString(name);
        for (uint32_t i = map->nextOccupiedIndex(0); i; i = map->nextOccupiedIndex(i)) {
            if (map->nameAt(i) == interned && map->namespaceAt(i)->kind() == mvmplus::Namespace::kPrivate)
                return map->namespaceAt(i);
        }
        return nullptr;
    }
    mvmplus::Namespace* protectedNamespace(uint32_t number)
    {
        return courseClass(number)->ivtable()->traits()->protectedNamespace();
    }
    // A member read in the given namespace, as code allowed to see it reads it.
    mvmplus::Atom getIn(mvmplus::Atom object, mvmplus::Namespace* ns, const char* name)
    {
        mvmplus::Multiname qualified(ns, core->internConstantString(name));
        return toplevel->lookupGetProperty(object, &qualified, toplevel->toVTable(object));
    }
    // An item of a vector field, and the vector's length.
    mvmplus::Atom item(mvmplus::Atom vector, uint32_t index)
    {
        return mvmplus::atomObject(vector)->getUintProperty(index);
    }
    uint32_t length(mvmplus::Atom vector) { return mvmplus::atomObject(vector)->getLength(); }
    // The classes (among `candidates`, else UINT32_MAX) and node names of the items of a vector field.
    std::vector<std::pair<uint32_t, std::string>> kinds(
        mvmplus::Atom vector, std::initializer_list<uint32_t> candidates)
    {
        std::vector<std::pair<uint32_t, std::string>> out;
        for (uint32_t i = 0; i < length(vector); ++i) {
            mvmplus::Atom value = item(vector, i);
            uint32_t found = UINT32_MAX;
            for (uint32_t number : candidates)
                if (mvmplus::atomObject(value)->traits() == courseClass(number)->ivtable()->traits())
                    found = number;
            out.emplace_back(found, text(get(value, "nodeName")));
        }
        return out;
    }
    // TypeError's id raised by reading `text` as class `number`, or -1.
    int32_t typeErrorReading(uint32_t number, const char* text)
    {
        mvmplus::Exception* thrown = thrownBy([&] { read(number, text); });
        return isBuiltinError(thrown, mvmplus::kClassTypeError) ? errorIdOf(thrown) : -1;
    }

    LoadedCoursePlayerLibrary loaded;
};

} // namespace tapestry::test
