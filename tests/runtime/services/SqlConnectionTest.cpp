/*
 * Exercises SQL connections, statements and value conversion against in-memory databases and files
 * in a temporary folder for each test. One Recorder listens to both the connection and the
 * statement and turns reports into lines of text, so a test can compare outcomes and their order.
 * A synchronous connection has reported by the time a call returns, and the recorder can be read
 * at once. An asynchronous one works on a worker, and its reports arrive only when the player is
 * drained, so those tests wait for a given number of log entries before they look. Tearing down
 * relies on order: statement and connection go first, then the worker is awaited, then the files
 * are removed.
 */
#include "runtime/services/SqlConnection.h"

#include "runtime/foundation/platform/Clock.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/QueuePlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

using sql::Affinity;

// Records every report in order, as text, and keeps the rows and schema rows it was given.
class Recorder final : public SqlConnectionListener, public SqlStatementListener {
public:
    void onSuccess(const SqlCall& call) override
    {
        log.push_back(std::string("success ") + sqlEventTypeForOperation(call.operation));
    }
    // The line holds the event type, the public error id and the detail id, for example "failure
    // begin 3115 2003". The error and its call are stored at the same index of their two lists.
    void onFailure(const SqlCall& call, const SqlError& error) override
    {
        failures.push_back(error);
        failedCalls.push_back(call);
        log.push_back(std::string("failure ") + sqlEventTypeForOperation(call.operation) + " "
            + std::to_string(sqlErrorIdForResult(error.resultCode)) + " " + std::to_string(error.detail.id));
    }
    // Logged as kind, table and row id, for example "update 18 t 1"; the row id is cut to an int
    // to keep the text free of decimals.
    void onUpdate(int kind, const std::string& table, double rowId) override
    {
        log.push_back("update " + std::to_string(kind) + " " + table + " " + std::to_string(static_cast<int>(rowId)));
    }
    // Takes the rows over by moving them, so the caller's vector is left with emptied elements.
    // Rows may come in several parts, and only the last part adds a log entry.
    void onSchemaRows(std::vector<SqlSchemaRow>& rows, bool last) override
    {
        for (SqlSchemaRow& row : rows)
            schema.push_back(std::move(row));
        if (last)
            log.push_back("schema rows");
    }
    void onSchemaDone(const SqlCall&) override { log.push_back("success schema"); }
    // Rows from successive batches are joined in one list, while the columns are replaced by those
    // of the latest batch.
    void onRows(const std::vector<SqlColumn>& c, std::vector<SqlRow>& r) override
    {
        columns = c;
        batches.push_back(r.size());
        for (SqlRow& row : r)
            rows.push_back(std::move(row));
        log.push_back("rows " + std::to_string(r.size()));
    }
    // "partial" means that the statement stopped at its prefetch count and may have rows left to
    // fetch.
    void onResult(const SqlExecuteResult& result, const SqlResponderRef&) override
    {
        results.push_back(result);
        log.push_back(std::string("result ") + (result.complete ? "complete" : "partial"));
    }

    std::vector<std::string> log;
    std::vector<SqlError> failures;
    std::vector<SqlCall> failedCalls;
    std::vector<SqlSchemaRow> schema;
    std::vector<SqlColumn> columns;
    std::vector<SqlRow> rows;
    // The size of each batch in order of arrival, which the joined row list no longer shows.
    std::vector<size_t> batches;
    std::vector<SqlExecuteResult> results;
};

// The index counts from 0, so indexed(0, 5) fills the first "?" of the text.
SqlParameter indexed(int32_t index, int32_t value)
{
    SqlParameter p;
    p.index = index;
    p.type = SqlParameter::Int;
    p.intValue = value;
    return p;
}

// Fills both number fields from one value, and the type decides which is used: 3.5 as a Double
// stays 3.5, while its int field holds 3. The name has to carry its prefix, as in ":a".
SqlParameter named(const char16_t* name, SqlParameter::Type type, double value)
{
    SqlParameter p;
    p.named = true;
    p.name = name;
    p.type = type;
    p.intValue = static_cast<int32_t>(value);
    p.doubleValue = value;
    return p;
}

