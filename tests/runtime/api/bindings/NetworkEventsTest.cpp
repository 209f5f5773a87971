// The network, status, data and web event classes: their constructors' defaults, their descriptions
// and copies, the shared header array of an HTTPStatusEvent copy, and the exception event's type and
// one-time stack-trace copy.

#include "generated/api/ApiLibrary/Ids/DNSResolverEvent.h"
#include "generated/api/ApiLibrary/Ids/DatagramSocketDataEvent.h"
#include "generated/api/ApiLibrary/Ids/HTMLUncaughtScriptExceptionEvent.h"
#include "generated/api/ApiLibrary/Ids/HTTPStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/LocationChangeEvent.h"
#include "generated/api/ApiLibrary/Ids/NetDataEvent.h"
#include "generated/api/ApiLibrary/Ids/NetFilterEvent.h"
#include "generated/api/ApiLibrary/Ids/NetMonitorEvent.h"
#include "generated/api/ApiLibrary/Ids/NetStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/OutputProgressEvent.h"
#include "generated/api/ApiLibrary/Ids/ProgressEvent.h"
#include "generated/api/ApiLibrary/Ids/SQLEvent.h"
#include "generated/api/ApiLibrary/Ids/SQLUpdateEvent.h"
#include "generated/api/ApiLibrary/Ids/ServerSocketConnectEvent.h"
#include "generated/api/ApiLibrary/Ids/StatusEvent.h"
#include "generated/api/ApiLibrary/Ids/SyncEvent.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Toplevel.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <cmath>
#include <string>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace cls = mvmplus::api::ClassNumber;

// Builds events through their script-visible classes and examines them as script would, by reading
// properties and calling methods by name. The fixture supplies construction, atom making and calls
// without arguments, and the tests combine these into the same path: construct, read or print,
// clone, then compare with the source. Where atoms of objects are compared directly, the check is
// of identity, so it tells a shared array from an equal one. The first test covers defaults, the
// second covers values and references carried into a copy, and the last covers the event that
// derives its state from an exception value.
class NetworkEvents : public test::PlayerCoreTest {
protected:
    NetworkEvents()
        : PlayerCoreTest(true)
    {
    }
    // A new instance made with the arguments (kept on the stack for the collector).
    Atom make(uint32_t number, std::initializer_list<Atom> arguments)
    {
        mvmplus::ClassClosure* closure = toplevel->apiClass(number);
        // The class goes in first, ahead of the script arguments, because the first slot of an
        // argument vector is the receiver. The constructor's arguments then follow in list order,
        // so a caller can leave out only trailing ones.
        test::StackArguments stacked(closure->toAtom());
        for (Atom argument : arguments)
            stacked.add(argument);
        return closure->construct(stacked.argc(), stacked.argv());
    }
    Atom lit(const char* text) { return mvmplus::stringAtom(core->internConstantString(text)); }
    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    // Looks the method up as an ordinary property and then calls the value found. The object sits
    // in slot 0 as the receiver, and the count of 0 doesn't include it.
    Atom call(Atom object, const char* method)
    {
        Atom argv[1] = { object };
        return toplevel->callObjectAtom(get(object, method), 0, argv);
    }
    mvmplus::ArrayObject* newArray() { return mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0); }
};

