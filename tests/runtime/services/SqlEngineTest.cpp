/*
 * Exercises the SQL layer from outside, through Database, Statement and the free conversion
 * functions, and compares result codes, detail records and stored values with fixed expectations.
 * Tests that need a database share a fixture that gives each one its own temporary directory and a
 * helper for opening one in memory. Many tests walk a table of cases: a text is prepared or
 * executed, its code is compared, and the connection's last detail is read before another call can
 * replace it. The file tests also run the sqlcipher and sqlite3 command-line tools through the
 * shell, so both must be on the path.
 */
#include "runtime/services/SqlEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace tapestry::sql;

namespace {

// Widens byte by byte, one UTF-16 unit per char, so it suits ASCII text only: a multi-byte UTF-8
// character would become several unrelated units. The pointer must not be null.
std::u16string u(const char* text)
{
    std::u16string out;
    // The inner cast to unsigned char matters where char is signed: byte 0xE9 becomes 0x00E9,
    // while a direct cast would sign-extend it to 0xFFE9.
    for (const char* p = text; *p; ++p)
        out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return out;
}

// Collects what the command writes to standard output. The exit status is dropped and a failed
// popen gives an empty string, so callers append 2>&1 to get a tool's error text into the compared
// output.
std::string runTool(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 256> buffer {};
    // Each pass takes at most 255 characters or one line, whichever ends first. Longer lines
    // arrive in pieces and are joined by the append.
    while (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe))
        output += buffer.data();
    pclose(pipe);
    return output;
}

// Fixture whose directory lives exactly as long as one test. Objects local to a test body are
// destroyed before TearDown runs, so databases held there are gone when the directory is deleted.
class SqlEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep parallel runs apart, for example
        // sql-engine-4711-AttachBindsNameAndPathAsValues.
        m_dir = std::filesystem::temp_directory_path()
            / ("sql-engine-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left a directory of the same name once process
        // ids repeat; old database files in it would make the create statements fail.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string file(const char* name) { return (m_dir / name).string(); }

    // Uses EXPECT because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    std::unique_ptr<Database> openMemory()
    {
        std::unique_ptr<Database> db;
        EXPECT_EQ(Database::open(":memory:", kOpenReadWrite | kOpenCreate, db), kOk);
        return db;
    }

    // Prepares, binds one value through `bind` and runs the statement.
    template <typename Bind> int32_t runBound(Database& db, const char* sql, Bind bind)
    {
        // The first code other than kOk from prepare or bind is returned as it is, otherwise the
        // code of a single step, so a finished insert yields kDone. The statement dies on return,
        // before the caller changes the table again.
        std::unique_ptr<Statement> st;
        int32_t rc = Statement::prepare(db, u(sql), true, {}, st);
        if (rc != kOk)
            return rc;
        rc = bind(*st);
        if (rc != kOk)
            return rc;
        return st->step();
    }

    std::filesystem::path m_dir;
};

// The cases fix the matching rules: letter case is ignored, a length suffix such as (20) does not
// matter, BLOB wins over REAL in REALBLOB, and an empty or null type falls back to Numeric.
TEST(SqlAffinityTest, DeclaredTypesMapToTheirCodes)
{
    struct Case {
        const char* type;
        Affinity affinity;
    };
    const Case cases[] = {
        { "INTEGER", Affinity::Integer },
        { "INT", Affinity::Integer },
        { "UINT", Affinity::Integer },
        { "BIGINT", Affinity::Integer },
        { "STRING", Affinity::Text },
        { "VARCHAR(20)", Affinity::Text },
        { "text", Affinity::Text },
        { "BOOLEAN", Affinity::Boolean },
        { "DATE", Affinity::Date },
        { "DATETIME", Affinity::Date },
        { "XML", Affinity::Xml },
        { "XMLLIST", Affinity::XmlList },
        { "OBJECT", Affinity::Object },
        { "BYTEARRAY", Affinity::ByteArray },
        { "NUMBER", Affinity::Numeric },
        { "DOUBLE", Affinity::Real },
        { "BLOB", Affinity::None },
        { "REALBLOB", Affinity::None },
        { "", Affinity::Numeric },
        { nullptr, Affinity::Numeric },
    };
    for (const Case& c : cases)
        EXPECT_EQ(affinityFromDeclaredType(c.type), c.affinity) << (c.type ? c.type : "(null)");
}

