// Statements and their executions: parameter binding, stepping, row batches and the reports of
// each execution.

#include "runtime/services/SqlConnection.h"
#include "runtime/services/SqlOperationSupport.h"

#include <algorithm>

namespace tapestry {

using sql::Database;
using sql::ErrorDetail;

// ---- statements and their executions

class SqlExecuteOperation final : public SqlOperation {
public:
    // A null text marks a continuation by next(): there is nothing to bind then. The initialisers
    // test the base's m_connection because the parameter has already been moved from. Whether
    // updates are hooked is settled here, so a change in the notification count affects later
    // operations only.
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
    // Two things can stop a run: a request on the statement, set by SqlStatementCore::cancel(),
    // and the cancellation of the operation itself. fetchRows() asks between rows.
    bool cancelled()
    {
        if (!m_statement || m_statement->m_cancelRequested)
            return true;
        return isCancelled();
    }

    // Besides the prepared statement this drops the parameters of this operation, so nothing can
    // be bound after it.
    void resetStatement()
    {
        m_statement->reset();
        m_parameters.clear();
    }

    // Surrounds step() with what must hold while it runs: the update hook, if wanted, and
    // m_currentOperation, by which cancel() can tell that the worker is busy with this statement.
    void workerStep(sql::Database*) override
    {
        // Removes the hook on each way out of the worker step. It does nothing while db is null,
        // which is the case when no hook was set.
        struct HookGuard {
            Database* db = nullptr;
            ~HookGuard()
            {
                if (db)
                    db->setUpdateHook({});
            }
        } hookGuard;
        if (m_updateHook) {
            // A weak reference, so that the hook held by the engine does not keep the connection
            // core alive.
            std::weak_ptr<SqlConnectionCore> connection = m_connection;
            hookGuard.db = m_engineHandle;
            m_engineHandle->setUpdateHook([connection](int kind, const char* table, int64_t rowId) {
                if (auto c = connection.lock())
                    c->postUpdate(kind, table, rowId);
            });
        }
        m_statement->m_currentOperation = this;
        step();
        // Read while the operation still counts as current. On an asynchronous connection cancel()
        // then leaves m_prepared alone, so it can't be released under this test.
        m_rowsPendingAfter = m_statement->m_prepared && m_statement->m_prepared->hasRowsPending();
        m_statement->m_currentOperation = nullptr;
    }

