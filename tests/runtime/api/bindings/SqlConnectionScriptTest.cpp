// SQLConnection and SQLStatement as script sees them: the connection's checks, transaction and
// savepoint texts, key checks and update-listener counting; statements' parameters, rows, result
// steps and state checks; how failures arrive (thrown, to a responder, as an error event, or traced
// as unhandled).

#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/Responder.h"
#include "generated/api/ApiLibrary/Ids/SQLConnection.h"
#include "generated/api/ApiLibrary/Ids/SQLError.h"
#include "generated/api/ApiLibrary/Ids/SQLEvent.h"
#include "generated/api/ApiLibrary/Ids/SQLStatement.h"
#include "generated/api/ApiLibrary/Ids/SQLTableSchema.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "runtime/api/natives/SqlConnectionObject.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/VTable.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace cls = mvmplus::api::ClassNumber;

// Fixture for the SQL tests. It makes an application context current before the test body runs,
// because constructing SQLConnection or SQLStatement from a remote context throws 3205, and it
// closes connections that a test leaves open.
class SqlScripts : public test::PlayerCoreTest {
protected:
    explicit SqlScripts(bool debugging = false)
        : PlayerCoreTest(debugging)
    {
        origin.kind = kSandboxApplication;
        origin.url.set("app:/main.mov");
        // The context takes pointers to origin, so origin is filled in first. The fourth argument
        // is the content version, here 13; the test of close makes a second context with 9 in this
        // place.
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }
    // Walks the held atoms, so a connection is closed here only if it was held. Whatever close
    // throws is caught by thrownBy, so that one failure does not keep the remaining connections
    // open.
    ~SqlScripts() override
    {
        // Asynchronous connections are closed so that their workers end with the test.
        for (uint32_t i = 0; i < held->size(); ++i) {
            Atom atom = (*held)[i];
            if (toplevel->apiClass(cls::SQLConnection)->isInstance(atom) && get(atom, "connected") == mvmplus::trueAtom)
                thrownBy([&] { callMethod(atom, "close"); });
        }
        // The predicate never answers true, so all 50 rounds run: at least 100 ms for workers to
        // finish and for their last messages to be handled.
        drain([] { return false; }, 50);
        // The player outlives this fixture's members, so its pointer to the context is cleared
        // before the context is destroyed.
        player.securityContexts().setCurrent(nullptr);
    }

    // Declared before context, which points to it: members are destroyed in reverse order, so the
    // origin outlives the context.
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;

    // Held both to keep it alive and to let the destructor find and close it.
    Atom newConnection() { return hold(construct(cls::SQLConnection)); }
    // Opens synchronously and without a file reference, so the connection is usable as soon as
    // this returns and each call gives a fresh database.
    Atom openConnection()
    {
        Atom connection = newConnection();
        callMethod(connection, "open");
        return connection;
    }
    Atom newArray() { return hold(mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0)->toAtom()); }
    // A function that appends its argument to the array.
    Atom pusher(Atom array)
    {
        // The function keeps a bare pointer to the array, not a reference that keeps it alive. The
        // array must be held elsewhere for as long as the function may be called, as newArray
        // does.
        auto* into = static_cast<mvmplus::ArrayObject*>(mvmplus::atomObject(array));
        return nativeFunction([into](int32_t argc, Atom* argv) {
            // argv[0] is the receiver and argc does not count it, so the first argument is
            // argv[1]. A call without arguments still appends an entry, so the array's length
            // counts the calls.
            into->push(argc > 0 ? argv[1] : mvmplus::undefinedAtom);
            return mvmplus::undefinedAtom;
        });
    }
    uint32_t length(Atom array) { return static_cast<uint32_t>(number(array, "length")); }
    // The array atom must be an object; null or undefined must be ruled out before the call. The
    // element is not held, so it lives only as long as something else refers to it.
    Atom at(Atom array, uint32_t index) { return mvmplus::atomObject(array)->getUintProperty(index); }
    // A ByteArray sized through its length property with no bytes written: the tests that use it
    // are about the key's size only.
    Atom key(uint32_t size)
    {
        Atom bytes = hold(constructOf(toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray), {}));
        toplevel->setPublicProperty(bytes, "length", mvmplus::intAtom(core.get(), static_cast<int32_t>(size)));
        return bytes;
    }
    // Constructs from a class closure, for builtin classes such as Date and ByteArray; construct
    // takes the number of an API class instead. The class itself fills the receiver's slot of the
    // argument list.
    Atom constructOf(mvmplus::ClassClosure* cls, const std::vector<Atom>& arguments)
    {
        test::StackArguments stacked(cls->toAtom(), arguments);
        return cls->construct(stacked.argc(), stacked.argv());
    }
    // Only sets the two properties. Nothing runs until execute, so a test can still fill in
    // parameters or an item class in between.
    Atom statement(Atom connection, const char* text)
    {
        Atom made = hold(construct(cls::SQLStatement));
        toplevel->setPublicProperty(made, "sqlConnection", connection);
        toplevel->setPublicProperty(made, "text", stringAtom(text));
        return made;
    }
    // Runs a text on a synchronous connection and answers its first result.
    Atom run(Atom connection, const char* text)
    {
        Atom made = statement(connection, text);
        callMethod(made, "execute");
        // Reading the result right after execute works because a synchronous connection has
        // finished by then. On an asynchronous one the result arrives only while messages are
        // drained.
        return hold(callMethod(made, "getResult"));
    }
    void listen(Atom target, const char* type, Atom listener)
    {
        // Looks the method up by its public name, which reaches the one SQLConnection declares
        // itself. Statements go through listenInherited.
        callMethod(target, "addEventListener", { stringAtom(type), listener });
    }
    // addEventListener as EventDispatcher declares it (a statement inherits it).
    void listenInherited(Atom target, const char* type, Atom listener)
    {
        test::StackArguments stacked(target, { stringAtom(type), listener });
        mvmplus::Traits* declaring = toplevel->apiClass(cls::EventDispatcher)->ivtable()->traits();
        // The name is taken from the traits of the class that declares the method, but the call
        // below still dispatches through the target's own vtable.
        mvmplus::Multiname method = mvmplus::builtin::declaredName(core.get(), declaring, "addEventListener");
        toplevel->callProperty(target, &method, stacked.argc(), stacked.argv(), toplevel->toVTable(target));
    }
    // Runs the player's messages until done answers true (or the time is up).
    bool drain(const std::function<bool()>& done, int rounds = 5000)
    {
        // Reports from a connection's worker are handled inside this loop, on the test's thread,
        // so listeners and responders run here and not while the test does other things. The
        // default of 5000 rounds with 2 ms of sleep gives up after ten seconds at the earliest.
        for (int i = 0; i < rounds; ++i) {
            player.drainAsyncMessages(10);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Asked once more for a change that came during the last sleep, and for the case of no
        // rounds at all.
        return done();
    }
    // The types in order of arrival, so comparing the whole list checks the order and the absence
    // of extra events at once.
    std::vector<std::string> eventTypes(Atom events)
    {
        std::vector<std::string> types;
        for (uint32_t i = 0; i < length(events); ++i)
            types.push_back(text(get(at(events, i), "type")));
        return types;
    }
    int32_t idOf(mvmplus::Exception* e) { return errorIdOf(e); }
};