// A value bound to a parameter is converted to the affinity of the column it is meant for, or
// refused with kMismatch. That column must be found from a column list, from the table's order
// when there is no list, or from the set clause of an update.
TEST_F(SqlEngineTest, BoundColumnValuesTakeTheColumnsAffinity)
{
    auto db = openMemory();
    ASSERT_EQ(db->exec("create table t (b BOOLEAN, i INTEGER, d DATE, s VARCHAR, n NUMBER, o OBJECT)"), kOk);
    // The detail is compared only when the statement does not finish, so -1 in the successful rows
    // is just a filler, and stored and column may be null in the failing ones.
    struct Case {
        const char* sql;
        const char16_t* text; // bound as text, or null to bind `number`
        double number;
        int32_t result;
        int32_t detail;
        const char* stored; // typeof and value in the table afterwards
        const char* column;
    };
    // Boolean takes non-empty text or a non-zero number as 1, so -7 stores 1. Integer accepts 2.0
    // but refuses 2.5, and the two mismatches differ in detail: 2300 for text, 2302 for a
    // fraction. Dates become Julian days, which start at noon: 2000-01-01 12:00 is 2451545.0, and
    // six hours later adds 0.25.
    const Case cases[] = {
        { "insert into t (b) values (?)", u"yes", 0, kDone, -1, "integer:1", "b" },
        { "insert into t (b) values (?)", u"", 0, kDone, -1, "integer:0", "b" },
        { "insert into t (b) values (?)", nullptr, 0, kDone, -1, "integer:0", "b" },
        { "insert into t (b) values (?)", nullptr, -7, kDone, -1, "integer:1", "b" },
        { "insert into t (i) values (:v)", u"abc", 0, kMismatch, 2300, nullptr, nullptr },
        { "insert into t (i) values (?)", nullptr, 2.5, kMismatch, 2302, nullptr, nullptr },
        { "insert into t (i) values (?)", nullptr, 2.0, kDone, -1, "integer:2", "i" },
        { "insert into t (i) values (?)", u" 42 ", 0, kDone, -1, "integer:42", "i" },
        { "insert into t (n) values (?)", u"2.5", 0, kDone, -1, "real:2.5", "n" },
        { "insert into t (d) values (?)", u"2000-01-01 18:00:00", 0, kDone, -1, "real:2451545.25", "d" },
        { "insert into t (d) values (?)", u"not a date", 0, kMismatch, 2301, nullptr, nullptr },
        { "insert into t (s) values (?)", nullptr, 12.5, kDone, -1, "text:12.5", "s" },
        { "insert into t (o) values (?)", u"abc", 0, kDone, -1, "text:abc", "o" },
        // No column list: the table's columns in order.
        { "insert into t values (?, null, null, null, null, null)", u"x", 0, kDone, -1, "integer:1", "b" },
        { "update t set i = ?", u"nope", 0, kMismatch, 2300, nullptr, nullptr },
        { "update t set b = ? where 1", nullptr, 3, kDone, -1, "integer:1", "b" },
    };
    for (const Case& c : cases) {
        // Every case starts from one row of nulls. The updates need a row to change, and the not
        // null filter in the query below keeps that row from being taken for an inserted one.
        ASSERT_EQ(db->exec("delete from t; insert into t default values;"), kOk);
        int32_t rc = runBound(*db, c.sql, [&](Statement& st) {
            if (c.text)
                return st.bindText(1, c.text);
            return st.bindDouble(1, c.number);
        });
        EXPECT_EQ(rc, c.result) << c.sql;
        if (rc != kDone) {
            EXPECT_EQ(db->lastDetail().id, c.detail) << c.sql;
            continue;
        }
        std::string column = c.column;
        // Fresh for each case: if the query fails or finds no row it stays empty and the
        // comparison reports it.
        std::string seen;
        db->exec("select typeof(" + column + ") || ':' || " + column + " from t where " + column
                + " is not null order by rowid desc limit 1",
            [&](int, char** values) {
                seen = values[0] ? values[0] : "";
                return false;
            });
        EXPECT_EQ(seen, c.stored) << c.sql;
    }
}

