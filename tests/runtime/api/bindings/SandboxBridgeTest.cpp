// The sandbox bridge: a proxy reads and calls the bridged object of another toplevel and hands back
// copies made in the reader's toplevel; writes change nothing and deletes answer false; the
// Security natives copy arguments and results between the toplevels their tokens name.

#include "runtime/api/natives/SandboxBridge.h"
#include "generated/api/ApiLibrary/Ids/Security.h"
#include "generated/api/ApiLibrary/Security.h"
#include "runtime/api/natives/SecurityClass.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <algorithm>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;

class SandboxBridge : public test::PlayerCoreTest {
protected:
    SandboxBridge()
    {
        other = core->createPlayerToplevel();
        bridged = newObject(other);
        f.rooted[0] = bridged;
        other->setPublicProperty(bridged->toAtom(), "x", mvmplus::intAtom(core.get(), 1));
        BaseObject* nested = newObject(other);
        other->setPublicProperty(nested->toAtom(), "y", mvmplus::intAtom(core.get(), 2));
        other->setPublicProperty(bridged->toAtom(), "nested", nested->toAtom());
        proxy = SandboxBridgeProxy::create(toplevel, bridged);
        f.rooted[1] = proxy;
    }
    ~SandboxBridge() override { std::fill(std::begin(f.rooted), std::end(f.rooted), nullptr); }
    BaseObject* newObject(mvmplus::Toplevel* in)
    {
        mvmplus::ClassClosure* cls = in->builtinClass(mvmplus::kClassObject);
        Atom argv[1] = { cls->toAtom() };
        return mvmplus::atomObject(cls->construct(0, argv));
    }

    PlayerToplevel* other = nullptr;
    BaseObject* bridged = nullptr;
    SandboxBridgeProxy* proxy = nullptr;
};

TEST_F(SandboxBridge, WritesChangeNothingAndDeletesAnswerFalse)
{
    Atom name = stringAtom("x");
    toplevel->setPublicProperty(proxy->toAtom(), "x", mvmplus::intAtom(core.get(), 5));
    toplevel->setPublicProperty(proxy->toAtom(), "added", mvmplus::trueAtom);
    EXPECT_FALSE(proxy->deleteAtomProperty(name));
    EXPECT_EQ(number(bridged->toAtom(), "x"), 1);
    EXPECT_FALSE(bridged->hasAtomProperty(stringAtom("added")));
    // Reads and the in test go to the bridged object.
    EXPECT_EQ(number(proxy->toAtom(), "x"), 1);
    EXPECT_TRUE(proxy->hasAtomProperty(name));
    EXPECT_FALSE(proxy->hasAtomProperty(stringAtom("added")));
}

TEST_F(SandboxBridge, AnObjectReadThroughTheProxyIsACopyOfTheReadersToplevel)
{
    Atom copy = get(proxy->toAtom(), "nested");
    Atom original = other->getPublicProperty(bridged->toAtom(), "nested");
    ASSERT_TRUE(mvmplus::atomIsObject(copy));
    EXPECT_NE(copy, original);
    EXPECT_EQ(mvmplus::atomObject(copy)->toplevel(), static_cast<mvmplus::Toplevel*>(toplevel));
    EXPECT_EQ(number(copy, "y"), 2);
    toplevel->setPublicProperty(copy, "y", mvmplus::intAtom(core.get(), 9));
    EXPECT_EQ(number(original, "y"), 2);
    // Enumeration walks the bridged object's names, its values copied (in the hash order of the
    // bridged object's table, which depends on where its strings live).
    std::vector<std::string> names;
    for (int32_t index = proxy->nextNameIndex(0); index > 0; index = proxy->nextNameIndex(index))
        names.push_back(text(proxy->nextName(index)));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "nested", "x" }));
}