// Several calls here are wrong in more than one way, and the error ID tells which check came
// first. Reordering the checks changes what script sees, even if each call is still refused.
TEST_F(SqlScripts, ConnectionChecksRefuseBeforeAnythingRuns)
{
    makeRemoteContext();
    EXPECT_EQ(idOf(thrownBy([&] { construct(cls::SQLConnection); })), 3205);
    EXPECT_EQ(idOf(thrownBy([&] { construct(cls::SQLStatement); })), 3205);
    // Back to the application context; otherwise the constructions below would be refused with
    // 3205 as well.
    player.securityContexts().setCurrent(context.get());

    Atom closed = newConnection();
    EXPECT_EQ(text(get(closed, "columnNameStyle")), "default");
    EXPECT_EQ(number(closed, "lastInsertRowID"), 0);
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(closed, "begin"); })), 3104);
    // The key's size is checked before whether there is a file to encrypt.
    EXPECT_EQ(idOf(thrownBy([&] {
        callMethod(closed, "openAsync",
            { mvmplus::nullObjectAtom, stringAtom("create"), mvmplus::nullObjectAtom, mvmplus::falseAtom,
                mvmplus::intAtom(core.get(), 1024), key(15) });
    })),
        3140);
    // The same call with 16 bytes instead of 15: it passes the size check and is refused because a
    // key comes with a null reference.
    EXPECT_EQ(idOf(thrownBy([&] {
        callMethod(closed, "openAsync",
            { mvmplus::nullObjectAtom, stringAtom("create"), mvmplus::nullObjectAtom, mvmplus::falseAtom,
                mvmplus::intAtom(core.get(), 1024), key(16) });
    })),
        3141);
    // The refused openAsync calls threw at once and left the connection closed. Had one begun to
    // open it, the open calls below could fail for that reason and not for their arguments.
    EXPECT_EQ(get(closed, "connected"), mvmplus::falseAtom);
    EXPECT_EQ(idOf(thrownBy([&] {
        callMethod(closed, "open", { mvmplus::nullObjectAtom, stringAtom("append") });
    })),
        3114);
    // A string where a File is expected, with the other arguments left at their defaults, so only
    // the reference can be the cause.
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(closed, "open", { stringAtom("/tmp/not-a-file") }); })), 3113);
    // The mode and the page size are checked before the reference.
    EXPECT_EQ(idOf(thrownBy([&] {
        callMethod(closed, "open", { stringAtom("/tmp/not-a-file"), stringAtom("append") });
    })),
        3114);
    // The mode is valid this time, so the page size is the first thing wrong. SQLite page sizes
    // are powers of two, which 1000 is not; 1024 passed in the calls above.
    EXPECT_EQ(idOf(thrownBy([&] {
        callMethod(closed, "open",
            { stringAtom("/tmp/not-a-file"), stringAtom("create"), mvmplus::falseAtom,
                mvmplus::intAtom(core.get(), 1000) });
    })),
        3139);

    Atom open = openConnection();
    EXPECT_EQ(get(open, "connected"), mvmplus::trueAtom);
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(open, "open"); })), 3101);
    // No begin has run yet, so there is nothing to commit.
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(open, "commit"); })), 3105);
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(open, "begin", { stringAtom("shared") }); })), 3112);
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(open, "attach", { stringAtom("") }); })), 3102);
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(open, "reencrypt", { mvmplus::nullObjectAtom }); })), 2007);
    // Object is a class, but not one of the schema classes the filter accepts; SQLTableSchema is
    // accepted in the schema tests.
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(open, "loadSchema", { toplevel->objectClass()->toAtom() }); })), 3111);
    // Opens the transaction that makes compact fail with 3103 on the next line.
    callMethod(open, "begin");
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(open, "compact"); })), 3103);
    EXPECT_EQ(text(get(open, "columnNameStyle")), "default");
    // Null is refused, although a connection whose style was never set reads back as "default".
    EXPECT_EQ(
        idOf(thrownBy([&] { toplevel->setPublicProperty(open, "columnNameStyle", mvmplus::nullObjectAtom); })), 2007);
}

