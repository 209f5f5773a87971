/*
 * Exercises script-facing platform classes through the engine's property and method calls: product
 * downloads record a command while reporting failure, network records hold plain values, and a DNS
 * lookup ends in an error event. The fixture builds script values and attaches a native listener.
 * That listener has no link to the fixture, so it reports through a file-level pointer which the
 * fixture sets for its own lifetime. Events must therefore be raised while a fixture exists.
 */
#include "generated/api/ApiLibrary/Ids/AAAARecord.h"
#include "generated/api/ApiLibrary/Ids/ARecord.h"
#include "generated/api/ApiLibrary/Ids/DNSResolver.h"
#include "generated/api/ApiLibrary/Ids/InterfaceAddress.h"
#include "generated/api/ApiLibrary/Ids/MXRecord.h"
#include "generated/api/ApiLibrary/Ids/NetworkInfo.h"
#include "generated/api/ApiLibrary/Ids/NetworkInterface.h"
#include "generated/api/ApiLibrary/Ids/PTRRecord.h"
#include "generated/api/ApiLibrary/Ids/ProductManager.h"
#include "generated/api/ApiLibrary/Ids/SRVRecord.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/ProductManagerClass.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassManifest.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

// The error events a resolver's listener hears: their type, text and id.
std::vector<std::string>* heardErrors = nullptr;

class ErrorListener final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    // The event is read from argv[1], so the call must carry at least one argument after argv[0].
    // Each event becomes one line, the text, a space and the id, which is the form the lookup test
    // compares against.
    Atom call(int32_t, Atom* argv) override
    {
        mvmplus::Toplevel* top = toplevel();
        Atom event = argv[1];
        std::string text = mvmplus::utf8Text(mvmplus::atomString(top->getPublicProperty(event, "text")));
        int32_t id = mvmplus::atomToInt32(top->getPublicProperty(event, "errorID"));
        heardErrors->push_back(text + " " + std::to_string(id));
        return mvmplus::undefinedAtom;
    }
};

class PlatformRecords : public test::PlayerCoreTest {
protected:
    // The vector member is already constructed when this body runs, and the destructor body runs
    // before the vector is destroyed, so the pointer never refers to a dead vector.
    PlatformRecords() { heardErrors = &heard; }
    ~PlatformRecords() override { heardErrors = nullptr; }
    // Latin-1 makes one character of each byte, so this suits ASCII literals only. Text with
    // multi-byte characters has to go through newStringUTF8, as the rejected file names below do.
    Atom str(const char* text) { return mvmplus::stringAtom(core->newStringLatin1(text)); }
    std::string text(Atom atom) { return mvmplus::utf8Text(mvmplus::atomString(atom)); }
    // Items are pushed in the order given, which matters for download, where they become the
    // leading path segments. An empty list gives an empty array.
    Atom array(std::vector<const char*> items)
    {
        mvmplus::ArrayObject* made = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0);
        for (const char* item : items)
            made->push(str(item));
        hold(made->toAtom());
        return made->toAtom();
    }
    void listen(Atom target)
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        // The block must hold both the C++ object and the instance size that the borrowed Object
        // class traits declare, so the larger of the two is allocated.
        size_t size = std::max<size_t>(sizeof(ErrorListener), vtable->traits()->totalSize());
        auto* listener = ::new (mvmplus::BaseObject::allocate(core->gc(), size)) ErrorListener(vtable, nullptr);
        hold(listener->toAtom());
        auto* dispatcher = dynamic_cast<EventDispatcherObject*>(mvmplus::atomObject(target));
        // Registered for "error" alone, outside the capture phase, with priority 0 and a strong
        // reference.
        dispatcher->addEventListener(core->internString(core->newStringLatin1("error")), listener, false, 0, false);
    }
    std::vector<std::string> heard;
};

