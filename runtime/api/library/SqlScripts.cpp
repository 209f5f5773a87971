// The scripted halves of the SQL databases: SQLConnection (state and argument checks, the texts of
// the transaction and savepoint commands, key checks, the count of update listeners) and
// SQLStatement (text, parameters, state checks) over their natives; the value classes SQLResult,
// SQLError (its toString names the message, details, operation and, when there is one, the detail
// id), the schema records and SQLSchemaResult (null arrays become empty ones), and the constant
// classes' constructors.

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/SQLIndexSchema.h"
#include "generated/api/ApiLibrary/Ids/SQLTableSchema.h"
#include "generated/api/ApiLibrary/Ids/SQLTriggerSchema.h"
#include "generated/api/ApiLibrary/Ids/SQLViewSchema.h"
#include "generated/api/ApiLibrary/Ids/Security.h"
#include "generated/api/ApiLibrary/Objects/SQLColumnSchema.h"
#include "generated/api/ApiLibrary/Objects/SQLError.h"
#include "generated/api/ApiLibrary/Objects/SQLIndexSchema.h"
#include "generated/api/ApiLibrary/Objects/SQLResult.h"
#include "generated/api/ApiLibrary/Objects/SQLSchema.h"
#include "generated/api/ApiLibrary/Objects/SQLSchemaResult.h"
#include "generated/api/ApiLibrary/Objects/SQLTableSchema.h"
#include "generated/api/ApiLibrary/Objects/SQLTriggerSchema.h"
#include "generated/api/ApiLibrary/SQLCollationType.h"
#include "generated/api/ApiLibrary/SQLColumnNameStyle.h"
#include "generated/api/ApiLibrary/SQLColumnSchema.h"
#include "generated/api/ApiLibrary/SQLConnection.h"
#include "generated/api/ApiLibrary/SQLError.h"
#include "generated/api/ApiLibrary/SQLErrorOperation.h"
#include "generated/api/ApiLibrary/SQLIndexSchema.h"
#include "generated/api/ApiLibrary/SQLMode.h"
#include "generated/api/ApiLibrary/SQLResult.h"
#include "generated/api/ApiLibrary/SQLSchema.h"
#include "generated/api/ApiLibrary/SQLSchemaResult.h"
#include "generated/api/ApiLibrary/SQLStatement.h"
#include "generated/api/ApiLibrary/SQLTableSchema.h"
#include "generated/api/ApiLibrary/SQLTransactionLockType.h"
#include "generated/api/ApiLibrary/SQLTriggerSchema.h"
#include "generated/api/ApiLibrary/SQLViewSchema.h"
#include "generated/api/ApiLibrary/Security.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/SecurityClass.h"
#include "runtime/api/natives/SqlConnectionObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/services/SqlConnection.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