class SqlConnectionTest : public ::testing::Test {
protected:
    // The process id and the test's name in the folder name keep test processes that run at the
    // same time apart.
    SqlConnectionTest()
    {
        m_dir = std::filesystem::temp_directory_path()
            / ("sql-connection-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes what an earlier process with the same id may have left, so no test finds an old
        // database.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        // The connection holds plain pointers to the player, the registry and the recorder, so all
        // three have to outlive it.
        connection = std::make_shared<SqlConnectionCore>(&player, &registry, &recorder);
        statement = std::make_shared<SqlStatementCore>(&recorder);
    }
    ~SqlConnectionTest() override
    {
        // The references are dropped before the shutdown, so that what remains is the worker
        // alone.
        statement.reset();
        connection.reset();
        registry.shutdownPlayer(&player);
        player.drain(false);
        // A cancelled worker may still be running on its own thread. The registry and the player
        // must not be destroyed, nor the files removed, until it has been reaped.
        waitUntil([&] {
            registry.reapFinished(nullptr);
            return !findCancelledNetworkASync(registry, registry.lastId());
        });
        std::filesystem::remove_all(m_dir);
    }

    std::string file(const char* name) { return (m_dir / name).string(); }

    // Opens synchronously, so the report is already in the log on return. The default flags, 6,
    // are those of the "create" mode.
    void openSync(const std::string& path = ":memory:", std::vector<uint8_t> key = {}, int flags = 6)
    {
        // Has to be asked before the open, which may create the file. For ":memory:" it is
        // normally false, since no such file exists.
        bool existed = std::filesystem::exists(path);
        connection->open(true, path, flags, false, 1024, existed, std::move(key), nullptr);
    }
    // Runs a statement text through a statement of the connection (synchronously).
    void run(const char16_t* text, std::vector<SqlParameter> parameters = {}, int32_t prefetch = -1)
    {
        // Set on each run, because a test may have opened the connection again since the last one.
        statement->setConnection(connection);
        statement->execute(text, std::move(parameters), true, prefetch, nullptr);
    }
    // Drains the player until the log holds `count` entries.
    bool drainUntil(size_t count)
    {
        // Stops at `count` or more entries, so a test that cares about extra reports has to
        // compare the whole log. The result is false when the wait gives up.
        return waitUntil([&] {
            player.drain();
            return recorder.log.size() >= count;
        });
    }

    // Members are built in this order and destroyed in reverse: the heap exists before everything
    // else, the player needs the registry, and the recorder has to outlast the connection and
    // statement that report to it.
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    QueuePlayer player { registry };
    Recorder recorder;
    std::shared_ptr<SqlConnectionCore> connection;
    std::shared_ptr<SqlStatementCore> statement;
    std::filesystem::path m_dir;
};

// The mode name is turned into flags through the second argument, and the return value is an error
// id, with 0 for success.
TEST_F(SqlConnectionTest, OpenChecksModesAndPageSizes)
{
    int flags = 0;
    EXPECT_EQ(SqlConnectionCore::openFlagsForMode("create", flags), 0);
    EXPECT_EQ(flags, 6);
    EXPECT_EQ(SqlConnectionCore::openFlagsForMode("bogus", flags), 3114);
    // 1000 and 32776 are not powers of two; 256 is one, but too small.
    for (int32_t size : { 1000, 32776, 256 })
        EXPECT_EQ(SqlConnectionCore::checkPageSize(size, 6), 3139) << size;
    EXPECT_EQ(SqlConnectionCore::checkPageSize(4096, 6), 0);
    // The flags matter too: with 1 a size of 4096 is refused and 1024 is accepted, although 4096
    // is valid with 6.
    EXPECT_EQ(SqlConnectionCore::checkPageSize(4096, 1), 3139);
    EXPECT_EQ(SqlConnectionCore::checkPageSize(1024, 1), 0);

    connection->open(true, file("big.db"), 6, false, 4096, false, {}, nullptr);
    ASSERT_EQ(recorder.log, (std::vector<std::string> { "success open" }));
    EXPECT_EQ(connection->pageSize(), 4096);
}

TEST_F(SqlConnectionTest, NewFilesGetTheFormatVersionAndOldOnesKeepTheirs)
{
    std::string path = file("a.db");
    openSync(path);
    int64_t version = 0;
    connection->handle()->readPragma("user_version", version);
    EXPECT_EQ(version, 2300000);
    // Stands in for a file written with another format version; reopening must report this 7 and
    // not stamp the file anew.
    connection->handle()->writePragma("user_version", 7);
    connection->close(nullptr);
    // Now the file exists, so openSync passes true for `existed`, which a new file does not get.
    openSync(path);
    EXPECT_EQ(connection->handle()->formatVersion(), 7);
    EXPECT_EQ(recorder.log, (std::vector<std::string> { "success open", "success close", "success open" }));
}

TEST_F(SqlConnectionTest, KeysAreCheckedAtOpenAndRekeyRoundTrips)
{
    std::string plain = file("plain.db");
    openSync(plain);
    connection->close(nullptr);
    std::vector<uint8_t> key(16, 7);
    // A key for a file that was created without one: the open fails and the connection stays
    // closed, yet it can be opened again without a close.
    openSync(plain, key);
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(sqlErrorIdForResult(recorder.failures[0].resultCode), 3125);
    EXPECT_EQ(recorder.failures[0].detail.id, 1011);
    EXPECT_FALSE(connection->connected());

    std::string encrypted = file("enc.db");
    // The file does not exist yet, so the key given here becomes the key of the new database.
    openSync(encrypted, key);
    connection->handle()->exec("create table t (a); insert into t values (1);");
    std::vector<uint8_t> other(16, 9);
    connection->rekey(other, nullptr);
    connection->close(nullptr);
    // After the rekey the first key no longer opens the file, and the error id differs from the
    // one for a database that was never encrypted.
    openSync(encrypted, key);
    ASSERT_EQ(recorder.failures.size(), 2u);
    EXPECT_EQ(sqlErrorIdForResult(recorder.failures[1].resultCode), 3138);
    openSync(encrypted, other);
    EXPECT_TRUE(connection->connected());
    connection->close(nullptr);

    openSync(plain);
    // A rekey needs a database that was opened with a key; this one has none. The failure has no
    // detail, which shows as the id -1.
    connection->rekey(other, nullptr);
    ASSERT_EQ(recorder.failures.size(), 3u);
    EXPECT_EQ(sqlErrorIdForResult(recorder.failures[2].resultCode), 3143);
    EXPECT_EQ(recorder.failures[2].detail.id, -1);
}

TEST_F(SqlConnectionTest, ClosingANeverOpenedConnectionReportsClose)
{
    // A close has nothing to do here but still succeeds and reports, so a caller waiting for the
    // event is not left hanging.
    connection->close(nullptr);
    EXPECT_EQ(recorder.log, (std::vector<std::string> { "success close" }));
    EXPECT_FALSE(connection->connected());
}

TEST_F(SqlConnectionTest, TwoCancelsBeforeTheWorkerCarriesOutTheFirstReportOnce)
{
    connection->open(false, ":memory:", 6, false, 1024, false, {}, nullptr);
    ASSERT_TRUE(drainUntil(1));
    // The second cancel comes while the first is still outstanding, so the two share one report.
    connection->cancel(nullptr);
    connection->cancel(nullptr);
    ASSERT_TRUE(drainUntil(2));
    // Nothing else arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A second report would be posted late, not immediately, so the drain after the pause is what
    // would bring it into the log.
    player.drain();
    EXPECT_EQ(recorder.log, (std::vector<std::string> { "success open", "success cancel" }));
    // Once reported, the next cancel is carried out again.
    connection->cancel(nullptr);
    ASSERT_TRUE(drainUntil(3));
    EXPECT_EQ(recorder.log.back(), "success cancel");
}

// The player's shutdown stops an asynchronous connection's worker, which closes the handle the
// connection left open: its transaction is rolled back and another handle can write the file.
TEST_F(SqlConnectionTest, StoppingTheWorkerClosesTheHandleItHolds)
{
    // A file on disk, because an in-memory database could not be opened through a second handle.
    std::string path = file("held.db");
    connection->open(false, path, 6, false, 1024, false, {}, nullptr);
    ASSERT_TRUE(drainUntil(1));
    statement->setConnection(connection);
    statement->execute(u"create table t (a)", {}, true, -1, nullptr);
    ASSERT_TRUE(drainUntil(2));
    connection->begin("begin exclusive;", nullptr);
    statement->execute(u"insert into t values (1)", {}, true, -1, nullptr);
    // The four entries are the open, the create, the begin and the insert. The insert has run by
    // now but is not committed.
    ASSERT_TRUE(drainUntil(4));
    ASSERT_TRUE(connection->inTransaction());

    registry.shutdownPlayer(&player);
    // The shutdown takes the state down with it: no handle, no connection and no prepared
    // statement that would still point into the closed database.
    EXPECT_FALSE(connection->connected());
    EXPECT_EQ(connection->handle(), nullptr);
    EXPECT_FALSE(statement->prepared());

    std::unique_ptr<sql::Database> other;
    ASSERT_EQ(sql::Database::open(path, sql::kOpenReadWrite, other), sql::kOk);
    // Fails if the first handle still holds its exclusive lock, so success shows that the handle
    // was really closed.
    EXPECT_EQ(other->exec("begin exclusive; insert into t values (2); commit;"), sql::kOk);
    std::vector<std::string> values;
    other->exec("select a from t", [&](int, char** row) {
        values.push_back(row[0] ? row[0] : "null");
        return true;
    });
    // The row 1 belonged to the transaction that was never committed, so only the second handle's
    // row is there.
    EXPECT_EQ(values, (std::vector<std::string> { "2" }));
}

// Ten quiet seconds end the worker but not the connection: the next operation's worker is given the
// open handle, and stopping that one closes it.
TEST_F(SqlConnectionTest, AnIdleEndKeepsTheHandleForTheNextWorker)
{
    // Replaces real time, so the ten idle seconds pass in one step.
    VirtualClock clock;
    connection->open(false, file("idle.db"), 6, false, 1024, false, {}, nullptr);
    ASSERT_TRUE(drainUntil(1));
    // With false the call only looks for a worker and gives null when there is none, which the
    // wait below relies on.
    SqlConnectionWorker* first = connection->worker(false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->heldHandle(), connection->handle());
    // The id is copied now because `first` may no longer exist once the worker has ended.
    int32_t firstId = first->id();
    clock.advanceMs(10000);
    ASSERT_TRUE(waitUntil([&] {
        player.drain();
        return connection->worker(false) == nullptr;
    }));
    EXPECT_TRUE(connection->connected());

    statement->setConnection(connection);
    // With no worker left, this operation starts a new one; the changed id and the same handle are
    // checked below.
    statement->execute(u"create table t (a)", {}, true, -1, nullptr);
    ASSERT_TRUE(drainUntil(2));
    EXPECT_EQ(recorder.log[1], "result complete");
    SqlConnectionWorker* second = connection->worker(false);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->id(), firstId);
    EXPECT_EQ(second->heldHandle(), connection->handle());
    registry.shutdownPlayer(&player);
    EXPECT_FALSE(connection->connected());
}

