// The operations of a connection: the queued step of each (worker and player halves), the statement
// texts, open, close, attach, detach and rekey, and the connection's calls that submit them.

#include "runtime/services/SqlConnection.h"
#include "runtime/services/SqlOperationSupport.h"

namespace tapestry {

using sql::Database;
using sql::ErrorDetail;

// ---- operations

SqlOperation::SqlOperation(std::shared_ptr<SqlConnectionCore> connection, std::string name, SqlResponderRef responder)
    : m_connection(std::move(connection))
    , m_responder(std::move(responder))
    , m_name(std::move(name))
    , m_contentVersion(m_connection ? m_connection->m_contentVersion : ASyncPlayer::kLatestContentVersion)
    , m_engineHandle(m_connection ? m_connection->handle() : nullptr)
{
}

// Defined here rather than in the class so that the members' destructors are needed only in this
// file.
SqlOperation::~SqlOperation() = default;

// Dropping the connection is what disarms an operation: run() then returns without a worker step,
// and deliver() without a player step. The mutex is recursive, so this may also be called on the
// thread that is inside run() and already holds it.
void SqlOperation::release()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_connection.reset();
    m_responder.reset();
}

// Since run() holds m_lock for its whole worker step, a cancel from another thread waits until a
// step in progress has ended. It prevents steps that have not begun; it does not break one off.
void SqlOperation::cancel() { release(); }

bool SqlOperation::isCancelled()
{
    // Once seen, a cancellation sticks: the latch keeps the answer true even if the worker's
    // pending flag is cleared later.
    if (m_cancelledLatch)
        return true;
    if (m_worker && m_worker->cancelPending())
        m_cancelledLatch = true;
    return m_cancelledLatch;
}

void SqlOperation::run(BackgroundWorkContext&)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The local reference keeps the connection alive to the end of this method, so
    // m_currentOperation can still be cleared if m_connection is reset during the step.
    std::shared_ptr<SqlConnectionCore> connection = m_connection;
    if (!connection)
        return;
    connection->m_currentOperation = this;
    workerStep(connection->handle());
    // Must follow the step directly, on the same thread and under the same lock, so that the noted
    // state is the one this operation left and not that of a later one in the queue.
    noteTransactionState();
    connection->m_currentOperation = nullptr;
}

// The player half. The lock is held only while the connection is copied and is free again before
// playerStep(), so listener code does not run under it and cannot hold up a thread that wants to
// cancel.
void SqlOperation::deliver(ASyncPlayer*)
{
    std::shared_ptr<SqlConnectionCore> connection;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        connection = m_connection;
    }
    if (!connection) {
        release();
        return;
    }
    // Published before the step, so a listener called from playerStep() already finds the
    // transaction state that belongs to the operation being reported.
    publishTransactionState();
    playerStep();
}

// The synchronous path: both halves run one after the other on the caller's thread, in the same
// order as run() followed by deliver(), but without taking m_lock.
void SqlOperation::runNow()
{
    m_synchronous = true;
    if (m_connection) {
        m_connection->m_currentOperation = this;
        workerStep(m_connection->handle());
        noteTransactionState();
        m_connection->m_currentOperation = nullptr;
        if (m_connection) {
            publishTransactionState();
            playerStep();
        }
    }
}

// Keeps the state in the operation instead of writing it to the connection, because the player
// must not see it before delivery. An operation made without a handle notes false.
void SqlOperation::noteTransactionState()
{
    // The handle the operation was made for: the queue runs no close of it before this step ends.
    m_explicitTransactionAfter = m_engineHandle && m_engineHandle->inTransaction();
}

// The player's view moves one delivered operation at a time. If the worker has already run a
// queued "begin" and "commit", delivering the first still sets true, and delivering the second
// sets false.
void SqlOperation::publishTransactionState()
{
    m_connection->m_reportedExplicitTransaction = m_explicitTransactionAfter;
}

// The connection's mode takes precedence; the operation's own flag, set by runNow(), counts only
// after the connection has been released.
SqlCall SqlOperation::call() const
{
    return { m_name, m_responder, m_connection ? m_connection->m_synchronous : m_synchronous };
}

SqlStatus SqlOperation::status() const
{
    // Every code but 0 becomes an error here, so a worker step must leave m_resultCode at 0 to be
    // reported as a success.
    if (m_resultCode != 0)
        return error();
    return {};
}