// While a transaction is open, begin does nothing, and does not even check its argument: an
// invalid lock type, refused with 3112 outside a transaction, passes here.
TEST_F(SqlScripts, BeginInsideATransactionIssuesNoSql)
{
    Atom connection = openConnection();
    callMethod(connection, "begin", { stringAtom("immediate") });
    EXPECT_EQ(get(connection, "inTransaction"), mvmplus::trueAtom);
    // A second "begin" would make the engine refuse a nested transaction, and this connection throw.
    EXPECT_EQ(thrownBy([&] { callMethod(connection, "begin", { stringAtom("not even a lock type") }); }), nullptr);
    // A single commit ends the transaction although begin was called twice, so the calls do not
    // nest.
    callMethod(connection, "commit");
    EXPECT_EQ(get(connection, "inTransaction"), mvmplus::falseAtom);
}

// A statement with rows still to fetch holds a transaction: the connection refuses what needs none
// open until the statement's last page or its cancel. An asynchronous connection counts it from the
// partial result's event on, and its listener already sees it.
TEST_F(SqlScripts, RowsStillToFetchCountAsAnOpenTransaction)
{
    // Three rows read two at a time: execute gives rows 1 and 2 and leaves the result incomplete,
    // next gives row 3 and completes it.
    const char* pages = "select 1 as a union all select 2 union all select 3";
    Atom two = mvmplus::intAtom(core.get(), 2);
    Atom connection = openConnection();
    Atom select = statement(connection, pages);
    callMethod(select, "execute", { two });
    // Nobody called begin, so the transaction seen here comes from the unread third row alone.
    EXPECT_EQ(get(connection, "inTransaction"), mvmplus::trueAtom);
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(connection, "compact"); })), 3103);
    callMethod(select, "next", { two });
    EXPECT_EQ(get(connection, "inTransaction"), mvmplus::falseAtom);
    // Brings the statement back to the state with rows pending, to end it by cancel this time. It
    // is asserted because the check after cancel means nothing unless the state was true before.
    callMethod(select, "execute", { two });
    ASSERT_EQ(get(connection, "inTransaction"), mvmplus::trueAtom);
    callMethod(select, "cancel");
    EXPECT_EQ(get(connection, "inTransaction"), mvmplus::falseAtom);
    // The call refused with 3103 above now succeeds, so the flag and the check behind compact
    // agree.
    EXPECT_EQ(thrownBy([&] { callMethod(connection, "compact"); }), nullptr);

    Atom async = newConnection();
    Atom opened = newArray();
    listen(async, "open", pusher(opened));
    callMethod(async, "openAsync");
    // Opening is reported by an event. The test waits for it before it uses the connection.
    ASSERT_TRUE(drain([&] { return length(opened) == 1; }));
    Atom seen = newArray();
    auto* into = static_cast<mvmplus::ArrayObject*>(mvmplus::atomObject(seen));
    Atom asyncSelect = statement(async, pages);
    // Reads inTransaction from within the result event, not afterwards: the connection must have
    // updated its count before it dispatches to listeners.
    listenInherited(asyncSelect, "result", nativeFunction([this, into, async](int32_t, Atom*) {
        into->push(get(async, "inTransaction"));
        return mvmplus::undefinedAtom;
    }));
    callMethod(asyncSelect, "execute", { two });
    // No message has been drained since execute, so the partial result cannot have been reported
    // yet, whether or not the worker has already produced it.
    EXPECT_EQ(get(async, "inTransaction"), mvmplus::falseAtom);
    ASSERT_TRUE(drain([&] { return length(seen) == 1; }));
    EXPECT_EQ(at(seen, 0), mvmplus::trueAtom);
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(async, "compact"); })), 3103);
    // Fetches the third row. The listener runs a second time and must already see the transaction
    // gone.
    callMethod(asyncSelect, "next", { two });
    ASSERT_TRUE(drain([&] { return length(seen) == 2; }));
    EXPECT_EQ(at(seen, 1), mvmplus::falseAtom);
    EXPECT_EQ(get(async, "inTransaction"), mvmplus::falseAtom);
}

// Savepoints set without a name get generated ones, $orb_sp$0 and then $orb_sp$1, and a release
// without a name takes the latest.
TEST_F(SqlScripts, UnnamedSavepointsAreNumberedAndReleasedFromTheTop)
{
    Atom connection = openConnection();
    callMethod(connection, "setSavepoint");
    callMethod(connection, "setSavepoint");
    callMethod(connection, "releaseSavepoint"); // the second
    // Succeeds only if the unnamed release took the second. Releasing a savepoint in SQLite also
    // drops those set after it, so releasing the first would have left neither.
    EXPECT_EQ(thrownBy([&] { callMethod(connection, "releaseSavepoint", { stringAtom("$orb_sp$0") }); }), nullptr);
    mvmplus::Exception* gone
        = thrownBy([&] { callMethod(connection, "rollbackToSavepoint", { stringAtom("$orb_sp$1") }); });
    // The engine's refusal reaches script as an SQLError whose details hold the engine's own text,
    // which shows the name as it was sent.
    ASSERT_TRUE(toplevel->apiClass(cls::SQLError)->isInstance(gone->atom()));
    EXPECT_EQ(text(get(gone->atom(), "details")), "no such savepoint: $orb_sp$1");
    // Names are quoted with their quotes doubled; an empty one is refused.
    callMethod(connection, "setSavepoint", { stringAtom("a\"b") });
    // Set and release must quote alike: a"b goes out as "a""b", and a quote left single would end
    // the identifier early.
    EXPECT_EQ(thrownBy([&] { callMethod(connection, "releaseSavepoint", { stringAtom("a\"b") }); }), nullptr);
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(connection, "setSavepoint", { stringAtom("") }); })), 3141);
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(connection, "releaseSavepoint", { stringAtom("") }); })), 3141);
}