TEST_F(SqlConnectionTest, ParameterMismatchesReportTheirDetails)
{
    openSync();
    connection->handle()->exec("create table t (a, b)");
    // "a" lacks the colon of ":a", so it counts as a name the text does not contain.
    run(u"select * from t where a = :a", { named(u"a", SqlParameter::Int, 1) });
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(recorder.failures[0].detail.id, 1003);
    EXPECT_EQ(recorder.failures[0].detail.arguments, (std::vector<std::string> { "a" }));
    EXPECT_EQ(recorder.failures[0].detail.message,
        "'a' parameter name(s) found in parameters property but not in the SQL specified.");

    // The arguments are the counts as text: 2 placeholders found, 1 value given.
    run(u"select * from t where a = ? and b = ?", { indexed(0, 1) });
    ASSERT_EQ(recorder.failures.size(), 2u);
    EXPECT_EQ(recorder.failures[1].detail.id, 1004);
    EXPECT_EQ(recorder.failures[1].detail.arguments, (std::vector<std::string> { "2", "1" }));
    EXPECT_EQ(recorder.failures[1].detail.message,
        "Mismatch in parameter count. Found 2 in SQL specified and 1 value(s) set in parameters property.\n");

    // When the placeholders have names, the arguments continue after the two counts with the names
    // the text expects, whether or not a value was given for them.
    run(u"select * from t where a = :x and b = :y", { named(u":x", SqlParameter::Int, 1) });
    ASSERT_EQ(recorder.failures.size(), 3u);
    EXPECT_EQ(recorder.failures[2].detail.arguments, (std::vector<std::string> { "2", "1", ":x", ":y" }));
    EXPECT_NE(recorder.failures[2].detail.message.find("Expecting values for ':x' and ':y'"), std::string::npos);
    EXPECT_EQ(sqlErrorIdForResult(recorder.failures[2].resultCode), 3115);
}

