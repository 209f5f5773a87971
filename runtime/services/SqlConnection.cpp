#include "runtime/services/SqlConnection.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tapestry {

using sql::Database;
using sql::ErrorDetail;

namespace {

constexpr size_t kRowBatchBytes = 51200;
constexpr size_t kSchemaBatchBytes = 5200;

std::string quoteIdentifier(const std::string& name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string quoteLiteral(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

std::string utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

ErrorDetail operationDetail(int32_t id, std::vector<std::string> arguments = {})
{
    ErrorDetail d;
    d.id = id;
    d.message = sqlOperationDetailMessage(id, arguments);
    d.arguments = std::move(arguments);
    return d;
}

} // namespace

int32_t sqlErrorIdForResult(int32_t resultCode)
{
    static const int32_t kIds[] = { -1, 3115, 3116, 3117, 3118, 3119, 3120, 3121, 3122, -1, 3128, 3123, -1, 3124, 3125,
        3126, 3127, 3129, 3130, 3131, 3132, 3133, 3134, 3135, 3136, 3137, 3138 };
    if (resultCode == sql::kNotEncrypted)
        return 3143;
    if (resultCode >= 0 && resultCode < static_cast<int32_t>(sizeof kIds / sizeof kIds[0]))
        return kIds[resultCode];
    return -1;
}

const char* sqlErrorMessage(int32_t errorId)
{
    switch (errorId) {
    case 3113:
        return "Reference specified is not of type File.";
    case 3114:
        return "An invalid open mode was specified.";
    case 3115:
        return "SQL Error.";
    case 3116:
        return "An internal logic error occurred.";
    case 3117:
        return "Access permission denied.";
    case 3118:
        return "Operation aborted.";
    case 3119:
        return "Database file is currently locked.";
    case 3120:
        return "Table is locked.";
    case 3121:
        return "Out of memory.";
    case 3122:
        return "Attempt to write a readonly database.";
    case 3123:
        return "Database disk image is malformed.";
    case 3124:
        return "Insertion failed because database is full.";
    case 3125:
        return "Unable to open the database file.";
    case 3126:
        return "Database lock protocol error.";
    case 3127:
        return "Database is empty.";
    case 3128:
        return "Disk I/O error occurred.";
    case 3129:
        return "The database schema changed.";
    case 3130:
        return "Too much data for one row of a table.";
    case 3131:
        return "Abort due to constraint violation.";
    case 3132:
        return "Data type mismatch.";
    case 3133:
        return "An internal error occurred.";
    case 3134:
        return "Feature not supported on this operating system.";
    case 3135:
        return "Authorization denied.";
    case 3136:
        return "Auxiliary database format error.";
    case 3137:
        return "An index specified for a parameter was out of range.";
    case 3138:
        return "File opened is not a database file.";
    case 3139:
        return "The page size specified was not valid for this operation.";
    case 3140:
        return "The encryption key size specified was not valid for this operation. Keys must be exactly 16 bytes "
               "in length";
    case 3141:
        return "The requested database configuration is not supported.";
    case 3143:
        return "Unencrypted databases may not be reencrypted.";
    case 2044:
        return "Unhandled %1:.";
    default:
        return "";
    }
}

std::string sqlOperationDetailMessage(int32_t detailId, const std::vector<std::string>& arguments)
{
    const char* format = "";
    switch (detailId) {
    case 1001:
        format = "Connection closed.";
        break;
    case 1002:
        format = "Database must be open to perform this operation.";
        break;
    case 1005:
        format = "Auto compact could not be turned on.";
        break;
    case 1006:
        format = "The pageSize value could not be set.";
        break;
    case 1007:
        format = "The schema object with name '%s' of type '%s' in database '%s' was not found.";
        break;
    case 1008:
        format = "The schema object with name '%s' in database '%s' was not found.";
        break;
    case 1009:
        format = "No schema objects with type '%s' in database '%s' were found.";
        break;
    case 1010:
        format = "No schema objects in database '%s' were found.";
        break;
    case 1011:
        format = "An encryption key cannot be specified when the database is not encrypted.";
        break;
    default:
        break;
    }
    std::string out;
    size_t next = 0;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < arguments.size())
                out += arguments[next];
            ++next;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string sqlQuoteName(const std::string& name) { return quoteIdentifier(name); }

const char* sqlEventTypeForOperation(const std::string& name)
{
    static const struct {
        const char* name;
        const char* type;
    } kTypes[] = {
        { "OPEN", "open" },
        { "CLOSE", "close" },
        { "BEGIN", "begin" },
        { "COMMIT", "commit" },
        { "ROLLBACK", "rollback" },
        { "COMPACT", "compact" },
        { "ANALYZE", "analyze" },
        { "DEANALYZE", "deanalyze" },
        { "ATTACH", "attach" },
        { "DETACH", "detach" },
        { "SET_SAVEPOINT", "setSavepoint" },
        { "RELEASE_SAVEPOINT", "releaseSavepoint" },
        { "ROLLBACK_TO_SAVEPOINT", "rollbackToSavepoint" },
        { "REENCRYPT", "reencrypt" },
        { "CANCEL", "cancel" },
        { "SCHEMA", "schema" },
        { "EXECUTE", "execute" },
    };
    for (const auto& t : kTypes) {
        if (name == t.name)
            return t.type;
    }
    return "";
}

SqlScriptValue sqlCellToScriptValue(const SqlCell& cell, sql::Affinity affinity)
{
    using sql::Affinity;
    using sql::Storage;
    SqlScriptValue v;
    switch (cell.storage) {
    case Storage::Null:
        v.kind = SqlScriptValue::Null;
        break;
    case Storage::Integer:
    case Storage::Real:
        v.number = cell.number;
        if (affinity == Affinity::Text) {
            v.kind = SqlScriptValue::NumberAsText;
        } else if (affinity == Affinity::Date) {
            v.kind = SqlScriptValue::DateFromDay;
            v.date = sql::fieldsFromJulianDay(cell.number);
        } else if (affinity == Affinity::Boolean) {
            v.kind = SqlScriptValue::Boolean;
            v.flag = cell.number != 0;
        } else {
            v.kind = SqlScriptValue::Number;
        }
        break;
    case Storage::Text:
        v.text = &cell.text;
        switch (affinity) {
        case Affinity::Xml:
            v.kind = SqlScriptValue::Xml;
            break;
        case Affinity::XmlList:
            v.kind = SqlScriptValue::XmlList;
            break;
        case Affinity::Numeric:
            v.kind = SqlScriptValue::NumberOrText;
            break;
        case Affinity::Date:
            v.kind = SqlScriptValue::DateFromText;
            break;
        case Affinity::Boolean:
            v.kind = SqlScriptValue::BooleanOfText;
            break;
        default:
            v.kind = SqlScriptValue::Text;
            break;
        }
        break;
    case Storage::Blob:
        v.kind = SqlScriptValue::DecodedObject;
        v.blob = &cell.blob;
        break;
    }
    return v;
}

// ---- operations

SqlOperation::SqlOperation(std::shared_ptr<SqlConnectionCore> connection, std::string name, SqlResponderRef responder)
    : m_connection(std::move(connection))
    , m_responder(std::move(responder))
    , m_name(std::move(name))
    , m_contentVersion(m_connection ? m_connection->m_contentVersion : ASyncPlayer::kLatestContentVersion)
    , m_engineHandle(m_connection ? m_connection->handle() : nullptr)
{
}

SqlOperation::~SqlOperation() = default;

void SqlOperation::release()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_connection.reset();
    m_responder.reset();
}

void SqlOperation::cancel() { release(); }

bool SqlOperation::isCancelled()
{
    if (m_cancelledLatch)
        return true;
    if (m_worker && m_worker->cancelPending())
        m_cancelledLatch = true;
    return m_cancelledLatch;
}

void SqlOperation::run(BackgroundWorkContext&)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::shared_ptr<SqlConnectionCore> connection = m_connection;
    if (!connection)
        return;
    connection->m_currentOperation = this;
    workerStep(connection->handle());
    noteTransactionState();
    connection->m_currentOperation = nullptr;
}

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
    publishTransactionState();
    playerStep();
}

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

