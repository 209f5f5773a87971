// The value classes of the SQL databases: results, errors and their text, the schema records.

#include "generated/api/ApiLibrary/Ids/SQLColumnSchema.h"
#include "generated/api/ApiLibrary/Ids/SQLError.h"
#include "generated/api/ApiLibrary/Ids/SQLErrorOperation.h"
#include "generated/api/ApiLibrary/Ids/SQLIndexSchema.h"
#include "generated/api/ApiLibrary/Ids/SQLMode.h"
#include "generated/api/ApiLibrary/Ids/SQLResult.h"
#include "generated/api/ApiLibrary/Ids/SQLSchemaResult.h"
#include "generated/api/ApiLibrary/Ids/SQLTableSchema.h"
#include "generated/api/ApiLibrary/Ids/SQLViewSchema.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace cls = mvmplus::api::ClassNumber;

// Wraps the shared player fixture, which builds script objects by class number and reads their
// properties. The one addition measures a script array, because the schema records and the errors
// hand out arrays and the tests ask whether these exist and are empty.
class SqlValues : public test::PlayerCoreTest {
protected:
    uint32_t length(Atom array)
    {
        // A value that is not a script array fails the cast and yields 9999, a length none of the
        // tests expects, so a property holding another kind of object cannot pass as an empty
        // array.
        auto* object = dynamic_cast<mvmplus::ArrayObject*>(mvmplus::atomObject(array));
        return object ? object->length() : 9999;
    }
};

TEST_F(SqlValues, ResultsDefaultToACompleteEmptyStep)
{
    // Built without arguments, so the values read here are the constructor's own defaults.
    Atom empty = hold(construct(cls::SQLResult));
    EXPECT_TRUE(mvmplus::atomIsNull(get(empty, "data")));
    EXPECT_EQ(number(empty, "rowsAffected"), 0);
    EXPECT_EQ(get(empty, "complete"), mvmplus::trueAtom);
    EXPECT_EQ(number(empty, "lastInsertRowID"), 0);
    // The affected-row count is kept as a 32-bit integer.
    Atom result = hold(construct(cls::SQLResult,
        { mvmplus::nullObjectAtom, mvmplus::numberAtom(core.get(), 4294967297.0), mvmplus::falseAtom,
            mvmplus::numberAtom(core.get(), 7) }));
    // 4294967297 is 2^32 + 1. Keeping the low 32 bits leaves 1, where a clamp to the largest
    // integer would give another number.
    EXPECT_EQ(number(result, "rowsAffected"), 1);
    EXPECT_EQ(get(result, "complete"), mvmplus::falseAtom);
    EXPECT_EQ(number(result, "lastInsertRowID"), 7);
}

TEST_F(SqlValues, ErrorsDescribeThemselves)
{
    Atom plain = hold(construct(cls::SQLError, { stringAtom("execute") }));
    // With one argument given, the two missing texts print as empty quotes, and the detailID part
    // is left out while that id is -1.
    EXPECT_EQ(text(callMethod(plain, "toString")), "SQLError: '', details:'', operation:'execute'");
    EXPECT_EQ(number(plain, "detailID"), -1);
    EXPECT_EQ(length(get(plain, "detailArguments")), 0u);

    Atom full = hold(construct(cls::SQLError,
        { stringAtom("open"), stringAtom("No schema objects in database 'main' were found."), stringAtom("SQL Error."),
            mvmplus::intAtom(core.get(), 3115), mvmplus::intAtom(core.get(), 1010), mvmplus::nullObjectAtom }));
    // The arguments run operation, details, message, error id, detail id and detail arguments, but
    // the text starts with the message. The id 3115 does not appear in it and has to be read from
    // errorID.
    EXPECT_EQ(text(callMethod(full, "toString")),
        "SQLError: 'SQL Error.', details:'No schema objects in database 'main' were found.', operation:'open', "
        "detailID:'1010'");
    EXPECT_EQ(number(full, "errorID"), 3115);
    EXPECT_EQ(text(get(full, "operation")), "open");
    // A null details text reads as empty.
    Atom nulled = hold(construct(cls::SQLError, { stringAtom("close"), mvmplus::nullObjectAtom }));
    EXPECT_EQ(text(get(nulled, "details")), "");
}

TEST_F(SqlValues, SchemaRecordsKeepTheirArgumentsAndFillMissingArrays)
{
    Atom table = hold(construct(cls::SQLTableSchema,
        { stringAtom("main"), stringAtom("t"), stringAtom("create table t (a)"), mvmplus::nullObjectAtom }));
    EXPECT_EQ(text(get(table, "database")), "main");
    EXPECT_EQ(text(get(table, "name")), "t");
    EXPECT_EQ(length(get(table, "columns")), 0u);
    Atom view = hold(construct(
        cls::SQLViewSchema, { stringAtom("main"), stringAtom("v"), mvmplus::nullObjectAtom, mvmplus::nullObjectAtom }));
    // A null text stays null, while a null array argument is replaced by an empty array, so a
    // script can loop over the columns without a null test.
    EXPECT_TRUE(mvmplus::atomIsNull(get(view, "sql")));
    EXPECT_EQ(length(get(view, "columns")), 0u);
    Atom index = hold(construct(
        cls::SQLIndexSchema, { stringAtom("main"), stringAtom("i"), mvmplus::nullObjectAtom, stringAtom("t") }));
    EXPECT_EQ(text(get(index, "table")), "t");
    Atom column = hold(construct(cls::SQLColumnSchema,
        { stringAtom("id"), mvmplus::trueAtom, mvmplus::trueAtom, mvmplus::trueAtom, stringAtom("INTEGER"),
            stringAtom("binary") }));
    EXPECT_EQ(get(column, "autoIncrement"), mvmplus::trueAtom);
    EXPECT_EQ(text(get(column, "dataType")), "INTEGER");
    EXPECT_EQ(text(get(column, "defaultCollationType")), "binary");
    Atom result = hold(construct(cls::SQLSchemaResult,
        { mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom }));
    for (const char* name : { "tables", "views", "indices", "triggers" })
        EXPECT_EQ(length(get(result, name)), 0u) << name;

    // The constants are properties of the class itself, so the class object is read and nothing is
    // constructed.
    Atom mode = toplevel->apiClass(cls::SQLMode)->toAtom();
    EXPECT_EQ(text(get(mode, "CREATE")), "create");
    Atom operation = toplevel->apiClass(cls::SQLErrorOperation)->toAtom();
    EXPECT_EQ(text(get(operation, "ROLLBACK_TO_SAVEPOINT")), "rollbackToSavepoint");
}

} // namespace
} // namespace tapestry
