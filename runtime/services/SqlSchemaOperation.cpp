// Schema loads: the master-table query of a load's variant, its rows in batches and the columns of
// tables and views.

#include "runtime/services/SqlConnection.h"
#include "runtime/services/SqlOperationSupport.h"

namespace tapestry {

using sql::Database;
using sql::ErrorDetail;

// ---- schema loads

class SqlSchemaMessage final : public NetworkASyncMessageImpl {
public:
    // Carries one batch from the worker to the listener. The shared pointer keeps the connection
    // core alive until the message has run, even if its other owners let go first.
    SqlSchemaMessage(std::shared_ptr<SqlConnectionCore> connection, std::vector<SqlSchemaRow> rows, bool last)
        : m_connection(std::move(connection))
        , m_rows(std::move(rows))
        , m_last(last)
    {
    }
    void run(NetworkASync*) override
    {
        // The listener is looked up when the message runs, not when it is posted, so rows that
        // arrive after it has gone are dropped.
        if (SqlConnectionListener* listener = m_connection->listener())
            listener->onSchemaRows(m_rows, m_last);
    }

private:
    std::shared_ptr<SqlConnectionCore> m_connection;
    std::vector<SqlSchemaRow> m_rows;
    bool m_last;
};

// Runs one schema load. The constructor builds the query and the detail for an empty result,
// workerStep() reads and hands out the rows, and playerStep() reports the outcome.
class SqlSchemaOperation final : public SqlOperation {
public:
    // Type and name may each be null, which selects one of four filters. Both are read only in
    // here and copied into the query and the detail, so the caller's strings need not outlive the
    // call.
    SqlSchemaOperation(std::shared_ptr<SqlConnectionCore> connection, const std::string* type, const std::string* name,
        std::string database, bool includeColumnSchema, SqlResponderRef responder)
        : SqlOperation(std::move(connection), "SCHEMA", std::move(responder))
        , m_database(std::move(database))
        , m_includeColumns(includeColumnSchema)
    {
        // Names are written as quoted literals (embedded quotes doubled).
        const char* pattern = "'%sqlite_%'";
        // workerStep() reads these four columns by position, so their order must match there. The
        // temp database keeps its schema in sqlite_temp_master; for main the source is
        // "main".sqlite_master.
        m_query = "select name, sql, tbl_name, type from "
            + (m_database == "temp" ? std::string("sqlite_temp_master")
                                    : sqlsupport::quoteIdentifier(m_database) + ".sqlite_master");
        // Each branch also prepares the detail for the case that no row matches; workerStep()
        // clears it once a row has been found.
        if (type && name) {
            // Matches the object itself or objects that belong to a table of that name: type index
            // with name orders finds the indexes of orders.
            m_query += " where (name =" + sqlsupport::quoteLiteral(*name)
                + " or (tbl_name = " + sqlsupport::quoteLiteral(*name) + " and tbl_name not like " + pattern
                + ")) and type =" + sqlsupport::quoteLiteral(*type);
            m_detail = sqlsupport::operationDetail(1007, { *name, *type, m_database });
        } else if (name) {
            // Without a type, a table's name brings the table together with its indexes and
            // triggers. Here the exclusion covers the object's own name too, which keeps out
            // entries such as sqlite_autoindex_orders_1.
            m_query += " where (name = " + sqlsupport::quoteLiteral(*name)
                + " or tbl_name = " + sqlsupport::quoteLiteral(*name) + ") and (tbl_name not like " + pattern
                + ") and (name not like " + pattern + ")";
            m_detail = sqlsupport::operationDetail(1008, { *name, m_database });
        } else if (type) {
            m_query += " where type = " + sqlsupport::quoteLiteral(*type) + " and (tbl_name not like " + pattern
                + ") and (name not like " + pattern + ")";
            m_detail = sqlsupport::operationDetail(1009, { *type, m_database });
        } else {
            m_query += std::string(" where (tbl_name not like ") + pattern + ") and (name not like " + pattern + ")";
            m_detail = sqlsupport::operationDetail(1010, { m_database });
        }
        m_query += ";";
    }

protected:
    void workerStep(sql::Database* handle) override
    {
        if (!handle) {
            m_resultCode = sql::kError;
            m_detail = sqlsupport::operationDetail(1002);
            return;
        }
        std::unique_ptr<sql::Statement> query;
        m_resultCode = sql::Statement::prepare(*handle, m_query, query);
        // A prepare that succeeds without yielding a statement is turned into an error, since
        // there is nothing to step.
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
            // SQLite stores no SQL for indexes it creates itself. The flag keeps that null apart
            // from an empty text.
            row.hasSql = query->columnStorage(1) != sql::Storage::Null;
            row.sql = query->columnTextUtf8(1);
            row.table = query->columnTextUtf8(2);
            row.type = query->columnTextUtf8(3);
            row.database = m_database;
            if (m_includeColumns && (row.type == "table" || row.type == "view"))
                describeColumns(*handle, row);
            // A rough size of the row, used just to decide when a batch is full: its texts plus a
            // fixed share for the row and for each column.
            size_t bytes = 32 + row.name.size() + row.sql.size() + row.table.size() + row.type.size();
            for (const SqlSchemaColumn& c : row.columns)
                bytes += 16 + c.name.size() + c.dataType.size() + c.collation.size();
            // A synchronous load hands over each row directly, never marked as last; playerStep()
            // sends the closing call.
            if (m_synchronous) {
                std::vector<SqlSchemaRow> one;
                one.push_back(std::move(row));
                if (SqlConnectionListener* listener = m_connection->listener())
                    listener->onSchemaRows(one, false);
                continue;
            }
            batch.push_back(std::move(row));
            batchBytes += bytes;
            // Tested after the row is added, so a batch can exceed the limit by part of its last
            // row.
            if (batchBytes >= sqlsupport::kSchemaBatchBytes) {
                post(std::move(batch), false);
                // A moved-from vector has no guaranteed content, so it is cleared before it is
                // filled again.
                batch.clear();
                batchBytes = 0;
            }
        }
        // Rows still in the batch are dropped, while batches posted earlier are not recalled. The
        // not-found detail is cleared because the load was aborted, not empty.
        if (isCancelled()) {
            m_resultCode = sql::kAbort;
            m_detail = ErrorDetail();
            return;
        }
        // The final batch may be empty, when the last row has just filled one. It is posted all
        // the same, because it carries the mark that ends the rows.
        if (any) {
            m_detail = ErrorDetail();
            if (!m_synchronous)
                post(std::move(batch), true);
        } else if (m_resultCode == sql::kDone) {
            // The query ran to its end without a row. That counts as a failure and is reported
            // with the detail prepared in the constructor.
            m_resultCode = sql::kError;
        }
    }