TEST_F(SqlConnectionTest, ValuesBindByTheirTypes)
{
    openSync();
    connection->handle()->exec("create table t (a)");
    run(u"insert into t values (?)", { indexed(0, 5) });
    run(u"insert into t values (:a)", { named(u":a", SqlParameter::Int, 3) });
    run(u"insert into t values (:a)", { named(u":a", SqlParameter::Double, 3.5) });
    run(u"insert into t values (:a)", { named(u":a", SqlParameter::Boolean, 1) });
    // The streamed part is evaluated only when the assertion fails, so failures[0] is not touched
    // while the list is empty.
    ASSERT_TRUE(recorder.failures.empty()) << recorder.failures[0].detail.message;
    EXPECT_EQ(recorder.results.back().rowsAffected, 1);
    // The row id counts the four inserts into the fresh table, while the affected rows belong to
    // the last insert alone.
    EXPECT_EQ(recorder.results.back().lastInsertRowId, 4);
    // typeof shows the storage class next to the value, which separates the integer 3 from a real
    // 3.0. The boolean arrives as the integer 1.
    run(u"select typeof(a) || ':' || a from t order by rowid");
    ASSERT_EQ(recorder.rows.size(), 4u);
    const char16_t* expected[] = { u"integer:5", u"integer:3", u"real:3.5", u"integer:1" };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(recorder.rows[i].cells[0].text == expected[i]) << i;
    EXPECT_EQ(recorder.results.back().lastInsertRowId, 0); // a select
    EXPECT_FALSE(statement->prepared() && statement->kind() != 21);
    // A create-table statement is finalized after it ran.
    run(u"create table u (x)");
    EXPECT_FALSE(statement->prepared());
}

TEST_F(SqlConnectionTest, PrefetchDeliversRowsInParts)
{
    openSync();
    connection->handle()->exec("create table t (a); with recursive n(i) as (select 1 union all select i + 1 from n "
                               "where i < 25) insert into t select i from n;");
    statement->setConnection(connection);
    // 25 rows at 10 a time come as 10, 10 and 5. Only the last step runs into the end of the rows,
    // so the first two results are partial.
    statement->execute(u"select a from t", {}, false, 10, nullptr);
    statement->next(10, nullptr);
    statement->next(10, nullptr);
    ASSERT_EQ(recorder.results.size(), 3u);
    EXPECT_EQ(recorder.rows.size(), 25u);
    EXPECT_FALSE(recorder.results[0].complete);
    EXPECT_FALSE(recorder.results[1].complete);
    EXPECT_TRUE(recorder.results[2].complete);
    EXPECT_FALSE(statement->isExecuting());
    // Index 24 is the last row over all three parts, which shows that none was skipped or
    // repeated.
    EXPECT_EQ(recorder.rows[24].cells[0].number, 25);
}