// Call this in the worker step right after the failing call: the handle keeps only its last
// failure, which a later operation may replace before the player half runs. Without
// m_collectDetails the record stays as it was and only the result code tells of the failure.
void SqlOperation::fetchDetails(sql::Database* handle)
{
    if (!m_collectDetails)
        return;
    if (!handle) {
        m_detail = ErrorDetail();
        m_detail.message = "out of memory";
        return;
    }
    m_detail = handle->lastDetail();
}

void SqlOperation::reportOutcome()
{
    SqlConnectionListener* listener = m_connection ? m_connection->listener() : nullptr;
    if (!listener)
        return;
    // The status tests true on success. Declaring it in the condition keeps it in scope for the
    // else branch, which takes the error from it.
    if (SqlStatus reported = status())
        listener->onSuccess(call());
    else
        listener->onFailure(call(), reported.error());
}

// An override has to call reportOutcome() itself, usually last, once it has adjusted the code or
// detail; otherwise the listener hears nothing of the operation.
void SqlOperation::playerStep() { reportOutcome(); }

namespace {

// An operation that runs one statement text.
class SqlTextOperation final : public SqlOperation {
public:
    SqlTextOperation(std::shared_ptr<SqlConnectionCore> connection, const char* name, std::string text,
        SqlResponderRef responder, bool collectDetails)
        : SqlOperation(std::move(connection), name, std::move(responder))
        , m_text(std::move(text))
    {
        // Assigned in the body because the member belongs to the base class and cannot appear in
        // this initializer list.
        m_collectDetails = collectDetails;
    }

protected:
    void workerStep(sql::Database*) override
    {
        // m_engineHandle was read when the operation was created, not now. An operation created
        // while the connection had no handle therefore fails with 1002, even if an open queued
        // before it has since succeeded.
        if (!m_engineHandle) {
            m_resultCode = sql::kError;
            m_detail = sqlsupport::operationDetail(1002);
            return;
        }
        m_resultCode = m_engineHandle->exec(m_text);
        if (m_resultCode != 0 && m_resultCode != sql::kRow && m_resultCode != sql::kDone)
            fetchDetails(m_engineHandle);
    }

private:
    std::string m_text;
};

// The detail of an attachment or open that could not be opened names the file.
void formatOpenDetail(ErrorDetail& detail, const std::string& path, bool wholePath)
{
    // Only detail 2201 carries a file name; others pass through unchanged, including the empty
    // record of a success, whose id is -1.
    if (detail.id != 2201)
        return;
    std::string shown = path;
    if (!wholePath) {
        // The short form is what follows the last slash or colon: "app:/data/notes.db" is shown as
        // "notes.db". A path with neither is shown whole.
        size_t cut = shown.find_last_of("/:");
        if (cut != std::string::npos)
            shown = shown.substr(cut + 1);
    }
    // Keeps the message up to its first colon and puts the quoted name after it. A message without
    // a colon is kept whole, since find() then gives npos.
    detail.message = detail.message.substr(0, detail.message.find(':')) + ": '" + shown + "'";
    detail.arguments = { shown };
}

} // namespace

class SqlOpenOperation final : public SqlOperation {
public:
    SqlOpenOperation(std::shared_ptr<SqlConnectionCore> connection, std::string path, int flags, bool autoCompact,
        int32_t pageSize, bool existed, std::vector<uint8_t> key, SqlResponderRef responder)
        : SqlOperation(std::move(connection), "OPEN", std::move(responder))
        , m_path(std::move(path))
        , m_flags(flags)
        , m_autoCompact(autoCompact)
        , m_pageSize(pageSize)
        , m_existed(existed)
        , m_key(std::move(key))
    {
    }

protected:
    void workerStep(sql::Database*) override
    {
        // The new handle stays in a unique_ptr until all steps have passed, so a failed open
        // leaves the connection's m_handle untouched and destroys the half-configured database.
        Result<std::unique_ptr<Database>, SqlError> made = openDatabase();
        if (!made) {
            m_resultCode = made.error().resultCode;
            m_detail = made.error().detail;
            return;
        }
        std::unique_ptr<Database> db = made.releaseValue();
        // With no connection left to take it, the new handle is closed and destroyed here.
        if (!m_connection) {
            db->close();
            return;
        }
        // Ownership passes from the unique_ptr to the connection's raw m_handle; from the exchange
        // on, other threads can reach the database, which is by then fully configured.
        Database* opened = db.release();
        Database* old = m_connection->m_handle.exchange(opened);
        // The worker closes the handle if it is stopped before a close takes it.
        if (m_worker)
            m_worker->holdHandle(opened);
        delete old;
    }