    // One run on the worker: take or prepare the statement, bind, fetch, then gather the figures
    // for the report. The outcome is left in m_resultCode, m_detail and m_result, from which
    // playerStep() reports.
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
            // A statement that has run to its end is rewound to start over. One with rows left is
            // not touched and goes on with its next row, which is how next() works.
            if (st.m_complete) {
                m_resultCode = st.m_prepared->reset();
                if (m_resultCode != 0)
                    st.m_complete = true;
            }
        } else {
            std::function<void(int)> onAction = [&st](int action) {
                // Keeps the first action reported during the prepare; -1 means none so far. Later
                // ones, which one statement can cause as well, must not replace it.
                if (st.m_kind == -1)
                    st.m_kind = action;
            };
            m_resultCode = sql::Statement::prepare(db, m_text, true, onAction, st.m_prepared);
            if (m_resultCode != 0 || !st.m_prepared) {
                // Text such as a lone comment prepares without error but yields no statement.
                // kDone serves as a marker up to the end of this block, where it becomes 0, so
                // playerStep() reports a completed run.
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
        // Without a text the values bound by the earlier execution stay in force. SQLite refuses
        // to bind to a statement that is in the middle of its rows.
        if (m_hasText && !bind(*st.m_prepared))
            return;
        fetchRows(*st.m_prepared);
        // Overrides whatever code the fetch ended with, so a cancelled run is reported as aborted
        // even if its last step succeeded.
        if (cancelled()) {
            resetStatement();
            m_resultCode = sql::kAbort;
            m_detail = ErrorDetail();
            return;
        }
        if (m_resultCode != 0 && m_resultCode != sql::kRow && m_resultCode != sql::kDone)
            fetchDetails(&db);
        int32_t kind = st.m_kind;
        // For other kinds the result keeps its initial value, because SQLite's change count would
        // still be that of an earlier statement.
        if (kind == 9 || kind == 18 || kind == 23)
            m_result.rowsAffected = static_cast<double>(db.changes());
        if (kind == 18)
            m_result.lastInsertRowId = static_cast<double>(db.lastInsertRowId());
        // Kinds 9, 18, 21 and 23 stay prepared after their last row, so that the next execution
        // can rewind them. Other finished statements are released at once. With kRow the statement
        // is kept for next(), and with any other code everything is reset.
        if (m_resultCode != sql::kRow && m_resultCode != sql::kDone)
            resetStatement();
        else if (m_resultCode == sql::kDone && kind != 9 && kind != 18 && kind != 21 && kind != 23)
            st.m_prepared.reset();
    }

    // Checks the count, then resolves each name, and binds only when both are in order, so a
    // mismatch is reported before a value is bound. When it returns false, the result code and the
    // detail are already set.
    bool bind(sql::Statement& prepared)
    {
        int n = prepared.parameterCount();
        int count = static_cast<int>(m_parameters.size());
        // A statement without parameters passes this test whatever was supplied.
        if (n != 0 && count != n) {
            char head[200];
            std::snprintf(head, sizeof head,
                "Mismatch in parameter count. Found %d in SQL specified and %d value(s) set in parameters property.\n",
                n, count);
            std::string details = head;
            // The counts come first, then the names. For parameters :a and :b with one value
            // given, the list is 2, 1, :a, :b and the message ends in "Expecting values for ':a'
            // and ':b'".
            std::vector<std::string> arguments = { std::to_string(n), std::to_string(count) };
            for (int i = 1; i <= n; ++i) {
                const char* name = prepared.parameterName(i);
                // Parameters written as a bare ? have no name and are left out of the list.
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
            // Callers count positions from 0 and the engine from 1. A name that is not in the SQL
            // yields index 0.
            int index = p.named ? prepared.parameterIndex(sqlsupport::utf16ToUtf8(p.name)) : p.index + 1;
            if (p.named && index == 0)
                missing.push_back(sqlsupport::utf16ToUtf8(p.name));
            // Added for missing names as well, so that indices[i] stays in line with
            // m_parameters[i].
            indices.push_back(index);
        }
        if (!missing.empty()) {
            std::string details;
            // Three missing names read as ':a', ':b' and ':c'.
            for (size_t i = 0; i < missing.size(); ++i) {
                if (i == 0)
                    details += "'" + missing[i] + "'";
                else if (i + 1 == missing.size())
                    details += " and '" + missing[i] + "'";
                else
                    details += ", '" + missing[i] + "'";
            }
            details += " parameter name(s) found in parameters property but not in the SQL specified.";
            // The names can be moved away now that the message has been built from them.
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
                // Booleans share the integer field and reach the database as integers.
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
            // The first failing bind ends the work, and the engine's details are fetched right
            // away.
            if (rc != 0) {
                m_resultCode = rc;
                fetchDetails(m_engineHandle);
                return false;
            }
        }
        return true;
    }

    // Takes a finished message instead of using operationDetail(), because
    // sqlOperationDetailMessage() has no text for ids 1003 and 1004.
    void fail(int32_t code, int32_t detailId, std::string details, std::vector<std::string> arguments)
    {
        m_resultCode = code;
        m_detail.id = detailId;
        m_detail.message = std::move(details);
        m_detail.arguments = std::move(arguments);
    }

    // A prefetch of -1 reads to the end and a positive one stops after that many rows. The code of
    // the last step tells step() how it ended: kRow at the limit, kDone at the end, otherwise a
    // failure.
    void fetchRows(sql::Statement& prepared)
    {
        // Nothing to fetch: the step ends as done, which resets the statement.
        if (m_prefetch == 0 || m_prefetch < -1) {
            m_resultCode = 0;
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
            // Filled at the first row and kept for the rest of the operation; a result without
            // rows therefore delivers no columns. Dots in names become underscores, so t.id
            // arrives as t_id.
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
            // An estimate for sizing batches: 8 bytes per cell plus the content. A row with an
            // integer and the text abc counts 16 + 8 + 8 = 32.
            row.bytes = 8 * static_cast<size_t>(columns);
            for (int c = 0; c < columns; ++c) {
                SqlCell& cell = row.cells[static_cast<size_t>(c)];
                cell.storage = prepared.columnStorage(c);
                switch (cell.storage) {
                case sql::Storage::Integer:
                case sql::Storage::Real:
                    // Integers are fetched as double too, which is exact up to 2^53.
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
                // Rows collected before a cancellation are held back here and after the loop, so
                // none are posted once it has been noticed.
                if (batchBytes >= sqlsupport::kRowBatchBytes && !cancelled()) {
                    postBatch(std::move(batch));
                    batch.clear();
                    batchBytes = 0;
                }
            }
            ++fetched;
            // With a prefetch of 2 and exactly two rows the loop still ends on kRow; it takes
            // another next() to find the end.
            if (m_prefetch != -1 && fetched >= m_prefetch)
                break;
        }
        if (!batch.empty() && !cancelled())
            postBatch(std::move(batch));
    }

    // Defined after SqlRowBatchMessage, since creating the message needs its complete type.
    void postBatch(std::vector<SqlRow> rows);

    // Brings the statement's flags up to date before the listener is called, so a listener that
    // starts a new execution finds them settled.
    void playerStep() override
    {
        SqlStatementCore& st = *m_statement;
        st.m_executing = false;
        st.m_cancelRequested = false;
        // Rows the step left pending count unless the player has reset the statement since.
        st.m_reportedRowsPending = m_rowsPendingAfter && st.m_playerResets == m_playerResetsBefore;
        if (isCancelledForReport())
            m_resultCode = sql::kAbort;
        // kRow is a success as well, but an incomplete one: the listener is told that rows remain
        // to be fetched with next().
        if (m_resultCode == 0 || m_resultCode == sql::kRow || m_resultCode == sql::kDone) {
            st.m_complete = m_resultCode == sql::kDone || m_resultCode == 0;
            m_result.complete = st.m_complete;
            if (SqlStatementListener* listener = st.listener())
                listener->onResult(m_result, m_responder);
            return;
        }
        // An interrupted engine call is reported like any other abort, without details.
        if (m_resultCode == sql::kInterrupt)
            m_resultCode = sql::kAbort;
        // After a failure the statement counts as complete, so a statement still prepared is
        // rewound by the next run instead of being continued.
        st.m_complete = true;
        if (m_resultCode == sql::kAbort)
            m_detail = ErrorDetail();
        if (SqlStatementListener* listener = st.listener())
            listener->onFailure(call(), error());
    }

    // Looks at the operation's latch alone. The request on the statement has been cleared by the
    // time this is called, and step() has already turned it into kAbort if it saw it.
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
    // The statement's reset count when the operation was created. A different count in
    // playerStep() means that its pending rows are out of date.
    uint32_t m_playerResetsBefore;
    bool m_rowsPendingAfter = false;
    std::vector<SqlColumn> m_columns;
    SqlExecuteResult m_result;
};

// Takes a batch of rows to the statement's listener. It shares ownership of the statement, which
// therefore exists until the message has run.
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
    // The columns are copied because later batches need them again, while the rows are moved.
    // Without a worker the rows are dropped.
    if (m_worker)
        m_worker->postMessage(new SqlRowBatchMessage(m_statement, m_columns, std::move(rows)));
}

SqlStatementCore::SqlStatementCore(SqlStatementListener* listener)
    : m_listener(listener)
{
}

// Takes the statement off the connection's list, which would otherwise keep a pointer to a
// destroyed object.
SqlStatementCore::~SqlStatementCore()
{
    if (m_connection)
        m_connection->removeStatement(this);
}

void SqlStatementCore::setConnection(const std::shared_ptr<SqlConnectionCore>& connection)
{
    // Setting the same connection again must not disturb the registration or the pending rows.
    if (connection == m_connection)
        return;
    if (m_connection)
        m_connection->removeStatement(this);
    m_connection = connection;
    forgetPendingRows(); // rows of another handle are no transaction of this one
    if (m_connection)
        m_connection->addStatement(this);
}

// Releases the prepared statement and returns to the initial state. The kind goes back to -1 so
// that the next prepare can record its own. A cancel request is cleared as well, which matters for
// the order in cancel().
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
    // The text is copied while the operation is constructed, so passing its address is enough.
    // shared_from_this() keeps the statement alive until the operation is finished.
    m_connection->submit(new SqlExecuteOperation(m_connection, shared_from_this(), &text, std::move(parameters),
        discardPrepared, prefetch, std::move(responder)));
}

// Continues the current statement with neither text nor parameters. If none is prepared any more,
// the empty text yields nothing to run and the call is reported as complete.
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
    // The statement is reset directly only when no worker step can be using it. Otherwise the
    // request below is left for the worker, which notices it between rows and does the reset
    // itself.
    if (!m_connection || m_connection->synchronous() || !m_currentOperation.load()) {
        reset();
        forgetPendingRows();
    }
    // Must follow reset(), which clears the flag. An execution that is queued but not yet started
    // still finds the request and ends as aborted.
    if (m_executing || !m_complete)
        m_cancelRequested = true;
}

} // namespace tapestry