TEST_F(PlatformRecords, ProductDownloadsBuildTheirCommandAndDoNothing)
{
    Atom manager = construct(ids::ProductManager, { str("Companion"), mvmplus::trueAtom });
    hold(manager);
    auto* native = dynamic_cast<ProductManagerObject*>(mvmplus::atomObject(manager));
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(native->shared());
    EXPECT_FALSE(mvmplus::atomToBoolean(get(manager, "running")));
    EXPECT_FALSE(mvmplus::atomToBoolean(get(manager, "installed")));
    EXPECT_EQ(get(manager, "installedVersion"), mvmplus::nullStringAtom);

    Atom done = callMethod(manager, "download", { str("Get it"), str("c"), array({ "a", "b" }) });
    // The call answers false although a command was built, so the return value says nothing about
    // whether the arguments were accepted.
    EXPECT_EQ(done, mvmplus::falseAtom);
    ASSERT_TRUE(native->lastDownloadCommand().has_value());
    // The path items come first and the file name last, joined by slashes: "a", "b" and "c" give
    // "a/b/c".
    EXPECT_EQ(*native->lastDownloadCommand(), "a/b/c");

    // Without a file name the command is null and the path is not looked at.
    callMethod(manager, "download", { str("Get it"), mvmplus::nullStringAtom, array({ "not valid" }) });
    // The earlier "a/b/c" must be cleared, not kept, when a later call has no file name.
    EXPECT_FALSE(native->lastDownloadCommand().has_value());
    // A call with a null file name still counts as a request.
    EXPECT_EQ(native->downloadRequests(), 2);

    // A dot, a space and a non-ASCII letter are each refused. The path argument is left out, so
    // the name alone causes the error.
    for (const char* bad : { "c.d", "c d", "caf\xc3\xa9" }) {
        Atom name = mvmplus::stringAtom(core->newStringUTF8(bad, -1));
        mvmplus::Exception* thrown = thrownBy([&] { callMethod(manager, "download", { str("x"), name }); });
        ASSERT_NE(thrown, nullptr) << bad;
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError)) << bad;
        // This ArgumentError carries id 0, so it can be told apart only by its class.
        EXPECT_EQ(errorIdOf(thrown), 0) << bad;
    }
    // Refused names throw before the request is counted, so the total stays at 2.
    EXPECT_EQ(native->downloadRequests(), 2);
    // Called directly, validate throws on null, whereas download accepts a null file name.
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(manager, "validate", { mvmplus::nullStringAtom }); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullObjectAccess);
    EXPECT_EQ(text(callMethod(manager, "validate", { str("Ok-1_x") })), "Ok-1_x");
}

TEST_F(PlatformRecords, InterfaceRecordsStartAsTheirDefaultsAndKeepWhatTheyAreGiven)
{
    Atom address = construct(ids::InterfaceAddress);
    hold(address);
    EXPECT_EQ(number(address, "prefixLength"), -1);
    EXPECT_EQ(text(get(address, "ipVersion")), "IPv4");
    EXPECT_EQ(text(get(address, "address")), "");
    Atom network = construct(ids::NetworkInterface);
    hold(network);
    EXPECT_EQ(number(network, "mtu"), -1);
    EXPECT_EQ(get(network, "active"), mvmplus::falseAtom);
    // The list starts as null, not as an empty array, unlike the text fields, which start as empty
    // strings.
    EXPECT_EQ(get(network, "addresses"), mvmplus::nullObjectAtom);
    EXPECT_EQ(text(get(network, "hardwareAddress")), "");

    Atom service = construct(ids::SRVRecord);
    hold(service);
    // 70000 is above 65535, the largest 16-bit port, which shows that the record neither clamps,
    // wraps nor rejects the value.
    toplevel->setPublicProperty(service, "port", mvmplus::intAtom(core.get(), 70000));
    EXPECT_EQ(number(service, "port"), 70000);
    EXPECT_EQ(text(get(service, "target")), "");
    EXPECT_EQ(text(get(service, "name")), "");
    for (uint32_t record : { ids::ARecord, ids::AAAARecord, ids::MXRecord, ids::PTRRecord }) {
        Atom made = construct(record);
        EXPECT_EQ(text(get(made, "name")), "") << record;
        EXPECT_EQ(number(made, "ttl"), 0) << record;
    }
}

TEST_F(PlatformRecords, NetworkInfoCannotBeMadeAndLookupsFailAtOnce)
{
    mvmplus::Exception* thrown = thrownBy([&] { construct(ids::NetworkInfo); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorClassCannotBeInstantiated);
    // These are read from the class object itself, so they work even though no instance can be
    // constructed.
    EXPECT_EQ(get(toplevel->apiClass(ids::NetworkInfo)->toAtom(), "networkInfo"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(toplevel->apiClass(ids::NetworkInfo)->toAtom(), "isSupported"), mvmplus::falseAtom);

    Atom resolver = construct(ids::DNSResolver);
    hold(resolver);
    listen(resolver);
    // The record type is passed as the class object, not as an instance of it.
    callMethod(resolver, "lookup", { str("example.test"), toplevel->apiClass(ids::ARecord)->toAtom() });
    // The text is what Error.getErrorMessage answers for the id.
    std::string message = mvmplus::utf8Text(core->errorMessage(kErrorFeatureUnavailable));
    // Nothing is ticked between the lookup and this check, so the event must have been dispatched
    // before lookup returned.
    EXPECT_EQ(heard, (std::vector<std::string> { message + " 2014" }));
    listen(resolver);
    // A listener added afterwards hears nothing, because the past error is not replayed.
    EXPECT_EQ(heard.size(), 1u);
}

} // namespace
} // namespace tapestry