namespace mvmplus::api::compiled {

using events::storeRef;

namespace {

// The owner serves only to reach the toplevel that supplies the array class. A given array is
// passed on as the same object, not copied. Each null gets its own new array, so two missing lists
// of one record never share storage.
ArrayObject* arrayOrEmpty(BaseObject* owner, ArrayObject* array)
{
    return array ? array : ArrayClass::of(owner->toplevel())->newArrayWithCapacity(0);
}

} // namespace

void SQLCollationType_constructor(BaseObject*, MethodEnv*) { }
void SQLColumnNameStyle_constructor(BaseObject*, MethodEnv*) { }
void SQLMode_constructor(BaseObject*, MethodEnv*) { }
void SQLTransactionLockType_constructor(BaseObject*, MethodEnv*) { }
void SQLErrorOperation_constructor(BaseObject*, MethodEnv*) { }

// ---- SQLResult

void SQLResult_constructor(
    generated::SQLResultObject* self, ArrayObject* data, double rowsAffected, bool complete, double rowID, MethodEnv*)
{
    // Null data stays null here, in contrast to the lists of the schema records.
    storeRef(self->m_slots._data, data);
    // The slot is a double, so the narrowed value is widened again; it holds a whole number all
    // the same.
    self->m_slots._rowsAffected = static_cast<double>(doubleToInt32(rowsAffected)); // kept as a 32-bit integer
    self->m_slots._complete = complete;
    // Not narrowed like the row count, so a row id beyond 32 bits, such as 5000000000, survives. A
    // double holds whole numbers exactly up to 2 to the power of 53.
    self->m_slots._lastInsertRowID = rowID;
}
// Each entry gives the class, the result type, the property name and the slot it reads. The
// records get no setters here, so their constructors are what fills these slots.
TAPESTRY_GET(SQLResult, ArrayObject*, data, _data)
TAPESTRY_GET(SQLResult, double, rowsAffected, _rowsAffected)
TAPESTRY_GET(SQLResult, bool, complete, _complete)
TAPESTRY_GET(SQLResult, double, lastInsertRowID, _lastInsertRowID)

// ---- the schema records

void SQLSchema_constructor(generated::SQLSchemaObject* self, String* database, String* name, String* sql, MethodEnv*)
{
    // The three texts common to all schema records. They may be null and are stored that way.
    storeRef(self->m_slots._database, database);
    storeRef(self->m_slots._name, name);
    storeRef(self->m_slots._sql, sql);
}
TAPESTRY_GET(SQLSchema, String*, database, _database)
TAPESTRY_GET(SQLSchema, String*, name, _name)
TAPESTRY_GET(SQLSchema, String*, sql, _sql)

void SQLTableSchema_constructor(generated::SQLTableSchemaObject* self, String* database, String* name, String* sql,
    ArrayObject* columns, MethodEnv* env)
{
    // The base constructor is called directly with this class's env, which works because
    // SQLSchema_constructor does not use its env argument.
    SQLSchema_constructor(self, database, name, sql, env);
    // A null list is replaced before it is stored, so a reader of columns can take the length
    // without a null test.
    storeRef(self->m_slots._columns, arrayOrEmpty(self, columns));
}
TAPESTRY_GET(SQLTableSchema, ArrayObject*, columns, _columns)

void SQLViewSchema_constructor(generated::SQLTableSchemaObject* self, String* database, String* name, String* sql,
    ArrayObject* columns, MethodEnv* env)
{
    // A view has the object layout of a table and adds no slot of its own, so the table
    // constructor does all the work, including the empty list for null columns.
    SQLTableSchema_constructor(self, database, name, sql, columns, env);
}

void SQLIndexSchema_constructor(
    generated::SQLIndexSchemaObject* self, String* database, String* name, String* sql, String* table, MethodEnv* env)
{
    SQLSchema_constructor(self, database, name, sql, env);
    // The table name is stored as given, null included; only lists are replaced when they are
    // missing.
    storeRef(self->m_slots._table, table);
}
TAPESTRY_GET(SQLIndexSchema, String*, table, _table)

void SQLTriggerSchema_constructor(
    generated::SQLTriggerSchemaObject* self, String* database, String* name, String* sql, String* table, MethodEnv* env)
{
    SQLSchema_constructor(self, database, name, sql, env);
    // Index and trigger records each have a _table slot of their own, since the shared base does
    // not hold one.
    storeRef(self->m_slots._table, table);
}
TAPESTRY_GET(SQLTriggerSchema, String*, table, _table)

void SQLColumnSchema_constructor(generated::SQLColumnSchemaObject* self, String* name, bool primaryKey, bool allowNull,
    bool autoIncrement, String* dataType, String* defaultCollationType, MethodEnv*)
{
    // The three strings go through storeRef because they are references; the flags between them
    // are plain values.
    storeRef(self->m_slots._name, name);
    self->m_slots._primaryKey = primaryKey;
    self->m_slots._allowNull = allowNull;
    self->m_slots._autoIncrement = autoIncrement;
    storeRef(self->m_slots._dataType, dataType);
    storeRef(self->m_slots._defaultCollationType, defaultCollationType);
}
TAPESTRY_GET(SQLColumnSchema, String*, name, _name)
TAPESTRY_GET(SQLColumnSchema, bool, primaryKey, _primaryKey)
TAPESTRY_GET(SQLColumnSchema, bool, allowNull, _allowNull)
TAPESTRY_GET(SQLColumnSchema, bool, autoIncrement, _autoIncrement)
TAPESTRY_GET(SQLColumnSchema, String*, dataType, _dataType)
TAPESTRY_GET(SQLColumnSchema, String*, defaultCollationType, _defaultCollationType)

void SQLSchemaResult_constructor(generated::SQLSchemaResultObject* self, ArrayObject* tables, ArrayObject* views,
    ArrayObject* indices, ArrayObject* triggers, MethodEnv*)
{
    // Four separate calls, so a result built from four nulls holds four distinct empty arrays.
    storeRef(self->m_slots._tables, arrayOrEmpty(self, tables));
    storeRef(self->m_slots._views, arrayOrEmpty(self, views));
    storeRef(self->m_slots._indices, arrayOrEmpty(self, indices));
    storeRef(self->m_slots._triggers, arrayOrEmpty(self, triggers));
}
TAPESTRY_GET(SQLSchemaResult, ArrayObject*, tables, _tables)
TAPESTRY_GET(SQLSchemaResult, ArrayObject*, views, _views)
TAPESTRY_GET(SQLSchemaResult, ArrayObject*, indices, _indices)
TAPESTRY_GET(SQLSchemaResult, ArrayObject*, triggers, _triggers)

// ---- SQLError

void SQLError_constructor(generated::SQLErrorObject* self, String* operation, String* details, String* message,
    int32_t id, int32_t detailID, ArrayObject* detailArgs, MethodEnv* env)
{
    // The first element is the receiver and is not counted in the 2 passed below. Message and id
    // follow, with a null message sent as the null atom.
    Atom argv[3] = { self->toAtom(), message ? message->toAtom() : nullObjectAtom, intAtom(env->core(), id) };
    // Runs the base class's constructor through the vtable, which is why this constructor needs
    // its env. It comes first, so the base part is set up before the slots of this class are
    // filled.
    env->vtable()->base()->init()->coerceEnter(2, argv);
    // A null operation is kept as null and shows up as the word null in toString.
    storeRef(self->m_slots._operation, operation);
    // A false value (null, the empty string) becomes the empty string.
    storeRef(self->m_slots._details, details ? details : self->core()->newStringLatin1(""));
    // The value -1 stands for no detail: toString then leaves the detailID part out.
    self->m_slots._detailID = detailID;
    // The arguments are stored for the getter only; toString does not print them.
    storeRef(self->m_slots._detailArgs, arrayOrEmpty(self, detailArgs));
}
TAPESTRY_GET(SQLError, String*, details, _details)
TAPESTRY_GET(SQLError, int32_t, detailID, _detailID)
TAPESTRY_GET(SQLError, ArrayObject*, detailArguments, _detailArgs)
TAPESTRY_GET(SQLError, String*, operation, _operation)

String* SQLError_toString(generated::SQLErrorObject* self, MethodEnv*)
{
    MvmCore* core = self->core();
    // Keeps a null string from reaching concatStrings by putting the word null in its place.
    auto text = [core](String* s) { return s ? s : core->newStringLatin1("null"); };
    // The message has no slot in this class, so it is read as a public property; a message changed
    // after construction appears in the text.
    String* message = atomToString(core, self->toplevel()->getPublicProperty(self->toAtom(), "message"));
    String* out = core->newStringLatin1("SQLError: '");
    out = concatStrings(out, text(message));
    out = concatStrings(out, core->newStringLatin1("', details:'"));
    out = concatStrings(out, text(self->m_slots._details));
    out = concatStrings(out, core->newStringLatin1("', operation:'"));
    out = concatStrings(out, text(self->m_slots._operation));
    out = concatStrings(out, core->newStringLatin1("'"));
    // With message a, empty details, operation open and id -1 the text is SQLError: 'a',
    // details:'', operation:'open'. With id 7 it goes on with , detailID:'7'.
    if (self->m_slots._detailID != -1) {
        out = concatStrings(out, core->newStringLatin1(", detailID:'"));
        out = concatStrings(out, core->intToString(self->m_slots._detailID));
        out = concatStrings(out, core->newStringLatin1("'"));
    }
    return out;
}

// ---- SQLConnection and SQLStatement

namespace {

using tapestry::ResponderObject;
using tapestry::SQLConnectionObject;
using tapestry::SQLStatementObject;

// Does not return, so callers write their checks as plain guards and rely on the condition being
// met on the lines after them. The optional texts travel with the error, such as the name of a
// null parameter.
[[noreturn]] void fail(BaseObject* self, uint32_t errorClass, int32_t id, std::initializer_list<const char*> texts = {})
{
    tapestry::PlayerToplevel::of(self)->throwPlayerError(errorClass, id, texts);
}

// The SQL classes are application content's alone: SecurityError 3205 for other code.
void checkSqlSandbox(BaseObject* self)
{
    // The sandbox type is a static property, so the Security class object is needed and no
    // instance.
    auto* security
        = static_cast<tapestry::SecurityClass*>(tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::Security));
    String* sandbox = native::Security_static_sandboxType_get(security);
    // An unknown (null) sandbox is refused as well. Only the two constructors make this check; the
    // methods do not repeat it.
    if (!sandbox || !sandbox->equalsLatin1("application"))
        fail(self, kClassSecurityError, tapestry::kErrorApplicationSandboxOnly);
}

void checkConnected(SQLConnectionObject* self)
{
    // Asks the native each time, so no copy of the connection state has to be kept in step here.
    if (!native::SQLConnection_connected_get(self))
        fail(self, kClassIllegalOperationError, tapestry::kErrorSqlConnectionNotOpen);
}

void checkNotInTransaction(SQLConnectionObject* self)
{
    // Looks only at the engine's report and not at allowCommitRollback, unlike
    // checkTransactionActive.
    if (native::SQLConnection_inTransaction_get(self))
        fail(self, kClassIllegalOperationError, tapestry::kErrorSqlOpenTransaction);
}

// A queued begin or savepoint counts before the engine reports the transaction.
void checkTransactionActive(SQLConnectionObject* self)
{
    // Either condition is enough. begin and setSavepoint set the flag; commit, rollback and close
    // clear it. A commit right after begin on an asynchronous connection passes by the flag, while
    // a transaction the engine already reports passes without it.
    if (!self->allowCommitRollback && !native::SQLConnection_inTransaction_get(self))
        fail(self, kClassIllegalOperationError, tapestry::kErrorSqlNoTransaction);
}

// The key's size is checked before whether it has a file to encrypt.
void checkKey(SQLConnectionObject* self, ByteArrayObject* key, bool hasReference)
{
    // A missing key is allowed here, since encryption is optional when opening or attaching. A
    // caller that requires a key has to test for null itself, as reencrypt does.
    if (!key)
        return;
    // The length counts bytes: 15 and 17 are refused alike, and so is an empty array.
    if (key->buffer().length() != 16)
        fail(self, kClassArgumentError, tapestry::kErrorSqlInvalidKeySize);
    if (!hasReference)
        fail(self, kClassArgumentError, tapestry::kErrorSqlConfigurationUnsupported);
}

// The prefix of generated savepoint names.
constexpr const char* kSavepointPrefix = "$orb_sp$";

// The quoted savepoint name: a given one (not empty), or a generated one pushed on the stack
// (push), or the top of the stack popped (empty when there is none).
std::string savepointName(SQLConnectionObject* self, String* name, bool push)
{
    std::string chosen;
    if (name) {
        // Only a null name selects the generated names; an empty one is an error and does not fall
        // back to them.
        if (name->length() == 0)
            fail(self, kClassArgumentError, tapestry::kErrorSqlConfigurationUnsupported);
        // A given name never enters the stack, so naming a savepoint on release leaves the
        // generated ones as they are.
        chosen = utf8Text(name);
    } else if (push) {
        // The number is the stack's size before the push: the first name is $orb_sp$0, the next
        // $orb_sp$1. After one pop, number 1 is free and is used again. As names leave only from
        // the top, no two on the stack are equal.
        chosen = kSavepointPrefix + std::to_string(self->savepoints.size());
        self->savepoints.push_back(chosen);
    } else if (!self->savepoints.empty()) {
        // The newest name is taken first. It is copied before pop_back destroys the element.
        chosen = self->savepoints.back();
        self->savepoints.pop_back();
    }
    // Quoted in this one place, so callers can put the result straight into their statement; the
    // stack holds the unquoted names.
    return tapestry::sqlQuoteName(chosen);
}

String* sqlText(BaseObject* self, const std::string& value)
{
    // The length is passed explicitly, so the text does not depend on a terminating zero.
    return self->core()->newStringUTF8(value.data(), static_cast<int32_t>(value.size()));
}

bool isUpdateType(String* type)
{
    // Null is not an update type, so the listener methods can call this before they intern the
    // string.
    return type && (type->equalsLatin1("update") || type->equalsLatin1("insert") || type->equalsLatin1("delete"));
}

} // namespace