// A function crosses as a proxy: its arguments are copied into the function's toplevel, it runs on
// the kept receiver, and its result comes back as a copy.
TEST_F(SandboxBridge, AFunctionCrossesAsAProxyOnItsKeptReceiver)
{
    mvmplus::ClassClosure* otherArrays = other->builtinClass(mvmplus::kClassArray);
    Atom push = other->getPublicProperty(otherArrays->prototype()->toAtom(), "push");
    mvmplus::ArrayObject* target = mvmplus::ArrayClass::of(other)->newArrayWithCapacity(0);
    f.rooted[2] = target;
    Atom proxyFunction = mvmplus::nullObjectAtom;
    duplicateSandboxValues(1, &push, other, toplevel, &proxyFunction, target->toAtom());
    ASSERT_TRUE(mvmplus::atomIsObject(proxyFunction));
    f.rooted[3] = mvmplus::atomObject(proxyFunction);
    EXPECT_EQ(mvmplus::atomObject(proxyFunction)->toplevel(), static_cast<mvmplus::Toplevel*>(toplevel));

    BaseObject* argument = newObject(toplevel);
    f.rooted[4] = argument;
    toplevel->setPublicProperty(argument->toAtom(), "z", mvmplus::intAtom(core.get(), 7));
    Atom argv[4] = { mvmplus::nullObjectAtom, mvmplus::intAtom(core.get(), 1), stringAtom("two"), argument->toAtom() };
    Atom result = mvmplus::atomObject(proxyFunction)->call(3, argv);
    EXPECT_EQ(mvmplus::atomToNumber(result), 3);
    ASSERT_EQ(target->getLength(), 3u);
    EXPECT_EQ(mvmplus::atomToNumber(target->getUintProperty(0)), 1);
    EXPECT_EQ(text(target->getUintProperty(1)), "two");
    Atom copied = target->getUintProperty(2);
    ASSERT_TRUE(mvmplus::atomIsObject(copied));
    EXPECT_NE(copied, argument->toAtom());
    EXPECT_EQ(mvmplus::atomObject(copied)->toplevel(), static_cast<mvmplus::Toplevel*>(other));
    EXPECT_EQ(number(copied, "z"), 7);

    // A function read through a bridge proxy is such a proxy too.
    other->setPublicProperty(bridged->toAtom(), "f", push);
    Atom read = get(proxy->toAtom(), "f");
    EXPECT_TRUE(toplevel->builtinClass(mvmplus::kClassFunction)->isInstance(read));
    EXPECT_NE(read, push);

    // A method read through a bridge proxy is callable from the reader and runs on the bridged object.
    SandboxBridgeProxy* arrayProxy = SandboxBridgeProxy::create(toplevel, target);
    f.rooted[5] = arrayProxy;
    Atom method = get(arrayProxy->toAtom(), "push");
    ASSERT_TRUE(mvmplus::atomIsObject(method));
    f.rooted[6] = mvmplus::atomObject(method);
    Atom one[2] = { mvmplus::nullObjectAtom, stringAtom("four") };
    EXPECT_EQ(mvmplus::atomToNumber(mvmplus::atomObject(method)->call(1, one)), 4);
    ASSERT_EQ(target->getLength(), 4u);
    EXPECT_EQ(text(target->getUintProperty(3)), "four");
}

TEST_F(SandboxBridge, TheSecurityNativesCopyBetweenTheTokensToplevels)
{
    auto* security = static_cast<tapestry::SecurityClass*>(toplevel->apiClass(mvmplus::api::ClassNumber::Security));
    Atom token = other->objectClass()->toAtom();
    EXPECT_EQ(
        mvmplus::api::native::Security_static_duplicateSandboxBridgeInputArguments(security, token, nullptr), nullptr);
    mvmplus::ArrayObject* args = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(2);
    BaseObject* argument = newObject(toplevel);
    args->push(argument->toAtom());
    args->push(stringAtom("text"));
    EXPECT_EQ(mvmplus::api::native::Security_static_duplicateSandboxBridgeInputArguments(
                  security, mvmplus::intAtom(core.get(), 3), args),
        nullptr);
    mvmplus::ArrayObject* copied
        = mvmplus::api::native::Security_static_duplicateSandboxBridgeInputArguments(security, token, args);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->toplevel(), static_cast<mvmplus::Toplevel*>(other));
    ASSERT_EQ(copied->getLength(), 2u);
    EXPECT_NE(copied->getUintProperty(0), argument->toAtom());
    EXPECT_EQ(text(copied->getUintProperty(1)), "text");

    Atom result = mvmplus::api::native::Security_static_duplicateSandboxBridgeOutputArgument(
        security, token, bridged->toAtom());
    ASSERT_TRUE(mvmplus::atomIsObject(result));
    EXPECT_NE(result, bridged->toAtom());
    EXPECT_EQ(number(result, "x"), 1);
    EXPECT_EQ(mvmplus::api::native::Security_static_duplicateSandboxBridgeOutputArgument(
                  security, mvmplus::undefinedAtom, bridged->toAtom()),
        mvmplus::nullObjectAtom);
}

} // namespace
} // namespace tapestry