// A number that is whole and fits a signed 32-bit integer binds as integer, any other as real. So
// -2147483648 is an integer while 2147483648, one past the largest, is real although it is whole.
TEST_F(SqlScripts, ParametersBindByTheirScriptTypes)
{
    Atom connection = openConnection();
    // One value to bind, the storage class SQLite must report for it, and the number that must
    // come back.
    struct Case {
        Atom value;
        const char* storage;
        double read;
    };
    const Case cases[] = {
        { mvmplus::numberAtom(core.get(), 3.0), "integer", 3 },
        { mvmplus::numberAtom(core.get(), -0.0), "integer", 0 },
        { mvmplus::numberAtom(core.get(), -2147483648.0), "integer", -2147483648.0 },
        { mvmplus::numberAtom(core.get(), 2147483648.0), "real", 2147483648.0 },
        { mvmplus::numberAtom(core.get(), 3.5), "real", 3.5 },
        { mvmplus::numberAtom(core.get(), 4294967296.0), "real", 4294967296.0 },
        { mvmplus::trueAtom, "integer", 1 },
    };
    for (const Case& c : cases) {
        // Each question mark is a parameter of its own, so the value is bound twice: typeof shows
        // how it was stored, and adding 0 reads it as a number.
        Atom select = statement(connection, "select typeof(?) as kind, ? + 0 as value");
        Atom parameters = get(select, "parameters");
        // Integer keys are indices from 0.
        mvmplus::atomObject(parameters)->setUintProperty(0, c.value);
        mvmplus::atomObject(parameters)->setUintProperty(1, c.value);
        callMethod(select, "execute");
        Atom row = at(get(callMethod(select, "getResult"), "data"), 0);
        // This is the check that matters for -0.0: its value compares equal to 0 in C++, so only
        // the storage class shows that it was bound as an integer.
        EXPECT_EQ(text(get(row, "kind")), c.storage) << c.read;
        EXPECT_EQ(number(row, "value"), c.read);
    }

    // A name must be given with its prefix; a count mismatch names the counts.
    Atom named = statement(connection, "select :a as a");
    // The key lacks the colon of :a, so it matches no parameter. The error names the key as script
    // gave it.
    toplevel->setPublicProperty(get(named, "parameters"), "a", mvmplus::intAtom(core.get(), 1));
    mvmplus::Exception* missing = thrownBy([&] { callMethod(named, "execute"); });
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(number(missing->atom(), "detailID"), 1003);
    EXPECT_EQ(text(at(get(missing->atom(), "detailArguments"), 0)), "a");
    EXPECT_EQ(text(get(missing->atom(), "operation")), "execute");
    Atom two = statement(connection, "select ?, ?");
    // Fills one of two parameters. The detail arguments below are the count the text needs, then
    // the count given: 2 and 1.
    mvmplus::atomObject(get(two, "parameters"))->setUintProperty(0, mvmplus::intAtom(core.get(), 1));
    mvmplus::Exception* mismatch = thrownBy([&] { callMethod(two, "execute"); });
    ASSERT_NE(mismatch, nullptr);
    EXPECT_EQ(number(mismatch->atom(), "errorID"), 3115);
    EXPECT_EQ(number(mismatch->atom(), "detailID"), 1004);
    Atom arguments = get(mismatch->atom(), "detailArguments");
    EXPECT_EQ(text(at(arguments, 0)) + " " + text(at(arguments, 1)), "2 1");
}

// The declared column types decide what script reads back, so each value goes into a column of a
// different type and some are given as another type than they return as.
TEST_F(SqlScripts, DatesAndObjectsReadBackEqual)
{
    Atom connection = openConnection();
    run(connection, "create table t (id integer primary key, d DATE, o OBJECT, b BOOLEAN, n TEXT)");
    Atom insert = statement(connection, "insert into t (d, o, b, n) values (:d, :o, :b, :n)");
    Atom parameters = get(insert, "parameters");
    mvmplus::ClassClosure* dates = toplevel->builtinClass(mvmplus::builtin::ClassNumber::Date);
    // Months count from 0, so this is 5 May 2024, 06:07:08. The comparison below uses the time
    // property, which makes the local time zone irrelevant.
    Atom date = hold(constructOf(dates,
        { mvmplus::intAtom(core.get(), 2024), mvmplus::intAtom(core.get(), 4), mvmplus::intAtom(core.get(), 5),
            mvmplus::intAtom(core.get(), 6), mvmplus::intAtom(core.get(), 7), mvmplus::intAtom(core.get(), 8) }));
    Atom object = hold(toplevel->objectClass()->newInstance());
    // Two properties of different types, to show that the object's contents survive storage. What
    // comes back is checked by its properties, not by identity.
    toplevel->setPublicProperty(object, "a", mvmplus::intAtom(core.get(), 1));
    toplevel->setPublicProperty(object, "b", stringAtom("x"));
    toplevel->setPublicProperty(parameters, ":d", date);
    toplevel->setPublicProperty(parameters, ":o", object);
    toplevel->setPublicProperty(parameters, ":b", stringAtom("yes"));
    toplevel->setPublicProperty(parameters, ":n", mvmplus::numberAtom(core.get(), 2.5));
    callMethod(insert, "execute");
    Atom inserted = callMethod(insert, "getResult");
    EXPECT_EQ(number(inserted, "rowsAffected"), 1);
    // The first row of a new table gets the key 1. The statement's result and the connection must
    // both report it.
    EXPECT_EQ(number(inserted, "lastInsertRowID"), 1);
    EXPECT_EQ(number(connection, "lastInsertRowID"), 1);

    // Reads the date column a second time under the alias x.y. The row's property is named x_y,
    // and the alias does not lose the column's DATE type.
    Atom result = run(connection, "select d, o, b, n, d as \"x.y\" from t");
    ASSERT_EQ(length(get(result, "data")), 1u);
    Atom row = at(get(result, "data"), 0);
    EXPECT_EQ(number(get(row, "d"), "time"), number(date, "time"));
    EXPECT_TRUE(dates->isInstance(get(row, "d")));
    EXPECT_EQ(number(get(row, "o"), "a"), 1);
    EXPECT_EQ(text(get(get(row, "o"), "b")), "x");
    // The string "yes" went in and true comes out, because the column is declared BOOLEAN.
    EXPECT_EQ(get(row, "b"), mvmplus::trueAtom);
    // The opposite direction for a TEXT column: the number 2.5 went in and its text comes back.
    EXPECT_EQ(text(get(row, "n")), "2.5");
    EXPECT_TRUE(dates->isInstance(get(row, "x_y")));
}