TEST_F(SqlConnectionTest, APrefetchOfNoRowsFetchesNothingAndEndsTheExecution)
{
    openSync();
    connection->handle()->exec("create table t (a); insert into t values (1), (2);");
    statement->setConnection(connection);
    // -1 asks for all rows, but 0 and other negative counts ask for none: the execution ends
    // complete, without a batch of rows.
    for (int32_t prefetch : { 0, -2 }) {
        SCOPED_TRACE(prefetch);
        // Cleared on each pass, so the checks below see one execution only.
        recorder.results.clear();
        recorder.rows.clear();
        statement->execute(u"select a from t", {}, false, prefetch, nullptr);
        ASSERT_EQ(recorder.results.size(), 1u);
        EXPECT_TRUE(recorder.results[0].complete);
        EXPECT_TRUE(recorder.rows.empty());
        EXPECT_FALSE(statement->isExecuting());
        EXPECT_FALSE(statement->prepared());
        EXPECT_FALSE(statement->holdsPendingRows());
    }
}

// A statement stopped at its prefetch count holds a read transaction: the connection is in a
// transaction until the statement's last page, its cancel, or the connection's cancel.
TEST_F(SqlConnectionTest, RowsStillToFetchHoldATransactionUntilTheLastPageOrACancel)
{
    openSync();
    connection->handle()->exec("create table t (a); with recursive n(i) as (select 1 union all select i + 1 from n "
                               "where i < 25) insert into t select i from n;");
    statement->setConnection(connection);
    // A second statement on the same connection; the two show that the transaction is counted over
    // all statements with rows left, not just the latest.
    auto other = std::make_shared<SqlStatementCore>(&recorder);
    other->setConnection(connection);
    EXPECT_FALSE(connection->inTransaction());
    statement->execute(u"select a from t", {}, false, 0, nullptr);
    EXPECT_FALSE(connection->inTransaction()) << "a statement not stepped holds nothing";

    statement->execute(u"select a from t", {}, false, 10, nullptr);
    EXPECT_TRUE(connection->inTransaction());
    // Takes 20 of the 25 rows, so this statement still has 5 left when the first one finishes.
    other->execute(u"select a from t", {}, false, 20, nullptr);
    statement->next(10, nullptr);
    EXPECT_TRUE(connection->inTransaction());
    statement->next(10, nullptr);
    ASSERT_TRUE(recorder.results.back().complete);
    EXPECT_TRUE(connection->inTransaction()) << "the other statement still has rows to fetch";
    other->next(10, nullptr);
    ASSERT_TRUE(recorder.results.back().complete);
    EXPECT_FALSE(connection->inTransaction());

    statement->execute(u"select a from t", {}, false, 10, nullptr);
    ASSERT_TRUE(connection->inTransaction());
    // Cancelling drops the 15 rows still to fetch, and with them the read transaction.
    statement->cancel();
    EXPECT_FALSE(connection->inTransaction());

    statement->execute(u"select a from t", {}, false, 10, nullptr);
    other->execute(u"select a from t", {}, false, 10, nullptr);
    ASSERT_TRUE(connection->inTransaction());
    size_t logged = recorder.log.size();
    // Ends the pending rows of both statements. A cancel report comes only with an explicit
    // transaction, so the log must not grow.
    connection->cancel(nullptr);
    EXPECT_FALSE(connection->inTransaction());
    EXPECT_EQ(recorder.log.size(), logged) << "no explicit transaction to roll back";
    EXPECT_FALSE(statement->prepared());

    // Beside an explicit transaction, pending rows keep it counted after its commit.
    connection->begin("begin;", nullptr);
    statement->execute(u"select a from t", {}, false, 10, nullptr);
    // The commit ends the explicit transaction, but the 15 rows not yet fetched still hold the
    // connection in one until next(-1) takes them all.
    connection->commit(nullptr);
    EXPECT_EQ(recorder.log.back(), "success commit");
    EXPECT_TRUE(connection->inTransaction());
    statement->next(-1, nullptr);
    EXPECT_FALSE(connection->inTransaction());
    other->setConnection(nullptr);
}