void SQLConnection_constructor(SQLConnectionObject* self, MethodEnv* env)
{
    // The dispatcher part is set up before the sandbox check, which may throw.
    EventDispatcher_constructor(self, nullptr, env);
    checkSqlSandbox(self);
}

void SQLConnection_classInit(tapestry::SQLConnectionClass*, MethodEnv*) { }
void SQLStatement_classInit(tapestry::SQLStatementClass*, MethodEnv*) { }

bool SQLConnection_static_isSupported_get(tapestry::SQLConnectionClass*, MethodEnv*) { return true; }

void SQLConnection_open(SQLConnectionObject* self, Atom reference, String* openMode, bool autoCompact, int32_t pageSize,
    ByteArrayObject* encryptionKey, MethodEnv*)
{
    if (native::SQLConnection_connected_get(self))
        fail(self, kClassIllegalOperationError, tapestry::kErrorSqlConnectionAlreadyOpen);
    // The state is checked before the key, so an open connection reports that it is already open
    // even when the key is wrong too. A null or undefined reference counts as having no file.
    checkKey(self, encryptionKey, !atomIsNullOrUndefined(reference));
    native::SQLConnection_internalOpen(self, reference, openMode, autoCompact, pageSize, encryptionKey);
}

void SQLConnection_openAsync(SQLConnectionObject* self, Atom reference, String* openMode, ResponderObject* responder,
    bool autoCompact, int32_t pageSize, ByteArrayObject* encryptionKey, MethodEnv*)
{
    // The same checks in the same order as in open, and they throw at once; they are not reported
    // through the responder.
    if (native::SQLConnection_connected_get(self))
        fail(self, kClassIllegalOperationError, tapestry::kErrorSqlConnectionAlreadyOpen);
    checkKey(self, encryptionKey, !atomIsNullOrUndefined(reference));
    native::SQLConnection_internalOpenAsync(self, reference, openMode, responder, autoCompact, pageSize, encryptionKey);
}

