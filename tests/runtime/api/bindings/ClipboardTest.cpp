// Clipboard in script over a platform clipboard of the test's (text in memory, file promises when
// asked): format names onto the typed natives, ORB names without a mapping, the transfer modes of
// an application format on a platform that keeps no object references, the file-promise list
// checks, and the drag options.

#include "generated/api/ApiLibrary/Ids/Clipboard.h"
#include "generated/api/ApiLibrary/Clipboard.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/FilePromiseWrapper.h"
#include "generated/api/ApiLibrary/Ids/JSClipboard.h"
#include "generated/api/ApiLibrary/Ids/NativeDragOptions.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Objects/JSClipboard.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/ClipboardClass.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/support/AotClassCreation.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tools/abc/AbcWriter.h"

#include <algorithm>
#include <string>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

// Read by every MemoryClipboard at the moment supportsFilePromise is called. It is global, so a
// test or fixture that turns it on relies on the ClipboardScript destructor to turn it off again.
bool s_filePromises = false;
// Counts aboutToBeDeleted calls over all MemoryClipboard objects. The fixture does not reset it,
// so a test that reads it has to zero it first.
int s_deletionNotices = 0;

// Keeps a single text and, at most, one deferred text handler. Formats it does not override, such
// as HTML, fall to the PlatformClipboard base class.
class MemoryClipboard final : public PlatformClipboard {
public:
    using PlatformClipboard::PlatformClipboard;
    std::vector<std::string> getFormats() override
    {
        // The format list is worked out from the stored text, so an empty text counts as no format
        // and a handler that has not run yet is not listed. After "42" is stored the list has one
        // entry; after clear it has none.
        return m_text.empty() ? std::vector<std::string> {} : std::vector<std::string> { "orb:text" };
    }
    void clear() override { m_text.clear(); }
    // Runs the deferred handler first, as the platform's clipboards do.
    std::string getText() override
    {
        // The handler returns nothing here: what it produces reaches m_text through setText during
        // the call, so m_text must be read afterwards. The handler is kept, so the next read runs
        // it again.
        if (m_handler)
            m_handler();
        return m_text;
    }
    void setText(const std::string& text) override { m_text = text; }
    void setTextHandler(const char* format, TextHandler handler) override
    {
        // Building a std::string compares the characters; comparing the two pointers would not.
        // The format must not be null. A handler for another format is dropped without notice.
        if (std::string(format) == "orb:text")
            m_handler = std::move(handler);
    }
    bool supportsFilePromise() override { return s_filePromises; }
    void aboutToBeDeleted() override { ++s_deletionNotices; }

private:
    std::string m_text;
    TextHandler m_handler;
};

// Calls of LateText::call, which lets a test tell registering a handler from running it. The test
// zeroes it before use.
int s_handlerCalls = 0;

// A handler function that produces the text "late" and counts its calls.
class LateText final : public mvmplus::FunctionObject {
public:
    explicit LateText(mvmplus::VTable* functionVTable)
        : FunctionObject(functionVTable, nullptr)
    {
    }
    // Ignores its arguments, since the test cares about when it is called and what it returns.
    Atom call(int32_t, Atom*) override
    {
        ++s_handlerCalls;
        return mvmplus::stringAtom(core()->internConstantString("late"));
    }
};

// Fixture that replaces the player's platform clipboard with MemoryClipboard, so the tests never
// touch the clipboard of the machine they run on.
class ClipboardScript : public test::PlayerCoreTest {
protected:
    ClipboardScript()
    {
        // Installed in the constructor so that it is in place before a test makes its first
        // Clipboard. Each call builds a new MemoryClipboard, so two script clipboards share no
        // text.
        player.platformServices().clipboard
            = [](ClipboardObject* owner, uint8_t kind) -> std::unique_ptr<PlatformClipboard> {
            return std::make_unique<MemoryClipboard>(owner, kind);
        };
    }
    // Derived destructors run before this one, so the flag stays as the fixture set it until their
    // cleanup is done, and the next test starts with file promises off.
    ~ClipboardScript() override { s_filePromises = false; }
    // The result is not held. Tests that need the object across further allocations wrap it in
    // hold, while the collection test at the end depends on these objects being collectable.
    Atom make() { return construct(ids::Clipboard); }
    Atom formats(Atom clipboard) { return get(clipboard, "formats"); }
};