// An asynchronous connection answers as its last reported operation left it, whatever the worker
// has run since: rows still to fetch count from the partial result's report, an explicit
// transaction from the begin's report until the commit's.
TEST_F(SqlConnectionTest, AnAsynchronousConnectionsTransactionFollowsItsReports)
{
    // Index of the first log entry that no wait has matched yet. The same text occurs several
    // times in this test, and starting here keeps an old "result complete" from satisfying a later
    // wait.
    size_t seen = 0;
    // Drains until the entry is logged after the ones already seen.
    auto await = [&](const std::string& entry) {
        auto found = [&] {
            return std::find(recorder.log.begin() + static_cast<std::ptrdiff_t>(seen), recorder.log.end(), entry);
        };
        if (!waitUntil([&] {
                player.drain();
                return found() != recorder.log.end();
            }))
            return false;
        // Moves past the matched entry, so the next wait needs a newer one.
        seen = static_cast<size_t>(found() - recorder.log.begin()) + 1;
        return true;
    };
    // Long enough for the worker to have run what is queued.
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    connection->open(false, ":memory:", 6, false, 1024, false, {}, nullptr);
    // An execution queued once the handle exists, before the open is reported, counts from its own
    // report on (the open's report comes first).
    ASSERT_TRUE(waitUntil([&] { return connection->handle() != nullptr; }));
    statement->setConnection(connection);
    // Two rows with a prefetch of 1, so one row is left and the result is partial.
    statement->execute(u"select 1 union all select 2", {}, true, 1, nullptr);
    ASSERT_TRUE(await("success open"));
    ASSERT_TRUE(await("result partial"));
    EXPECT_TRUE(connection->inTransaction());
    statement->cancel();
    EXPECT_FALSE(connection->inTransaction());
    statement->execute(u"create table t (a)", {}, true, -1, nullptr);
    ASSERT_TRUE(await("result complete"));
    statement->execute(
        u"insert into t with recursive n(i) as (select 1 union all select i + 1 from n where i < 25) select i from n",
        {}, true, -1, nullptr);
    ASSERT_TRUE(await("result complete"));

    statement->execute(u"select a from t", {}, true, 10, nullptr);
    // Pausing without draining lets the worker finish while its report still waits in the player's
    // queue. That is the gap between what has run and what the connection answers.
    settle();
    EXPECT_FALSE(connection->inTransaction()) << "nothing reported yet";
    ASSERT_TRUE(await("result partial"));
    EXPECT_TRUE(connection->inTransaction());
    statement->next(10, nullptr);
    ASSERT_TRUE(await("result partial"));
    EXPECT_TRUE(connection->inTransaction());
    // Fetches rows 21 to 25 and reaches the end, so the worker has already given up the read when
    // the next check still expects a transaction.
    statement->next(10, nullptr);
    settle();
    EXPECT_TRUE(connection->inTransaction()) << "the last page is not reported yet";
    ASSERT_TRUE(await("result complete"));
    EXPECT_FALSE(connection->inTransaction());

    connection->begin("begin;", nullptr);
    settle();
    EXPECT_FALSE(connection->inTransaction()) << "the begin is not reported yet";
    ASSERT_TRUE(await("success begin"));
    EXPECT_TRUE(connection->inTransaction());
    connection->commit(nullptr);
    settle();
    EXPECT_TRUE(connection->inTransaction()) << "the commit is not reported yet";
    ASSERT_TRUE(await("success commit"));
    EXPECT_FALSE(connection->inTransaction());

    // A statement's cancel resets it at once when nothing runs for it.
    statement->execute(u"select a from t", {}, true, 10, nullptr);
    ASSERT_TRUE(await("result partial"));
    ASSERT_TRUE(connection->inTransaction());
    // No drain follows: unlike the connection's cancel further down, this one takes effect before
    // the call returns.
    statement->cancel();
    EXPECT_FALSE(connection->inTransaction());
    // The connection's cancel rolls back on the worker: counted until it is reported.
    connection->begin("begin;", nullptr);
    ASSERT_TRUE(await("success begin"));
    connection->cancel(nullptr);
    settle();
    EXPECT_TRUE(connection->inTransaction()) << "the cancel is not reported yet";
    ASSERT_TRUE(await("success cancel"));
    EXPECT_FALSE(connection->inTransaction());
    // The engine's own state has to agree with the reported one once the cancel has arrived.
    EXPECT_FALSE(connection->handle()->inTransaction());
}

TEST_F(SqlConnectionTest, AsynchronousSelectsPostBatchesBeforeTheirResult)
{
    connection->open(false, ":memory:", 6, false, 1024, false, {}, nullptr);
    ASSERT_TRUE(drainUntil(1));
    // 120 rows of 1010 bytes each (8, and 501 UTF-16 units with the terminator): a batch is posted
    // once 51 rows reach 51,200 bytes.
    connection->registerUpdateNotification();
    statement->setConnection(connection);
    // TEXT makes the column store even the integer inserted below as text.
    statement->execute(u"create table t (a TEXT)", {}, true, -1, nullptr);
    ASSERT_TRUE(drainUntil(2));
    statement->execute(u"insert into t values (?)", { indexed(0, 1) }, true, -1, nullptr);
    // One insert gives two entries, and the row's update is reported before the statement's
    // result.
    ASSERT_TRUE(drainUntil(4));
    EXPECT_EQ(recorder.log[2], "update 18 t 1");
    EXPECT_EQ(recorder.log[3], "result complete");
    // Otherwise each of the 120 rows inserted next would add an update entry to the log.
    connection->unregisterUpdateNotification();
    // Runs on the test's own thread directly on the handle, which is possible because the worker's
    // last operation has already been reported.
    connection->handle()->exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 120) "
                               "insert into t select printf('%500s', 'x') from n;");
    recorder.log.clear();
    // The length condition leaves out the "1" inserted earlier. 50 rows are 50,500 bytes and 51
    // are 51,510, so batches end at 51 and 51, and the remaining 18 rows go out when the select
    // ends.
    statement->execute(u"select a from t where length(a) = 500", {}, true, -1, nullptr);
    ASSERT_TRUE(drainUntil(4));
    EXPECT_EQ(recorder.log, (std::vector<std::string> { "rows 51", "rows 51", "rows 18", "result complete" }));
}