void SQLConnection_close(SQLConnectionObject* self, ResponderObject* responder, MethodEnv*)
{
    // With the flag cleared, a begin queued earlier can no longer let a commit through. There is
    // no connection check here, so closing a connection that is not open still reaches the native.
    self->allowCommitRollback = false;
    native::SQLConnection_internalClose(self, responder);
}

void SQLConnection_begin(SQLConnectionObject* self, String* option, ResponderObject* responder, MethodEnv*)
{
    checkConnected(self);
    // While the engine reports a transaction, no second begin is sent and the option is not looked
    // at.
    if (!native::SQLConnection_inTransaction_get(self)) {
        // Only these three words may enter the statement text, which is built by plain
        // concatenation. Null is allowed and means no lock type.
        if (option && !option->equalsLatin1("deferred") && !option->equalsLatin1("exclusive")
            && !option->equalsLatin1("immediate"))
            fail(self, kClassArgumentError, tapestry::kErrorSqlInvalidLockType);
        // The option immediate gives "begin immediate;" and null gives "begin ;".
        std::string statement = "begin " + (option ? utf8Text(option) : std::string()) + ";";
        native::SQLConnection_internalBegin(self, sqlText(self, statement), responder);
    }
    // Set last, so a refused option or a throwing native call leaves the flag as it was.
    self->allowCommitRollback = true;
}