TEST_F(ClipboardScript, SystemFormatsGoThroughTheirTypedNatives)
{
    Atom clipboard = make();
    // The integer is turned into text on the way in, because the platform clipboard takes strings:
    // 42 goes in and "42" comes back.
    EXPECT_EQ(callMethod(clipboard, "setData", { stringAtom("orb:text"), mvmplus::intAtom(core.get(), 42) }),
        mvmplus::trueAtom);
    EXPECT_EQ(text(callMethod(clipboard, "getData", { stringAtom("orb:text") })), "42");
    EXPECT_EQ(callMethod(clipboard, "hasFormat", { stringAtom("orb:text") }), mvmplus::trueAtom);

    // An ORB name without a mapping stores nothing; the text stays the one format.
    EXPECT_EQ(callMethod(clipboard, "setData", { stringAtom("orb:sound"), stringAtom("x") }), mvmplus::falseAtom);
    // The count is still 1 from the "42" stored above, which shows that the refused call neither
    // added a format nor removed the text.
    EXPECT_EQ(number(formats(clipboard), "length"), 1);
    EXPECT_EQ(callMethod(clipboard, "hasFormat", { stringAtom("orb:sound") }), mvmplus::falseAtom);

    // Kinds this platform does not carry read back null.
    EXPECT_EQ(callMethod(clipboard, "setData", { stringAtom("orb:html"), stringAtom("<b>x</b>") }), mvmplus::trueAtom);
    // The true from setData above means that the name has a mapping, not that the platform kept
    // the data, so a caller cannot take it as proof that a read will succeed.
    EXPECT_TRUE(mvmplus::atomIsNull(callMethod(clipboard, "getData", { stringAtom("orb:html") })));
    callMethod(clipboard, "clear");
    EXPECT_EQ(number(formats(clipboard), "length"), 0);
}

// The handler runs when the text is read, every time, and its result is stored as setData stores.
TEST_F(ClipboardScript, ADataHandlerProducesTheTextWhenItIsRead)
{
    Atom clipboard = make();
    mvmplus::VTable* vtable = toplevel->builtinClass(mvmplus::kClassFunction)->ivtable();
    // The traits give the size of an ordinary Function instance with its slots, and LateText is a
    // C++ subclass that may need more. Taking the larger of the two leaves room for both layouts.
    size_t size = std::max<size_t>(sizeof(LateText), vtable->traits()->totalSize());
    // Placement new into collector memory: the collector owns the block, so it must not be deleted
    // by hand.
    auto* handler = ::new (mvmplus::BaseObject::allocate(core->gc(), size)) LateText(vtable);
    // Keeps the handler alive while the test holds just a raw pointer to it; the decrementRef at
    // the end balances it.
    handler->incrementRef();
    s_handlerCalls = 0;
    // Run through thrownBy so that an unexpected script exception is reported with its message by
    // the assertion below.
    mvmplus::Exception* thrown = thrownBy([&] {
        EXPECT_EQ(
            callMethod(clipboard, "setDataHandler", { stringAtom("orb:text"), handler->toAtom() }), mvmplus::trueAtom);
    });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    // Still zero: registering a handler must not run it.
    EXPECT_EQ(s_handlerCalls, 0);
    EXPECT_EQ(text(callMethod(clipboard, "getData", { stringAtom("orb:text") })), "late");
    EXPECT_EQ(text(callMethod(clipboard, "getData", { stringAtom("orb:text") })), "late");
    // Two reads give two calls. A result cached after the first read would leave the count at 1
    // although both texts still matched.
    EXPECT_EQ(s_handlerCalls, 2);
    // The flag has to be down again after a read. Left up, it would let later writes to the
    // general clipboard pass as a handler storing its data.
    EXPECT_FALSE(static_cast<ClipboardInstance*>(mvmplus::atomObject(clipboard))->m_handlerStoringData);
    // A name without a mapping is refused for a handler just as it is for data: false, with no
    // exception.
    EXPECT_EQ(
        callMethod(clipboard, "setDataHandler", { stringAtom("orb:sound"), handler->toAtom() }), mvmplus::falseAtom);
    handler->decrementRef();
}