// A statement that keeps an asynchronous connection's worker busy for a while.
constexpr const char* kLongStatement
    = "with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000000) select count(*) from n";

// With a debugger the errors carry their message texts.
class SqlScriptsDebugging : public SqlScripts {
protected:
    SqlScriptsDebugging()
        : SqlScripts(true)
    {
    }
};

TEST_F(SqlScriptsDebugging, PrefetchStepsThroughTheRowsUntilComplete)
{
    Atom connection = openConnection();
    run(connection, "create table t (a)");
    // Inserts the numbers 1 to 25, which pages of ten split into 10, 10 and 5.
    run(connection,
        "insert into t with recursive n(i) as (select 1 union all select i + 1 from n where i < 25) select i from n");
    Atom select = statement(connection, "select a from t");
    callMethod(select, "execute", { mvmplus::intAtom(core.get(), 10) });
    std::vector<std::string> steps;
    Atom result = callMethod(select, "getResult");
    // Each step is recorded as the row count joined to the complete flag, for example "10false",
    // so one comparison covers sizes, flags and order.
    steps.push_back(std::to_string(length(get(result, "data"))) + text(get(result, "complete")));
    EXPECT_EQ(get(select, "executing"), mvmplus::trueAtom);
    // The text cannot change while rows are pending.
    EXPECT_EQ(idOf(thrownBy([&] { toplevel->setPublicProperty(select, "text", stringAtom("select 1")); })), 3106);
    // Assigning the text it already has is no change and is allowed even with rows pending.
    EXPECT_EQ(thrownBy([&] { toplevel->setPublicProperty(select, "text", stringAtom("select a from t")); }), nullptr);
    // Execute cannot start over while rows are pending either; the statement must be read to its
    // end or cancelled first.
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(select, "execute"); })), 3110);
    for (int i = 0; i < 2; ++i) {
        callMethod(select, "next", { mvmplus::intAtom(core.get(), 10) });
        result = callMethod(select, "getResult");
        steps.push_back(std::to_string(length(get(result, "data"))) + text(get(result, "complete")));
    }
    EXPECT_EQ(steps, (std::vector<std::string> { "10false", "10false", "5true" }));
    // Taking a result removes it, so once all three pages are taken there is nothing left.
    EXPECT_TRUE(mvmplus::atomIsNull(callMethod(select, "getResult")));

    // Two results waiting: the newest is taken first.
    callMethod(select, "execute", { mvmplus::intAtom(core.get(), 20) });
    // Without a count, next fetches all that is left, here the last 5 of 25 rows. The page of 20
    // has not been taken yet, so two results wait.
    callMethod(select, "next");
    steps.clear();
    for (int i = 0; i < 2; ++i) {
        result = callMethod(select, "getResult");
        steps.push_back(std::to_string(length(get(result, "data"))) + text(get(result, "complete")));
    }
    EXPECT_EQ(steps, (std::vector<std::string> { "5true", "20false" }));
    EXPECT_TRUE(mvmplus::atomIsNull(callMethod(select, "getResult")));
    // The last page was complete, so there are no further rows to step to, and next throws.
    mvmplus::Exception* after = thrownBy([&] { callMethod(select, "next"); });
    EXPECT_EQ(idOf(after), 3107);
    // The full sentence is there only because this fixture runs with debugging on.
    EXPECT_EQ(messageOf(after), "Error #3107: SQLStatement.next may not be called unless SQLResult.complete is false.");
}

// Execute checks the text first, then the connection, then whether that connection is open. The
// first part meets these one at a time: 3108, 3109 and 3104.
TEST_F(SqlScripts, StatementsCheckTheirStateAndRePrepareAChangedText)
{
    Atom connection = openConnection();
    Atom bare = hold(construct(cls::SQLStatement));
    EXPECT_EQ(text(get(bare, "text")), "");
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(bare, "execute"); })), 3108);
    toplevel->setPublicProperty(bare, "text", stringAtom("select 1"));
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(bare, "execute"); })), 3109);
    // A connection that was made but never opened: assigning it is allowed, and only execute
    // refuses it.
    toplevel->setPublicProperty(bare, "sqlConnection", newConnection());
    EXPECT_EQ(idOf(thrownBy([&] { callMethod(bare, "execute"); })), 3104);
    EXPECT_TRUE(toplevel->objectClass()->toAtom() == get(bare, "itemClass"));

    run(connection, "create table t (a)");
    Atom insert = statement(connection, "insert into t values (1)");
    // Executed once so that the statement is already prepared when its text changes; the
    // completion with a semicolon applies to that case.
    callMethod(insert, "execute");
    // Carriage returns become line feeds; a prepared statement's new text is completed with ";".
    toplevel->setPublicProperty(insert, "text", stringAtom("insert into t\r\nvalues (2)"));
    callMethod(insert, "execute");
    // The carriage return is replaced on its own and the line feed after it stays, so one Windows
    // line end becomes two line feeds.
    EXPECT_EQ(text(get(insert, "text")), "insert into t\n\nvalues (2);");
    EXPECT_EQ(number(at(get(run(connection, "select count(*) as n from t"), "data"), 0), "n"), 2);
}

