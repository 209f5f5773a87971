// The value classes of the SQL databases: SQLResult, SQLError (its toString names the message,
// details, operation and, when there is one, the detail id), the schema records and SQLSchemaResult
// (null arrays become empty ones), and the constant classes' constructors.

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
#include "generated/api/ApiLibrary/SQLError.h"
#include "generated/api/ApiLibrary/SQLErrorOperation.h"
#include "generated/api/ApiLibrary/SQLIndexSchema.h"
#include "generated/api/ApiLibrary/SQLMode.h"
#include "generated/api/ApiLibrary/SQLResult.h"
#include "generated/api/ApiLibrary/SQLSchema.h"
#include "generated/api/ApiLibrary/SQLSchemaResult.h"
#include "generated/api/ApiLibrary/SQLTableSchema.h"
#include "generated/api/ApiLibrary/SQLTransactionLockType.h"
#include "generated/api/ApiLibrary/SQLTriggerSchema.h"
#include "generated/api/ApiLibrary/SQLViewSchema.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

namespace mvmplus::api::compiled {

using events::storeRef;

namespace {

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
    storeRef(self->m_slots._data, data);
    self->m_slots._rowsAffected = static_cast<double>(doubleToInt32(rowsAffected)); // kept as a 32-bit integer
    self->m_slots._complete = complete;
    self->m_slots._lastInsertRowID = rowID;
}
TAPESTRY_GET(SQLResult, ArrayObject*, data, _data)
TAPESTRY_GET(SQLResult, double, rowsAffected, _rowsAffected)
TAPESTRY_GET(SQLResult, bool, complete, _complete)
TAPESTRY_GET(SQLResult, double, lastInsertRowID, _lastInsertRowID)

// ---- the schema records

void SQLSchema_constructor(generated::SQLSchemaObject* self, String* database, String* name, String* sql, MethodEnv*)
{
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
    SQLSchema_constructor(self, database, name, sql, env);
    storeRef(self->m_slots._columns, arrayOrEmpty(self, columns));
}
TAPESTRY_GET(SQLTableSchema, ArrayObject*, columns, _columns)

void SQLViewSchema_constructor(generated::SQLTableSchemaObject* self, String* database, String* name, String* sql,
    ArrayObject* columns, MethodEnv* env)
{
    SQLTableSchema_constructor(self, database, name, sql, columns, env);
}

void SQLIndexSchema_constructor(
    generated::SQLIndexSchemaObject* self, String* database, String* name, String* sql, String* table, MethodEnv* env)
{
    SQLSchema_constructor(self, database, name, sql, env);
    storeRef(self->m_slots._table, table);
}
TAPESTRY_GET(SQLIndexSchema, String*, table, _table)

void SQLTriggerSchema_constructor(
    generated::SQLTriggerSchemaObject* self, String* database, String* name, String* sql, String* table, MethodEnv* env)
{
    SQLSchema_constructor(self, database, name, sql, env);
    storeRef(self->m_slots._table, table);
}
TAPESTRY_GET(SQLTriggerSchema, String*, table, _table)

void SQLColumnSchema_constructor(generated::SQLColumnSchemaObject* self, String* name, bool primaryKey, bool allowNull,
    bool autoIncrement, String* dataType, String* defaultCollationType, MethodEnv*)
{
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
    Atom argv[3] = { self->toAtom(), message ? message->toAtom() : nullObjectAtom, intAtom(env->core(), id) };
    env->vtable()->base()->init()->coerceEnter(2, argv);
    storeRef(self->m_slots._operation, operation);
    // A false value (null, the empty string) becomes the empty string.
    storeRef(self->m_slots._details, details ? details : self->core()->newStringLatin1(""));
    self->m_slots._detailID = detailID;
    storeRef(self->m_slots._detailArgs, arrayOrEmpty(self, detailArgs));
}
TAPESTRY_GET(SQLError, String*, details, _details)
TAPESTRY_GET(SQLError, int32_t, detailID, _detailID)
TAPESTRY_GET(SQLError, ArrayObject*, detailArguments, _detailArgs)
TAPESTRY_GET(SQLError, String*, operation, _operation)

String* SQLError_toString(generated::SQLErrorObject* self, MethodEnv*)
{
    MvmCore* core = self->core();
    auto text = [core](String* s) { return s ? s : core->newStringLatin1("null"); };
    String* message = atomToString(core, self->toplevel()->getPublicProperty(self->toAtom(), "message"));
    String* out = core->newStringLatin1("SQLError: '");
    out = concatStrings(out, text(message));
    out = concatStrings(out, core->newStringLatin1("', details:'"));
    out = concatStrings(out, text(self->m_slots._details));
    out = concatStrings(out, core->newStringLatin1("', operation:'"));
    out = concatStrings(out, text(self->m_slots._operation));
    out = concatStrings(out, core->newStringLatin1("'"));
    if (self->m_slots._detailID != -1) {
        out = concatStrings(out, core->newStringLatin1(", detailID:'"));
        out = concatStrings(out, core->intToString(self->m_slots._detailID));
        out = concatStrings(out, core->newStringLatin1("'"));
    }
    return out;
}

} // namespace mvmplus::api::compiled