TEST_F(ClipboardScript, ApplicationFormatsFollowTheTransferMode)
{
    Atom clipboard = make();
    Atom data = toplevel->objectClass()->newInstance();
    EXPECT_EQ(
        callMethod(clipboard, "setData", { stringAtom("course:note"), data, mvmplus::falseAtom }), mvmplus::trueAtom);
    // All four accepted modes read null without throwing, as no object was kept. The unknown mode
    // "copy" below throws instead, so the mode is validated even when there is nothing to return.
    for (const char* mode : { "cloneOnly", "originalOnly", "originalPreferred", "clonePreferred" })
        EXPECT_TRUE(
            mvmplus::atomIsNull(callMethod(clipboard, "getData", { stringAtom("course:note"), stringAtom(mode) })))
            << mode;
    mvmplus::Exception* thrown = thrownBy([&] {
        callMethod(clipboard, "getData", { stringAtom("course:note"), stringAtom("copy") });
    });
    // The class is plain Error rather than ArgumentError, and the message repeats the rejected
    // value.
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassError));
    EXPECT_EQ(messageOf(thrown), "Illegal value for transferMode: copy");

    // Null arguments: 2007 from version 10 on; older content gets false for a null format.
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        // The version is written straight into the native instance so that one clipboard can show
        // both behaviours: with 10 a null format throws, with 9 the same call returns false.
        static_cast<ClipboardInstance*>(mvmplus::atomObject(clipboard))->m_swfVersion = 10;
        callMethod(clipboard, "setData", { mvmplus::nullStringAtom, data });
    })),
        mvmplus::kErrorNullParameter);
    static_cast<ClipboardInstance*>(mvmplus::atomObject(clipboard))->m_swfVersion = 9;
    EXPECT_EQ(callMethod(clipboard, "setData", { mvmplus::nullStringAtom, data }), mvmplus::falseAtom);
}

TEST_F(ClipboardScript, FilePromiseListsAreCheckedBeforeAnythingIsStored)
{
    Atom clipboard = make();
    Atom list = toplevel->builtinClass(mvmplus::kClassArray)->newInstance();
    // A plain Object is not a file promise, so this list would fail the element check. Getting
    // false below instead of a TypeError shows that the check was not reached.
    mvmplus::atomObject(list)->setUintProperty(0, toplevel->objectClass()->newInstance());
    // Without platform support the list is refused before it is looked at.
    EXPECT_EQ(callMethod(clipboard, "setData", { stringAtom("orb:file promise list"), list }), mvmplus::falseAtom);

    s_filePromises = true;
    // A second clipboard, made after the flag is raised, so its platform side reports support from
    // the start.
    Atom supporting = make();
    mvmplus::Exception* thrown = thrownBy([&] {
        callMethod(supporting, "setData", { stringAtom("orb:file promise list"), list });
    });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(messageOf(thrown), "Data for file promise list format must be an array of IFilePromises");
    // After the refusal the read gives an empty array rather than null, and its length of 0 shows
    // that the bad list was not stored.
    EXPECT_EQ(number(callMethod(supporting, "getData", { stringAtom("orb:file promise list") }), "length"), 0);
}

// A file promise whose relative path the test sets: a class of a block of the test's own that
// implements lumen.desktop::IFilePromise, its getter answering `s_promisePath`.
const char* s_promisePath = nullptr;

// Fixture whose promises are script objects of a class built at run time, with native functions as
// their methods. The statics below are what those functions answer, so a test steers its promises
// by setting them.
class FilePromises : public ClipboardScript {
protected:
    FilePromises() { s_filePromises = true; }

    static Atom doNothing(mvmplus::MethodEnv*, int32_t, Atom*) { return mvmplus::undefinedAtom; }
    // What a wrapper asks of its promise: whether it is asynchronous, its data source, its close.
    static inline bool s_async = false;
    // A bare static atom: it keeps nothing alive, so tests assign objects that they also hold.
    static inline Atom s_source = mvmplus::nullObjectAtom;
    static inline int s_closes = 0;
    static Atom answerAsync(mvmplus::MethodEnv*, int32_t, Atom*)
    {
        return s_async ? mvmplus::trueAtom : mvmplus::falseAtom;
    }
    // Hands back s_source whatever its type, although the signature says IDataInput. That is how a
    // test can supply an EventDispatcher, a Point or null.
    static Atom openSource(mvmplus::MethodEnv*, int32_t, Atom*) { return s_source; }
    static Atom closePromise(mvmplus::MethodEnv*, int32_t, Atom*)
    {
        ++s_closes;
        return mvmplus::undefinedAtom;
    }
    // The path is looked up at call time and shared by all promises, so changing s_promisePath
    // changes what promises already made will answer. It must be set before anything reads a path.
    static Atom relativePath(mvmplus::MethodEnv* env, int32_t, Atom*)
    {
        return mvmplus::stringAtom(env->toplevel()->core()->internConstantString(s_promisePath));
    }