TEST_F(SqlScripts, UpdateListenersAreCountedSoNotificationsGoOnWhileOneIsLeft)
{
    Atom connection = openConnection();
    run(connection, "create table t (a)");
    Atom first = newArray();
    Atom second = newArray();
    // Kept in a variable because removeEventListener must be given the same function object that
    // was added.
    Atom firstListener = pusher(first);
    listen(connection, "insert", firstListener);
    listen(connection, "insert", pusher(second));
    // One of two listeners goes. If the removal switched notifications off instead of counting
    // down, the second listener would hear nothing of the insert below.
    callMethod(connection, "removeEventListener", { stringAtom("insert"), firstListener });
    run(connection, "insert into t values (1)");
    EXPECT_EQ(length(first), 0u);
    ASSERT_EQ(length(second), 1u);
    EXPECT_EQ(text(get(at(second, 0), "table")), "t");
    EXPECT_EQ(number(at(second, 0), "rowID"), 1);
    // A change kind the event has no constant for arrives under the type "unknown".
    Atom unknown = newArray();
    listen(connection, "unknown", pusher(unknown));
    // Calls the connection's update hook directly with a change kind of 5. No row 2 is ever
    // inserted; the event carries just what the hook was given.
    SQLConnectionObject::fromAtom(connection)->onUpdate(5, "t", 2);
    ASSERT_EQ(length(unknown), 1u);
    EXPECT_EQ(number(at(unknown, 0), "rowID"), 2);
    // Still one entry: the unknown kind did not also reach the insert listener.
    EXPECT_EQ(length(second), 1u);
}

TEST_F(SqlScripts, SchemasDescribeTablesAndEmptyDatabasesFail)
{
    Atom connection = openConnection();
    // Nothing has been created yet, and loading the schema of an empty database is an error, not
    // an empty result. The error names the database, "main".
    mvmplus::Exception* empty = thrownBy([&] { callMethod(connection, "loadSchema"); });
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(number(empty->atom(), "errorID"), 3115);
    EXPECT_EQ(number(empty->atom(), "detailID"), 1010);
    EXPECT_EQ(text(at(get(empty->atom(), "detailArguments"), 0)), "main");
    // The operation is called "schema", not "loadSchema" after the method.
    EXPECT_EQ(text(get(empty->atom(), "operation")), "schema");

    run(connection, "create table t (id integer primary key autoincrement, name text not null)");
    Atom events = newArray();
    listen(connection, "schema", pusher(events));
    callMethod(connection, "loadSchema", { toplevel->apiClass(cls::SQLTableSchema)->toAtom() });
    // No draining is needed: a synchronous connection dispatches the event before loadSchema
    // returns.
    EXPECT_EQ(eventTypes(events), (std::vector<std::string> { "schema" }));
    Atom tables = get(callMethod(connection, "getSchemaResult"), "tables");
    // AUTOINCREMENT makes SQLite add a table of its own, sqlite_sequence, so a count of one also
    // shows that it is not listed.
    ASSERT_EQ(length(tables), 1u);
    EXPECT_EQ(text(get(at(tables, 0), "name")), "t");
    Atom id = at(get(at(tables, 0), "columns"), 0);
    EXPECT_EQ(get(id, "primaryKey"), mvmplus::trueAtom);
    EXPECT_EQ(get(id, "autoIncrement"), mvmplus::trueAtom);
    // Only a NOT NULL in the declaration clears allowNull. The primary key has none, so it reads
    // true, while the name column reads false.
    EXPECT_EQ(get(id, "allowNull"), mvmplus::trueAtom);
    EXPECT_EQ(get(at(get(at(tables, 0), "columns"), 1), "allowNull"), mvmplus::falseAtom);
}

// Schema results wait until taken, the newest first; a close drops those not taken.
TEST_F(SqlScripts, SchemaResultsAreTakenNewestFirstUntilAClose)
{
    Atom connection = openConnection();
    run(connection, "create table t (a)");
    // The index tells the two loads apart: the one filtered to tables lists no indices, the one
    // without a filter lists this one.
    run(connection, "create index ta on t (a)");
    callMethod(connection, "loadSchema", { toplevel->apiClass(cls::SQLTableSchema)->toAtom() });
    callMethod(connection, "loadSchema");
    Atom newest = callMethod(connection, "getSchemaResult");
    ASSERT_FALSE(mvmplus::atomIsNullOrUndefined(newest));
    EXPECT_EQ(length(get(newest, "indices")), 1u) << "the load of every kind";
    Atom older = callMethod(connection, "getSchemaResult");
    ASSERT_FALSE(mvmplus::atomIsNullOrUndefined(older));
    EXPECT_EQ(length(get(older, "indices")), 0u) << "the load of tables";
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(callMethod(connection, "getSchemaResult")));

    // Leaves a result untaken on purpose, so that the null after close shows it was dropped.
    // Asking a closed connection for it does not throw.
    callMethod(connection, "loadSchema");
    callMethod(connection, "close");
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(callMethod(connection, "getSchemaResult")));
}

// The rows of an asynchronous execution are made by the code that made the statement, whatever
// code is current when their batch arrives: an item class that only application code may construct
// still gets every row while a remote movie's context is current.
TEST_F(SqlScripts, AsynchronousRowsAreMadeInTheStatementsContext)
{
    Atom connection = newConnection();
    Atom opened = newArray();
    listen(connection, "open", pusher(opened));
    callMethod(connection, "openAsync");
    ASSERT_TRUE(drain([&] { return length(opened) == 1; }));
    // The column is called text because the item class set below, SQLStatement, has a property of
    // that name to receive it.
    Atom select = statement(connection, "select 'a' as text union all select 'b'");
    // Constructing this class under a remote context throws 3205, so rows can be made only if the
    // statement's own context is put in place for it.
    toplevel->setPublicProperty(select, "itemClass", toplevel->apiClass(cls::SQLStatement)->toAtom());
    callMethod(select, "execute");
    // Switched after execute and before any message is drained, so the batch is certain to arrive
    // while the remote context is current.
    makeRemoteContext();
    bool reported = drain([&] { return get(select, "executing") == mvmplus::falseAtom; });
    // Restored before the assertion, which returns from the test on failure, so the teardown runs
    // in the application context either way.
    player.securityContexts().setCurrent(context.get());
    ASSERT_TRUE(reported);
    Atom rows = hold(get(callMethod(select, "getResult"), "data"));
    ASSERT_EQ(length(rows), 2u);
    EXPECT_TRUE(toplevel->apiClass(cls::SQLStatement)->isInstance(at(rows, 0)));
    EXPECT_EQ(text(get(at(rows, 0), "text")), "a");
    EXPECT_EQ(text(get(at(rows, 1), "text")), "b");
}

