#pragma once

// The native core of SQL connections and statements: the operations a connection runs (at once for
// a synchronous connection, queued on the connection's own worker for an asynchronous one), the
// statement executions with their parameter binding and row batches, the schema loads, cancel and
// update notifications. Outcomes reach the script objects through SqlConnectionListener and
// SqlStatementListener on the player's thread; nothing here touches a script object.

#include "runtime/platform/Result.h"
#include "runtime/services/BackgroundWorkManager.h"
#include "runtime/services/SqlEngine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tapestry {

class SqlConnectionCore;
class SqlConnectionWorker;
class SqlOperation;
class SqlStatementCore;

// What the script side passes as a responder: kept by the operation until its report, dropped when
// the operation is cancelled.
class SqlResponder {
public:
    virtual ~SqlResponder() = default;
};
using SqlResponderRef = std::shared_ptr<SqlResponder>;

// The error id of an engine result code.
int32_t sqlErrorIdForResult(int32_t resultCode);
// The runtime's message text of an SQL error id (empty when unknown).
const char* sqlErrorMessage(int32_t errorId);
// The message of a detail id of the operations (1001-1011), with its "%s" filled from the arguments.
std::string sqlOperationDetailMessage(int32_t detailId, const std::vector<std::string>& arguments);
// A name as a quoted identifier, embedded quotes doubled (savepoint names: `"a""b"`).
std::string sqlQuoteName(const std::string& name);
// The event type and error operation value of an operation name ("OPEN" gives "open").
const char* sqlEventTypeForOperation(const std::string& operationName);

// Why an operation failed: the engine's result code (sqlErrorIdForResult gives its error id) and the
// detail record (id -1 and an empty message when none).
struct SqlError {
    int32_t resultCode = 0;
    sql::ErrorDetail detail;
};
using SqlStatus = Result<void, SqlError>;

// The operation a report is about and where it goes: a synchronous connection's failures are raised
// at once.
struct SqlCall {
    std::string operation; // "OPEN", "EXECUTE" ...
    SqlResponderRef responder;
    bool synchronous = false;
};

// One fetched value: its storage class and a copy.
struct SqlCell {
    sql::Storage storage = sql::Storage::Null;
    double number = 0; // integer and real values, read as doubles
    std::u16string text;
    std::vector<uint8_t> blob;
};
struct SqlColumn {
    std::string name; // dots replaced by underscores
    sql::Affinity affinity = sql::Affinity::None;
};
struct SqlRow {
    std::vector<SqlCell> cells;
    size_t bytes = 0; // 8 per column plus the values' sizes
};

// A script value a fetched cell becomes, by its storage and its column's declared type.
struct SqlScriptValue {
    enum Kind {
        Null,
        Number, // number
        NumberAsText, // number, converted to a String
        Text, // text
        Boolean, // flag
        DateFromDay, // date: the local fields of the Julian day in number
        DateFromText, // a Date built from text
        Xml, // an XML from text, or the text when that fails
        XmlList,
        NumberOrText, // the number text converts to, or the text when that is NaN
        BooleanOfText, // ToBoolean of text
        DecodedObject, // blob read once as an encoded object
    } kind
        = Null;
    double number = 0;
    bool flag = false;
    sql::DateFields date;
    const std::u16string* text = nullptr;
    const std::vector<uint8_t>* blob = nullptr;
};
SqlScriptValue sqlCellToScriptValue(const SqlCell& cell, sql::Affinity affinity);

// One parameter record of an execution.
struct SqlParameter {
    enum Type : int32_t {
        Int = 0,
        Double = 1,
        Text = 2,
        Object = 3,
        Null = 4,
        Boolean = 5,
        Date = 6,
        Xml = 7,
        XmlList = 8,
    };
    bool named = false;
    std::u16string name;
    int32_t index = -1;
    Type type = Null;
    int32_t intValue = 0;
    double doubleValue = 0;
    std::u16string text;
    std::vector<uint8_t> bytes; // the encoded object
    sql::DateFields date; // the local calendar fields of a Date
};

// What an execution delivers.
struct SqlExecuteResult {
    double rowsAffected = 0;
    double lastInsertRowId = 0;
    bool complete = true;
};