    // The class, made once per test.
    mvmplus::ClassClosure* promiseClass()
    {
        namespace abc = tapestry::abc;
        // The class is written as a bytecode block in memory, serialized and parsed like loaded
        // code. Then its methods are given native invokers and the class object is created by
        // hand.
        abc::AbcWriter writer;
        abc::NamespaceIndex open = writer.pool().internNamespace(abc::NamespaceKind::Package, "");
        abc::NamespaceIndex desktop = writer.pool().internNamespace(abc::NamespaceKind::Package, "lumen.desktop");
        auto type = [&](const char* package, const char* name) {
            return writer.pool().internQName(writer.pool().internNamespace(abc::NamespaceKind::Package, package), name);
        };
        auto named = [&](const char* name) { return writer.pool().internQName(open, name); };
        // The interface's members with its signatures; only relativePath is ever called.
        abc::MethodId getter = writer.addMethod({ .returnType = type("", "String") });
        // The wrapper test reads isAsync and calls open and close too, so these three get invokers
        // of their own further down.
        abc::MethodId asyncGetter = writer.addMethod({ .returnType = type("", "Boolean") });
        abc::MethodId openMethod = writer.addMethod({ .returnType = type("lumen.utils", "IDataInput") });
        abc::MethodId closeMethod = writer.addMethod({ .returnType = type("", "void") });
        abc::ClassDecl decl;
        decl.name = named("TestPromise");
        decl.baseName = named("Object");
        // Declaring the interface is what makes instances pass as file promises in the list check.
        decl.interfaces = { writer.pool().internQName(desktop, "IFilePromise") };
        decl.instanceInit = writer.addMethod({});
        decl.instanceTraits = {
            abc::Trait::getter(named("relativePath"), getter),
            abc::Trait::getter(named("isAsync"), asyncGetter),
            abc::Trait::method(named("open"), openMethod),
            abc::Trait::method(named("close"), closeMethod),
            abc::Trait::method(named("reportError"),
                writer.addMethod(
                    { .paramTypes = { type("lumen.events", "ErrorEvent") }, .returnType = type("", "void") })),
        };
        decl.classInit = writer.addMethod({});
        abc::ClassIndex index = writer.addClass(std::move(decl));
        writer.addScript({ .init = writer.addMethod({}),
            .traits = { abc::Trait::classTrait(writer.pool().internQName(open, "TestPromise"), index) } });
        std::vector<uint8_t> bytes = writer.serialize();

        // A child of the API domain, so that the block's references to API types such as
        // IFilePromise can be resolved.
        mvmplus::Domain* domain = mvmplus::Domain::newDomain(core.get(), core->apiDomain());
        auto* code = mvmplus::CodeBuffer::newCopy(core->gc(), bytes.data(), static_cast<uint32_t>(bytes.size()));
        mvmplus::PoolObject* pool
            = mvmplus::parseActionBlock(core.get(), code, toplevel, domain, &binding, mvmplus::kNewestApiVersionIndex);
        // Every method gets a harmless invoker first and the four that matter are replaced after
        // it; in the other order this loop would overwrite them. All of it must come before the
        // scripts are initialized, which may call into the block.
        for (uint32_t i = 0; i < pool->methodCount(); ++i)
            pool->getMethodInfo(i)->setInvoker(doNothing);
        // The ids handed out by the writer serve directly as method indices in the parsed pool.
        pool->getMethodInfo(getter.value)->setInvoker(relativePath);
        pool->getMethodInfo(asyncGetter.value)->setInvoker(answerAsync);
        pool->getMethodInfo(openMethod.value)->setInvoker(openSource);
        pool->getMethodInfo(closeMethod.value)->setInvoker(closePromise);
        mvmplus::DomainEnv* domainEnv = mvmplus::DomainEnv::newDomainEnv(core.get(), domain, toplevel->apiDomainEnv());
        mvmplus::PoolEnv* poolEnv = mvmplus::PoolEnv::create(pool, core->newCodeContext(domainEnv, 10));
        mvmplus::ScriptEnv* entry = core->initAllScripts(toplevel, poolEnv);
        // The script initializer was replaced by doNothing and so creates no class; it is made
        // here from its index, with Object as the base.
        made = mvmplus::aotNewClass(entry, index.value, nullptr, toplevel->objectClass(), 0, 0, nullptr);
        made->incrementRef();
        return made;
    }
    ~FilePromises() override
    {
        // Statics outlive the fixture. An s_source left over would refer to an object of a player
        // that no longer exists, and s_closes would carry over into the next test.
        s_async = false;
        s_source = mvmplus::nullObjectAtom;
        s_closes = 0;
        // Null when the test built no promise. The reference is dropped here, before the base
        // class is taken down.
        if (made)
            made->decrementRef();
    }
    // Makes as many promises as there are entries: { "a", "b" } gives two. The strings do not
    // reach the promises, whose relativePath answers s_promisePath.
    Atom promiseList(const std::vector<const char*>& paths)
    {
        mvmplus::ClassClosure* cls = made ? made : promiseClass();
        Atom list = toplevel->builtinClass(mvmplus::kClassArray)->newInstance();
        for (uint32_t i = 0; i < paths.size(); ++i) {
            // Slot 0 is the receiver and is not counted, hence an argument count of 0 with a
            // one-element array.
            Atom argv[1] = { cls->toAtom() };
            mvmplus::atomObject(list)->setUintProperty(i, cls->construct(0, argv));
        }
        return list;
    }