TEST_F(SqlConnectionTest, RestrictedTextsFailButTheConnectionsOwnSucceed)
{
    openSync();
    // Each of the three texts below is refused when it comes through a statement; the second and
    // third failures are read from the end of the list.
    run(u"PRAGMA user_version");
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(sqlErrorIdForResult(recorder.failures[0].resultCode), 3115);
    EXPECT_EQ(recorder.failures[0].detail.id, 2005);
    run(u"attach 'x' as y");
    EXPECT_EQ(recorder.failures.back().detail.id, 2053);
    run(u"select * from sqlite_master");
    EXPECT_EQ(recorder.failures.back().detail.message, "no such table: sqlite_master");

    connection->handle()->exec("create table t (a); insert into t values (1);");
    // The name contains a quote and a whole statement. It has to reach the engine as a name only;
    // the count further down shows that the table and its row are still there.
    connection->attach("x'; drop table t; --", ":memory:", false, {}, nullptr);
    // sqlQuoteName handles the quote inside the name, so the savepoint and its release refer to
    // the same one.
    connection->setSavepoint("savepoint " + sqlQuoteName("a\"b") + ";", nullptr);
    connection->releaseSavepoint("release savepoint " + sqlQuoteName("a\"b") + ";", nullptr);
    // Still the three failures from above, so the attach and both savepoint operations went
    // through.
    EXPECT_EQ(recorder.failures.size(), 3u);
    run(u"select count(*) from t");
    EXPECT_EQ(recorder.rows.back().cells[0].number, 1);
    EXPECT_EQ(recorder.log.back(), "result complete");
}

TEST_F(SqlConnectionTest, AttachmentsThatCannotOpenNameTheirFile)
{
    openSync();
    // The folder is missing, and the engine creates files but not folders, so the attach has to
    // fail.
    std::string path = file("missing/folder/other.db");
    connection->attach("x", path, false, {}, nullptr);
    ASSERT_EQ(recorder.failures.size(), 1u);
    const SqlError& failure = recorder.failures[0];
    EXPECT_EQ(sqlErrorIdForResult(failure.resultCode), 3125); // the engine's 1 becomes 14
    EXPECT_EQ(failure.detail.id, 2201);
    // By default the message and the arguments show the last part of the path only.
    EXPECT_EQ(failure.detail.message, "unable to open database: 'other.db'");
    EXPECT_EQ(failure.detail.arguments, (std::vector<std::string> { "other.db" }));
    // With detailed errors on, the arguments carry the full path instead.
    connection->setDetailedErrors(true);
    connection->attach("x", path, false, {}, nullptr);
    EXPECT_EQ(recorder.failures[1].detail.arguments, (std::vector<std::string> { path }));
}

TEST_F(SqlConnectionTest, DottedColumnNamesBecomeUnderscores)
{
    openSync();
    // The long style names a column by table and column; the dot between them is turned into an
    // underscore, so "t.a" arrives as "t_a".
    ASSERT_TRUE(connection->setColumnNameStyle("long"));
    EXPECT_EQ(connection->columnNameStyle(), 2);
    connection->handle()->exec("create table t (a); insert into t values (1);");
    run(u"select a from t");
    ASSERT_EQ(recorder.columns.size(), 1u);
    EXPECT_EQ(recorder.columns[0].name, "t_a");
    // An unknown style name does not keep the previous style but falls back to 0.
    connection->setColumnNameStyle("anything");
    EXPECT_EQ(connection->columnNameStyle(), 0);
}

TEST_F(SqlConnectionTest, FailedAsynchronousBeginReportsTheEngineError)
{
    connection->open(false, ":memory:", 6, false, 1024, false, {}, nullptr);
    ASSERT_TRUE(drainUntil(1));
    // The text is not checked when the call is made; the engine refuses it on the worker, and the
    // failure arrives as a report.
    connection->begin("begin nonsense;", nullptr);
    ASSERT_TRUE(drainUntil(2));
    EXPECT_EQ(recorder.log[1], "failure begin 3115 2003");
    EXPECT_FALSE(recorder.failedCalls[0].synchronous);
}

TEST_F(SqlConnectionTest, TextOperationsMadeBeforeTheHandleExistedFail)
{
    // The begin is made while the open is still queued: it holds no handle.
    connection->open(false, ":memory:", 6, false, 1024, false, {}, nullptr);
    // Whether the operation has a handle is settled when it is made, not when it runs. The worker
    // takes it up after the open has finished, and it still fails.
    connection->begin("begin;", nullptr);
    ASSERT_TRUE(drainUntil(2));
    // The worker may open the database before the begin is made (a slow test thread): then the
    // begin has its handle and there is nothing to check in this run.
    if (recorder.log.size() == 2 && recorder.log[1] == "success begin")
        GTEST_SKIP() << "the open finished before the begin was made";
    EXPECT_EQ(recorder.log, (std::vector<std::string> { "success open", "failure begin 3115 1002" }));
    ASSERT_FALSE(recorder.failures.empty());
    EXPECT_EQ(recorder.failures[0].detail.message, "Database must be open to perform this operation.");
}