    void playerStep() override
    {
        // The statements were reset when the last handle was closed.
        m_connection->clearReportedRows();
        formatOpenDetail(m_detail, m_path, m_connection->m_detailedErrors);
        reportOutcome();
    }

private:
    // The open steps, each failing with its result code and detail.
    Result<std::unique_ptr<Database>, SqlError> openDatabase()
    {
        std::unique_ptr<Database> db;
        if (Database::open(m_path, m_flags, db) != sql::kOk)
            return SqlError { sql::kCantOpen, sqlsupport::operationDetail(1001) };
        db->setFormatVersion(0);
        if (!m_key.empty()) {
            // A key cannot apply to a file whose header is readable as plain text, so this case
            // gets its own detail, 1011, before the key is set. A new file has no header to check.
            if (m_existed && sql::fileHasPlainHeader(m_path))
                return SqlError { sql::kCantOpen, sqlsupport::operationDetail(1011) };
            // The key has to be in place before configure(), whose schema probe reads pages of the
            // file and could not make sense of encrypted ones.
            if (db->key(m_key.data(), m_key.size()) != sql::kOk)
                return SqlError { sql::kCantOpen, db->lastDetail() };
        }
        TAPESTRY_TRY(configure(*db));
        int64_t version = sql::kNewFileFormatVersion;
        // An existing file decides its own format version through user_version; a new one takes
        // 2300000, set on the handle here and written to the file below.
        if (m_existed)
            db->readPragma("user_version", version);
        db->setFormatVersion(static_cast<int32_t>(version));
        // Has to come after configure(): this write creates the first page of a new file, and with
        // it the encoding, page size and auto-vacuum mode are settled.
        if (!m_existed)
            db->writePragma(sqlsupport::quoteIdentifier("main") + ".user_version", sql::kNewFileFormatVersion);
        return db;
    }

    // The encoding, compaction and page size, then a first read of the schema.
    SqlStatus configure(Database& db)
    {
        if (db.exec("PRAGMA encoding = 'UTF-16'") != sql::kOk)
            return SqlError { sql::kCantOpen, db.lastDetail() };
        if (m_autoCompact && db.writePragma("auto_vacuum", 1) != sql::kOk)
            return SqlError { sql::kCantOpen, sqlsupport::operationDetail(1005) };
        if (m_pageSize != 1024 && db.setPageSize(m_pageSize) != sql::kOk)
            return SqlError { sql::kCantOpen, sqlsupport::operationDetail(1006) };
        std::unique_ptr<sql::Statement> probe;
        // Preparing is enough to make the engine load the schema; no row is read. A failure here
        // keeps the engine's own code, for example 26 for a file that is no database, where the
        // steps above give kCantOpen.
        int32_t rc = sql::Statement::prepare(db, "select * from sqlite_master;", probe);
        probe.reset();
        if (rc != sql::kOk)
            return SqlError { rc, db.lastDetail() };
        return {};
    }

    std::string m_path;
    int m_flags;
    bool m_autoCompact;
    int32_t m_pageSize;
    // Must tell the state from before the open, since opening with the create flag can itself
    // bring the file into being.
    bool m_existed;
    std::vector<uint8_t> m_key;
};

// Owns the handle that close() took out of the connection. Operations queued earlier still use
// that same handle, so it may be destroyed only when this one's turn comes.
class SqlCloseOperation final : public SqlOperation {
public:
    SqlCloseOperation(std::shared_ptr<SqlConnectionCore> connection, Database* handle, SqlResponderRef responder)
        : SqlOperation(std::move(connection), "CLOSE", std::move(responder))
        , m_handle(handle)
    {
    }
    // Frees the handle if the operation is destroyed without having run; after a worker step the
    // pointer is null and this does nothing.
    ~SqlCloseOperation() override { delete m_handle; }

protected:
    void workerStep(sql::Database*) override
    {
        if (!m_handle)
            return;
        // The hook goes first, so that ending the transaction and closing cannot call back into
        // the connection. Statements are reset next, because one with rows pending holds its
        // database's transaction open.
        m_handle->setUpdateHook({});
        if (m_connection)
            m_connection->resetStatements();
        // What happens to an unfinished transaction depends on the content version: 9 and below
        // commit it, 10 and above roll it back. Only the result of the close itself is reported.
        if (m_handle->inTransaction())
            m_handle->exec(m_contentVersion <= 9 ? "commit;" : "rollback;");
        m_resultCode = m_handle->close();
        // Uses m_handle, as m_engineHandle is not the handle being closed, and must copy the
        // detail before the delete below destroys it.
        if (m_resultCode != 0)
            fetchDetails(m_handle);
        delete m_handle;
        m_handle = nullptr;
    }
    void playerStep() override
    {
        // Cleared on delivery, whether the close succeeded or failed, so the connection counts as
        // closing until the player half has run.
        m_connection->m_closing = false;
        m_connection->clearReportedRows();
        reportOutcome();
    }

private:
    Database* m_handle;
};