    // The parser is given its address, so it is a member of the fixture rather than a local of
    // promiseClass.
    mvmplus::LibraryBinding binding { core.get(), nullptr, nullptr, 0, 0 };
    mvmplus::ClassClosure* made = nullptr;
};

TEST_F(FilePromises, APathThroughAParentFolderRefusesTheWholeList)
{
    Atom clipboard = make();
    Atom list = mvmplus::nullObjectAtom;
    // Building the list parses the block and makes the class, so a failure there is reported here
    // and not mistaken for the path check under test.
    mvmplus::Exception* failed = thrownBy([&] { list = promiseList({ "a", "b" }); });
    ASSERT_EQ(failed, nullptr) << messageOf(failed);
    s_promisePath = "docs/../secret.txt";
    mvmplus::Exception* thrown = thrownBy([&] {
        callMethod(clipboard, "setData", { stringAtom("orb:file promise list"), list });
    });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(messageOf(thrown), "Invalid relativePath");
    EXPECT_EQ(number(callMethod(clipboard, "getData", { stringAtom("orb:file promise list") }), "length"), 0);

    // Plain relative paths are taken: the promises come back, not their wrappers.
    s_promisePath = "docs/notes.txt";
    EXPECT_EQ(callMethod(clipboard, "setData", { stringAtom("orb:file promise list"), list }), mvmplus::trueAtom);
    Atom back = callMethod(clipboard, "getData", { stringAtom("orb:file promise list") });
    ASSERT_EQ(number(back, "length"), 2);
    // Comparing atoms tests identity: the very object that was put in comes back.
    EXPECT_EQ(mvmplus::atomObject(back)->getUintProperty(0), mvmplus::atomObject(list)->getUintProperty(0));
}

TEST_F(FilePromises, AWrapperRelaysAnAsynchronousSourceWhileItIsOpen)
{
    // The wrapper is given one bare promise here, without a clipboard, to test its relaying on its
    // own.
    Atom promise = mvmplus::atomObject(promiseList({ "a" }))->getUintProperty(0);
    Atom wrapper = hold(construct(ids::FilePromiseWrapper, { promise }));
    EXPECT_EQ(get(wrapper, "filePromise"), promise);
    s_promisePath = "docs/a.txt";
    // The promise has relativePath as a getter while the wrapper offers it as a method, hence
    // callMethod.
    EXPECT_EQ(text(callMethod(wrapper, "relativePath")), "docs/a.txt");

    const char* relayed[] = { "open", "close", "complete", "progress", "socketData", "ioError", "securityError",
        "httpStatus", "httpResponseStatus" };
    // Returns those of the relayed types that have a listener on the source. Nine results mean
    // that all are listened to, and an empty result means that none was left behind.
    auto listened = [&](Atom source) {
        std::vector<std::string> types;
        for (const char* type : relayed) {
            if (mvmplus::atomToBoolean(callMethod(source, "hasEventListener", { stringAtom(type) })))
                types.push_back(type);
        }
        return types;
    };
    // An asynchronous source is listened to from open to close; the promise's own close comes after.
    s_async = true;
    s_source = hold(construct(ids::EventDispatcher));
    EXPECT_EQ(callMethod(wrapper, "open"), s_source);
    EXPECT_EQ(listened(s_source).size(), std::size(relayed));
    // Nothing is asserted about the relayed event; the dispatch just has to get through while the
    // listeners are in place.
    callMethod(s_source, "dispatchEvent", { construct(ids::Event, { stringAtom("complete") }) });
    callMethod(wrapper, "close");
    EXPECT_TRUE(listened(s_source).empty());
    // The wrapper passed its close on to the promise exactly once.
    EXPECT_EQ(s_closes, 1);

    // A synchronous source is not listened to; an asynchronous one that dispatches nothing is refused.
    s_async = false;
    // The source is still the EventDispatcher from before, so it is the promise's isAsync, not the
    // type of the source, that decides whether listeners are added.
    callMethod(wrapper, "open");
    EXPECT_TRUE(listened(s_source).empty());
    s_async = true;
    // A Point dispatches no events, so open fails with a TypeError once it has obtained the
    // source.
    s_source = hold(construct(ids::Point));
    mvmplus::Exception* refused = thrownBy([&] { callMethod(wrapper, "open"); });
    EXPECT_TRUE(isBuiltinError(refused, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(refused), 1034);
    // An asynchronous promise whose source is null: nothing to listen to, and open answers null.
    s_source = mvmplus::nullObjectAtom;
    mvmplus::Exception* none = thrownBy([&] { EXPECT_EQ(callMethod(wrapper, "open"), mvmplus::nullObjectAtom); });
    EXPECT_EQ(none, nullptr) << messageOf(none);
    // Closing after an open that gave no source must also work, with no listeners to remove.
    callMethod(wrapper, "close");

    // A wrapper around null can be constructed; the error comes when one of its methods needs the
    // promise.
    Atom empty = hold(construct(ids::FilePromiseWrapper, { mvmplus::nullObjectAtom }));
    for (const char* method : { "isAsync", "close", "relativePath", "open" })
        EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(empty, method); })), 1009) << method;
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(empty, "reportError", { mvmplus::nullObjectAtom }); })), 1009);
}