void SQLConnection_commit(SQLConnectionObject* self, ResponderObject* responder, MethodEnv*)
{
    checkConnected(self);
    checkTransactionActive(self);
    // Cleared before the native call: a second commit straight after this one has no flag to rely
    // on and passes only if the engine still reports a transaction.
    self->allowCommitRollback = false;
    native::SQLConnection_internalCommit(self, responder);
}

void SQLConnection_rollback(SQLConnectionObject* self, ResponderObject* responder, MethodEnv*)
{
    checkConnected(self);
    checkTransactionActive(self);
    // Ends the permission in the same way as commit, so begin or setSavepoint has to set it again.
    self->allowCommitRollback = false;
    native::SQLConnection_internalRollback(self, responder);
}

void SQLConnection_setSavepoint(SQLConnectionObject* self, String* name, ResponderObject* responder, MethodEnv*)
{
    // Must come before savepointName, which pushes a generated name; otherwise a call on a closed
    // connection would leave a name on the stack with no savepoint behind it.
    checkConnected(self);
    std::string statement = "savepoint " + savepointName(self, name, true) + ";";
    native::SQLConnection_internalSetSavepoint(self, sqlText(self, statement), responder);
    // A savepoint allows commit and rollback just as begin does, even when no begin came before
    // it.
    self->allowCommitRollback = true;
}