class SqlAttachOperation final : public SqlOperation {
public:
    SqlAttachOperation(std::shared_ptr<SqlConnectionCore> connection, std::string name, std::string path, bool existed,
        std::vector<uint8_t> key, SqlResponderRef responder)
        : SqlOperation(std::move(connection), "ATTACH", std::move(responder))
        , m_attachName(std::move(name))
        , m_path(std::move(path))
        , m_existed(existed)
        , m_key(std::move(key))
    {
    }

protected:
    void workerStep(sql::Database*) override
    {
        if (!m_engineHandle) {
            m_resultCode = sql::kError;
            m_detail = sqlsupport::operationDetail(1002);
            return;
        }
        m_resultCode = m_engineHandle->attach(m_path, m_attachName, m_key);
        if (m_resultCode != 0) {
            fetchDetails(m_engineHandle);
            return;
        }
        // The version can be written only after the attach, as it is addressed through the
        // attached name. A file that existed keeps its own.
        if (!m_existed)
            m_engineHandle->writePragma(
                sqlsupport::quoteIdentifier(m_attachName) + ".user_version", sql::kNewFileFormatVersion);
    }
    void playerStep() override
    {
        // The engine's general error is reported as a failure to open: code 1 becomes 14, also
        // when there was no handle, while a code such as 5 (busy) stays.
        if (m_resultCode == sql::kError)
            m_resultCode = sql::kCantOpen;
        formatOpenDetail(m_detail, m_path, m_connection->m_detailedErrors);
        reportOutcome();
    }

private:
    std::string m_attachName;
    std::string m_path;
    bool m_existed;
    std::vector<uint8_t> m_key;
};

namespace {

class SqlDetachOperation final : public SqlOperation {
public:
    SqlDetachOperation(std::shared_ptr<SqlConnectionCore> connection, std::string name, SqlResponderRef responder)
        : SqlOperation(std::move(connection), "DETACH", std::move(responder))
        , m_detachName(std::move(name))
    {
    }

protected:
    void workerStep(sql::Database*) override
    {
        if (!m_engineHandle) {
            m_resultCode = sql::kError;
            m_detail = sqlsupport::operationDetail(1002);
            return;
        }
        m_resultCode = m_engineHandle->detach(m_detachName);
        if (m_resultCode != 0)
            fetchDetails(m_engineHandle);
    }

private:
    std::string m_detachName;
};

class SqlRekeyOperation final : public SqlOperation {
public:
    SqlRekeyOperation(
        std::shared_ptr<SqlConnectionCore> connection, std::vector<uint8_t> key, SqlResponderRef responder)
        : SqlOperation(std::move(connection), "REENCRYPT", std::move(responder))
        , m_key(std::move(key))
    {
    }

protected:
    void workerStep(sql::Database* handle) override
    {
        // Unlike the text, attach and detach operations, this uses the connection's handle at the
        // time of the step, and reports kMisuse when there is none.
        m_resultCode = handle ? handle->rekey(m_key.data(), m_key.size()) : sql::kMisuse;
        m_key.clear();
    }
    void playerStep() override
    {
        m_detail = ErrorDetail(); // reported without details
        reportOutcome();
    }

private:
    std::vector<uint8_t> m_key;
};

} // namespace

void SqlConnectionCore::open(bool synchronous, const std::string& path, int flags, bool autoCompact, int32_t pageSize,
    bool existed, std::vector<uint8_t> key, SqlResponderRef responder)
{
    // Set before the operation is submitted, because call() reads the mode from the connection.
    m_synchronous = synchronous;
    submit(new SqlOpenOperation(
        shared_from_this(), path, flags, autoCompact, pageSize, existed, std::move(key), std::move(responder)));
}