TEST_F(ClipboardScript, DragOptionsAllowEverythingAtFirst)
{
    Atom options = construct(ids::NativeDragOptions);
    EXPECT_EQ(
        text(callMethod(options, "toString")), "[NativeDragOptions allowCopy=true,allowMove=true,allowLink=true]");
    // Changes one flag and expects the other two to stay true, with toString showing the current
    // values.
    toplevel->setPublicProperty(options, "allowMove", mvmplus::falseAtom);
    EXPECT_EQ(
        text(callMethod(options, "toString")), "[NativeDragOptions allowCopy=true,allowMove=false,allowLink=true]");
}

class TransferClipboard : public ClipboardScript {
protected:
    // A JSClipboard as an HTML host would make one (scripts cannot).
    Atom transfer(bool writable, bool forDragging, Atom options = mvmplus::nullObjectAtom)
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(ids::JSClipboard);
        // Slot 0 is the receiver again, so five entries go with an argument count of 4 below.
        Atom argv[5] = { cls->toAtom(), writable ? mvmplus::trueAtom : mvmplus::falseAtom,
            forDragging ? mvmplus::trueAtom : mvmplus::falseAtom, mvmplus::nullObjectAtom, options };
        // Passes the native creation function explicitly, as the ordinary route by which scripts
        // construct is closed for this class.
        return cls->constructWith(
            &mvmplus::ClassClosure::createNativeInstance<mvmplus::api::generated::JSClipboardObject>, 4, argv);
    }
    void set(Atom object, const char* name, const char* value)
    {
        toplevel->setPublicProperty(object, name, stringAtom(value));
    }
};

TEST_F(TransferClipboard, ADragWithoutOptionsAllowsEverythingAndDropsNothing)
{
    Atom drag = transfer(true, true);
    EXPECT_EQ(text(get(drag, "effectAllowed")), "all");
    EXPECT_EQ(text(get(drag, "dropEffect")), "none");

    set(drag, "effectAllowed", "copyLink");
    EXPECT_EQ(text(get(drag, "effectAllowed")), "copyLink");
    Atom options = get(drag, "dragOptions");
    // Setting effectAllowed writes through to the drag options: "copyLink" leaves move out, so
    // allowMove turns false while allowLink stays true.
    EXPECT_EQ(get(options, "allowMove"), mvmplus::falseAtom);
    EXPECT_EQ(get(options, "allowLink"), mvmplus::trueAtom);
    set(drag, "effectAllowed", "everything");
    // An unknown name is ignored without an exception, and the last valid value stays.
    EXPECT_EQ(text(get(drag, "effectAllowed")), "copyLink");

    set(drag, "dropEffect", "all");
    // "all" is a value for effectAllowed but not for dropEffect, which names a single action, so
    // "none" stays.
    EXPECT_EQ(text(get(drag, "dropEffect")), "none");
    set(drag, "dropEffect", "link");
    EXPECT_EQ(text(get(drag, "dropEffect")), "link");

    // Not for dragging: no options, no drop action, both setters ignored.
    Atom copy = transfer(true, false, construct(mvmplus::api::ClassNumber::NativeDragOptions));
    // A NativeDragOptions object was passed in, yet it reads back null because the clipboard was
    // not made for dragging.
    EXPECT_EQ(get(copy, "dragOptions"), mvmplus::nullObjectAtom);
    set(copy, "effectAllowed", "copy");
    set(copy, "dropEffect", "copy");
    // Still "all" although "copy" was set. The drop effect is null here, unlike the "none" of a
    // drag that has not chosen yet.
    EXPECT_EQ(text(get(copy, "effectAllowed")), "all");
    EXPECT_TRUE(mvmplus::atomIsNull(get(copy, "dropEffect")));
}

