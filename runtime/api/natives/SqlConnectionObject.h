#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/services/SqlConnection.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassClosure.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tapestry {

class ResponderObject;
class SqlKeepAlive;

// What a report goes to: the responder waiting for it, when one was given.
class SqlScriptResponder final : public SqlResponder {
public:
    explicit SqlScriptResponder(uint64_t id)
        : id(id)
    {
    }
    const uint64_t id;
};

// The responders of the operations a connection or statement has queued, kept (traced and counted)
// by their script object until the report takes them.
class SqlResponderTable {
public:
    SqlResponderTable() = default;
    SqlResponderTable(const SqlResponderTable&) = delete;
    SqlResponderTable& operator=(const SqlResponderTable&) = delete;
    ~SqlResponderTable();

    SqlResponderRef hold(mvmplus::BaseObject* owner, ResponderObject* responder);
    // The responder leaves the table uncounted: the caller keeps it in a local while it reports.
    ResponderObject* take(const SqlResponderRef& ref);
    void trace(tbgc::GC* gc) const;

private:
    uint64_t m_next = 1;
    std::unordered_map<uint64_t, ResponderObject*> m_waiting;
};

// The class objects of lumen.data::SQLConnection and SQLStatement.
class SQLConnectionClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class SQLStatementClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The script object of lumen.data::SQLConnection over the native core of a connection. Its script
// half's state (the transaction flag that a queued begin sets ahead of the engine, the stack of
// generated savepoint names) is kept here too. While an asynchronous connection is open (from
// openAsync until its close is reported) the object keeps itself alive, so that its events arrive.
// Traced exactly, as the waiting responders live outside the collected heap. Like the statement's,
// its references are counted: a reap destroys what only uncounted words refer to.
class SQLConnectionObject final : public EventDispatcherObject, public SqlConnectionListener {
public:
    SQLConnectionObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~SQLConnectionObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static SQLConnectionObject* fromAtom(mvmplus::Atom atom);

    SqlConnectionCore& connection() { return *m_core; }
    const std::shared_ptr<SqlConnectionCore>& connectionRef() const { return m_core; }
    SqlResponderRef holdResponder(ResponderObject* responder) { return m_responders.hold(this, responder); }
    ResponderObject* takeResponder(const SqlResponderRef& ref) { return m_responders.take(ref); }

    // Kept while an asynchronous connection is open.
    void keepAlive();
    void letGo();

    // ---- SqlConnectionListener ----
    void onSuccess(const SqlCall& call) override;
    void onFailure(const SqlCall& call, const SqlError& error) override;
    void onUpdate(int kind, const std::string& table, double rowId) override;
    void onSchemaRows(std::vector<SqlSchemaRow>& rows, bool last) override;
    void onSchemaDone(const SqlCall& call) override;

    // Removes and answers the newest schema result not yet taken (null when none is waiting).
    mvmplus::BaseObject* takeSchemaResult();
    // A close drops the results not taken.
    void forgetSchemaResults() { m_schemaResults = nullptr; }

    bool allowCommitRollback = false;
    std::vector<std::string> savepoints;

private:
    void appendSchemaRows(const std::vector<SqlSchemaRow>& rows);

    std::shared_ptr<SqlConnectionCore> m_core;
    SqlResponderTable m_responders;
    std::unique_ptr<SqlKeepAlive> m_keeper;
    // The schema being read (tables, views, indices, triggers) and the results read and not yet
    // taken, oldest first (made on first use).
    tbgc::GCMember<mvmplus::ArrayObject> m_schemaLists[4];
    tbgc::GCMember<mvmplus::ArrayObject> m_schemaResults;
};

// The script object of lumen.data::SQLStatement over the native core of a statement: its text,
// parameters and re-preparation flag (the script half's), its connection and item class, the rows
// of the result being built and the queue of delivered results. A statement on an asynchronous
// connection keeps itself alive while it executes.
class SQLStatementObject final : public EventDispatcherObject, public SqlStatementListener {
public:
    SQLStatementObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~SQLStatementObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static SQLStatementObject* fromAtom(mvmplus::Atom atom);

    SqlStatementCore& statement() { return *m_core; }
    SqlResponderRef holdResponder(ResponderObject* responder) { return m_responders.hold(this, responder); }

    SQLConnectionObject* sqlConnection() const { return m_connection; }
    void setSqlConnection(SQLConnectionObject* connection);
    mvmplus::ClassClosure* itemClass() const { return m_itemClass; }
    void setItemClass(mvmplus::ClassClosure* cls);
    // Removes and answers the newest delivered result, null when none waits.
    mvmplus::BaseObject* takeResult();

    void keepAlive();
    void letGo();

    // ---- SqlStatementListener ----
    void onRows(const std::vector<SqlColumn>& columns, std::vector<SqlRow>& rows) override;
    void onResult(const SqlExecuteResult& result, const SqlResponderRef& responder) override;
    void onFailure(const SqlCall& call, const SqlError& error) override;

    // The script half's state.
    mvmplus::String* text() const { return m_text; }
    void setText(mvmplus::String* text);
    mvmplus::BaseObject* parameters() const { return m_parameters; }
    void setParameters(mvmplus::BaseObject* parameters);
    bool finalizeNext = false;

private:
    std::shared_ptr<SqlStatementCore> m_core;
    SqlResponderTable m_responders;
    std::unique_ptr<SqlKeepAlive> m_keeper;
    tbgc::GCMember<SQLConnectionObject> m_connection;
    tbgc::GCMember<mvmplus::ClassClosure> m_itemClass;
    tbgc::GCMember<mvmplus::ArrayObject> m_rows;
    tbgc::GCMember<mvmplus::ArrayObject> m_results;
    tbgc::GCMember<mvmplus::String> m_text;
    tbgc::GCMember<mvmplus::BaseObject> m_parameters;
};

// The script value of a fetched cell in a column of the affinity (Dates, XML, decoded objects
// made in the toplevel).
mvmplus::Atom sqlCellToAtom(mvmplus::Toplevel* toplevel, const SqlCell& cell, sql::Affinity affinity);
// The parameter records of a parameters object, in its enumeration order.
std::vector<SqlParameter> sqlParametersOf(mvmplus::Toplevel* toplevel, mvmplus::BaseObject* parameters);

// The reports of an operation's outcome: an SQLEvent of the operation's type (or the value) to the
// responder's result function, or dispatched on the target; an SQLError to the responder's status
// function, thrown (synchronous connection), dispatched in an SQLErrorEvent "error" on the target
// when it has a listener, or else offered as an uncaught error and traced as unhandled.
void reportSqlSuccess(EventDispatcherObject* target, const char* eventType, ResponderObject* responder,
    mvmplus::Atom value = mvmplus::undefinedAtom);
void reportSqlError(
    EventDispatcherObject* target, const SqlCall& call, const SqlError& failure, ResponderObject* responder);

} // namespace tapestry
