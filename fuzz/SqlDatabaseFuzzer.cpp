// libFuzzer target: the input is a database file. It is opened through the SQL engine layer and a
// synchronous connection (read-write, no key), its schema is loaded with the column descriptions,
// and every row of each table and view (at most 2,000 each) is read through a statement: every
// value goes through the declared-type conversions (Julian days into calendar fields, texts into
// numbers) and every blob is read as one AMF3 value, as row objects read them. Every input ends in
// rows or an engine failure; never a crash, a read outside the input or a hang: the engine's work per
// statement is bounded by a progress limit, since a fuzzed view may recurse without end.
#include "LibraryFuzzSupport.h"
#include "fuzz/ScratchFolder.h"
#include "runtime/services/SqlConnection.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/PlayerAmf.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace mvmplus;
using tapestry::SqlCall;
using tapestry::SqlCell;
using tapestry::SqlColumn;
using tapestry::SqlError;
using tapestry::SqlExecuteResult;
using tapestry::SqlResponderRef;
using tapestry::SqlRow;
using tapestry::SqlSchemaRow;
using tapestry::SqlScriptValue;

struct FuzzPlayerServices final : AmfPlayerServices {
    int32_t contentVersion() override { return 10; }
    bool isMovieClip(BaseObject*) override { return false; }
    bool isXmlDocument(BaseObject*) override { return false; }
    Atom newXmlDocument(String*) override { return nullObjectAtom; }
};

fuzz::StartedLibrary<>* started = nullptr;
FuzzPlayerServices services;
std::string databasePath;

void readBlob(const std::vector<uint8_t>& blob)
{
    MvmCore* core = started->core;
    ExceptionFrame frame(core);
    try {
        ByteArrayBuffer input(started->toplevel);
        input.write(blob.data(), static_cast<uint32_t>(blob.size()));
        input.setPosition(0);
        PlayerAmfDeserializer reader(started->toplevel, &input, &services);
        reader.readAmf3Value();
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
    } catch (const fuzz::StackOverflow&) {
    }
}

struct Reader final : tapestry::SqlConnectionListener, tapestry::SqlStatementListener {
    void onSuccess(const SqlCall&) override { }
    void onFailure(const SqlCall&, const SqlError&) override { }
    void onUpdate(int, const std::string&, double) override { }
    void onSchemaRows(std::vector<SqlSchemaRow>& rows, bool) override
    {
        for (SqlSchemaRow& row : rows) {
            if (row.type == "table" || row.type == "view")
                tables.push_back(row.name);
        }
    }
    void onSchemaDone(const SqlCall&) override { }
    void onRows(const std::vector<SqlColumn>& columns, std::vector<SqlRow>& rows) override
    {
        for (const SqlRow& row : rows) {
            for (size_t c = 0; c < row.cells.size() && c < columns.size(); ++c) {
                SqlScriptValue v = tapestry::sqlCellToScriptValue(row.cells[c], columns[c].affinity);
                if (v.kind == SqlScriptValue::DateFromDay && v.date.month > 12)
                    __builtin_trap();
                if (v.kind == SqlScriptValue::DecodedObject)
                    readBlob(*v.blob);
                if (v.kind == SqlScriptValue::NumberOrText)
                    checksum += v.text->size();
            }
        }
    }
    void onResult(const SqlExecuteResult&, const SqlResponderRef&) override { }

    std::vector<std::string> tables;
    size_t checksum = 0;
};

struct StatementFailures final : tapestry::SqlStatementListener {
    explicit StatementFailures(Reader& reader)
        : m_reader(reader)
    {
    }
    void onRows(const std::vector<SqlColumn>& c, std::vector<SqlRow>& r) override { m_reader.onRows(c, r); }
    void onResult(const SqlExecuteResult&, const SqlResponderRef&) override { }
    void onFailure(const SqlCall&, const SqlError&) override { }
    Reader& m_reader;
};

std::u16string utf16(const std::string& text)
{
    std::u16string out;
    for (unsigned char c : text)
        out += static_cast<char16_t>(c); // names with other bytes simply fail to prepare
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new fuzz::StartedLibrary<>();
    // The input's database file lives in a folder of the process's own, removed at exit.
    databasePath = tapestry::fuzz::scratchFolder("sql-fuzz") + "/input.db";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    started->core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    FILE* out = std::fopen(databasePath.c_str(), "wb");
    if (!out)
        return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    std::remove((databasePath + "-journal").c_str());

    Reader reader;
    StatementFailures statementListener(reader);
    {
        auto connection = std::make_shared<tapestry::SqlConnectionCore>(nullptr, nullptr, &reader);
        connection->open(true, databasePath, tapestry::sql::kOpenReadWrite, false, 1024, true, {}, nullptr);
        if (tapestry::sql::Database* db = connection->handle()) {
            db->setProgressLimit(2000000);
            connection->loadSchema(nullptr, nullptr, "main", true, nullptr);
            auto statement = std::make_shared<tapestry::SqlStatementCore>(&statementListener);
            statement->setConnection(connection);
            for (const std::string& table : reader.tables) {
                statement->execute(utf16("select * from " + tapestry::sqlQuoteName(table)), {}, true, 2000, nullptr);
            }
            statement->setConnection(nullptr);
        }
        connection->close(nullptr);
    }
    return 0;
}