TEST_F(TransferClipboard, TypesMapOntoClipboardFormatsAndDataIsChecked)
{
    Atom paste = transfer(true, false);
    EXPECT_EQ(callMethod(paste, "setData", { stringAtom("text/plain"), stringAtom("hello") }), mvmplus::trueAtom);
    EXPECT_EQ(text(callMethod(paste, "getData", { stringAtom("text/plain") })), "hello");
    // formats is an array; with one entry its text form is just that entry, so this checks the
    // count and the name together.
    EXPECT_EQ(text(get(get(paste, "clipboard"), "formats")), "orb:text");
    EXPECT_EQ(text(get(paste, "types")), "text/plain");

    // Unlike Clipboard.setData, which turned 42 into text, this class refuses a value that is not
    // a String.
    mvmplus::Exception* thrown = thrownBy([&] {
        callMethod(paste, "setData", { stringAtom("text/html"), mvmplus::intAtom(core.get(), 3) });
    });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(messageOf(thrown), "Data for text/html must be of type String");

    // One URI after a comment line is stored; two are refused.
    EXPECT_EQ(callMethod(paste, "setData", { stringAtom("text/uri-list"), stringAtom("#list\nhttp://a.example/x") }),
        mvmplus::trueAtom);
    // Two URIs give false rather than an exception, so a caller has to look at the result.
    EXPECT_EQ(callMethod(paste, "setData",
                  { stringAtom("text/uri-list"), stringAtom("http://a.example/x\r\nhttp://b.example/y") }),
        mvmplus::falseAtom);

    callMethod(paste, "clearAllData");
    EXPECT_EQ(number(get(paste, "types"), "length"), 0);
    // Made with writable false: setData reports false and throws nothing.
    Atom readOnly = transfer(false, false);
    EXPECT_EQ(callMethod(readOnly, "setData", { stringAtom("text/plain"), stringAtom("x") }), mvmplus::falseAtom);
}

