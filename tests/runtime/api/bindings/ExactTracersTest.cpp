// The hand-written instance types whose objects are traced exactly: each tracer marks what the
// object keeps in its own members, so a value held by nothing else survives a collection.

#include "generated/api/ApiLibrary/Ids/Clipboard.h"
#include "generated/api/ApiLibrary/Ids/CurrencyParseResult.h"
#include "generated/api/ApiLibrary/Ids/MVM1Movie.h"
#include "generated/api/ApiLibrary/Ids/MouseCursorData.h"
#include "generated/api/ApiLibrary/Ids/NativeApplication.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowInitOptions.h"
#include "generated/api/ApiLibrary/Ids/NewObjectSample.h"
#include "generated/api/ApiLibrary/Ids/PrintJob.h"
#include "generated/api/ApiLibrary/Ids/Responder.h"
#include "generated/api/ApiLibrary/Ids/Shader.h"
#include "generated/api/ApiLibrary/Ids/ShaderData.h"
#include "generated/api/ApiLibrary/Ids/ShaderFilter.h"
#include "generated/api/ApiLibrary/Ids/ShaderInput.h"
#include "generated/api/ApiLibrary/Ids/ShaderParameter.h"
#include "runtime/api/natives/ApplicationObject.h"
#include "runtime/api/natives/ClipboardClass.h"
#include "runtime/api/natives/FilterObjects.h"
#include "runtime/api/natives/MVM1MovieObject.h"
#include "runtime/api/natives/MouseCursorDataObject.h"
#include "runtime/api/natives/PrintJobClass.h"
#include "runtime/api/natives/ResponderObject.h"
#include "runtime/api/natives/SamplerObjects.h"
#include "runtime/api/natives/ShaderObjects.h"
#include "runtime/api/natives/WindowInitOptionsObject.h"
#include "runtime/api/natives/globalization/GlobalizationObjects.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/core/ClassClosure.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"

#include <memory>
#include <string>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;
namespace Ids = mvmplus::api::ClassNumber;

// Application content, which may reach the application object.
class ExactTracersTest : public test::PlayerCoreTest {
protected:
    // Sets up an application-sandbox origin and makes a context for it current before any test
    // body runs. The row for NativeApplication depends on this, as it reads the application object
    // through a static property.
    ExactTracersTest()
    {
        origin.kind = kSandboxApplication;
        origin.url.set("app:/main.mov");
        // The URL is passed with its length, 13 characters, so the two must change together. The
        // context also receives pointers to origin, which has to be filled in first.
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }
    // The members are destroyed after this body, so clearing the current context here keeps the
    // player from pointing at a context that is gone.
    ~ExactTracersTest() override { player.securityContexts().setCurrent(nullptr); }

    // A new instance as the class makes it (its constructor does not run), nothing holding it.
    BaseObject* unheld(uint32_t number)
    {
        // The result is known only to the caller. It has to be held, or stored in something held,
        // before the next collection.
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        return cls->instanceCreator()(cls);
    }
    // The same, held by the test.
    BaseObject* bare(uint32_t number)
    {
        BaseObject* made = unheld(number);
        hold(made->toAtom());
        return made;
    }
    // A new plain object nothing holds yet.
    BaseObject* loose() { return mvmplus::atomObject(toplevel->objectClass()->newInstance()); }
    // Writes an atom into a slot inside a collected object through the write barrier, so that the
    // collector learns of the new reference. The owner must be the object that contains the slot.
    void storeAtom(BaseObject* owner, Atom* slot, BaseObject* value)
    {
        mvmplus::atomStoreBarrier(core->gc(), owner, slot, value->toAtom());
    }
    // Clears the unused stack first, because a leftover copy of a pointer there could keep a value
    // alive and make a missing tracer look correct. Collecting twice also catches a value that
    // outlasts just the first pass.
    void collect()
    {
        tbgc::test::clearStackBelow();
        core->gc()->collect();
        core->gc()->collect();
    }
    // Whether the weakly referenced object lives, its address left in no frame of the caller.
    __attribute__((noinline)) static bool alive(tbgc::GCWeakRef* weak) { return weak->get() != nullptr; }

    // Declared before context, which points to it: members are destroyed in reverse order, so the
    // origin outlives the context.
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
};

// Stores a new value that only the instance holds into one of its members; answers a weak
// reference to the value.
using StoreMember = tbgc::GCWeakRef* (*)(ExactTracersTest& test, BaseObject* instance);

// The instance of a class that scripts cannot make but reach through the class.
using ReachInstance = BaseObject* (*)(ExactTracersTest& test);