TEST_F(SqlEngineTest, LiteralsKeepTheEnginesAffinityAndByteArraysAreWrapped)
{
    auto db = openMemory();
    ASSERT_EQ(db->exec("create table t (i INTEGER, a BYTEARRAY)"), kOk);
    // A literal inside the text is no bound value: the engine stores it as its own affinity says.
    ASSERT_EQ(db->exec("insert into t (i) values ('abc')"), kOk);
    const uint8_t bytes[] = { 1, 2, 3 };
    ASSERT_EQ(
        runBound(*db, "insert into t (a) values (?)", [&](Statement& st) { return st.bindBlob(1, bytes, 3); }), kDone);
    // Ordering by rowid puts the literal row first and the byte array row second, which the two
    // steps below rely on.
    std::unique_ptr<Statement> st;
    ASSERT_EQ(Statement::prepare(*db, u("select i, a, i + 1 from t order by rowid"), true, {}, st), kOk);
    ASSERT_EQ(st->step(), kRow);
    // Storage and affinity are separate answers: the column is declared INTEGER, yet the engine
    // keeps 'abc' as text because it does not look like a number.
    EXPECT_EQ(st->columnStorage(0), Storage::Text);
    EXPECT_EQ(st->columnAffinity(0), Affinity::Integer);
    EXPECT_EQ(st->columnAffinity(2), Affinity::None); // no table column
    ASSERT_EQ(st->step(), kRow);
    EXPECT_EQ(st->columnAffinity(1), Affinity::ByteArray);
    // The wrapper is a leading 12, then the length as 2 * 3 + 1 = 7, then the bytes themselves.
    EXPECT_EQ(st->columnBlob(1), (std::vector<uint8_t> { 12, 7, 1, 2, 3 }));

    std::vector<uint8_t> out;
    // 300 bytes give 2 * 300 + 1 = 601, too large for seven bits. The length is split into 4 and
    // 89, high part first with the top bit set: 0x84, 0x59. One marker byte, two length bytes and
    // 300 data bytes make 303.
    std::vector<uint8_t> big(300);
    ASSERT_TRUE(encodeByteArrayBlob(big.data(), big.size(), out));
    EXPECT_EQ(out[0], 12);
    EXPECT_EQ(out[1], 0x84); // 601 = 0b100_1011001
    EXPECT_EQ(out[2], 0x59);
    EXPECT_EQ(out.size(), 303u);
}

TEST_F(SqlEngineTest, RestrictedModeRefusesWhatScriptsMayNotRun)
{
    auto db = openMemory();
    ASSERT_EQ(db->exec("create table t (a)"), kOk);
    struct Case {
        const char* sql;
        int32_t detail;
        const char* message;
    };
    // The refusal looks past leading blanks and comments and ignores letter case. Detach shares
    // attach's detail and message, rollback to a savepoint counts as a plain rollback, and the
    // schema tables are reported in lower case however they were written.
    const Case cases[] = {
        { "PRAGMA user_version", 2005, "PRAGMA is not allowed in SQL." },
        { "attach ':memory:' as x", 2053, "ATTACH is not allowed from SQL." },
        { "detach main", 2053, "ATTACH is not allowed from SQL." },
        { "  -- note\n vacuum", 2037, "VACUUM is not allowed from SQL." },
        { "analyze", 2051, "ANALYZE is not allowed in SQL." },
        { "begin", 2083, "BEGIN is not allowed in SQL." },
        { "commit", 2084, "COMMIT is not allowed in SQL." },
        { "rollback", 2085, "ROLLBACK is not allowed in SQL." },
        { "savepoint s", 2506, "SAVEPOINT is not allowed in SQL." },
        { "release s", 2507, "RELEASE is not allowed in SQL." },
        { "rollback to s", 2085, "ROLLBACK is not allowed in SQL." },
        { "select * from sqlite_master", 2013, "no such table: sqlite_master" },
        { "select name from SQLITE_MASTER", 2013, "no such table: sqlite_master" },
        { "select count(*) from main.sqlite_master", 2013, "no such table: sqlite_master" },
        { "select 1 from t join sqlite_temp_master", 2013, "no such table: sqlite_temp_master" },
    };
    // Statements are only prepared here, never stepped. The refusal must therefore come from
    // prepare itself, and the unrestricted begin or savepoint leaves no transaction open for the
    // next case.
    for (const Case& c : cases) {
        std::unique_ptr<Statement> st;
        EXPECT_EQ(Statement::prepare(*db, u(c.sql), true, {}, st), kError) << c.sql;
        ErrorDetail d = db->lastDetail();
        EXPECT_EQ(d.id, c.detail) << c.sql;
        EXPECT_EQ(d.message, c.message) << c.sql;
        // The connection's own texts are not restricted.
        EXPECT_EQ(Statement::prepare(*db, u(c.sql), false, {}, st), kOk) << c.sql;
    }
    // Creating a table through a restricted text writes the engine's own table and reports the
    // create as its first action, not the insert into the schema.
    std::vector<int> actions;
    std::unique_ptr<Statement> st;
    // The callback receives its action codes during prepare, since this statement is never run.
    ASSERT_EQ(Statement::prepare(
                  *db, u("create table u (b)"), true, [&](int a) { actions.push_back(a); }, st),
        kOk);
    // Must stop the test here, because front() on an empty vector is undefined.
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.front(), 2); // create table
}