TEST_F(TransferClipboard, UriListsDropOnlyALeadingCommentLine)
{
    // Expected values are the result array joined by commas. "#c\na\nb" loses its comment line,
    // and the break between a and b splits the rest into "a,b". In "#c\na\n#b" the second break is
    // followed by #, not a word character, so "a\n#b" stays one entry.
    const std::pair<const char*, const char*> cases[] = {
        { "#c\na\nb", "a,b" },
        // A break needs a word character on both sides.
        { "#c\na\n#b", "a\n#b" },
        { "a\r\nb", "a,b" },
        { "a\n b", "a\n b" },
        { "", "" },
    };
    for (const auto& [list, lines] : cases)
        EXPECT_EQ(text(callStatic(ids::JSClipboard, "urisFromURIList", { stringAtom(list) })), lines) << list;
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// The general clipboard in remote content: read only while a paste event is delivered, written only
// with user interaction or by a handler storing its data; private clipboards are free.
TEST_F(ClipboardScript, TheGeneralClipboardIsReadOnlyDuringAPasteAndWrittenOnlyOnUserAction)
{
    // Puts the test in a remote security context, under which the limits on the general clipboard
    // apply. It stays current until it is cleared at the end.
    makeRemoteContext();
    Atom general = hold(get(toplevel->apiClass(ids::Clipboard)->toAtom(), "generalClipboard"));
    // The control case: the same getString that fails on the general clipboard succeeds on this
    // one in the same context.
    Atom own = hold(make());
    auto error = [&](const std::function<void()>& body) { return errorIdOf(thrownBy(body)); };

    EXPECT_EQ(error([&] { callMethod(general, "getString"); }), kErrorClipboardReadOutsidePaste);
    EXPECT_EQ(text(callMethod(own, "getString")), "");
    {
        // Permission to read lasts as long as this object. The braces end it, so the read after
        // them is refused again.
        PasteEventScope paste(player);
        EXPECT_EQ(text(callMethod(general, "getString")), "");
    }
    EXPECT_EQ(error([&] { callMethod(general, "getString"); }), kErrorClipboardReadOutsidePaste);
    EXPECT_EQ(number(formats(general), "length"), 0) << "formats never need a paste";

    EXPECT_EQ(
        error([&] { callMethod(general, "putString", { stringAtom("t") }); }), kErrorClipboardWriteWithoutInteraction);
    // Stands for a handler in the middle of storing its data, which is the one exception to the
    // need for user interaction used here. The same putString that failed above now goes through.
    callMethod(general, "setHandlerStoringData", { mvmplus::trueAtom });
    callMethod(general, "putString", { stringAtom("t") });
    EXPECT_EQ(number(formats(general), "length"), 1);
    EXPECT_EQ(text(mvmplus::atomObject(formats(general))->getUintProperty(0)), "orb:text");
    // The handler flag is still set at this point, so this does not show how clear behaves without
    // user interaction.
    callMethod(general, "clear");
    EXPECT_EQ(number(formats(general), "length"), 0);
    // Leaves the remote context so that the teardown does not run under it.
    player.securityContexts().setCurrent(nullptr);
}

// A disposed bitmap is refused before anything is put; the general clipboard takes no file
// promises and says so without any check, a null list included.
TEST_F(ClipboardScript, ADisposedBitmapIsInvalidAndTheGeneralClipboardRefusesFilePromises)
{
    namespace native = mvmplus::api::native;
    // The native functions are called directly in this test, which lets it pass null pointers
    // without script argument handling in between.
    Atom own = hold(make());
    auto* clipboard = dynamic_cast<ClipboardInstance*>(mvmplus::atomObject(own));
    ASSERT_NE(clipboard, nullptr);
    Atom bitmap
        = hold(construct(ids::BitmapData, { mvmplus::intAtom(core.get(), 2), mvmplus::intAtom(core.get(), 2) }));
    auto* pixels = reinterpret_cast<BitmapDataObject*>(mvmplus::atomObject(bitmap));
    // The live 2 by 2 bitmap is accepted first, shown by -1 in place of an error id, so the
    // refusal below is due to dispose alone.
    EXPECT_EQ(errorIdOf(thrownBy([&] { native::Clipboard_putBitmapData(clipboard, pixels); })), -1);
    callMethod(bitmap, "dispose");
    // The same pointer is used again: dispose empties the bitmap but the object itself is still
    // held.
    EXPECT_EQ(
        errorIdOf(thrownBy([&] { native::Clipboard_putBitmapData(clipboard, pixels); })), kErrorInvalidBitmapData);
    // On a private clipboard null is reported as a null parameter; compare the general clipboard
    // at the end, where the permission check comes first.
    EXPECT_EQ(errorIdOf(thrownBy([&] { native::Clipboard_putBitmapData(clipboard, nullptr); })),
        mvmplus::kErrorNullParameter);

    makeRemoteContext();
    Atom general = hold(get(toplevel->apiClass(ids::Clipboard)->toAtom(), "generalClipboard"));
    auto* generalClipboard = dynamic_cast<ClipboardInstance*>(mvmplus::atomObject(general));
    ASSERT_NE(generalClipboard, nullptr);
    EXPECT_FALSE(native::Clipboard_nativePutFilePromiseList(generalClipboard, nullptr));
    // Reading gives a null pointer here, not the empty array a private clipboard with file promise
    // support answers.
    EXPECT_EQ(native::Clipboard_nativeGetFilePromiseList(generalClipboard), nullptr);
    // Remote code without user action may not write the general clipboard: the check comes before
    // the null check.
    EXPECT_EQ(errorIdOf(thrownBy([&] { native::Clipboard_putBitmapData(generalClipboard, nullptr); })),
        kErrorClipboardWriteWithoutInteraction);
    player.securityContexts().setCurrent(nullptr);
}

// A collected clipboard tells its platform clipboard before deleting it, unless the player is
// stopping its script (or closing): then the platform clipboard is only deleted.
TEST_F(ClipboardScript, ACollectedClipboardTellsItsPlatformClipboardUnlessThePlayerStopsItsScript)
{
    s_deletionNotices = 0;
    // Set before the collection, because the player's state counts when a clipboard is collected,
    // not when it is made.
    player.requestAbort();
    for (int i = 0; i < 4; ++i)
        make();
    core->gc()->collect(false);
    EXPECT_EQ(s_deletionNotices, 0);
    // Lifted before the second batch, so these clipboards are collected while the player runs
    // normally.
    player.setAbortRequested(false);
    for (int i = 0; i < 4; ++i)
        make();
    core->gc()->collect(false);
    // Exactly four, for the second batch. Had clipboards of the first batch lingered and been
    // collected now, the count would be higher.
    EXPECT_EQ(s_deletionNotices, 4);
}

} // namespace
} // namespace tapestry