void SQLConnection_releaseSavepoint(SQLConnectionObject* self, String* name, ResponderObject* responder, MethodEnv*)
{
    // Both checks precede savepointName because it pops the stack when no name is given; a refused
    // call must not use up a name.
    checkConnected(self);
    checkTransactionActive(self);
    std::string statement = "release savepoint " + savepointName(self, name, false) + ";";
    native::SQLConnection_internalReleaseSavepoint(self, sqlText(self, statement), responder);
}

void SQLConnection_rollbackToSavepoint(SQLConnectionObject* self, String* name, ResponderObject* responder, MethodEnv*)
{
    // Checked first for the same reason as in releaseSavepoint: building the statement can take a
    // name off the stack.
    checkConnected(self);
    checkTransactionActive(self);
    std::string statement = "rollback to " + savepointName(self, name, false) + ";";
    native::SQLConnection_internalRollbackSavepoint(self, sqlText(self, statement), responder);
}

void SQLConnection_attach(SQLConnectionObject* self, String* name, Atom reference, ResponderObject* responder,
    ByteArrayObject* encryptionKey, MethodEnv*)
{
    // The name is tested before the connection, so an empty name gives the ArgumentError even when
    // nothing is open.
    if (!name || name->length() == 0)
        fail(self, kClassArgumentError, tapestry::kErrorSqlInvalidName);
    checkConnected(self);
    checkNotInTransaction(self);
    // The key belongs to the database being attached, so it is judged against this call's
    // reference and not against the one the connection was opened with.
    checkKey(self, encryptionKey, !atomIsNullOrUndefined(reference));
    native::SQLConnection_internalAttach(self, name, reference, responder, encryptionKey);
}

void SQLConnection_detach(SQLConnectionObject* self, String* name, ResponderObject* responder, MethodEnv*)
{
    if (!name || name->length() == 0)
        fail(self, kClassArgumentError, tapestry::kErrorSqlInvalidName);
    checkConnected(self);
    // Like attach, this is refused while the engine reports a transaction.
    checkNotInTransaction(self);
    native::SQLConnection_internalDetach(self, name, responder);
}

void SQLConnection_analyze(SQLConnectionObject* self, String* resourceName, ResponderObject* responder, MethodEnv*)
{
    // Unlike deanalyze, this is allowed inside a transaction. The resource name is passed on
    // unchecked, null included.
    checkConnected(self);
    native::SQLConnection_internalAnalyze(self, resourceName, responder);
}

void SQLConnection_deanalyze(SQLConnectionObject* self, ResponderObject* responder, MethodEnv*)
{
    checkConnected(self);
    // A transaction reported by the engine has to be committed or rolled back before this call.
    checkNotInTransaction(self);
    native::SQLConnection_internalDeanalyze(self, responder);
}

void SQLConnection_compact(SQLConnectionObject* self, ResponderObject* responder, MethodEnv*)
{
    checkConnected(self);
    checkNotInTransaction(self);
    // The native behind compact is named internalClean; it is reached only when connected and
    // outside a transaction.
    native::SQLConnection_internalClean(self, responder);
}

void SQLConnection_cancel(SQLConnectionObject* self, ResponderObject* responder, MethodEnv*)
{
    // Being connected is the only condition, so cancel can also be called during a transaction.
    checkConnected(self);
    native::SQLConnection_internalCancel(self, responder);
}

void SQLConnection_reencrypt(
    SQLConnectionObject* self, ByteArrayObject* newEncryptionKey, ResponderObject* responder, MethodEnv*)
{
    checkConnected(self);
    checkNotInTransaction(self);
    // The reference question does not arise for a database that is already open, so true is passed
    // and only the 16 byte length is tested. checkKey lets null through, which is why the next
    // test is needed.
    checkKey(self, newEncryptionKey, true);
    if (!newEncryptionKey)
        fail(self, kClassArgumentError, mvmplus::kErrorNullParameter, { "newEncryptionKey" });
    native::SQLConnection_internalRekey(self, newEncryptionKey, responder);
}