// A row of the master table as a schema load reads it.
struct SqlSchemaColumn {
    std::string name;
    bool primaryKey = false;
    bool allowNull = true;
    bool autoIncrement = false;
    bool hasDataType = false;
    std::string dataType;
    std::string collation; // "binary" or "noCase"
};
struct SqlSchemaRow {
    std::string type; // "table", "view", "index", "trigger"
    std::string name;
    bool hasSql = false;
    std::string sql;
    std::string table;
    std::string database;
    bool hasColumns = false;
    std::vector<SqlSchemaColumn> columns;
};

// The script side of a connection (player thread).
class SqlConnectionListener {
public:
    virtual ~SqlConnectionListener() = default;
    // Success of every operation but "EXECUTE" and "SCHEMA" (whose successes come below); failure of
    // every operation.
    virtual void onSuccess(const SqlCall& call) = 0;
    virtual void onFailure(const SqlCall& call, const SqlError& error) = 0;
    // Kind 9 delete, 18 insert, 23 update.
    virtual void onUpdate(int kind, const std::string& table, double rowId) = 0;
    // Schema rows in batches; last is set with the final batch.
    virtual void onSchemaRows(std::vector<SqlSchemaRow>& rows, bool last) = 0;
    virtual void onSchemaDone(const SqlCall& call) = 0;
};

// The script side of a statement (player thread).
class SqlStatementListener {
public:
    virtual ~SqlStatementListener() = default;
    virtual void onRows(const std::vector<SqlColumn>& columns, std::vector<SqlRow>& rows) = 0;
    virtual void onResult(const SqlExecuteResult& result, const SqlResponderRef& responder) = 0;
    virtual void onFailure(const SqlCall& call, const SqlError& error) = 0;
};

// The native side of one statement.
class SqlStatementCore : public std::enable_shared_from_this<SqlStatementCore> {
public:
    explicit SqlStatementCore(SqlStatementListener* listener = nullptr);
    ~SqlStatementCore();

    void setListener(SqlStatementListener* listener) { m_listener = listener; }
    SqlStatementListener* listener() const { return m_listener; }

    std::shared_ptr<SqlConnectionCore> connection() const { return m_connection; }
    // Moves the statement from its old connection's list to the new one's.
    void setConnection(const std::shared_ptr<SqlConnectionCore>& connection);

    bool prepared() const { return m_prepared != nullptr; }
    bool executing() const { return m_executing; }
    bool complete() const { return m_complete; }
    bool isExecuting() const { return m_executing || !m_complete; }
    int32_t kind() const { return m_kind; }
    // As the last reported execution left it (player thread): the statement holds rows still to
    // fetch, and with them a read transaction of its connection.
    bool holdsPendingRows() const { return m_reportedRowsPending; }

    // Queue "EXECUTE" (with a text) or continue stepping (without); nothing without a connection.
    void execute(const std::u16string& text, std::vector<SqlParameter> parameters, bool discardPrepared,
        int32_t prefetch, SqlResponderRef responder);
    void next(int32_t prefetch, SqlResponderRef responder);
    void cancel();

    // Finalizes the prepared form, clears the cancel request, sets complete and forgets the kind.
    void reset();

private:
    friend class SqlConnectionCore;
    friend class SqlExecuteOperation;

    // The player thread reset the statement (or learnt that it was reset): it holds no rows, and an
    // execution queued before it reports none.
    void forgetPendingRows()
    {
        m_reportedRowsPending = false;
        ++m_playerResets;
    }

    SqlStatementListener* m_listener;
    std::shared_ptr<SqlConnectionCore> m_connection;
    std::unique_ptr<sql::Statement> m_prepared;
    std::atomic<SqlOperation*> m_currentOperation { nullptr };
    bool m_complete = true;
    bool m_executing = false;
    std::atomic<bool> m_cancelRequested { false };
    int32_t m_kind = -1;
    // Player thread only: set from each reported execution, cleared by the resets it sees.
    bool m_reportedRowsPending = false;
    uint32_t m_playerResets = 0;
};

// The native side of one connection.
class SqlConnectionCore : public std::enable_shared_from_this<SqlConnectionCore> {
public:
    SqlConnectionCore(ASyncPlayer* player, ASyncManager* registry = nullptr, SqlConnectionListener* listener = nullptr);
    ~SqlConnectionCore();