TEST_F(SqlConnectionTest, SchemaLoadsDescribeTablesAndFailOnEmptyDatabases)
{
    openSync();
    // With nothing in the database, a schema load is a failure that names the database, not an
    // empty success.
    connection->loadSchema(nullptr, nullptr, "main", true, nullptr);
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(sqlErrorIdForResult(recorder.failures[0].resultCode), 3115);
    EXPECT_EQ(recorder.failures[0].detail.id, 1010);
    EXPECT_EQ(recorder.failures[0].detail.arguments, (std::vector<std::string> { "main" }));
    EXPECT_EQ(recorder.failures[0].detail.message, "No schema objects in database 'main' were found.");

    connection->handle()->exec("create table t (id INTEGER primary key autoincrement, n TEXT collate nocase not "
                               "null unique); create view v as select n from t; create index i on t (n, id);");
    connection->loadSchema(nullptr, nullptr, "main", true, nullptr);
    EXPECT_EQ(recorder.log.back(), "success schema");
    // These point into recorder.schema, so they hold only until the list is changed; the clear
    // further down comes after their last use.
    const SqlSchemaRow* table = nullptr;
    const SqlSchemaRow* view = nullptr;
    const SqlSchemaRow* index = nullptr;
    for (const SqlSchemaRow& row : recorder.schema) {
        // Fails for a table whose name starts with "sqlite_". The autoincrement column makes the
        // engine keep such a table of its own, and it must not be listed.
        EXPECT_NE(row.name.rfind("sqlite_", 0) == 0 && row.type == "table", true) << row.name;
        if (row.type == "table")
            table = &row;
        else if (row.type == "view")
            view = &row;
        else if (row.type == "index")
            index = &row;
    }
    ASSERT_TRUE(table && view && index) << recorder.schema.size();
    ASSERT_EQ(table->columns.size(), 2u);
    EXPECT_TRUE(table->columns[0].primaryKey);
    EXPECT_TRUE(table->columns[0].autoIncrement);
    // The key column was not declared "not null", so it is reported as allowing null although it
    // is the primary key.
    EXPECT_TRUE(table->columns[0].allowNull);
    EXPECT_EQ(table->columns[0].dataType, "INTEGER");
    // The declaration says "nocase"; the report uses the script's spelling, "noCase".
    EXPECT_EQ(table->columns[1].collation, "noCase");
    EXPECT_FALSE(table->columns[1].allowNull);
    ASSERT_EQ(view->columns.size(), 1u);
    // A view's column takes over neither the type nor the "not null" of the table column behind
    // it.
    EXPECT_TRUE(view->columns[0].allowNull);
    EXPECT_FALSE(view->columns[0].hasDataType);
    // The index the unique constraint made is one of the engine's own names, left out like its tables.
    EXPECT_EQ(index->name, "i");
    EXPECT_EQ(index->table, "t");

    // A name with a quote is a value, not text of the query.
    recorder.schema.clear();
    // Put into the query as plain text, this name would make the condition true for every row.
    // Taken as a value it matches nothing, and the load fails.
    std::string name = "t' or '1'='1";
    connection->loadSchema(nullptr, &name, "main", false, nullptr);
    EXPECT_EQ(recorder.failures.back().detail.id, 1008);
    EXPECT_TRUE(recorder.schema.empty());
}

TEST(SqlValueTest, CellsBecomeScriptValuesByDeclaredType)
{
    // A Julian day number: 2451545.0 is noon on 1 January 2000, which the year and hour checks
    // below rely on.
    SqlCell number;
    number.storage = sql::Storage::Real;
    number.number = 2451545.0;
    SqlCell text;
    text.storage = sql::Storage::Text;
    text.text = u"12";
    struct Case {
        const SqlCell* cell;
        Affinity affinity;
        SqlScriptValue::Kind kind;
    };
    // The same cell gives a different kind under each declared type, so the declaration decides
    // along with the storage. A text cell in an Integer column stays text, while under Numeric it
    // may become a number.
    const Case cases[] = {
        { &number, Affinity::Text, SqlScriptValue::NumberAsText },
        { &number, Affinity::Date, SqlScriptValue::DateFromDay },
        { &number, Affinity::Boolean, SqlScriptValue::Boolean },
        { &number, Affinity::Integer, SqlScriptValue::Number },
        { &text, Affinity::Xml, SqlScriptValue::Xml },
        { &text, Affinity::XmlList, SqlScriptValue::XmlList },
        { &text, Affinity::Numeric, SqlScriptValue::NumberOrText },
        { &text, Affinity::Date, SqlScriptValue::DateFromText },
        { &text, Affinity::Boolean, SqlScriptValue::BooleanOfText },
        { &text, Affinity::Integer, SqlScriptValue::Text },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sqlCellToScriptValue(*c.cell, c.affinity).kind, c.kind) << static_cast<int>(c.affinity);
    SqlScriptValue date = sqlCellToScriptValue(number, Affinity::Date);
    EXPECT_EQ(date.date.year, 2000);
    EXPECT_EQ(date.date.hours, 12);
    // No number is set here, so the check relies on a new cell holding 0, which a Boolean column
    // turns into false.
    SqlCell zero;
    zero.storage = sql::Storage::Integer;
    EXPECT_FALSE(sqlCellToScriptValue(zero, Affinity::Boolean).flag);
}

} // namespace
} // namespace tapestry
