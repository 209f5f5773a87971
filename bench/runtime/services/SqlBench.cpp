// 100,000 inserts in one transaction and a full select of them, through a synchronous connection's
// statements (parameter records bound with the column affinities, rows copied and handed over as
// row records) beside the same statements run on the engine's C API directly (prepared once, bound,
// stepped and reset; the select reads each column once).
#include "runtime/services/SqlConnection.h"

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tapestry;

// Times two jobs, inserting kRows rows and selecting them back, each through SqlStatementCore and
// through SQLite's C functions. In the statement benchmarks one Counter listens to both the
// connection and the statement: its failures reveal a lost insert, its rows a short select.
// Inserts get a new, empty database for each iteration, while the selects fill one before the
// timed loop and then only read it. kRows must stay equal to the 100000 written in the SQL text of
// openTable.
constexpr int kRows = 100000;

struct Counter final : SqlConnectionListener, SqlStatementListener {
    void onSuccess(const SqlCall&) override { }
    void onFailure(const SqlCall&, const SqlError&) override { ++failures; }
    void onUpdate(int, const std::string&, double) override { }
    void onSchemaRows(std::vector<SqlSchemaRow>&, bool) override { }
    void onSchemaDone(const SqlCall&) override { }
    // Adds to rows instead of setting it, so the total is right however many batches a select
    // arrives in.
    void onRows(const std::vector<SqlColumn>&, std::vector<SqlRow>& r) override { rows += r.size(); }
    void onResult(const SqlExecuteResult&, const SqlResponderRef&) override { }
    size_t rows = 0;
    int failures = 0;
};

// The names carry the colon, as in the SQL text. The records are built anew for each row inside
// the timed part, so their cost is in the figure.
std::vector<SqlParameter> rowParameters(int i)
{
    std::vector<SqlParameter> p(2);
    p[0].named = true;
    p[0].name = u":n";
    p[0].type = SqlParameter::Int;
    p[0].intValue = i;
    p[1].named = true;
    p[1].name = u":s";
    p[1].type = SqlParameter::Text;
    p[1].text = u"row text of moderate length";
    return p;
}

// A connection in memory with the table; filled with the rows when fill is set.
std::shared_ptr<SqlConnectionCore> openTable(Counter& counter, bool fill)
{
    // The connection is given the address of counter, so the callers declare the counter first and
    // it is destroyed last.
    auto connection = std::make_shared<SqlConnectionCore>(nullptr, nullptr, &counter);
    connection->open(true, ":memory:", 6, false, 1024, false, {}, nullptr);
    connection->handle()->exec("create table t (n INTEGER, s TEXT)");
    if (fill)
        connection->handle()->exec("with recursive r(i) as (select 1 union all select i + 1 from r where i < 100000) "
                                   "insert into t select i, 'row text of moderate length' from r");
    return connection;
}

void BM_InsertsThroughStatements(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Counter counter;
        auto connection = openTable(counter, false);
        auto statement = std::make_shared<SqlStatementCore>(&counter);
        statement->setConnection(connection);
        state.ResumeTiming();
        // One transaction spans all the inserts, so there is a single commit and not one for each
        // row.
        connection->begin("begin;", nullptr);
        for (int i = 0; i < kRows; ++i)
            statement->execute(u"insert into t (n, s) values (:n, :s)", rowParameters(i), false, -1, nullptr);
        connection->commit(nullptr);
        state.PauseTiming();
        if (counter.failures)
            state.SkipWithError("an insert failed");
        statement->setConnection(nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_InsertsThroughCApi(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        // The encoding has to be chosen before the first table is created, as it is fixed from
        // then on. With UTF-16 the text bound below is stored without conversion.
        sqlite3_exec(db, "PRAGMA encoding = 'UTF-16'; create table t (n INTEGER, s TEXT)", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "begin;", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare16_v2(db, u"insert into t (n, s) values (:n, :s)", -1, &stmt, nullptr);
        const std::u16string text = u"row text of moderate length";
        for (int i = 0; i < kRows; ++i) {
            sqlite3_bind_int(stmt, sqlite3_bind_parameter_index(stmt, ":n"), i);
            // The length is in bytes, not characters: 27 characters give 54. SQLITE_TRANSIENT
            // makes the engine take its own copy of the text.
            sqlite3_bind_text16(stmt, sqlite3_bind_parameter_index(stmt, ":s"), text.data(),
                static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
            sqlite3_step(stmt);
            // A statement must be reset before new values can be bound and it can be stepped
            // again.
            sqlite3_reset(stmt);
        }
        // The statement is finalized before the database is closed, since sqlite3_close refuses
        // while one is still open.
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SelectThroughStatements(benchmark::State& state)
{
    Counter counter;
    auto connection = openTable(counter, true);
    auto statement = std::make_shared<SqlStatementCore>(&counter);
    statement->setConnection(connection);
    for (auto _ : state) {
        // Cleared for each iteration, as the same counter serves all of them. The check right
        // after execute works because a synchronous connection delivers its rows before the call
        // returns.
        counter.rows = 0;
        statement->execute(u"select n, s from t", {}, false, -1, nullptr);
        if (counter.rows != kRows)
            state.SkipWithError("rows missing");
    }
    statement->setConnection(nullptr);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SelectThroughCApi(benchmark::State& state)
{
    Counter counter;
    auto connection = openTable(counter, true);
    // The handle is borrowed from the connection, which goes on owning it, so it is not closed
    // here.
    sqlite3* db = connection->handle()->rawHandle();
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare16_v2(db, u"select n, s from t", -1, &stmt, nullptr);
        size_t rows = 0;
        double sum = 0;
        size_t bytes = 0;
        // The loop stops on an error as well as at the end of the rows; the comparison with kRows
        // below catches a select that was cut short.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            sum += sqlite3_column_double(stmt, 0);
            const void* text = sqlite3_column_text16(stmt, 1);
            // The size is asked for after the text, once the value is in UTF-16. A null text would
            // add 1, which puts the pointer to use too.
            bytes += static_cast<size_t>(sqlite3_column_bytes16(stmt, 1)) + (text ? 0 : 1);
            ++rows;
        }
        sqlite3_finalize(stmt);
        // Keeps the compiler from dropping the sum, and bytes likewise below, as nothing else uses
        // them.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(bytes);
        if (rows != kRows)
            state.SkipWithError("rows missing");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_InsertsThroughStatements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertsThroughCApi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectThroughStatements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectThroughCApi)->Unit(benchmark::kMillisecond);

} // namespace