    void setListener(SqlConnectionListener* listener) { m_listener = listener; }
    SqlConnectionListener* listener() const { return m_listener; }

    // Open modes and page sizes: 0 when acceptable, else the argument error id (3114, 3139).
    static int32_t openFlagsForMode(const std::string& mode, int& flags);
    static int32_t checkPageSize(int32_t pageSize, int flags);

    // Opens (":memory:" for a database in memory); existed tells whether the file was there before.
    void open(bool synchronous, const std::string& path, int flags, bool autoCompact, int32_t pageSize, bool existed,
        std::vector<uint8_t> key, SqlResponderRef responder);
    void close(SqlResponderRef responder);
    void begin(const std::string& text, SqlResponderRef responder);
    void commit(SqlResponderRef responder);
    void rollback(SqlResponderRef responder);
    void setSavepoint(const std::string& text, SqlResponderRef responder);
    void releaseSavepoint(const std::string& text, SqlResponderRef responder);
    void rollbackToSavepoint(const std::string& text, SqlResponderRef responder);
    // A null name analyzes everything.
    void analyze(const std::string* resourceName, SqlResponderRef responder);
    void deanalyze(SqlResponderRef responder);
    void compact(SqlResponderRef responder);
    void attach(const std::string& name, const std::string& path, bool existed, std::vector<uint8_t> key,
        SqlResponderRef responder);
    void detach(const std::string& name, SqlResponderRef responder);
    void rekey(std::vector<uint8_t> key, SqlResponderRef responder);
    void cancel(SqlResponderRef responder);
    // Type and name may be null.
    void loadSchema(const std::string* type, const std::string* name, const std::string& database,
        bool includeColumnSchema, SqlResponderRef responder);

    bool connected() const { return m_handle.load() != nullptr || m_closing; }
    bool synchronous() const { return m_synchronous; }
    bool autoCompact();
    int64_t cacheSize();
    int64_t pageSize();
    // A handle exists and it has an open transaction: an explicit one, or the read transaction of a
    // statement with rows still to fetch. An asynchronous connection answers as of the last
    // reported operation (what the worker found when that operation's step ended), so the answer
    // follows the queue rather than the worker's momentary state.
    bool inTransaction();
    double totalChanges();
    double lastInsertRowId();
    void setCacheSize(uint32_t size);
    // False when a pragma failed (the caller raises ArgumentError 2004).
    bool setColumnNameStyle(const std::string& style);
    // 0 default, 1 short, 2 long.
    int32_t columnNameStyle() const { return m_columnNameStyle; }
    void registerUpdateNotification() { ++m_updateNotificationCount; }
    void unregisterUpdateNotification()
    {
        if (m_updateNotificationCount > 0)
            --m_updateNotificationCount;
    }
    int32_t updateNotificationCount() const { return m_updateNotificationCount; }

    // The worker of an asynchronous connection (made when create is set and none is running).
    SqlConnectionWorker* worker(bool create);
    sql::Database* handle() const { return m_handle.load(); }
    ASyncPlayer* player() const { return m_player; }
    // The content version stamped into operations (close commits at 9 or lower, rolls back above).
    void setContentVersion(int32_t version) { m_contentVersion = version; }
    // Whether detail 2201's path is reported whole (else its last component).
    void setDetailedErrors(bool on) { m_detailedErrors = on; }

    // Runs or queues the operation (the connection takes it).
    void submit(SqlOperation* operation);

private:
    friend class SqlOperation;
    friend class SqlOpenOperation;
    friend class SqlCloseOperation;
    friend class SqlAttachOperation;
    friend class SqlCancelMessage;
    friend class SqlConnectionWorker;
    friend class SqlExecuteOperation;
    friend class SqlSchemaOperation;
    friend class SqlStatementCore;
    friend class SqlUpdateMessage;

    void textOperation(
        const char* name, const std::string& text, SqlResponderRef responder, bool collectDetails = true);
    void resetStatements();
    // Player thread. The player reset every statement itself (a cancel with no worker).
    void forgetPendingRows();
    // The worker's report that it reset every statement (close, cancel) or that the handle is new
    // (open): executions queued before it were reported first, those queued after it ran after it.
    void clearReportedRows();
    void addStatement(SqlStatementCore* statement);
    void removeStatement(SqlStatementCore* statement);
    void postUpdate(int kind, const char* table, int64_t rowId);