// Closing with a transaction open commits it for code of content version 9 or lower and rolls it
// back above, by the version of the code that closes.
TEST_F(SqlScripts, CloseCommitsOrRollsBackByTheClosingCodesVersion)
{
    // The process ID keeps test runs at the same time apart. A file left by an earlier process
    // with the same ID is removed first.
    const std::string path
        = std::filesystem::temp_directory_path() / ("sql-close-" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(path);
    // Differs from the fixture's context in its version, 9 instead of 13, and its address; the
    // sandbox is the same.
    SecurityContext older(&player.securityContexts(), nullptr, "app:/old.mov", 9, 1, false, &origin, &origin);
    // Counts through a fresh connection, so only what reached the file is seen. The data is null
    // when no row matches, which counts as 0.
    auto rows = [&] {
        Atom connection = newConnection();
        callMethod(connection, "open", { hold(construct(cls::File, { stringAtom(path.c_str()) })) });
        Atom data = get(run(connection, "select a from t"), "data");
        uint32_t count = mvmplus::atomIsNullOrUndefined(data) ? 0 : length(data);
        callMethod(connection, "close");
        return count;
    };
    Atom connection = newConnection();
    callMethod(connection, "open", { hold(construct(cls::File, { stringAtom(path.c_str()) })) });
    run(connection, "create table t (a)");
    // Version 13 closes in the first pass and its insert is rolled back; version 9 closes in the
    // second and its insert is committed. The table was created outside a transaction, so it
    // survives both.
    for (SecurityContext* closing : { context.get(), &older }) {
        callMethod(connection, "begin");
        run(connection, "insert into t values (1)");
        // Only the close runs under the other context. The begin and the insert are made by
        // version 13 in both passes, so the difference can come only from who closes.
        player.securityContexts().setCurrent(closing);
        callMethod(connection, "close");
        player.securityContexts().setCurrent(context.get());
        callMethod(connection, "open", { hold(construct(cls::File, { stringAtom(path.c_str()) })) });
    }
    callMethod(connection, "close");
    EXPECT_EQ(rows(), 1u) << "rolled back by version 13, committed by version 9";
    std::filesystem::remove(path);
}

// A responder changes how a synchronous connection fails: the call returns normally and the error
// goes to the status function, where without a responder it would be thrown.
TEST_F(SqlScripts, ResponderOfASynchronousConnectionTakesItsFailures)
{
    Atom connection = openConnection();
    Atom results = newArray();
    Atom statuses = newArray();
    Atom responder = hold(construct(cls::Responder, { pusher(results), pusher(statuses) }));
    callMethod(connection, "setSavepoint", { stringAtom("s"), responder });
    EXPECT_EQ(thrownBy([&] {
        callMethod(connection, "rollbackToSavepoint", { stringAtom("none"), responder });
    }),
        nullptr);
    ASSERT_EQ(length(results), 1u);
    EXPECT_EQ(text(get(at(results, 0), "type")), "setSavepoint");
    ASSERT_EQ(length(statuses), 1u);
    // The status function gets the error itself, so its operation can be read directly, without an
    // event around it.
    EXPECT_EQ(text(get(at(statuses, 0), "operation")), "rollbackToSavepoint");
    // A schema goes to the responder itself.
    run(connection, "create table t (a)");
    // The two nulls leave out the kind and the name, and the rest is spelled out because the
    // responder is the last parameter.
    callMethod(connection, "loadSchema",
        { mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, stringAtom("main"), mvmplus::trueAtom, responder });
    ASSERT_EQ(length(results), 2u);
    // The first entry was an event with a type. This one is the schema result, so its tables are
    // read straight from it.
    EXPECT_EQ(length(get(at(results, 1), "tables")), 1u);
}

// First without an error listener, where a failure ends up in the trace, then with one, where it
// must not.
TEST_F(SqlScriptsDebugging, AsynchronousFailuresGoToTheErrorListenerOrAreTracedAsUnhandled)
{
    Atom connection = newConnection();
    Atom events = newArray();
    listen(connection, "open", pusher(events));
    listen(connection, "begin", pusher(events));
    callMethod(connection, "openAsync");
    ASSERT_TRUE(drain([&] { return length(events) == 1; }));
    // Behind a long statement, the second begin is sent before the first has run: the engine refuses it.
    callMethod(statement(connection, kLongStatement), "execute");
    // Both calls return before the worker reaches either. The connection does not yet know of a
    // transaction, so the second begin is sent and not skipped as it would be on a synchronous
    // connection.
    callMethod(connection, "begin");
    callMethod(connection, "begin");
    // There is no event to wait for, since nothing listens for the error; the trace line is the
    // only sign of it.
    ASSERT_TRUE(drain([&] {
        for (const std::string& line : player.traceLines) {
            if (line.find(" errorID=") != std::string::npos)
                return true;
        }
        return false;
    }));
    // One begin for two calls: the refused one must not be reported as a success too.
    EXPECT_EQ(eventTypes(events), (std::vector<std::string> { "open", "begin" }));
    std::string line;
    for (const std::string& traced : player.traceLines) {
        if (traced.find(" errorID=") != std::string::npos)
            line = traced;
    }
    EXPECT_EQ(line,
        "Error #2044: Unhandled SQLErrorEvent:. errorID=3115, operation=begin , message=SQL Error. , "
        "details=cannot start a transaction within a transaction");

    // Remembered so that the end of the test can show that a failure with a listener adds no trace
    // line.
    size_t traced = player.traceLines.size();
    Atom errors = newArray();
    listen(connection, "error", pusher(errors));
    // Behind a long statement, both commits pass the script's check while the first is queued;
    // the engine refuses the second.
    callMethod(statement(connection, kLongStatement), "execute");
    // Valid, because the first begin above did open a transaction. It is still queued when the
    // next commit is called.
    callMethod(connection, "commit");
    // Does not throw 3105, since the connection still believes the transaction is open; the
    // failure arrives later as an event.
    EXPECT_EQ(thrownBy([&] { callMethod(connection, "commit"); }), nullptr);
    ASSERT_TRUE(drain([&] { return length(errors) == 1; }));
    // An event wraps the error here, unlike with a responder, so it is read through the error
    // property.
    Atom error = get(at(errors, 0), "error");
    EXPECT_EQ(number(error, "errorID"), 3115);
    EXPECT_EQ(text(get(error, "operation")), "commit");
    EXPECT_EQ(player.traceLines.size(), traced);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// Making the rows of a large result collects and reaps: the rows made so far stay with the
// statement, and every row still has every column, under names that appear nowhere else (interned
// names are weak).
TEST_F(SqlScripts, EveryRowOfALargeResultKeepsEveryColumnName)
{
    Atom connection = openConnection();
    // With the 24 named columns added below, each of the 4000 rows has 25, enough allocation for
    // collections to happen while the rows are being made.
    std::string text = "with recursive n(i) as (select 1 union all select i + 1 from n where i < 4000) select i";
    for (int32_t c = 0; c < 24; ++c)
        text += ", i + " + std::to_string(c) + " as rowColumnName" + std::to_string(c) + "x";
    text += " from n";
    Atom select = statement(connection, text.c_str());
    callMethod(select, "execute");
    // Held because the checks below make a name for each cell, which may start further
    // collections.
    Atom rows = hold(get(callMethod(select, "getResult"), "data"));
    ASSERT_EQ(length(rows), 4000u);
    // Counted and checked once at the end; a check per cell could print up to 96,000 failures.
    int32_t missing = 0;
    for (uint32_t r = 0; r < 4000; ++r) {
        Atom row = at(rows, r);
        for (int32_t c = 0; c < 24; ++c) {
            std::string name = "rowColumnName" + std::to_string(c) + "x";
            // Rows count from 0 but i from 1, so column c of row r holds r + 1 + c: for r = 2 and
            // c = 3 that is 6.
            if (number(row, name.c_str()) != double(r + 1 + uint32_t(c)))
                ++missing;
        }
    }
    EXPECT_EQ(missing, 0);
}

// Adds a way to run statements that the test itself does not keep alive. The other helpers hold
// what they make, which would hide a statement collected too early.
class SqlUnheldStatements : public SqlScripts {
protected:
    // Starts a statement on the asynchronous connection that nothing but the engine refers to, with
    // a responder that only the statement refers to; its result's first row goes to `into`.
    __attribute__((noinline)) void executeUnheld(Atom connection, Atom into, int32_t value)
    {
        std::string text = "select " + std::to_string(value) + " as value";
        // Deliberately not held. The function is kept out of line so that its locals are gone from
        // the stack by the time the caller collects.
        Atom made = construct(cls::SQLStatement);
        toplevel->setPublicProperty(made, "sqlConnection", connection);
        toplevel->setPublicProperty(made, "text", stringAtom(text.c_str()));
        // A bare pointer again: the caller must hold the array until the result has been
        // delivered.
        auto* results = static_cast<mvmplus::ArrayObject*>(mvmplus::atomObject(into));
        Atom onResult = nativeFunction([this, results](int32_t argc, Atom* argv) {
            if (argc > 0)
                results->push(at(get(argv[1], "data"), 0));
            return mvmplus::undefinedAtom;
        });
        Atom responder = construct(cls::Responder, { onResult, mvmplus::nullObjectAtom });
        // The count is passed because the responder comes after it in the parameter list.
        callMethod(made, "execute", { mvmplus::intAtom(core.get(), -1), responder });
    }
};

// A statement that runs on an asynchronous connection, and the responder it was given, live until
// the result is reported, whatever collects and reaps in between.
TEST_F(SqlUnheldStatements, LiveUntilTheirResultIsReported)
{
    Atom connection = newConnection();
    Atom opened = newArray();
    listen(connection, "open", pusher(opened));
    callMethod(connection, "openAsync");
    ASSERT_TRUE(drain([&] { return length(opened) == 1; }));
    // Behind a long statement, the others wait in the queue while the collector runs.
    callMethod(statement(connection, kLongStatement), "execute");
    Atom rows = newArray();
    constexpr int32_t kStatements = 40;
    // Each statement selects its own index, so a lost or repeated result can be recognised by its
    // value.
    for (int32_t i = 0; i < kStatements; ++i)
        executeUnheld(connection, rows, i);
    // Collects before any message is drained, so none of the 40 results can have been reported yet
    // and all the statements and responders still have to survive.
    core->gc()->collect();
    core->gc()->collect();
    ASSERT_TRUE(drain([&] { return length(rows) == uint32_t(kStatements); }));
    std::vector<double> values;
    for (uint32_t i = 0; i < length(rows); ++i)
        values.push_back(number(at(rows, i), "value"));
    std::vector<double> expected;
    for (int32_t i = 0; i < kStatements; ++i)
        expected.push_back(i);
    // The exact sequence 0 to 39 shows that every responder was called once and that queued
    // statements report in the order they were executed.
    EXPECT_EQ(values, expected);
}

} // namespace
} // namespace tapestry