TEST_F(NetworkEvents, DescriptionsAndCopiesFollowEachClassesList)
{
    // One row per class: the class number to construct, the type string that is its only argument,
    // and the exact text expected from both the event and its clone.
    struct Case {
        uint32_t number;
        const char* type;
        std::string printed;
    };
    // Each class made with its type only: the defaults show in the description, and a copy prints
    // the same.
    const Case cases[] = {
        { cls::ProgressEvent, "progress",
            "[ProgressEvent type=\"progress\" bubbles=false cancelable=false eventPhase=2 bytesLoaded=0 "
            "bytesTotal=0]" },
        { cls::OutputProgressEvent, "outputProgress",
            "[OutputProgressEvent type=\"outputProgress\" bubbles=false cancelable=false eventPhase=2 "
            "bytesPending=0 bytesTotal=0]" },
        { cls::StatusEvent, "status",
            "[StatusEvent type=\"status\" bubbles=false cancelable=false eventPhase=2 code=\"\" level=\"\"]" },
        { cls::NetStatusEvent, "netStatus",
            "[NetStatusEvent type=\"netStatus\" bubbles=false cancelable=false eventPhase=2 info=null]" },
        { cls::NetDataEvent, "mediaTypeData",
            "[NetDataEvent type=\"mediaTypeData\" bubbles=false cancelable=false eventPhase=2 timestamp=0]" },
        { cls::NetMonitorEvent, "netStreamCreate",
            "[NetMonitorEvent type=\"netStreamCreate\" bubbles=false cancelable=false eventPhase=2 "
            "netStream=null]" },
        { cls::NetFilterEvent, "filter",
            "[NetFilterEvent type=\"filter\" bubbles=false cancelable=false eventPhase=2 header=null data=null]" },
        { cls::SyncEvent, "sync",
            "[SyncEvent type=\"sync\" bubbles=false cancelable=false eventPhase=2 changeList=null]" },
        // No eventPhase; the empty addresses print as two quotes.
        { cls::DatagramSocketDataEvent, "data",
            "[DatagramSocketDataEvent type=\"data\" bubbles=false cancelable=false srcAddress=\"\" srcPort=0 "
            "dstAddress=\"\" dstPort=0 data=null]" },
        { cls::ServerSocketConnectEvent, "connect",
            "[ServerSocketConnectEvent type=\"connect\" bubbles=false cancelable=false socket=null]" },
        { cls::DNSResolverEvent, "lookup",
            "[DNSResolverEvent type=\"lookup\" bubbles=false cancelable=false host=\"\" resourceRecords=null]" },
        // No description of their own: the class name Event and the four base properties.
        { cls::SQLEvent, "result", "[Event type=\"result\" bubbles=false cancelable=false eventPhase=2]" },
        { cls::SQLUpdateEvent, "update", "[Event type=\"update\" bubbles=false cancelable=false eventPhase=2]" },
        { cls::LocationChangeEvent, "locationChange",
            "[LocationChangeEvent type=\"locationChange\" bubbles=false cancelable=false eventPhase=2 "
            "location=null]" },
    };
    for (const Case& each : cases) {
        // Names the row's type in a failure message, since the rows all share the expectations
        // below.
        SCOPED_TRACE(each.type);
        Atom event = make(each.number, { lit(each.type) });
        EXPECT_EQ(text(call(event, "toString")), each.printed);
        Atom copy = call(event, "clone");
        // The printed text alone can't prove the class of the copy: SQLEvent and SQLUpdateEvent
        // print as Event, so a clone that was a plain Event would print the same.
        EXPECT_TRUE(toplevel->apiClass(each.number)->isInstance(copy));
        // Rules out a clone that returns its receiver, which would pass the other checks
        // trivially.
        EXPECT_NE(copy, event);
        EXPECT_EQ(text(call(copy, "toString")), each.printed);
    }
}

TEST_F(NetworkEvents, CopiesCarryTheOwnValuesAndShareReferences)
{
    // The values are chosen to show that the counts stay floating point: 1.5 has a fraction, and
    // 4294967296 is 2 to the 32nd, one more than an unsigned 32-bit integer can hold. Bubbles is
    // true because a copy that dropped the argument would fall back to false.
    Atom progress = make(
        cls::ProgressEvent, { lit("progress"), mvmplus::trueAtom, mvmplus::falseAtom, num(1.5), num(4294967296.0) });
    Atom progressCopy = call(progress, "clone");
    EXPECT_EQ(number(progressCopy, "bytesLoaded"), 1.5);
    EXPECT_EQ(number(progressCopy, "bytesTotal"), 4294967296.0);
    EXPECT_EQ(get(progressCopy, "bubbles"), mvmplus::trueAtom);

    mvmplus::ArrayObject* changes = newArray();
    Atom sync = make(cls::SyncEvent, { lit("sync"), mvmplus::falseAtom, mvmplus::falseAtom, changes->toAtom() });
    // Equal atoms mean the very same array object, so the clone passes the reference on and
    // doesn't duplicate the list.
    EXPECT_EQ(get(call(sync, "clone"), "changeList"), changes->toAtom());

    // The final data argument is left out, so it keeps its default; the addresses and ports differ
    // from each other so that a swap of source and destination would show.
    Atom datagram = make(cls::DatagramSocketDataEvent,
        { lit("data"), mvmplus::falseAtom, mvmplus::falseAtom, lit("10.0.0.1"), num(5000), lit("10.0.0.2"),
            num(6000) });
    Atom datagramCopy = call(datagram, "clone");
    EXPECT_EQ(text(get(datagramCopy, "srcAddress")), "10.0.0.1");
    EXPECT_EQ(number(datagramCopy, "dstPort"), 6000);

    // An update event: table null and rowID 0 with its type only; the copy keeps both.
    Atom update = make(cls::SQLUpdateEvent, { lit("insert") });
    // The default is a null string, which is a different atom from the empty string that other
    // classes here use for their text defaults.
    EXPECT_EQ(get(update, "table"), mvmplus::nullStringAtom);
    EXPECT_EQ(number(update, "rowID"), 0);
    Atom inserted
        = make(cls::SQLUpdateEvent, { lit("insert"), mvmplus::falseAtom, mvmplus::falseAtom, lit("items"), num(7) });
    Atom insertedCopy = call(inserted, "clone");
    EXPECT_EQ(text(get(insertedCopy, "table")), "items");
    EXPECT_EQ(number(insertedCopy, "rowID"), 7);

    // An HTTPStatusEvent copy shares the header array of its source.
    Atom status = make(cls::HTTPStatusEvent, { lit("httpStatus") });
    Atom statusCopy = call(status, "clone");
    auto* headers = mvmplus::ArrayObject::asArray(get(statusCopy, "responseHeaders"));
    // Stops the test here if the property isn't an array, because the next line dereferences the
    // pointer.
    ASSERT_NE(headers, nullptr);
    headers->push(lit("X-One"));
    EXPECT_EQ(get(status, "responseHeaders"), headers->toAtom());
}