    ASyncPlayer* m_player;
    ASyncManager* m_registry;
    SqlConnectionListener* m_listener;
    std::vector<SqlStatementCore*> m_statements;
    int32_t m_updateNotificationCount = 0;
    int32_t m_columnNameStyle = 0;
    int32_t m_workerId = -1;
    bool m_synchronous = true;
    bool m_closing = false;
    bool m_detailedErrors = false;
    // Player thread: an explicit transaction was open when the last reported operation's step ended.
    bool m_reportedExplicitTransaction = false;
    int32_t m_contentVersion = ASyncPlayer::kLatestContentVersion;
    std::atomic<SqlOperation*> m_currentOperation { nullptr };
    std::atomic<sql::Database*> m_handle { nullptr };
};

// One queued request of a connection.
class SqlOperation : public BackgroundWorkItem {
public:
    SqlOperation(std::shared_ptr<SqlConnectionCore> connection, std::string name, SqlResponderRef responder);
    ~SqlOperation() override;

    const std::string& name() const { return m_name; }
    int32_t resultCode() const { return m_resultCode; }

    // ---- BackgroundWorkItem ----
    void run(BackgroundWorkContext& context) override;
    void deliver(ASyncPlayer* player) override;
    void cancel() override;

    // Runs the worker step and the player step at once (a synchronous connection).
    void runNow();
    // Drops the references to the connection and the responder, so that the player step reports nothing.
    void release();
    bool isCancelled();

protected:
    virtual void workerStep(sql::Database* handle) = 0;
    // Reports the outcome by default.
    virtual void playerStep();
    void reportOutcome();
    // Worker thread, as the step ends: what the operation leaves of the handle's transaction.
    void noteTransactionState();
    // Player thread, before the report: the connection answers as the operation left it.
    void publishTransactionState();
    void fetchDetails(sql::Database* handle);
    // Whom the report goes to, and what the result code and details say (success at result code 0).
    SqlCall call() const;
    SqlError error() const { return { m_resultCode, m_detail }; }
    SqlStatus status() const;

    std::shared_ptr<SqlConnectionCore> m_connection;
    SqlResponderRef m_responder;
    std::string m_name;
    SqlConnectionWorker* m_worker = nullptr;
    bool m_synchronous = false;
    bool m_cancelledLatch = false;
    int32_t m_resultCode = 0;
    int32_t m_contentVersion;
    sql::ErrorDetail m_detail;
    bool m_collectDetails = true;
    bool m_explicitTransactionAfter = false;
    sql::Database* m_engineHandle; // captured at creation
    std::recursive_mutex m_lock;

    friend class SqlConnectionCore;
    friend class SqlConnectionWorker;
};

// The worker thread of an asynchronous connection: runs its operations in order and carries out a
// pending cancel just before it waits for more work.
class SqlConnectionWorker final : public BackgroundWorkManager {
public:
    SqlConnectionWorker(ASyncPlayer* owner, ASyncManager* registry, std::shared_ptr<SqlConnectionCore> connection);

    bool cancelPending();
    // Under the worker's lock: records a cancel unless one is pending; false when it was absorbed.
    bool requestCancel(SqlResponderRef responder);
    // Drops the connection (it is going away) and the handle it was given.
    void forgetConnection();

    // The connection's open handle, which the worker closes when it is stopped (the player's
    // shutdown); a close takes it away first. The connection keeps owning it.
    void holdHandle(sql::Database* handle);
    void dropHandle() { holdHandle(nullptr); }
    sql::Database* heldHandle();

    // The base stop; then, once the thread has ended, the held handle is closed (when it is still
    // the connection's) and the connection left without one.
    void stop() override;

protected:
    void beforeWait() override;
    // An idle end keeps the handle open: the next operation's worker is given it again.
    void idleShutdown() override;

private:
    friend class SqlCancelMessage;
    std::mutex m_cancelLock;
    bool m_cancelPending = false;
    bool m_cancelWaiting = false;
    SqlResponderRef m_cancelResponder;
    std::weak_ptr<SqlConnectionCore> m_connection;
    sql::Database* m_handle = nullptr; // under m_cancelLock
};

} // namespace tapestry