void SQLConnection_loadSchema(SQLConnectionObject* self, ClassClosure* type, String* name, String* database,
    bool includeColumnSchema, ResponderObject* responder, MethodEnv*)
{
    checkConnected(self);
    tapestry::PlayerToplevel* top = tapestry::PlayerToplevel::of(self);
    // Stays null when no type is given, and the native then receives null as the kind.
    const char* kind = nullptr;
    if (type) {
        // Adding a schema class takes an entry here; without one its type is refused below.
        static const std::pair<uint32_t, const char*> kKinds[]
            = { { ClassNumber::SQLIndexSchema, "index" }, { ClassNumber::SQLTableSchema, "table" },
                  { ClassNumber::SQLTriggerSchema, "trigger" }, { ClassNumber::SQLViewSchema, "view" } };
        for (const auto& [number, named] : kKinds) {
            // Compares the class objects themselves, so a subclass of SQLTableSchema does not
            // count as a table.
            if (type == top->apiClass(number))
                kind = named;
        }
        // Reached only with a type given: a class outside the table is an error, while a null type
        // is not.
        if (!kind)
            fail(self, kClassArgumentError, tapestry::kErrorSqlInvalidSchemaType);
    }
    native::SQLConnection_internalLoadSchema(self, kind ? self->core()->internConstantString(kind) : nullptr, name,
        database, includeColumnSchema, responder);
}

void SQLConnection_cacheSize_set(SQLConnectionObject* self, uint32_t value, MethodEnv*)
{
    // Only the size's setter is checked like this: it needs an open connection outside a
    // transaction, and the value itself is not tested.
    checkConnected(self);
    checkNotInTransaction(self);
    native::SQLConnection_internalSetCacheSize(self, value);
}

String* SQLConnection_columnNameStyle_get(SQLConnectionObject* self, MethodEnv*)
{
    // Reading is allowed without a connection and then gives "default", while the setter below
    // throws in that state.
    if (!native::SQLConnection_connected_get(self))
        return self->core()->internConstantString("default");
    return native::SQLConnection_internalGetColumnNameStyle(self);
}

void SQLConnection_columnNameStyle_set(SQLConnectionObject* self, String* value, MethodEnv*)
{
    checkConnected(self);
    native::SQLConnection_internalSetColumnNameStyle(self, value);
}

double SQLConnection_lastInsertRowID_get(SQLConnectionObject* self, MethodEnv*)
{
    // Without a connection the result is 0 and no error, so 0 does not prove that nothing was ever
    // inserted.
    return native::SQLConnection_connected_get(self) ? native::SQLConnection_internalGetLastInsertRowID(self) : 0;
}

// Each update listener added raises the count of update registrations, and each removal of one that
// is there lowers it, so notifications go on while one is left.
void SQLConnection_addEventListener(SQLConnectionObject* self, String* type, FunctionObject* listener, bool useCapture,
    int32_t priority, bool useWeakReference, MethodEnv*)
{
    native::EventDispatcher_addEventListener(self, type, listener, useCapture, priority, useWeakReference);
    // Tested after the listener was added, so that hasOwnListener can find it. If the add throws,
    // this line is not reached and nothing is registered. The type is interned for the lookup.
    if (isUpdateType(type) && self->hasOwnListener(self->core()->internString(type)))
        native::SQLConnection_registerUpdateNotification(self);
}

void SQLConnection_removeEventListener(
    SQLConnectionObject* self, String* type, FunctionObject* listener, bool useCapture, MethodEnv*)
{
    // The test has to come before the removal: once the last listener is gone, hasOwnListener
    // would no longer find it and the registration would stay.
    if (isUpdateType(type) && self->hasOwnListener(self->core()->internString(type)))
        native::SQLConnection_unregisterUpdateNotification(self);
    native::EventDispatcher_removeEventListener(self, type, listener, useCapture);
}

namespace {

// Makes a new plain object on each call, so statements do not share their parameters.
BaseObject* newParameters(BaseObject* self) { return atomObject(self->toplevel()->objectClass()->newInstance()); }

// The order decides which error is seen: a running statement comes first, then the missing text,
// the missing connection and last the closed one. A new statement without text and connection
// reports the text.
void checkReady(SQLStatementObject* self)
{
    if (native::SQLStatement_isExecuting(self))
        fail(self, kClassIllegalOperationError, tapestry::kErrorSqlStatementExecuting);
    // Null is possible as well as empty, because the text setter stores a null as it is.
    if (!self->text() || self->text()->length() == 0)
        fail(self, kClassIllegalOperationError, tapestry::kErrorSqlTextNotSet);
    SQLConnectionObject* connection = native::SQLStatement_sqlConnection_get(self);
    if (!connection)
        fail(self, kClassIllegalOperationError, tapestry::kErrorSqlConnectionNotSet);
    // Having a connection object is not enough; it may not have been opened yet or may be closed
    // again.
    if (!native::SQLConnection_connected_get(connection))
        fail(self, kClassIllegalOperationError, tapestry::kErrorSqlConnectionNotOpen);
}

} // namespace