// One row of the table: a label for failures, the class that gives the instance, how to store a
// value in it, and optionally how to obtain the instance. With reach left null the test makes a
// bare instance from classNumber.
struct TracedMember {
    const char* name;
    uint32_t classNumber;
    StoreMember store;
    ReachInstance reach = nullptr;
};

class ExactTracersTable : public ExactTracersTest {
public:
    // Stores the row's member in a frame of its own, which the collection's stack clearing wipes.
    __attribute__((noinline)) tbgc::GCWeakRef* storeOne(const TracedMember& row, BaseObject* instance)
    {
        return row.store(*this, instance);
    }
    // Lets the row helpers use the fixture's protected members, which the lambdas in the table
    // could not reach by themselves.
    friend struct Rows;
};

// Helpers for the table's rows. The rows are plain function pointers, so their lambdas capture
// nothing and get the fixture as an argument. The downcasts to ExactTracersTable hold because the
// one test that walks the table is built on that fixture.
struct Rows {
    // Takes an untyped pointer so that it serves objects, strings and even weak references. Making
    // the weak reference does not keep its target alive, which is what lets the test observe a
    // collection.
    static tbgc::GCWeakRef* weak(const void* value) { return tbgc::gcGetWeakRef(value); }
    static BaseObject* loose(ExactTracersTest& test) { return static_cast<ExactTracersTable&>(test).loose(); }
    static void storeAtom(ExactTracersTest& test, BaseObject* owner, Atom* slot, BaseObject* value)
    {
        static_cast<ExactTracersTable&>(test).storeAtom(owner, slot, value);
    }
    static mvmplus::String* freshString(ExactTracersTest& test)
    {
        // The counter gives each string a different text, so none can be an existing string that
        // something else already keeps alive.
        static int serial = 0;
        const std::string text = "held only by its result " + std::to_string(++serial);
        return static_cast<ExactTracersTable&>(test).string(text.c_str());
    }
    static BaseObject* unheld(ExactTracersTest& test, uint32_t number)
    {
        return static_cast<ExactTracersTable&>(test).unheld(number);
    }
    // Reads the application object as a script does and holds the result. The property is read
    // with the fixture's application context current.
    static BaseObject* application(ExactTracersTest& test)
    {
        auto& table = static_cast<ExactTracersTable&>(test);
        const Atom cls = table.toplevel->apiClass(Ids::NativeApplication)->toAtom();
        return mvmplus::atomObject(table.hold(table.get(cls, "nativeApplication")));
    }
    // The player makes these for older movies; made here as its instance type, traced exactly.
    static BaseObject* olderMovie(ExactTracersTest& test)
    {
        auto& table = static_cast<ExactTracersTable&>(test);
        mvmplus::ClassClosure* cls = table.toplevel->apiClass(Ids::MVM1Movie);
        BaseObject* made = mvmplus::ClassClosure::createNativeInstance<MVM1MovieObject>(cls);
        table.hold(made->toAtom());
        return made;
    }
    // Keeps the object alive for the test and hands it back, so the call can be nested in an
    // expression.
    static BaseObject* held(ExactTracersTest& test, BaseObject* object)
    {
        static_cast<ExactTracersTable&>(test).hold(object->toAtom());
        return object;
    }
};

