/*
 * Exercises application domains through the constructor, property and method calls that script
 * would make, with a chosen security context set as the running code's. The fixture supplies two
 * kinds of domain: ones constructed as script does it, and ones bound to a new VM domain whose
 * parent is the library's, so that library definitions can be found from them. Results come back
 * as atoms or error ids, and the last test reads the object's fields directly. The current context
 * is state held by the player, so each test sets it before its script calls and the fixture's
 * destructor clears it.
 */
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/natives/ApplicationDomainObject.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;

// With a debugger, so that error messages carry their texts.
class ApplicationDomains : public test::PlayerCoreTest {
protected:
    ApplicationDomains()
        : PlayerCoreTest(true)
    {
    }
    // Runs before the base fixture's destructor, so the player no longer has a current context
    // when its own teardown starts.
    ~ApplicationDomains() override { player.securityContexts().setCurrent(nullptr); }

    mvmplus::ClassClosure* domainClass() { return toplevel->apiClass(mvmplus::api::ClassNumber::ApplicationDomain); }
    // Version and requested kind are fixed, so contexts from this helper differ in their URL
    // alone.
    SecurityContext* context(const char* url)
    {
        SecurityContextTable::Request request;
        request.version = 10;
        request.requestedKind = 1;
        return player.securityContexts().findOrCreate(url, request);
    }
    // A domain of the given code's context, on a new VM domain below the library's.
    Atom boundDomain(SecurityContext* owner)
    {
        mvmplus::DomainEnv* base = toplevel->apiDomainEnv();
        mvmplus::DomainEnv* env = mvmplus::DomainEnv::newDomainEnv(
            core.get(), mvmplus::Domain::newDomain(core.get(), base->domain()), base);
        return ApplicationDomainObject::make(domainClass(), owner, env)->toAtom();
    }
    // The length is set through the script property after construction, the same way script would
    // size the array.
    Atom byteArray(double length)
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        Atom argv[1] = { cls->toAtom() };
        Atom array = cls->construct(0, argv);
        toplevel->setPublicProperty(array, "length", mvmplus::numberAtom(core.get(), length));
        return array;
    }
};

TEST_F(ApplicationDomains, AFreshDomainAnswersNullWithoutLookingUp)
{
    player.securityContexts().setCurrent(context("http://a.example/m.swf"));
    Atom argv[1] = { domainClass()->toAtom() };
    // Slot 0 holds the class as receiver and is not counted, so a count of 0 means no parent
    // argument.
    Atom fresh = domainClass()->construct(0, argv);
    EXPECT_EQ(mvmplus::nullObjectAtom, callMethod(fresh, "getDefinition", { stringAtom("lumen.geom.Point") }));
    EXPECT_EQ(mvmplus::falseAtom, callMethod(fresh, "hasDefinition", { stringAtom("lumen.geom.Point") }));
    // Unbound, setting the memory has no effect.
    toplevel->setPublicProperty(fresh, "domainMemory", byteArray(10));
    EXPECT_EQ(mvmplus::nullObjectAtom, get(fresh, "domainMemory"));
    EXPECT_EQ(1024, number(domainClass()->toAtom(), "MIN_DOMAIN_MEMORY_LENGTH"));
}

TEST_F(ApplicationDomains, DomainMemoryNeedsAtLeast1024Bytes)
{
    SecurityContext* code = context("http://a.example/m.swf");
    player.securityContexts().setCurrent(code);
    Atom domain = boundDomain(code);
    // 1023 and 1024 sit on both sides of the limit. The refused array must also leave the memory
    // null, not half set.
    Atom shortArray = byteArray(1023);
    mvmplus::Exception* thrown = thrownBy([&] { toplevel->setPublicProperty(domain, "domainMemory", shortArray); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassError));
    EXPECT_EQ(1504, errorIdOf(thrown));
    EXPECT_EQ(mvmplus::nullObjectAtom, get(domain, "domainMemory"));

    Atom enough = byteArray(1024);
    EXPECT_EQ(nullptr, thrownBy([&] { toplevel->setPublicProperty(domain, "domainMemory", enough); }));
    // Compares atoms, so the getter has to return the very array that was set, not a copy.
    EXPECT_EQ(enough, get(domain, "domainMemory"));
    EXPECT_EQ(nullptr, thrownBy([&] { toplevel->setPublicProperty(domain, "domainMemory", mvmplus::nullObjectAtom); }));
    EXPECT_EQ(mvmplus::nullObjectAtom, get(domain, "domainMemory"));

    // A definition of the library is found through the domain's parent chain.
    EXPECT_NE(mvmplus::nullObjectAtom, callMethod(domain, "getDefinition", { stringAtom("lumen.geom.Point") }));
    EXPECT_EQ(2007, errorIdOf(thrownBy([&] { callMethod(domain, "getDefinition", { mvmplus::nullStringAtom }); })));
}

TEST_F(ApplicationDomains, AnotherSandboxMayNotReadTheDomain)
{
    // The domain belongs to a.example while b.example is made current, so the two calls cross
    // origins: hasDefinition answers false quietly, whereas listing the names throws.
    Atom domain = boundDomain(context("http://a.example/m.swf"));
    player.securityContexts().setCurrent(context("http://b.example/n.swf"));
    EXPECT_EQ(mvmplus::falseAtom, callMethod(domain, "hasDefinition", { stringAtom("lumen.geom.Point") }));
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(domain, "getQualifiedDefinitionNames"); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError));
    EXPECT_EQ(2047, errorIdOf(thrown));
    EXPECT_NE(messageOf(thrown).find("getQualifidDefinitionNames"), std::string::npos) << messageOf(thrown);
}

TEST_F(ApplicationDomains, ADomainCarriesTheSecurityDomainOfTheCodeThatMadeIt)
{
    SecurityContext* code = context("http://a.example/m.swf");
    player.securityContexts().setCurrent(code);
    ASSERT_NE(nullptr, code->governingOrigin());
    // The cast is unchecked: pass only atoms known to hold a domain object, never the null atom.
    auto domainOf = [](Atom atom) { return static_cast<ApplicationDomainObject*>(mvmplus::atomObject(atom)); };
    Atom bound = boundDomain(code);
    EXPECT_EQ(code->governingOrigin(), domainOf(bound)->securityDomainKey);

    // Made by script, with or without a parent: the key of the running code, no security context.
    Atom argv[2] = { domainClass()->toAtom(), bound };
    // A count of 1 makes argv[1], the bound domain, the parent.
    Atom child = domainClass()->construct(1, argv);
    EXPECT_EQ(code->governingOrigin(), domainOf(child)->securityDomainKey);
    EXPECT_EQ(nullptr, domainOf(child)->securityContext);
    Atom parentless = domainClass()->construct(0, argv);
    EXPECT_EQ(code->governingOrigin(), domainOf(parentless)->securityDomainKey);

    // A parent domain handed out carries none.
    Atom parent = get(bound, "parentDomain");
    // Has to be an ASSERT, since the next line dereferences the object behind the atom.
    ASSERT_NE(mvmplus::nullObjectAtom, parent);
    EXPECT_EQ(nullptr, domainOf(parent)->securityDomainKey);
}

} // namespace
} // namespace tapestry