TEST_F(NetworkEvents, AnExceptionEventFixesItsTypeAndCopiesTheStackTraceOnce)
{
    // An object without a stack trace.
    mvmplus::ClassClosure* objectClass = toplevel->builtinClass(mvmplus::kClassObject);
    // A vector holding just the receiver, reused for each plain object below with an argument
    // count of 0.
    Atom objectArgv[1] = { objectClass->toAtom() };
    Atom withoutTrace = objectClass->construct(0, objectArgv);
    // The exception value is the sole argument: type, bubbles and cancelable come from the class
    // itself, and cancelable is true here, unlike the defaults in the first test.
    Atom event = make(cls::HTMLUncaughtScriptExceptionEvent, { withoutTrace });
    EXPECT_EQ(text(get(event, "type")), "uncaughtScriptException");
    EXPECT_EQ(get(event, "bubbles"), mvmplus::falseAtom);
    EXPECT_EQ(get(event, "cancelable"), mvmplus::trueAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(event, "stackTrace")));

    // A trace of three entries: the first read copies it, later reads return that copy.
    mvmplus::ArrayObject* trace = newArray();
    for (const char* frame : { "a", "b", "c" })
        trace->push(lit(frame));
    Atom withTrace = objectClass->construct(0, objectArgv);
    toplevel->setPublicProperty(withTrace, "stackTrace", trace->toAtom());
    Atom traced = make(cls::HTMLUncaughtScriptExceptionEvent, { withTrace });
    Atom first = get(traced, "stackTrace");
    auto* copied = mvmplus::ArrayObject::asArray(first);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(first, trace->toAtom());
    EXPECT_EQ(copied->getLength(), 3u);
    // Growing the source after the first read separates the two arrays: the source now has four
    // entries, while the event must still return the same three-entry copy.
    trace->push(lit("d"));
    EXPECT_EQ(get(traced, "stackTrace"), first);
    EXPECT_EQ(copied->getLength(), 3u);
    // The copy of the event derives its trace anew from the exception.
    Atom copy = call(traced, "clone");
    // Four entries, not three: had the clone taken over the array already held by its source
    // event, the later "d" would be absent.
    EXPECT_EQ(mvmplus::ArrayObject::asArray(get(copy, "stackTrace"))->getLength(), 4u);

    // Pairs a constructor argument with the error id it must raise.
    struct Failure {
        Atom value;
        int32_t id;
    };
    Atom badTrace = objectClass->construct(0, objectArgv);
    // A stackTrace that is present but isn't an array is refused, whereas an absent one simply
    // reads as null, as shown above.
    toplevel->setPublicProperty(badTrace, "stackTrace", lit("not an array"));
    const Failure failures[] = { { mvmplus::nullObjectAtom, mvmplus::kErrorNullObjectAccess },
        { mvmplus::undefinedAtom, mvmplus::kErrorUndefinedTermAccess }, { badTrace, 1034 } };
    for (const Failure& failure : failures) {
        // Only the construction runs inside the lambda, so even the wrong stackTrace type has to
        // be detected there, before any script reads the property.
        mvmplus::Exception* thrown = thrownBy([&] { make(cls::HTMLUncaughtScriptExceptionEvent, { failure.value }); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
        // All three failures are TypeErrors, so the id is what tells null, undefined and a wrong
        // trace type apart.
        EXPECT_EQ(errorIdOf(thrown), failure.id);
    }
}

} // namespace
} // namespace tapestry
