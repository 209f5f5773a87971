// The connection: its worker thread with the pending cancel, update notifications, and the
// connection's state as the script side reads it.

#include "runtime/services/SqlConnection.h"
#include "runtime/services/SqlOperationSupport.h"

namespace tapestry {

using sql::Database;

// ---- update notifications and cancel messages

class SqlUpdateMessage final : public NetworkASyncMessageImpl {
public:
    SqlUpdateMessage(std::shared_ptr<SqlConnectionCore> connection, int kind, std::string table, double rowId)
        : m_connection(std::move(connection))
        , m_kind(kind)
        , m_table(std::move(table))
        , m_rowId(rowId)
    {
    }
    void run(NetworkASync*) override
    {
        if (SqlConnectionListener* listener = m_connection->listener())
            listener->onUpdate(m_kind, m_table, m_rowId);
    }

private:
    std::shared_ptr<SqlConnectionCore> m_connection;
    int m_kind;
    std::string m_table;
    double m_rowId;
};

class SqlCancelMessage final : public NetworkASyncMessageImpl {
public:
    SqlCancelMessage(
        std::shared_ptr<SqlConnectionCore> connection, SqlResponderRef responder, bool explicitTransactionAfter)
        : m_connection(std::move(connection))
        , m_responder(std::move(responder))
        , m_explicitTransactionAfter(explicitTransactionAfter)
    {
    }
    void run(NetworkASync* target) override
    {
        auto* worker = static_cast<SqlConnectionWorker*>(target);
        {
            std::lock_guard<std::mutex> guard(worker->m_cancelLock);
            worker->m_cancelPending = false;
        }
        // The worker reset every statement and rolled back before it posted this.
        m_connection->clearReportedRows();
        m_connection->m_reportedExplicitTransaction = m_explicitTransactionAfter;
        if (SqlConnectionListener* listener = m_connection->listener()) {
            listener->onSuccess({ "CANCEL", m_responder, false });
        }
    }

private:
    std::shared_ptr<SqlConnectionCore> m_connection;
    SqlResponderRef m_responder;
    bool m_explicitTransactionAfter;
};

SqlConnectionWorker::SqlConnectionWorker(
    ASyncPlayer* owner, ASyncManager* registry, std::shared_ptr<SqlConnectionCore> connection)
    : BackgroundWorkManager(owner, registry)
    , m_connection(connection)
{
}

bool SqlConnectionWorker::cancelPending()
{
    std::lock_guard<std::mutex> guard(m_cancelLock);
    return m_cancelPending;
}

bool SqlConnectionWorker::requestCancel(SqlResponderRef responder)
{
    std::lock_guard<std::mutex> guard(m_cancelLock);
    if (m_cancelPending || m_cancelWaiting)
        return false;
    m_cancelWaiting = true;
    m_cancelPending = true;
    m_cancelResponder = std::move(responder);
    return true;
}

void SqlConnectionWorker::forgetConnection()
{
    std::lock_guard<std::mutex> guard(m_cancelLock);
    m_connection.reset();
    m_cancelWaiting = false;
    m_cancelResponder.reset();
    m_handle = nullptr;
}

void SqlConnectionWorker::holdHandle(Database* handle)
{
    std::lock_guard<std::mutex> guard(m_cancelLock);
    m_handle = handle;
}

Database* SqlConnectionWorker::heldHandle()
{
    std::lock_guard<std::mutex> guard(m_cancelLock);
    return m_handle;
}

void SqlConnectionWorker::stop()
{
    BackgroundWorkManager::stop();
    // The running operation may still use the handle: it is closed only once the thread has ended.
    waitForThreadEnd();
    Database* held = nullptr;
    std::shared_ptr<SqlConnectionCore> connection;
    {
        std::lock_guard<std::mutex> guard(m_cancelLock);
        held = m_handle;
        m_handle = nullptr;
        connection = m_connection.lock();
    }
    // Only a handle the connection still owns is closed (a close or a new open may have replaced it).
    if (!held || !connection)
        return;
    Database* expected = held;
    if (!connection->m_handle.compare_exchange_strong(expected, nullptr))
        return;
    connection->resetStatements();
    held->setUpdateHook({});
    held->close();
    delete held;
}

void SqlConnectionWorker::idleShutdown()
{
    dropHandle();
    BackgroundWorkManager::idleShutdown();
}

void SqlConnectionWorker::beforeWait()
{
    std::lock_guard<std::mutex> guard(m_cancelLock);
    if (!m_cancelWaiting)
        return;
    m_cancelWaiting = false;
    std::shared_ptr<SqlConnectionCore> connection = m_connection.lock();
    if (!connection) {
        m_cancelResponder.reset();
        return;
    }
    connection->resetStatements();
    bool explicitTransaction = false;
    if (Database* db = connection->handle()) {
        if (db->inTransaction())
            db->exec("rollback;");
        explicitTransaction = db->inTransaction();
    }
    postMessage(new SqlCancelMessage(connection, std::move(m_cancelResponder), explicitTransaction));
    m_cancelResponder.reset();
}

// ---- the connection

SqlConnectionCore::SqlConnectionCore(ASyncPlayer* player, ASyncManager* registry, SqlConnectionListener* listener)
    : m_player(player)
    , m_registry(registry)
    , m_listener(listener)
{
}

SqlConnectionCore::~SqlConnectionCore()
{
    // A worker still holding this handle finds the connection gone (its reference is weak) and
    // leaves the handle alone; the registry may be gone by now, so it is not asked.
    Database* db = m_handle.exchange(nullptr);
    if (db) {
        resetStatements();
        db->setUpdateHook({});
        if (db->inTransaction())
            db->exec("commit;");
        delete db;
    }
    // Statements hold the connection, so none is left in the list by now.
}

int32_t SqlConnectionCore::openFlagsForMode(const std::string& mode, int& flags)
{
    if (mode == "read")
        flags = sql::kOpenReadOnly;
    else if (mode == "update")
        flags = sql::kOpenReadWrite;
    else if (mode == "create")
        flags = sql::kOpenReadWrite | sql::kOpenCreate;
    else
        return 3114;
    return 0;
}

int32_t SqlConnectionCore::checkPageSize(int32_t pageSize, int flags)
{
    // The engine takes only powers of two (and would keep its default for any other size), so
    // 1000, a multiple of 8, is refused as well.
    if (pageSize < 512 || pageSize > 32768 || (pageSize & (pageSize - 1)) != 0)
        return 3139;
    if (flags == sql::kOpenReadOnly && pageSize != 1024)
        return 3139;
    return 0;
}

SqlConnectionWorker* SqlConnectionCore::worker(bool create)
{
    if (m_synchronous || !m_player)
        return nullptr;
    ASyncManager* registry = m_registry ? m_registry : ASyncManager::instance();
    if (!registry)
        return nullptr;
    if (m_workerId != -1) {
        if (auto* found = dynamic_cast<SqlConnectionWorker*>(findNetworkASync(*registry, m_workerId)))
            return found;
    }
    if (!create)
        return nullptr;
    auto* worker = new SqlConnectionWorker(m_player, m_registry, shared_from_this());
    if (!worker->start()) {
        worker->cancel();
        return nullptr;
    }
    m_workerId = worker->id();
    // A worker that replaces one ended while idle takes over the open handle.
    if (Database* db = m_handle.load())
        worker->holdHandle(db);
    return worker;
}

void SqlConnectionCore::submit(SqlOperation* operation)
{
    SqlConnectionWorker* w = worker(true);
    if (w) {
        operation->m_worker = w;
        w->enqueue(operation);
        return;
    }
    struct Destroy {
        SqlOperation* op;
        ~Destroy() { op->destroy(); }
    } destroy { operation };
    operation->runNow();
}

void SqlConnectionCore::cancel(SqlResponderRef responder)
{
    if (Database* db = handle())
        db->interrupt();
    SqlConnectionWorker* w = m_synchronous ? nullptr : worker(false);
    if (w) {
        for (SqlStatementCore* statement : m_statements)
            statement->cancel();
        w->requestCancel(std::move(responder));
        if (w->isQueueEmpty())
            w->wake();
        return;
    }
    resetStatements();
    forgetPendingRows();
    // No operation runs now: the handle itself tells whether an explicit transaction is open.
    if (Database* db = handle(); db && db->inTransaction())
        textOperation("ROLLBACK", "rollback;", std::move(responder));
}

void SqlConnectionCore::resetStatements()
{
    for (SqlStatementCore* statement : m_statements)
        statement->reset();
}

void SqlConnectionCore::forgetPendingRows()
{
    for (SqlStatementCore* statement : m_statements)
        statement->forgetPendingRows();
}

void SqlConnectionCore::clearReportedRows()
{
    for (SqlStatementCore* statement : m_statements)
        statement->m_reportedRowsPending = false;
}

void SqlConnectionCore::addStatement(SqlStatementCore* statement)
{
    if (std::find(m_statements.begin(), m_statements.end(), statement) == m_statements.end())
        m_statements.push_back(statement);
}

void SqlConnectionCore::removeStatement(SqlStatementCore* statement)
{
    m_statements.erase(std::remove(m_statements.begin(), m_statements.end(), statement), m_statements.end());
}

void SqlConnectionCore::postUpdate(int kind, const char* table, int64_t rowId)
{
    std::string name = table ? table : "";
    if (m_synchronous) {
        if (m_listener)
            m_listener->onUpdate(kind, name, static_cast<double>(rowId));
        return;
    }
    if (SqlConnectionWorker* w = worker(true))
        w->postMessage(new SqlUpdateMessage(shared_from_this(), kind, name, static_cast<double>(rowId)));
}

bool SqlConnectionCore::autoCompact()
{
    int64_t value = 0;
    if (!connected() || !handle())
        return false;
    handle()->readPragma("auto_vacuum", value);
    return value == 1;
}

int64_t SqlConnectionCore::cacheSize()
{
    int64_t value = 0;
    if (connected() && handle())
        handle()->readPragma("cache_size", value);
    return value;
}

int64_t SqlConnectionCore::pageSize()
{
    int64_t value = 0;
    if (connected() && handle())
        handle()->readPragma("page_size", value);
    return value;
}

bool SqlConnectionCore::inTransaction()
{
    Database* db = handle();
    if (!db)
        return false;
    // A synchronous connection's operations have all ended and been reported by now.
    if (m_synchronous ? db->inTransaction() : m_reportedExplicitTransaction)
        return true;
    return std::any_of(m_statements.begin(), m_statements.end(),
        [](const SqlStatementCore* statement) { return statement->holdsPendingRows(); });
}

double SqlConnectionCore::totalChanges() { return handle() ? static_cast<double>(handle()->totalChanges()) : 0; }

double SqlConnectionCore::lastInsertRowId() { return handle() ? static_cast<double>(handle()->lastInsertRowId()) : 0; }

void SqlConnectionCore::setCacheSize(uint32_t size)
{
    if (handle())
        handle()->writePragma("cache_size", size);
}

bool SqlConnectionCore::setColumnNameStyle(const std::string& style)
{
    int shortNames = 0;
    int fullNames = 0;
    if (style == "short") {
        m_columnNameStyle = 1;
        shortNames = 1;
    } else if (style == "long") {
        m_columnNameStyle = 2;
        fullNames = 1;
    } else {
        m_columnNameStyle = 0;
    }
    Database* db = handle();
    if (!db)
        return true;
    if (db->writePragma("short_column_names", shortNames) != 0)
        return false;
    return db->writePragma("full_column_names", fullNames) == 0;
}

} // namespace tapestry
