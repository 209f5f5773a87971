// The texts and numbers of the SQL reports: the error ids and messages of engine results, the
// operations' detail messages and event types, quoting, and the script values of fetched cells.

#include "runtime/services/SqlConnection.h"
#include "runtime/services/SqlOperationSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tapestry {

using sql::ErrorDetail;

namespace sqlsupport {
// Wraps the name in double quotes and doubles each one inside it, so a"b becomes "a""b" and can't
// end the identifier early. An empty name gives just the two quotes.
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

// The same scheme with single quotes, for SQL string values: it's becomes 'it''s'. Backslashes
// pass through unchanged, since SQL literals have no backslash escapes.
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

// Walks the UTF-16 units, joins surrogate pairs into one code point and writes one to four bytes
// for each. A surrogate without its partner is not replaced: it is encoded as it stands in the
// three-byte form.
std::string utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // Both halves must be present and in range before they are joined. D83D DE00 gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low half is used up here; without this step the loop would encode it a second
            // time as a lone unit.
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC comes out as E2 82 AC. Lone surrogates land in this branch too.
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

ErrorDetail operationDetail(int32_t id, std::vector<std::string> arguments)
{
    ErrorDetail d;
    d.id = id;
    // The message has to be formatted before the arguments are moved into the detail, or the
    // placeholders would be filled from an emptied vector.
    d.message = sqlOperationDetailMessage(id, arguments);
    d.arguments = std::move(arguments);
    return d;
}

} // namespace sqlsupport

// Maps an engine result code to the error id that sqlErrorMessage() has a text for. Codes without
// an id, including 0, negative ones and those past the end of the table, give -1.
int32_t sqlErrorIdForResult(int32_t resultCode)
{
    // The position in the table is the result code, so entries can't be sorted or removed. Code 5
    // gives 3119, the locked database file. Codes 0, 9 and 12 hold -1, and code 10 gives 3128, out
    // of the run of its neighbours.
    static const int32_t kIds[] = { -1, 3115, 3116, 3117, 3118, 3119, 3120, 3121, 3122, -1, 3128, 3123, -1, 3124, 3125,
        3126, 3127, 3129, 3130, 3131, 3132, 3133, 3134, 3135, 3136, 3137, 3138 };
    // Tested apart from the table and ahead of its range check, so this code gets its id whatever
    // its numeric value is.
    if (resultCode == sql::kNotEncrypted)
        return 3143;
    if (resultCode >= 0 && resultCode < static_cast<int32_t>(sizeof kIds / sizeof kIds[0]))
        return kIds[resultCode];
    return -1;
}

// Returns static text that the caller must not free. An id without a case, such as the -1 of
// sqlErrorIdForResult(), gives an empty string and not null.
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

// Fills each %s with the next argument, in order: 1008 with t and main reads "The schema object
// with name 't' in database 'main' was not found." Surplus arguments are ignored, a missing one
// leaves its place empty, and an id without a case gives an empty message.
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
        // Reading p[1] stays within the string: after a % it is at worst the terminator.
        if (p[0] == '%' && p[1] == 's') {
            if (next < arguments.size())
                out += arguments[next];
            ++next;
            // Steps over the s; the loop's own increment takes care of the other character.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string sqlQuoteName(const std::string& name) { return sqlsupport::quoteIdentifier(name); }

// The operation name must match exactly, case included. An operation whose name is not in the
// table gets an empty event type, so a new operation needs a row here.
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

// The storage class of the cell is decided first and the column's affinity then refines it. Text
// and blobs are not copied: the result points into the cell, which must outlive it and stay
// unchanged meanwhile.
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
        // Set for each numeric cell, whichever kind is chosen below, so the raw number stays
        // available beside a date or a flag.
        v.number = cell.number;
        if (affinity == Affinity::Text) {
            v.kind = SqlScriptValue::NumberAsText;
        } else if (affinity == Affinity::Date) {
            v.kind = SqlScriptValue::DateFromDay;
            // A number in a date column is read as a Julian day and split into its fields here,
            // while a date stored as text is merely marked DateFromText below.
            v.date = sql::fieldsFromJulianDay(cell.number);
        } else if (affinity == Affinity::Boolean) {
            v.kind = SqlScriptValue::Boolean;
            // Any nonzero number is true, so 0.5 is true as well.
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
        // The affinity plays no part for blobs; each one is marked as an object to decode.
        v.kind = SqlScriptValue::DecodedObject;
        v.blob = &cell.blob;
        break;
    }
    return v;
}

} // namespace tapestry