// Each row makes a value, stores it in one member and answers a weak reference to it, without
// holding the value elsewhere. Members declared as atoms go through storeAtom for its barrier; the
// others are assigned directly or through the object's own setter. A new exactly traced member
// needs a row of its own.
const TracedMember kTracedMembers[] = {
    { "Clipboard's file promises", Ids::Clipboard,
        [](ExactTracersTest& t, BaseObject* o) {
            BaseObject* promises = Rows::loose(t);
            static_cast<ClipboardInstance*>(o)->m_filePromises = promises;
            return Rows::weak(promises);
        } },
    { "PrintJob's stub properties", Ids::PrintJob,
        [](ExactTracersTest& t, BaseObject* o) {
            BaseObject* properties = Rows::loose(t);
            Rows::storeAtom(t, o, &static_cast<PrintJobObject*>(o)->m_slots.stubProperties, properties);
            return Rows::weak(properties);
        } },
    { "CurrencyParseResult's currency string", Ids::CurrencyParseResult,
        [](ExactTracersTest& t, BaseObject* o) {
            mvmplus::String* text = Rows::freshString(t);
            static_cast<globalization::CurrencyParseResultObject*>(o)->setCurrencyString(text);
            return Rows::weak(text);
        } },
    { "MouseCursorData's data", Ids::MouseCursorData,
        [](ExactTracersTest& t, BaseObject* o) {
            BaseObject* data = Rows::loose(t);
            static_cast<MouseCursorDataObject*>(o)->m_data = data;
            return Rows::weak(data);
        } },
    { "NativeApplication's timers", Ids::NativeApplication,
        [](ExactTracersTest& t, BaseObject* o) {
            BaseObject* timers = Rows::loose(t);
            Rows::storeAtom(t, o, &static_cast<ApplicationObject*>(o)->m_slots.timers, timers);
            return Rows::weak(timers);
        },
        [](ExactTracersTest& t) { return Rows::application(t); } },
    { "MVM1Movie's callback table", Ids::MVM1Movie,
        [](ExactTracersTest& t, BaseObject* o) {
            BaseObject* table = Rows::loose(t);
            Rows::storeAtom(t, o, &static_cast<MVM1MovieObject*>(o)->m_slots.callbackTable, table);
            return Rows::weak(table);
        },
        [](ExactTracersTest& t) { return Rows::olderMovie(t); } },
    { "Shader's data", Ids::Shader,
        [](ExactTracersTest& t, BaseObject* o) {
            // The member is typed, so a plain object will not do here: the value must be a real
            // ShaderData instance, made without being held.
            auto* data = static_cast<ShaderDataObject*>(Rows::unheld(t, Ids::ShaderData));
            static_cast<ShaderObject*>(o)->m_data = data;
            return Rows::weak(data);
        } },
    { "ShaderInput's input", Ids::ShaderInput,
        [](ExactTracersTest& t, BaseObject* o) {
            BaseObject* input = Rows::loose(t);
            static_cast<ShaderInputObject*>(o)->m_input = input;
            return Rows::weak(input);
        } },
    { "ShaderParameter's value", Ids::ShaderParameter,
        [](ExactTracersTest& t, BaseObject* o) {
            BaseObject* value = Rows::loose(t);
            static_cast<ShaderParameterObject*>(o)->m_value = value;
            return Rows::weak(value);
        } },
    { "NativeWindowInitOptions' owner", Ids::NativeWindowInitOptions,
        [](ExactTracersTest& t, BaseObject* o) {
            BaseObject* owner = Rows::loose(t);
            static_cast<WindowInitOptionsObject*>(o)->m_owner = owner;
            return Rows::weak(owner);
        } },
    // The sample holds its object weakly, through a weak reference that only the sample holds.
    { "NewObjectSample's weak reference to its object", Ids::NewObjectSample,
        [](ExactTracersTest& t, BaseObject* o) {
            // The object itself is held on purpose. Its survival would prove nothing about the
            // sample, while its weak reference is a separate collected object that can still be
            // lost.
            BaseObject* object = Rows::held(t, Rows::loose(t));
            static_cast<NewObjectSampleObject*>(o)->setObject(object->toAtom());
            // The inner call answers the weak reference to the object and the outer one watches
            // that reference. The row thus fails if the sample does not mark the weak reference it
            // keeps.
            return Rows::weak(Rows::weak(object));
        } },
    { "ShaderFilter's shader", Ids::ShaderFilter,
        [](ExactTracersTest& t, BaseObject* o) {
            BaseObject* shader = Rows::unheld(t, Ids::Shader);
            // The shader lies inside the filter's parameters rather than in a member of the filter
            // object, so the tracer has to reach into them.
            static_cast<ShaderFilterObject*>(o)->parameters().setScriptShader(shader);
            return Rows::weak(shader);
        } },
    { "Responder's result function", Ids::Responder,
        [](ExactTracersTest& t, BaseObject* o) {
            BaseObject* result = Rows::loose(t);
            // Only the result function is given. The second argument is null, so the value watched
            // cannot be kept alive by way of the other function.
            static_cast<ResponderObject*>(o)->setFunctions(result, nullptr);
            return Rows::weak(result);
        } },
};

TEST_F(ExactTracersTable, AMemberHeldOnlyByItsObjectSurvivesACollection)
{
    for (const TracedMember& row : kTracedMembers) {
        SCOPED_TRACE(row.name);
        BaseObject* instance = nullptr;
        // The instance is made inside thrownBy, so a class that refuses is reported with its
        // message. The assertion after it then stops the test before anything is stored through a
        // null instance.
        mvmplus::Exception* thrown = thrownBy([&] { instance = row.reach ? row.reach(*this) : bare(row.classNumber); });
        ASSERT_EQ(thrown, nullptr) << row.name << ": " << messageOf(thrown);
        // The instance is held by now but the new value is not: from here on the instance's member
        // is its one intended owner. The extra frame of storeOne ends before the collection, so
        // its copies of the pointer can be cleared.
        tbgc::GCWeakRef* member = storeOne(row, instance);
        collect();
        // A dead weak reference means the tracer skipped the member. The loop goes on after such a
        // failure, so one run reports every member that is lost.
        EXPECT_TRUE(alive(member)) << row.name << " was collected under its object";
    }
}

} // namespace
} // namespace tapestry