    void playerStep() override
    {
        if (SqlConnectionListener* listener = m_connection->listener()) {
            // Closes the row-by-row delivery with an empty list marked as last, before
            // onSchemaDone() is called.
            if (m_synchronous && m_resultCode == sql::kDone) {
                std::vector<SqlSchemaRow> none;
                listener->onSchemaRows(none, true);
            }
            if (m_resultCode == sql::kDone) {
                listener->onSchemaDone(call());
                return;
            }
            listener->onFailure(call(), error());
        }
    }

private:
    void post(std::vector<SqlSchemaRow> rows, bool last)
    {
        if (m_worker)
            m_worker->postMessage(new SqlSchemaMessage(m_connection, std::move(rows), last));
    }

    // Prepares a select over the table or view and takes the column names from it without ever
    // stepping it, so no data is read.
    void describeColumns(sql::Database& db, SqlSchemaRow& row)
    {
        row.hasColumns = true;
        int64_t full = 0;
        // With full column names on, a column could come back as t.c, but the metadata lookup
        // below needs the bare c.
        db.readPragma("full_column_names", full);
        if (full == 1) {
            db.exec("PRAGMA short_column_names = 1");
            db.exec("PRAGMA full_column_names = 0");
        }
        std::unique_ptr<sql::Statement> select;
        std::string schema = m_database == "temp" ? "temp" : m_database;
        int32_t rc = sql::Statement::prepare(db,
            "select * from " + sqlsupport::quoteIdentifier(schema) + "." + sqlsupport::quoteIdentifier(row.table) + ";",
            select);
        // The names are settled by the prepare, so full names are turned on again here, ahead of
        // the early return that a failed prepare takes.
        if (full == 1) {
            db.exec("PRAGMA short_column_names = 0");
            db.exec("PRAGMA full_column_names = 1");
        }
        if (rc != 0 || !select)
            return;
        for (int c = 0; c < select->columnCount(); ++c) {
            SqlSchemaColumn column;
            column.name = select->columnName(c);
            // SQLite gives no column metadata for views, so their columns carry just the name and
            // a fixed collation.
            if (row.type == "view") {
                column.collation = "binary";
                row.columns.push_back(column);
                continue;
            }
            sql::Database::ColumnMetadata meta;
            // A column whose lookup fails is left out of the list; the others are still described.
            if (db.tableColumnMetadata(schema.c_str(), row.table.c_str(), column.name.c_str(), meta) != 0)
                continue;
            column.primaryKey = meta.primaryKey;
            column.autoIncrement = meta.autoIncrement;
            column.allowNull = !meta.notNull;
            column.hasDataType = meta.hasDeclaredType;
            column.dataType = meta.declaredType;
            std::string collation = meta.collation;
            // The cast matters: toupper() is undefined for negative values, which a plain char can
            // hold for bytes above 127.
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

// The core must be owned by a shared_ptr, as the operation takes its share through
// shared_from_this().
void SqlConnectionCore::loadSchema(const std::string* type, const std::string* name, const std::string& database,
    bool includeColumnSchema, SqlResponderRef responder)
{
    submit(new SqlSchemaOperation(shared_from_this(), type, name, database, includeColumnSchema, std::move(responder)));
}

} // namespace tapestry