TEST_F(SqlEngineTest, EngineMessagesBecomeDetailRecords)
{
    auto db = openMemory();
    ASSERT_EQ(db->exec("create table t (a primary key)"), kOk);
    struct Case {
        const char* sql;
        int32_t detail;
        const char* argument;
    };
    // A null argument means the argument list is not checked. The last case has no detail number
    // of its own and expects -1, but still a message. In the double insert the second statement
    // breaks the primary key, and the column is named as table.column.
    const Case cases[] = {
        { "selec 1", 2003, "selec" },
        { "select * from nothere", 2013, "nothere" },
        { "select b from t", 2036, "b" },
        { "create table t (a)", 2061, "t" },
        { "create table p (a primary key, b primary key)", 2065, "p" },
        { "create table q (a TEXT primary key autoincrement)", 2066, nullptr },
        { "insert into t values (1); insert into t values (1)", 2410, "t.a" },
        { "release nosuch", 2508, "nosuch" },
        { "select zeroblob()", -1, nullptr },
    };
    for (const Case& c : cases) {
        EXPECT_NE(db->exec(c.sql), kOk) << c.sql;
        ErrorDetail d = db->lastDetail();
        EXPECT_EQ(d.id, c.detail) << c.sql << ": " << d.message;
        if (c.argument) {
            ASSERT_EQ(d.arguments.size(), 1u) << c.sql;
            EXPECT_EQ(d.arguments[0], c.argument);
        }
        EXPECT_FALSE(d.message.empty());
    }
}

// Needs no open database; both conversions are free functions.
TEST_F(SqlEngineTest, JulianDaysRoundTripCalendarFields)
{
    // Covers noon, where a Julian day has no fraction, midnight, the last millisecond of a leap
    // day, and the first day of the Gregorian calendar.
    const DateFields samples[] = {
        { 2000, 1, 1, 12, 0, 0, 0 },
        { 1970, 1, 1, 0, 0, 0, 0 },
        { 2024, 2, 29, 23, 59, 59, 999 },
        { 1582, 10, 15, 6, 30, 15, 123 },
    };
    EXPECT_DOUBLE_EQ(julianDayFromFields(samples[0]), 2451545.0);
    for (const DateFields& f : samples) {
        // Near day 2.45 million a double resolves about 40 microseconds, enough for milliseconds,
        // but only if the way back rounds: cutting off could turn 999 into 998.
        DateFields back = fieldsFromJulianDay(julianDayFromFields(f));
        EXPECT_EQ(back.year, f.year);
        EXPECT_EQ(back.month, f.month);
        EXPECT_EQ(back.day, f.day);
        EXPECT_EQ(back.hours, f.hours);
        EXPECT_EQ(back.minutes, f.minutes);
        EXPECT_EQ(back.seconds, f.seconds);
        EXPECT_EQ(back.milliseconds, f.milliseconds);
    }
}