void SqlOperation::noteTransactionState()
{
    // The handle the operation was made for: the queue runs no close of it before this step ends.
    m_explicitTransactionAfter = m_engineHandle && m_engineHandle->inTransaction();
}

void SqlOperation::publishTransactionState()
{
    m_connection->m_reportedExplicitTransaction = m_explicitTransactionAfter;
}

SqlOutcome SqlOperation::outcome() const
{
    SqlOutcome o;
    o.operation = m_name;
    o.resultCode = m_resultCode;
    o.detail = m_detail;
    o.responder = m_responder;
    o.synchronous = m_connection ? m_connection->m_synchronous : m_synchronous;
    return o;
}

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
    SqlOutcome o = outcome();
    if (m_resultCode == 0)
        listener->onSuccess(o);
    else
        listener->onFailure(o);
}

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
        m_collectDetails = collectDetails;
    }

protected:
    void workerStep(sql::Database*) override
    {
        if (!m_engineHandle) {
            m_resultCode = sql::kError;
            m_detail = operationDetail(1002);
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
    if (detail.id != 2201)
        return;
    std::string shown = path;
    if (!wholePath) {
        size_t cut = shown.find_last_of("/:");
        if (cut != std::string::npos)
            shown = shown.substr(cut + 1);
    }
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
        std::unique_ptr<Database> db;
        if (Database::open(m_path, m_flags, db) != sql::kOk) {
            fail(sql::kCantOpen, operationDetail(1001));
            return;
        }
        db->setFormatVersion(0);
        if (!m_key.empty()) {
            if (m_existed && sql::fileHasPlainHeader(m_path)) {
                fail(sql::kCantOpen, operationDetail(1011));
                return;
            }
            if (db->key(m_key.data(), m_key.size()) != sql::kOk) {
                fail(sql::kCantOpen, db->lastDetail());
                return;
            }
        }
        if (db->exec("PRAGMA encoding = 'UTF-16'") != sql::kOk) {
            fail(sql::kCantOpen, db->lastDetail());
            return;
        }
        if (m_autoCompact && db->writePragma("auto_vacuum", 1) != sql::kOk) {
            fail(sql::kCantOpen, operationDetail(1005));
            return;
        }
        if (m_pageSize != 1024 && db->setPageSize(m_pageSize) != sql::kOk) {
            fail(sql::kCantOpen, operationDetail(1006));
            return;
        }
        std::unique_ptr<sql::Statement> probe;
        int32_t rc = sql::Statement::prepare(*db, "select * from sqlite_master;", probe);
        probe.reset();
        if (rc != sql::kOk) {
            fail(rc, db->lastDetail());
            return;
        }
        int64_t version = sql::kNewFileFormatVersion;
        if (m_existed)
            db->readPragma("user_version", version);
        db->setFormatVersion(static_cast<int32_t>(version));
        if (!m_existed)
            db->writePragma(quoteIdentifier("main") + ".user_version", sql::kNewFileFormatVersion);
        if (!m_connection) {
            db->close();
            return;
        }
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
    void fail(int32_t code, ErrorDetail detail)
    {
        m_resultCode = code;
        m_detail = std::move(detail);
    }

    std::string m_path;
    int m_flags;
    bool m_autoCompact;
    int32_t m_pageSize;
    bool m_existed;
    std::vector<uint8_t> m_key;
};

class SqlCloseOperation final : public SqlOperation {
public:
    SqlCloseOperation(std::shared_ptr<SqlConnectionCore> connection, Database* handle, SqlResponderRef responder)
        : SqlOperation(std::move(connection), "CLOSE", std::move(responder))
        , m_handle(handle)
    {
    }
    ~SqlCloseOperation() override { delete m_handle; }

protected:
    void workerStep(sql::Database*) override
    {
        if (!m_handle)
            return;
        m_handle->setUpdateHook({});
        if (m_connection)
            m_connection->resetStatements();
        if (m_handle->inTransaction())
            m_handle->exec(m_contentVersion <= 9 ? "commit;" : "rollback;");
        m_resultCode = m_handle->close();
        if (m_resultCode != 0)
            fetchDetails(m_handle);
        delete m_handle;
        m_handle = nullptr;
    }
    void playerStep() override
    {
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
            m_detail = operationDetail(1002);
            return;
        }
        m_resultCode = m_engineHandle->attach(m_path, m_attachName, m_key);
        if (m_resultCode != 0) {
            fetchDetails(m_engineHandle);
            return;
        }
        if (!m_existed)
            m_engineHandle->writePragma(quoteIdentifier(m_attachName) + ".user_version", sql::kNewFileFormatVersion);
    }
    void playerStep() override
    {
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
            m_detail = operationDetail(1002);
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

// ---- statements and their executions

class SqlExecuteOperation final : public SqlOperation {
public:
    SqlExecuteOperation(std::shared_ptr<SqlConnectionCore> connection, std::shared_ptr<SqlStatementCore> statement,
        const std::u16string* text, std::vector<SqlParameter> parameters, bool discardPrepared, int32_t prefetch,
        SqlResponderRef responder)
        : SqlOperation(std::move(connection), "EXECUTE", std::move(responder))
        , m_statement(std::move(statement))
        , m_hasText(text != nullptr)
        , m_text(text ? *text : std::u16string())
        , m_parameters(std::move(parameters))
        , m_discardPrepared(discardPrepared)
        , m_prefetch(prefetch)
        , m_updateHook(m_connection && m_connection->m_updateNotificationCount > 0 && m_engineHandle)
        , m_playerResetsBefore(m_statement->m_playerResets)
    {
    }

protected:
    bool cancelled()
    {
        if (!m_statement || m_statement->m_cancelRequested)
            return true;
        return isCancelled();
    }

    void resetStatement()
    {
        m_statement->reset();
        m_parameters.clear();
    }

    void workerStep(sql::Database*) override
    {
        struct HookGuard {
            Database* db = nullptr;
            ~HookGuard()
            {
                if (db)
                    db->setUpdateHook({});
            }
        } hookGuard;
        if (m_updateHook) {
            std::weak_ptr<SqlConnectionCore> connection = m_connection;
            hookGuard.db = m_engineHandle;
            m_engineHandle->setUpdateHook([connection](int kind, const char* table, int64_t rowId) {
                if (auto c = connection.lock())
                    c->postUpdate(kind, table, rowId);
            });
        }
        m_statement->m_currentOperation = this;
        step();
        m_rowsPendingAfter = m_statement->m_prepared && m_statement->m_prepared->hasRowsPending();
        m_statement->m_currentOperation = nullptr;
    }

    void step()
    {
        SqlStatementCore& st = *m_statement;
        if (cancelled() || !m_engineHandle || !m_connection->handle()) {
            m_resultCode = sql::kAbort;
            m_detail = ErrorDetail();
            resetStatement();
            return;
        }
        Database& db = *m_engineHandle;
        if (m_discardPrepared)
            st.reset(); // the parameter records stay: they are bound below
        if (st.m_prepared) {
            if (st.m_complete) {
                m_resultCode = st.m_prepared->reset();
                if (m_resultCode != 0)
                    st.m_complete = true;
            }
        } else {
            std::function<void(int)> onAction = [&st](int action) {
                if (st.m_kind == -1)
                    st.m_kind = action;
            };
            m_resultCode = sql::Statement::prepare(db, m_text, true, onAction, st.m_prepared);
            if (m_resultCode != 0 || !st.m_prepared) {
                if (m_resultCode == 0)
                    m_resultCode = sql::kDone; // nothing to run
                else
                    fetchDetails(&db);
                resetStatement();
                if (m_resultCode == sql::kDone)
                    m_resultCode = 0;
                return;
            }
            st.m_complete = false;
        }
        if (m_hasText && !bind(*st.m_prepared))
            return;
        fetchRows(*st.m_prepared);
        if (cancelled()) {
            resetStatement();
            m_resultCode = sql::kAbort;
            m_detail = ErrorDetail();
            return;
        }
        if (m_resultCode != 0 && m_resultCode != sql::kRow && m_resultCode != sql::kDone)
            fetchDetails(&db);
        int32_t kind = st.m_kind;
        if (kind == 9 || kind == 18 || kind == 23)
            m_result.rowsAffected = static_cast<double>(db.changes());
        if (kind == 18)
            m_result.lastInsertRowId = static_cast<double>(db.lastInsertRowId());
        if (m_resultCode != sql::kRow && m_resultCode != sql::kDone)
            resetStatement();
        else if (m_resultCode == sql::kDone && kind != 9 && kind != 18 && kind != 21 && kind != 23)
            st.m_prepared.reset();
    }

    bool bind(sql::Statement& prepared)
    {
        int n = prepared.parameterCount();
        int count = static_cast<int>(m_parameters.size());
        if (n != 0 && count != n) {
            char head[200];
            std::snprintf(head, sizeof head,
                "Mismatch in parameter count. Found %d in SQL specified and %d value(s) set in parameters property.\n",
                n, count);
            std::string details = head;
            std::vector<std::string> arguments = { std::to_string(n), std::to_string(count) };
            for (int i = 1; i <= n; ++i) {
                const char* name = prepared.parameterName(i);
                if (!name)
                    continue;
                arguments.push_back(name);
                if (i == 1)
                    details += std::string("Expecting values for '") + name + "'";
                else if (i == n)
                    details += std::string(" and '") + name + "'";
                else
                    details += std::string(", '") + name + "'";
            }
            fail(sql::kError, 1004, std::move(details), std::move(arguments));
            return false;
        }
        std::vector<int> indices;
        std::vector<std::string> missing;
        for (const SqlParameter& p : m_parameters) {
            int index = p.named ? prepared.parameterIndex(utf16ToUtf8(p.name)) : p.index + 1;
            if (p.named && index == 0)
                missing.push_back(utf16ToUtf8(p.name));
            indices.push_back(index);
        }
        if (!missing.empty()) {
            std::string details;
            for (size_t i = 0; i < missing.size(); ++i) {
                if (i == 0)
                    details += "'" + missing[i] + "'";
                else if (i + 1 == missing.size())
                    details += " and '" + missing[i] + "'";
                else
                    details += ", '" + missing[i] + "'";
            }
            details += " parameter name(s) found in parameters property but not in the SQL specified.";
            fail(sql::kError, 1003, std::move(details), std::move(missing));
            return false;
        }
        for (size_t i = 0; i < m_parameters.size(); ++i) {
            const SqlParameter& p = m_parameters[i];
            int index = indices[i];
            int32_t rc = 0;
            switch (p.type) {
            case SqlParameter::Int:
            case SqlParameter::Boolean:
                rc = prepared.bindInt(index, p.intValue);
                break;
            case SqlParameter::Double:
                rc = prepared.bindDouble(index, p.doubleValue);
                break;
            case SqlParameter::Text:
            case SqlParameter::Xml:
            case SqlParameter::XmlList:
                rc = prepared.bindText(index, p.text);
                break;
            case SqlParameter::Object:
                rc = prepared.bindBlob(index, p.bytes.data(), p.bytes.size());
                break;
            case SqlParameter::Null:
                rc = prepared.bindNull(index);
                break;
            case SqlParameter::Date:
                rc = prepared.bindDate(index, p.date);
                break;
            }
            if (rc != 0) {
                m_resultCode = rc;
                fetchDetails(m_engineHandle);
                return false;
            }
        }
        return true;
    }

    void fail(int32_t code, int32_t detailId, std::string details, std::vector<std::string> arguments)
    {
        m_resultCode = code;
        m_detail.id = detailId;
        m_detail.message = std::move(details);
        m_detail.arguments = std::move(arguments);
    }

    void fetchRows(sql::Statement& prepared)
    {
        if (m_prefetch == 0 || m_prefetch < -1) {
            m_resultCode = sql::kRow;
            return;
        }
        int32_t fetched = 0;
        std::vector<SqlRow> batch;
        size_t batchBytes = 0;
        while (!cancelled()) {
            m_resultCode = prepared.step();
            if (m_resultCode != sql::kRow)
                break;
            int columns = prepared.columnCount();
            if (m_columns.empty() && columns > 0) {
                for (int c = 0; c < columns; ++c) {
                    SqlColumn column;
                    column.name = prepared.columnName(c);
                    std::replace(column.name.begin(), column.name.end(), '.', '_');
                    column.affinity = prepared.columnAffinity(c);
                    m_columns.push_back(std::move(column));
                }
            }
            SqlRow row;
            row.cells.resize(static_cast<size_t>(columns));
            row.bytes = 8 * static_cast<size_t>(columns);
            for (int c = 0; c < columns; ++c) {
                SqlCell& cell = row.cells[static_cast<size_t>(c)];
                cell.storage = prepared.columnStorage(c);
                switch (cell.storage) {
                case sql::Storage::Integer:
                case sql::Storage::Real:
                    cell.number = prepared.columnDouble(c);
                    row.bytes += 8;
                    break;
                case sql::Storage::Text:
                    cell.text = prepared.columnText(c);
                    row.bytes += (cell.text.size() + 1) * 2;
                    break;
                case sql::Storage::Blob:
                    cell.blob = prepared.columnBlob(c);
                    row.bytes += cell.blob.size();
                    break;
                case sql::Storage::Null:
                    break;
                }
            }
            if (m_synchronous) {
                std::vector<SqlRow> one;
                one.push_back(std::move(row));
                if (SqlStatementListener* listener = m_statement->listener())
                    listener->onRows(m_columns, one);
            } else {
                batchBytes += row.bytes;
                batch.push_back(std::move(row));
                if (batchBytes >= kRowBatchBytes && !cancelled()) {
                    postBatch(std::move(batch));
                    batch.clear();
                    batchBytes = 0;
                }
            }
            ++fetched;
            if (m_prefetch != -1 && fetched >= m_prefetch)
                break;
        }
        if (!batch.empty() && !cancelled())
            postBatch(std::move(batch));
    }

    void postBatch(std::vector<SqlRow> rows);

    void playerStep() override
    {
        SqlStatementCore& st = *m_statement;
        st.m_executing = false;
        st.m_cancelRequested = false;
        // Rows the step left pending count unless the player has reset the statement since.
        st.m_reportedRowsPending = m_rowsPendingAfter && st.m_playerResets == m_playerResetsBefore;
        if (isCancelledForReport())
            m_resultCode = sql::kAbort;
        if (m_resultCode == 0 || m_resultCode == sql::kRow || m_resultCode == sql::kDone) {
            st.m_complete = m_resultCode == sql::kDone || m_resultCode == 0;
            m_result.complete = st.m_complete;
            if (SqlStatementListener* listener = st.listener())
                listener->onResult(m_result, m_responder);
            return;
        }
        if (m_resultCode == sql::kInterrupt)
            m_resultCode = sql::kAbort;
        st.m_complete = true;
        if (m_resultCode == sql::kAbort)
            m_detail = ErrorDetail();
        if (SqlStatementListener* listener = st.listener())
            listener->onFailure(outcome());
    }

    bool isCancelledForReport() { return m_cancelledLatch; }

private:
    friend class SqlRowBatchMessage;
    std::shared_ptr<SqlStatementCore> m_statement;
    bool m_hasText;
    std::u16string m_text;
    std::vector<SqlParameter> m_parameters;
    bool m_discardPrepared;
    int32_t m_prefetch;
    bool m_updateHook;
    uint32_t m_playerResetsBefore;
    bool m_rowsPendingAfter = false;
    std::vector<SqlColumn> m_columns;
    SqlExecuteResult m_result;
};

class SqlRowBatchMessage final : public NetworkASyncMessageImpl {
public:
    SqlRowBatchMessage(
        std::shared_ptr<SqlStatementCore> statement, std::vector<SqlColumn> columns, std::vector<SqlRow> rows)
        : m_statement(std::move(statement))
        , m_columns(std::move(columns))
        , m_rows(std::move(rows))
    {
    }
    void run(NetworkASync*) override
    {
        if (SqlStatementListener* listener = m_statement->listener())
            listener->onRows(m_columns, m_rows);
    }

private:
    std::shared_ptr<SqlStatementCore> m_statement;
    std::vector<SqlColumn> m_columns;
    std::vector<SqlRow> m_rows;
};

void SqlExecuteOperation::postBatch(std::vector<SqlRow> rows)
{
    if (m_worker)
        m_worker->postMessage(new SqlRowBatchMessage(m_statement, m_columns, std::move(rows)));
}

SqlStatementCore::SqlStatementCore(SqlStatementListener* listener)
    : m_listener(listener)
{
}

SqlStatementCore::~SqlStatementCore()
{
    if (m_connection)
        m_connection->removeStatement(this);
}

void SqlStatementCore::setConnection(const std::shared_ptr<SqlConnectionCore>& connection)
{
    if (connection == m_connection)
        return;
    if (m_connection)
        m_connection->removeStatement(this);
    m_connection = connection;
    forgetPendingRows(); // rows of another handle are no transaction of this one
    if (m_connection)
        m_connection->addStatement(this);
}

void SqlStatementCore::reset()
{
    m_prepared.reset();
    m_cancelRequested = false;
    m_complete = true;
    m_kind = -1;
}

void SqlStatementCore::execute(const std::u16string& text, std::vector<SqlParameter> parameters, bool discardPrepared,
    int32_t prefetch, SqlResponderRef responder)
{
    m_executing = true;
    if (!m_connection)
        return;
    m_connection->submit(new SqlExecuteOperation(m_connection, shared_from_this(), &text, std::move(parameters),
        discardPrepared, prefetch, std::move(responder)));
}

void SqlStatementCore::next(int32_t prefetch, SqlResponderRef responder)
{
    if (!m_connection)
        return;
    m_executing = true;
    m_connection->submit(
        new SqlExecuteOperation(m_connection, shared_from_this(), nullptr, {}, false, prefetch, std::move(responder)));
}

void SqlStatementCore::cancel()
{
    if (!m_connection || m_connection->synchronous() || !m_currentOperation.load()) {
        reset();
        forgetPendingRows();
    }
    if (m_executing || !m_complete)
        m_cancelRequested = true;
}

// ---- schema loads

class SqlSchemaMessage final : public NetworkASyncMessageImpl {
public:
    SqlSchemaMessage(std::shared_ptr<SqlConnectionCore> connection, std::vector<SqlSchemaRow> rows, bool last)
        : m_connection(std::move(connection))
        , m_rows(std::move(rows))
        , m_last(last)
    {
    }
    void run(NetworkASync*) override
    {
        if (SqlConnectionListener* listener = m_connection->listener())
            listener->onSchemaRows(m_rows, m_last);
    }

private:
    std::shared_ptr<SqlConnectionCore> m_connection;
    std::vector<SqlSchemaRow> m_rows;
    bool m_last;
};

class SqlSchemaOperation final : public SqlOperation {
public:
    SqlSchemaOperation(std::shared_ptr<SqlConnectionCore> connection, const std::string* type, const std::string* name,
        std::string database, bool includeColumnSchema, SqlResponderRef responder)
        : SqlOperation(std::move(connection), "SCHEMA", std::move(responder))
        , m_database(std::move(database))
        , m_includeColumns(includeColumnSchema)
    {
        // Names are written as quoted literals (embedded quotes doubled).
        const char* pattern = "'%sqlite_%'";
        m_query = "select name, sql, tbl_name, type from "
            + (m_database == "temp" ? std::string("sqlite_temp_master")
                                    : quoteIdentifier(m_database) + ".sqlite_master");
        if (type && name) {
            m_query += " where (name =" + quoteLiteral(*name) + " or (tbl_name = " + quoteLiteral(*name)
                + " and tbl_name not like " + pattern + ")) and type =" + quoteLiteral(*type);
            m_detail = operationDetail(1007, { *name, *type, m_database });
        } else if (name) {
            m_query += " where (name = " + quoteLiteral(*name) + " or tbl_name = " + quoteLiteral(*name)
                + ") and (tbl_name not like " + pattern + ") and (name not like " + pattern + ")";
            m_detail = operationDetail(1008, { *name, m_database });
        } else if (type) {
            m_query += " where type = " + quoteLiteral(*type) + " and (tbl_name not like " + pattern
                + ") and (name not like " + pattern + ")";
            m_detail = operationDetail(1009, { *type, m_database });
        } else {
            m_query += std::string(" where (tbl_name not like ") + pattern + ") and (name not like " + pattern + ")";
            m_detail = operationDetail(1010, { m_database });
        }
        m_query += ";";
    }

protected:
    void workerStep(sql::Database* handle) override
    {
        if (!handle) {
            m_resultCode = sql::kError;
            m_detail = operationDetail(1002);
            return;
        }
        std::unique_ptr<sql::Statement> query;
        m_resultCode = sql::Statement::prepare(*handle, m_query, query);
        if (m_resultCode != 0 || !query) {
            if (m_resultCode == 0)
                m_resultCode = sql::kError;
            return;
        }
        std::vector<SqlSchemaRow> batch;
        size_t batchBytes = 0;
        bool any = false;
        while (!isCancelled()) {
            m_resultCode = query->step();
            if (m_resultCode != sql::kRow)
                break;
            any = true;
            SqlSchemaRow row;
            row.name = query->columnTextUtf8(0);
            row.hasSql = query->columnStorage(1) != sql::Storage::Null;
            row.sql = query->columnTextUtf8(1);
            row.table = query->columnTextUtf8(2);
            row.type = query->columnTextUtf8(3);
            row.database = m_database;
            if (m_includeColumns && (row.type == "table" || row.type == "view"))
                describeColumns(*handle, row);
            size_t bytes = 32 + row.name.size() + row.sql.size() + row.table.size() + row.type.size();
            for (const SqlSchemaColumn& c : row.columns)
                bytes += 16 + c.name.size() + c.dataType.size() + c.collation.size();
            if (m_synchronous) {
                std::vector<SqlSchemaRow> one;
                one.push_back(std::move(row));
                if (SqlConnectionListener* listener = m_connection->listener())
                    listener->onSchemaRows(one, false);
                continue;
            }
            batch.push_back(std::move(row));
            batchBytes += bytes;
            if (batchBytes >= kSchemaBatchBytes) {
                post(std::move(batch), false);
                batch.clear();
                batchBytes = 0;
            }
        }
        if (isCancelled()) {
            m_resultCode = sql::kAbort;
            m_detail = ErrorDetail();
            return;
        }
        if (any) {
            m_detail = ErrorDetail();
            if (!m_synchronous)
                post(std::move(batch), true);
        } else if (m_resultCode == sql::kDone) {
            m_resultCode = sql::kError;
        }
    }

    void playerStep() override
    {
        if (SqlConnectionListener* listener = m_connection->listener()) {
            if (m_synchronous && m_resultCode == sql::kDone) {
                std::vector<SqlSchemaRow> none;
                listener->onSchemaRows(none, true);
            }
            if (m_resultCode == sql::kDone) {
                listener->onSchemaDone(outcome());
                return;
            }
            listener->onFailure(outcome());
        }
    }

private:
    void post(std::vector<SqlSchemaRow> rows, bool last)
    {
        if (m_worker)
            m_worker->postMessage(new SqlSchemaMessage(m_connection, std::move(rows), last));
    }

    void describeColumns(sql::Database& db, SqlSchemaRow& row)
    {
        row.hasColumns = true;
        int64_t full = 0;
        db.readPragma("full_column_names", full);
        if (full == 1) {
            db.exec("PRAGMA short_column_names = 1");
            db.exec("PRAGMA full_column_names = 0");
        }
        std::unique_ptr<sql::Statement> select;
        std::string schema = m_database == "temp" ? "temp" : m_database;
        int32_t rc = sql::Statement::prepare(
            db, "select * from " + quoteIdentifier(schema) + "." + quoteIdentifier(row.table) + ";", select);
        if (full == 1) {
            db.exec("PRAGMA short_column_names = 0");
            db.exec("PRAGMA full_column_names = 1");
        }
        if (rc != 0 || !select)
            return;
        for (int c = 0; c < select->columnCount(); ++c) {
            SqlSchemaColumn column;
            column.name = select->columnName(c);
            if (row.type == "view") {
                column.collation = "binary";
                row.columns.push_back(column);
                continue;
            }
            sql::Database::ColumnMetadata meta;
            if (db.tableColumnMetadata(schema.c_str(), row.table.c_str(), column.name.c_str(), meta) != 0)
                continue;
            column.primaryKey = meta.primaryKey;
            column.autoIncrement = meta.autoIncrement;
            column.allowNull = !meta.notNull;
            column.hasDataType = meta.hasDeclaredType;
            column.dataType = meta.declaredType;
            std::string collation = meta.collation;
            for (char& ch : collation)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            column.collation = collation == "NOCASE" ? "noCase" : "binary"; // collation names ignore case
            row.columns.push_back(std::move(column));
        }
    }

    std::string m_database;
    bool m_includeColumns;
    std::string m_query;
};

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
            SqlOutcome o;
            o.operation = "CANCEL";
            o.responder = m_responder;
            o.synchronous = false;
            listener->onSuccess(o);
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

void SqlConnectionCore::open(bool synchronous, const std::string& path, int flags, bool autoCompact, int32_t pageSize,
    bool existed, std::vector<uint8_t> key, SqlResponderRef responder)
{
    m_synchronous = synchronous;
    submit(new SqlOpenOperation(
        shared_from_this(), path, flags, autoCompact, pageSize, existed, std::move(key), std::move(responder)));
}

void SqlConnectionCore::close(SqlResponderRef responder)
{
    if (SqlConnectionWorker* w = worker(false))
        w->dropHandle();
    Database* handle = m_handle.exchange(nullptr);
    auto* operation = new SqlCloseOperation(shared_from_this(), handle, std::move(responder));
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
        if (dot == std::string::npos)
            text = "analyze " + quoteIdentifier(*resourceName) + ";";
        else
            text = "analyze " + quoteIdentifier(resourceName->substr(0, dot)) + "."
                + quoteIdentifier(resourceName->substr(dot + 1)) + ";";
    }
    textOperation("ANALYZE", text, std::move(responder));
}

void SqlConnectionCore::deanalyze(SqlResponderRef responder)
{
    textOperation("DEANALYZE", "delete from sqlite_stat1;", std::move(responder));
}

void SqlConnectionCore::compact(SqlResponderRef responder)
{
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

void SqlConnectionCore::loadSchema(const std::string* type, const std::string* name, const std::string& database,
    bool includeColumnSchema, SqlResponderRef responder)
{
    submit(new SqlSchemaOperation(shared_from_this(), type, name, database, includeColumnSchema, std::move(responder)));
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