void SQLStatement_constructor(SQLStatementObject* self, MethodEnv* env)
{
    // Set directly and not through the text setter, so finalizeNext is not touched. The empty text
    // is what checkReady refuses until a real one is set.
    self->setText(self->core()->internConstantString(""));
    self->setParameters(newParameters(self));
    EventDispatcher_constructor(self, nullptr, env);
    checkSqlSandbox(self);
}

String* SQLStatement_text_get(SQLStatementObject* self, MethodEnv*) { return self->text(); }

// A changed text of a prepared statement is prepared again; carriage returns become line feeds.
void SQLStatement_text_set(SQLStatementObject* self, String* value, MethodEnv*)
{
    String* current = self->text();
    // The pointer comparison also covers null set over null. Setting an equal text does nothing,
    // so it is accepted even while the statement is executing.
    if (value == current || (value && current && value->equals(current)))
        return;
    if (native::SQLStatement_isExecuting(self))
        fail(self, kClassIllegalOperationError, tapestry::kErrorSqlChangeWhileExecuting);
    // False as long as nothing has been prepared, so the first text needs no finalizing. execute
    // reads the flag and resets it.
    self->finalizeNext = native::SQLStatement_prepared_get(self);
    if (!value) {
        self->setText(nullptr);
        return;
    }
    std::u16string units;
    {
        // The units are copied out, and the buffer ends with this block, before the new string is
        // created.
        Utf16StringBuffer buffer(value);
        units.assign(buffer.data(), static_cast<size_t>(buffer.length()));
    }
    // Replaced one for one, so the length stays the same and a carriage return with a line feed
    // becomes two line feeds.
    for (char16_t& unit : units) {
        if (unit == u'\r')
            unit = u'\n';
    }
    // A new string object is stored even when nothing was replaced. A text with a carriage return
    // differs from its stored form, so setting it again does not count as unchanged.
    self->setText(self->core()->newStringUTF16(units.data(), static_cast<int32_t>(units.size())));
}

Atom SQLStatement_parameters_get(SQLStatementObject* self, MethodEnv*)
{
    // Hands out the live object: values the caller puts into it are seen by the next execute.
    return self->parameters() ? self->parameters()->toAtom() : nullObjectAtom;
}

bool SQLStatement_executing_get(SQLStatementObject* self, MethodEnv*) { return native::SQLStatement_isExecuting(self); }

void SQLStatement_execute(SQLStatementObject* self, int32_t prefetch, ResponderObject* responder, MethodEnv*)
{
    // Guarantees a text of at least one character, which the lines below use without a null test.
    checkReady(self);
    // Applies only to a text that replaced a prepared one. The added semicolon becomes part of the
    // stored text, so the text getter shows it too.
    if (self->finalizeNext && !native::SQLStatement_isSQLComplete(self, self->text()))
        self->setText(concatStrings(self->text(), self->core()->newStringLatin1(";")));
    Atom parameters = self->parameters() ? self->parameters()->toAtom() : nullObjectAtom;
    native::SQLStatement_internalExecute(self, self->text(), parameters, self->finalizeNext, prefetch, responder);
    // Reset only after the native call returns; if that throws, the next execute passes the flag
    // again.
    self->finalizeNext = false;
}

void SQLStatement_next(SQLStatementObject* self, int32_t prefetch, ResponderObject* responder, MethodEnv*)
{
    // The reverse of execute: next needs a statement that is still executing and throws otherwise,
    // with the method's name in the error.
    if (!native::SQLStatement_isExecuting(self))
        fail(self, kClassIllegalOperationError, tapestry::kErrorSqlResultComplete, { "SQLStatement.next" });
    native::SQLStatement_internalNext(self, prefetch, responder);
}

void SQLStatement_cancel(SQLStatementObject* self, MethodEnv*)
{
    // Cancelling an idle statement does nothing and raises no error, unlike next.
    if (native::SQLStatement_isExecuting(self))
        native::SQLStatement_internalCancel(self);
}

// Replaces the object instead of emptying it: one fetched earlier through the parameters getter
// keeps its values but no longer belongs to the statement.
void SQLStatement_clearParameters(SQLStatementObject* self, MethodEnv*) { self->setParameters(newParameters(self)); }

} // namespace mvmplus::api::compiled
