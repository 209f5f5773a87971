#pragma once

// The SQL engine layer: the only code that calls the SQL library's C API. It adds what the database
// classes rely on beyond the stock engine: typed column affinities with strict conversions of bound
// column values, a restricted mode for statement texts that come from scripts, a detail record for
// every failure, the connection's format version and raw-key page encryption.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tapestry::sql {

// Engine result codes used by name.
enum ResultCode : int32_t {
    kOk = 0,
    kError = 1,
    kAbort = 4,
    kBusy = 5,
    kReadOnly = 8,
    kInterrupt = 9,
    kCantOpen = 14,
    kMismatch = 20,
    kMisuse = 21,
    kNotADatabase = 26,
    kRow = 100,
    kDone = 101,
    kNotEncrypted = 102,
};

// Open flags.
constexpr int kOpenReadOnly = 1;
constexpr int kOpenReadWrite = 2;
constexpr int kOpenCreate = 4;

// Affinity codes of declared column types.
enum class Affinity : int32_t {
    Xml = 65,
    XmlList = 66,
    Text = 97,
    None = 98,
    Numeric = 99,
    Integer = 100,
    Real = 101,
    Date = 102,
    Boolean = 103,
    Object = 104,
    ByteArray = 105,
};

// The affinity of a declared type name (null or empty: numeric).
Affinity affinityFromDeclaredType(const char* type);

// Storage classes of fetched values.
enum class Storage : int32_t { Integer = 1, Real = 2, Text = 3, Blob = 4, Null = 5 };

// The format version given to new files.
constexpr int32_t kNewFileFormatVersion = 2300000;

// A failure's detail: id (-1 none), the message and its arguments.
struct ErrorDetail {
    int32_t id = -1;
    std::string message;
    std::vector<std::string> arguments;
};

// The detail record of an engine message: the id and arguments of a known pattern, or id -1 with
// the message unchanged.
ErrorDetail detailForEngineMessage(const std::string& message);

// Calendar fields of a date (month 1-12).
struct DateFields {
    int32_t year = 2000;
    int32_t month = 1;
    int32_t day = 1;
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
    int32_t milliseconds = 0;
};
double julianDayFromFields(const DateFields& fields);
// Milliseconds are truncated.
DateFields fieldsFromJulianDay(double julianDay);

// A byte array's stored form: marker 12, the length times two plus one as a 29-bit variable-length
// integer, then the bytes. False when the length needs more than 29 bits.
bool encodeByteArrayBlob(const uint8_t* bytes, size_t length, std::vector<uint8_t>& out);

// True when the file exists and its first 16 bytes are the engine's plain file header.
bool fileHasPlainHeader(const std::string& path);

class Statement;

// One engine connection. Calls are serialized on the handle's own mutex, so the player thread and a
// connection's worker may both use it.
class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the path (":memory:" for a database in memory) with the flags above.
    static int32_t open(const std::string& path, int flags, std::unique_ptr<Database>& out);
    int32_t close();

    // Raw-key encryption of the main database: the key is 16 bytes made from the given ones (repeated
    // when fewer, cut after 16). Busy while the main database is in a transaction; rekey gives
    // kReadOnly on a read-only database and kNotEncrypted when the database has no key.
    int32_t key(const uint8_t* bytes, size_t length);
    int32_t rekey(const uint8_t* bytes, size_t length);
    bool hasKey() const { return m_keyed; }
    bool isMemory() const { return m_memory; }
    const std::string& path() const { return m_path; }
    // Attaches a database file under a name, with an optional key (hex text of its bytes as the
    // raw key; empty for none). Name and path are bound as values, never spliced into the text.
    int32_t attach(const std::string& path, const std::string& name, const std::vector<uint8_t>& key);
    int32_t detach(const std::string& name);

    // The page size of new pages: the cipher's page size for an encrypted database.
    int32_t setPageSize(int32_t size);

    // Runs a text (not restricted); the row callback gets each row's values as texts (null for a
    // null value) and returns false to stop.
    using RowCallback = std::function<bool(int columns, char** values)>;
    int32_t exec(const std::string& sql, const RowCallback& onRow = {});
    // "PRAGMA name" and its first column as an integer (0 without a row).
    int32_t readPragma(const std::string& name, int64_t& value);
    int32_t writePragma(const std::string& name, int64_t value);

    void setFormatVersion(int32_t version) { m_formatVersion = version; }
    int32_t formatVersion() const { return m_formatVersion; }

    // The detail of the last failure (of the handle, or of its most recent statement).
    ErrorDetail lastDetail();
    void setDetail(ErrorDetail detail);
    void clearDetail();

    // An explicit transaction is open (the handle is out of autocommit mode).
    bool inTransaction();
    bool isReadOnly();
    int64_t lastInsertRowId();
    int64_t changes();
    int64_t totalChanges();
    void interrupt();
    // Interrupts any call that runs more than this many engine steps (0: no limit). For readers of
    // files from elsewhere, whose views may recurse without end.
    void setProgressLimit(int steps);

    // Update hook: kind (9 delete, 18 insert, 23 update), table, row id. An empty function removes it.
    using UpdateHook = std::function<void(int kind, const char* table, int64_t rowId)>;
    void setUpdateHook(UpdateHook hook);

    struct ColumnMetadata {
        std::string declaredType; // empty when none
        bool hasDeclaredType = false;
        std::string collation;
        bool notNull = false;
        bool primaryKey = false;
        bool autoIncrement = false;
    };
    int32_t tableColumnMetadata(const char* database, const char* table, const char* column, ColumnMetadata& out);

    // Whether the UTF-16 text holds at least one complete statement.
    static bool isComplete(const std::u16string& text);

    sqlite3* rawHandle() const { return m_db; } // for the engine layer's own statements