void SqlConnectionCore::close(SqlResponderRef responder)
{
    // The worker has to let go of the handle before the close operation owns it; otherwise a
    // worker stopped in between would close the same handle too.
    if (SqlConnectionWorker* w = worker(false))
        w->dropHandle();
    // The exchange comes before the operation is constructed, so the base constructor finds no
    // handle and m_engineHandle is null. The transaction note taken after the close then gives
    // false instead of touching the deleted database.
    Database* handle = m_handle.exchange(nullptr);
    auto* operation = new SqlCloseOperation(shared_from_this(), handle, std::move(responder));
    // Set before submit(), since playerStep() clears it: if the operation ran at once, setting it
    // afterwards would leave it true for good.
    m_closing = true;
    submit(operation);
}

void SqlConnectionCore::textOperation(
    const char* name, const std::string& text, SqlResponderRef responder, bool collectDetails)
{
    submit(new SqlTextOperation(shared_from_this(), name, text, std::move(responder), collectDetails));
}

void SqlConnectionCore::begin(const std::string& text, SqlResponderRef responder)
{
    textOperation("BEGIN", text, std::move(responder));
}
void SqlConnectionCore::commit(SqlResponderRef responder) { textOperation("COMMIT", "commit;", std::move(responder)); }
void SqlConnectionCore::rollback(SqlResponderRef responder)
{
    textOperation("ROLLBACK", "rollback;", std::move(responder));
}
// The savepoint methods run the text as it comes, in unrestricted mode, so the caller must already
// have quoted any name in it.
void SqlConnectionCore::setSavepoint(const std::string& text, SqlResponderRef responder)
{
    textOperation("SET_SAVEPOINT", text, std::move(responder));
}
void SqlConnectionCore::releaseSavepoint(const std::string& text, SqlResponderRef responder)
{
    textOperation("RELEASE_SAVEPOINT", text, std::move(responder));
}
void SqlConnectionCore::rollbackToSavepoint(const std::string& text, SqlResponderRef responder)
{
    textOperation("ROLLBACK_TO_SAVEPOINT", text, std::move(responder));
}

void SqlConnectionCore::analyze(const std::string* resourceName, SqlResponderRef responder)
{
    std::string text = "analyze;";
    if (resourceName) {
        // "schema.table" keeps its two parts; each is quoted.
        size_t dot = resourceName->find('.');
        // The first dot splits the name: "main.items" gives analyze "main"."items"; and "a.b.c"
        // gives "a"."b.c". Without a dot the single name is left for the engine to resolve.
        if (dot == std::string::npos)
            text = "analyze " + sqlsupport::quoteIdentifier(*resourceName) + ";";
        else
            text = "analyze " + sqlsupport::quoteIdentifier(resourceName->substr(0, dot)) + "."
                + sqlsupport::quoteIdentifier(resourceName->substr(dot + 1)) + ";";
    }
    textOperation("ANALYZE", text, std::move(responder));
}

void SqlConnectionCore::deanalyze(SqlResponderRef responder)
{
    // The engine keeps the results of analyze in sqlite_stat1, so emptying it discards the
    // statistics. This works because exec() is unrestricted; a restricted statement would not find
    // the table.
    textOperation("DEANALYZE", "delete from sqlite_stat1;", std::move(responder));
}

void SqlConnectionCore::compact(SqlResponderRef responder)
{
    // Details are switched off here, so a failed vacuum, for instance one inside an open
    // transaction, is reported with its result code only.
    textOperation("COMPACT", "vacuum;", std::move(responder), false);
}

void SqlConnectionCore::attach(
    const std::string& name, const std::string& path, bool existed, std::vector<uint8_t> key, SqlResponderRef responder)
{
    submit(new SqlAttachOperation(shared_from_this(), name, path, existed, std::move(key), std::move(responder)));
}

void SqlConnectionCore::detach(const std::string& name, SqlResponderRef responder)
{
    submit(new SqlDetachOperation(shared_from_this(), name, std::move(responder)));
}

void SqlConnectionCore::rekey(std::vector<uint8_t> key, SqlResponderRef responder)
{
    submit(new SqlRekeyOperation(shared_from_this(), std::move(key), std::move(responder)));
}

} // namespace tapestry