TEST_F(SqlEngineTest, KeysEncryptTheFileAndRekeyRoundTrips)
{
    const uint8_t key[16] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
    const uint8_t other[16] = { 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9 };
    std::string path = file("enc.db");
    {
        std::unique_ptr<Database> db;
        ASSERT_EQ(Database::open(path, kOpenReadWrite | kOpenCreate, db), kOk);
        // The key has to be set before the first statement touches the file, since the first pages
        // written already depend on it.
        ASSERT_EQ(db->key(key, 16), kOk);
        ASSERT_EQ(db->exec("create table t (a); insert into t values (7);"), kOk);
    }
    EXPECT_FALSE(fileHasPlainHeader(path));
    // Returns the result code of reading the schema, not a number of rows. Opening is expected to
    // succeed even with a wrong or absent key, because the mismatch shows only when the first page
    // is read.
    auto count = [&](const uint8_t* k, size_t n) {
        std::unique_ptr<Database> db;
        EXPECT_EQ(Database::open(path, kOpenReadWrite, db), kOk);
        if (k)
            db->key(k, n);
        return db->exec("select * from sqlite_master");
    };
    EXPECT_EQ(count(key, 16), kOk);
    EXPECT_EQ(count(other, 16), kNotADatabase);
    EXPECT_EQ(count(nullptr, 0), kNotADatabase);
    {
        std::unique_ptr<Database> db;
        ASSERT_EQ(Database::open(path, kOpenReadWrite, db), kOk);
        ASSERT_EQ(db->key(key, 16), kOk);
        ASSERT_EQ(db->exec("begin"), kOk);
        // Changing the key rewrites the whole file, so it is refused with kBusy inside a
        // transaction and works once that is committed.
        EXPECT_EQ(db->rekey(other, 16), kBusy);
        ASSERT_EQ(db->exec("commit"), kOk);
        EXPECT_EQ(db->rekey(other, 16), kOk);
    }
    EXPECT_EQ(count(key, 16), kNotADatabase);
    EXPECT_EQ(count(other, 16), kOk);

    // The command-line tool reads the file with the same raw key: the 16 bytes, repeated to the
    // cipher's 32-byte key.
    std::string hex = "09090909090909090909090909090909";
    std::string seen = runTool(
        "sqlcipher '" + path + "' \"PRAGMA key=\\\"x'" + hex + hex + "'\\\";\" " + "\"select a from t;\" 2>&1");
    EXPECT_NE(seen.find("7"), std::string::npos) << seen;

    // A short key is repeated: four bytes open what the same four bytes four times made.
    std::string shortPath = file("short.db");
    const uint8_t four[4] = { 1, 2, 3, 4 };
    const uint8_t sixteen[16] = { 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4 };
    {
        std::unique_ptr<Database> db;
        ASSERT_EQ(Database::open(shortPath, kOpenReadWrite | kOpenCreate, db), kOk);
        ASSERT_EQ(db->key(four, 4), kOk);
        ASSERT_EQ(db->exec("create table t (a)"), kOk);
    }
    std::unique_ptr<Database> db;
    ASSERT_EQ(Database::open(shortPath, kOpenReadWrite, db), kOk);
    ASSERT_EQ(db->key(sixteen, 16), kOk);
    // Reading the table is the real check: it fails unless both spellings of the key lead to the
    // same cipher key.
    EXPECT_EQ(db->exec("select * from t"), kOk);
}

// A database that never had a key stays in the ordinary format, and rekey reports kNotEncrypted
// instead of converting it.
TEST_F(SqlEngineTest, PlainFilesAreReadByTheStockToolAndCannotBeRekeyed)
{
    std::string path = file("plain.db");
    {
        std::unique_ptr<Database> db;
        ASSERT_EQ(Database::open(path, kOpenReadWrite | kOpenCreate, db), kOk);
        ASSERT_EQ(
            db->exec("create table t (a TEXT); insert into t values ('hello'); insert into t values ('two');"), kOk);
        const uint8_t key[16] = {};
        EXPECT_EQ(db->rekey(key, 16), kNotEncrypted);
    }
    EXPECT_TRUE(fileHasPlainHeader(path));
    // The tool separates columns with a bar by default, and the rowids 1 and 2 follow the order of
    // insertion. Error text from the tool would also break this exact match.
    EXPECT_EQ(runTool("sqlite3 '" + path + "' 'select rowid, a from t;' 2>&1"), "1|hello\n2|two\n");
    auto memory = openMemory();
    const uint8_t key[16] = {};
    EXPECT_EQ(memory->key(key, 16), kOk);
    EXPECT_FALSE(memory->hasKey()); // a database in memory gets no cipher
    EXPECT_EQ(memory->rekey(key, 16), kNotEncrypted);
}

TEST_F(SqlEngineTest, AttachBindsNameAndPathAsValues)
{
    auto db = openMemory();
    ASSERT_EQ(db->exec("create table t (a); insert into t values (1);"), kOk);
    // The quote would end a string literal if the name were pasted into the attach text, and the
    // drop after it would run. The row count below shows that the table survived.
    std::string name = "x'; drop table t; --";
    ASSERT_EQ(db->attach(file("other.db"), name, {}), kOk);
    int rows = 0;
    ASSERT_EQ(db->exec("select count(*) from t",
                  [&](int, char** v) {
                      rows = std::atoi(v[0]);
                      return true;
                  }),
        kOk);
    EXPECT_EQ(rows, 1);
    std::string seen;
    // Each row holds sequence number, schema name and file path, so v[1] is the name, which must
    // come back unchanged.
    db->exec("PRAGMA database_list", [&](int, char** v) {
        if (v[1] && std::string(v[1]) == name)
            seen = v[1];
        return true;
    });
    EXPECT_EQ(seen, name);
    // An encrypted attachment with its own key.
    const uint8_t key[16] = { 5 };
    ASSERT_EQ(db->attach(file("enc.db"), "e", std::vector<uint8_t>(key, key + 16)), kOk);
    // Something has to be written first: a newly attached database has no header on disk until its
    // first change is committed.
    ASSERT_EQ(db->exec("create table e.z (a); insert into e.z values (3);"), kOk);
    EXPECT_FALSE(fileHasPlainHeader(file("enc.db")));
}

} // namespace