private:
    friend class Statement;
    Database(sqlite3* db, std::string path, bool memory);
    int32_t fail(int32_t code); // records the handle's message as the detail
    void recordStatementDetail(const ErrorDetail& detail);
    // Declared types of a table's columns in order (empty when the table is unknown).
    std::vector<std::pair<std::string, std::string>> tableColumns(const std::string& schema, const std::string& table);
    static void updateTrampoline(void* self, int kind, const char* db, const char* table, long long rowId);

    sqlite3* m_db;
    std::string m_path;
    bool m_memory;
    bool m_keyed = false;
    bool m_readOnly = false;
    int32_t m_formatVersion = 0;
    std::mutex m_detailLock;
    ErrorDetail m_detail;
    bool m_hasDetail = false;
    UpdateHook m_updateHook;
    std::mutex m_hookLock;
};

// A prepared statement.
class Statement {
public:
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Prepares the first statement of the text. Restricted mode refuses the statements a script may
    // not run (pragmas, attach, transactions, vacuum...) with kError and their detail, and does not
    // find the engine's own "sqlite_" tables. onAction gets every action code the engine's
    // authorizer reports while preparing.
    static int32_t prepare(Database& db, const std::u16string& text, bool restricted,
        const std::function<void(int action)>& onAction, std::unique_ptr<Statement>& out);
    static int32_t prepare(Database& db, const std::string& text, std::unique_ptr<Statement>& out);

    int32_t step();
    int32_t reset();
    // The last step gave a row and no reset came after it: the statement holds its database's read
    // (or write) transaction until it is stepped to its end, reset or finalized.
    bool hasRowsPending() const { return m_rowsPending; }

    int parameterCount();
    // 0 when the name (with its prefix character) is not a parameter.
    int parameterIndex(const std::string& name);
    const char* parameterName(int index);

    // Binds at the 1-based index. A parameter that is a whole column value (an INSERT value, an
    // UPDATE SET item) takes the column's affinity: a value that cannot be converted fails with
    // kMismatch and a detail (2300, 2301, 2302, 2414).
    int32_t bindInt(int index, int64_t value);
    int32_t bindDouble(int index, double value);
    int32_t bindText(int index, const std::u16string& value);
    int32_t bindBlob(int index, const uint8_t* bytes, size_t length);
    int32_t bindNull(int index);
    int32_t bindDate(int index, const DateFields& fields);
    // The affinity a bound value at the index is converted to (None when it is no column value).
    Affinity parameterAffinity(int index) const;

    int columnCount();
    std::string columnName(int column);
    Storage columnStorage(int column);
    double columnDouble(int column);
    int64_t columnInt(int column);
    std::u16string columnText(int column);
    std::string columnTextUtf8(int column);
    std::vector<uint8_t> columnBlob(int column);
    // The affinity of the result column's declared type; None when it is no table column.
    Affinity columnAffinity(int column);

    sqlite3_stmt* raw() const { return m_stmt; }

private:
    Statement(Database& db, sqlite3_stmt* stmt);
    int32_t bindResult(int32_t code);
    int32_t convertFailure(int32_t detailId, const char* message);
    void findColumnParameters(const std::string& text);

    Database& m_db;
    sqlite3_stmt* m_stmt;
    bool m_rowsPending = false;
    std::vector<Affinity> m_parameterAffinity; // by 1-based index
};

} // namespace tapestry::sql
