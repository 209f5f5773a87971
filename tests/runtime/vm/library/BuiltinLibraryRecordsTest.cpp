// The builtin library's generated records: 429 native records and 50 class records, constant
// data in their orders, the block with its SHA-1, and the errors of what is still pending.

#include "generated/builtin/BuiltinLibrary/Array.h"
#include "generated/builtin/BuiltinLibrary/Dictionary.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Boolean.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/Class.h"
#include "generated/builtin/BuiltinLibrary/Ids/CompressionAlgorithm.h"
#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Ids/Function.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDataInput.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDataInput2.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDataOutput.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDataOutput2.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDynamicPropertyOutput.h"
#include "generated/builtin/BuiltinLibrary/Ids/IDynamicPropertyWriter.h"
#include "generated/builtin/BuiltinLibrary/Ids/IExternalizable.h"
#include "generated/builtin/BuiltinLibrary/Ids/IOError.h"
#include "generated/builtin/BuiltinLibrary/Ids/JSON.h"
#include "generated/builtin/BuiltinLibrary/Ids/Math.h"
#include "generated/builtin/BuiltinLibrary/Ids/Number.h"
#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "generated/builtin/BuiltinLibrary/Ids/ObjectInput.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_int.h"
#include "generated/builtin/BuiltinLibrary/Ids/Walker.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/builtin/BuiltinLibrary/Ids/int_.h"
#include "generated/builtin/BuiltinLibrary/ObjectEncoding.h"
#include "generated/builtin/BuiltinLibrary/ObjectInput.h"
#include "generated/builtin/BuiltinLibrary/Slots/Array.h"
#include "generated/builtin/BuiltinLibrary/Slots/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Slots/CompressionAlgorithm.h"
#include "generated/builtin/BuiltinLibrary/Slots/Error.h"
#include "generated/builtin/BuiltinLibrary/Slots/JSON.h"
#include "generated/builtin/BuiltinLibrary/Slots/Math.h"
#include "generated/builtin/BuiltinLibrary/Slots/Number.h"
#include "generated/builtin/BuiltinLibrary/Slots/Walker.h"
#include "generated/builtin/BuiltinLibrary/Slots/int_.h"
#include "generated/builtin/BuiltinLibraryCounts.h"
#include "generated/builtin/BuiltinLibraryTables.h"
#include "runtime/vm/library/LibrarySupport.h"
#include "tests/runtime/vm/library/BuiltinSlotFields.h"
#include "tools/abc/ReferenceStub.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <span>

namespace mvmplus::builtin {
namespace {

// Read by a dynamic initialiser of this file, before main: the records of the other files are
// complete by then because they are constant-initialised.
const uint32_t g_nativeRecordsAtStartup = [] {
    // The count stops at the record whose methodId is -1 and leaves that end marker out. A table
    // still waiting for its own initialiser would read as zeros here, and as 0 is not -1 the walk
    // would run off its end.
    uint32_t count = 0;
    while (nativeMethods[count].methodId != -1)
        ++count;
    return count;
}();
// The same walk over the class records, where the end marker is a classIndex of -1.
const uint32_t g_classRecordsAtStartup = [] {
    uint32_t count = 0;
    while (nativeClasses[count].classIndex != -1)
        ++count;
    return count;
}();

TEST(BuiltinLibraryTablesTest, HoldOneRecordPerNativeAndPerNonInterfaceClass)
{
    // The literal pins the size of the library, while the generated constant is the bound the
    // loops below use. Both must agree with the walked count, or those loops would miss records or
    // read past the marker.
    EXPECT_EQ(g_nativeRecordsAtStartup, 429u);
    EXPECT_EQ(g_nativeRecordsAtStartup, kNativeMethodCount);
    EXPECT_EQ(g_classRecordsAtStartup, 50u);
    EXPECT_EQ(g_classRecordsAtStartup, kNonInterfaceClassCount);

    // Ids start at 0 and rise strictly, which rules out a wrong order and a duplicate alike.
    EXPECT_EQ(nativeMethods[0].methodId, 0);
    for (uint32_t i = 1; i < kNativeMethodCount; ++i)
        EXPECT_LT(nativeMethods[i - 1].methodId, nativeMethods[i].methodId);
    for (uint32_t i = 0; i < kNativeMethodCount; ++i) {
        EXPECT_NE(nativeMethods[i].handler, nullptr);
        EXPECT_EQ(nativeMethods[i].adjustment, 0);
        EXPECT_NE(nativeMethods[i].thunk, nullptr);
    }
    // Index kNativeMethodCount is the end marker itself, one past the last real record, so reading
    // it stays inside the table.
    EXPECT_EQ(nativeMethods[kNativeMethodCount].handler, nullptr);
    EXPECT_EQ(nativeMethods[kNativeMethodCount].thunk, nullptr);

    std::vector<int32_t> classes;
    for (uint32_t i = 0; i < kNonInterfaceClassCount; ++i)
        classes.push_back(nativeClasses[i].classIndex);
    EXPECT_TRUE(std::is_sorted(classes.begin(), classes.end()));
    // Interfaces have class numbers but no records, so the numbering has gaps here and a class
    // number is not an index into nativeClasses. The cast is there because class numbers are
    // unsigned and classIndex is signed.
    for (uint32_t interface : { ClassNumber::IDataInput, ClassNumber::IDataOutput, ClassNumber::IDynamicPropertyOutput,
             ClassNumber::IDynamicPropertyWriter, ClassNumber::IExternalizable, ClassNumber::IDataInput2,
             ClassNumber::IDataOutput2 })
        EXPECT_EQ(std::count(classes.begin(), classes.end(), int32_t(interface)), 0) << interface;
    EXPECT_EQ(nativeClasses[kNonInterfaceClassCount].factory, nullptr);
}

TEST(BuiltinLibraryTablesTest, ClassRecordsCarryTheConstructFlag)
{
    // Finds a record by its classIndex, since position and class number differ. For a number
    // without a record the search ends on the end marker, which is then what gets copied out: its
    // factory is null, so a wrong number shows up in the factory checks.
    auto record = [](uint32_t classNumber) {
        return *std::find_if(nativeClasses, nativeClasses + kNonInterfaceClassCount,
            [&](const NativeClassEntry& e) { return e.classIndex == int32_t(classNumber); });
    };
    // override or instance: 1; none, native or not given: 0.
    for (uint32_t cls : { ClassNumber::Object, ClassNumber::Class, ClassNumber::Function, ClassNumber::Boolean,
             ClassNumber::Math, ClassNumber::Date, ClassNumber::XML, ClassNumber::Vector_int })
        EXPECT_EQ(record(cls).flags[0], 1) << cls;
    for (uint32_t cls : { ClassNumber::Array, ClassNumber::Error, ClassNumber::JSON, ClassNumber::ObjectInput,
             ClassNumber::ByteArray, ClassNumber::IOError })
        EXPECT_EQ(record(cls).flags[0], 0) << cls;
    // The error classes of lumen.errors have class objects of their own, whose instances are errors.
    EXPECT_NE(record(ClassNumber::IOError).factory, nullptr);
    EXPECT_NE(record(ClassNumber::IOError).instanceSize, 0u);
    // Array has flag 0 above and still has a factory, as IOError does: the flag says nothing about
    // whether a class can make its class object.
    EXPECT_NE(record(ClassNumber::Array).factory, nullptr);
}

TEST(BuiltinLibraryTablesTest, AotRecordHoldsTheBlockTheBuildLeftInItsTree)
{
    // Binary mode keeps line-end translation away from the bytes. If the file can't be opened the
    // vector stays empty, and the size assertion below reports it.
    std::ifstream file(TAPESTRY_BUILTIN_ABC, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function named bytes instead of a vector.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // This has to be an ASSERT, because the comparison after it reads bytes.size() bytes from
    // abcBytes and would overrun the block if the file were longer.
    ASSERT_EQ(bytes.size(), aotInfo.abcLength);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), aotInfo.abcBytes));
    // The digest is computed afresh from the file. As the file and the embedded block were just
    // compared, a match confirms the recorded SHA-1 for both.
    tapestry::abc::Sha1Digest digest = tapestry::abc::sha1Digest(bytes);
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), aotInfo.sha1));

    // compiledMethods has one entry per method id, null where the method has no compiled body, so
    // the loop below can count bodies by testing each entry.
    EXPECT_EQ(aotInfo.methodCount, 1104u);
    uint32_t compiled = 0;
    for (uint32_t id = 0; id < aotInfo.methodCount; ++id)
        compiled += aotInfo.compiledMethods[id] ? 1 : 0;
    EXPECT_EQ(compiled, kCompiledMethodCount);
    // A method is native or compiled, not both. With 1104 ids and 429 distinct native ones, at
    // most 675 entries can hold a compiled body.
    for (uint32_t i = 0; i < kNativeMethodCount; ++i)
        EXPECT_EQ(aotInfo.compiledMethods[nativeMethods[i].methodId], nullptr);
    // One entry checked by name ties the table's index to the right function, which the counts
    // alone can't show. The cast is needed because the table stores one common function type. The
    // local variable compiled does not hide the namespace, since a name before :: is looked up
    // among namespaces and types only.
    EXPECT_EQ(aotInfo.compiledMethods[MethodId::Array_join], reinterpret_cast<CompiledMethod>(&compiled::Array_join));
}

// Nothing of the library is pending any more: every native, compiled body and class-object factory
// is written. The pending path itself still raises Error 1001 naming what is missing.
TEST(BuiltinLibraryPendingTest, NothingIsPendingAndThePendingPathRaises1001)
{
    EXPECT_EQ(kPendingBodyCount, 0u);
    EXPECT_EQ(kPendingNativeCount, 0u);
    EXPECT_EQ(kPendingNativeClassCount, 0u);
    try {
        throwPendingMethod(nullptr, "lumen.utils:Example/method");
        // Reached only if the call returns. Without it, a path that raised nothing would pass the
        // test unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        // The method's name is passed in as plain text and appears unchanged in the message, so
        // the whole sentence can be compared.
        EXPECT_EQ(std::string(error.what()), "Error #1001: The method lumen.utils:Example/method is not implemented.");
    }
}

} // namespace

// Fields of the generated slot structs, for the load test to find in the traits.
std::vector<BuiltinSlotField> builtinSlotFields()
{
    // This function stands outside the unnamed namespace so that another test file can link to it.
    // The boolean must match the struct in the same row: true goes with a ClassSlots struct, false
    // with an InstanceSlots struct, because an offset means nothing in the other one. A slot is
    // identified by class, side and name together, as MIN_VALUE occurs for both Number and int_,
    // and length for three classes. offsetof follows the generated structs, so a reordered field
    // needs no change here.
    return {
        { ClassNumber::Error, false, "message", offsetof(ErrorInstanceSlots, message) },
        { ClassNumber::Error, false, "name", offsetof(ErrorInstanceSlots, name) },
        { ClassNumber::Error, false, "_errorID", offsetof(ErrorInstanceSlots, _errorID) },
        { ClassNumber::Walker, false, "reviver", offsetof(WalkerInstanceSlots, reviver) },
        { ClassNumber::Number, true, "length", offsetof(NumberClassSlots, length) },
        { ClassNumber::Number, true, "DTOSTR_FIXED", offsetof(NumberClassSlots, DTOSTR_FIXED) },
        { ClassNumber::Number, true, "DTOSTR_EXPONENTIAL", offsetof(NumberClassSlots, DTOSTR_EXPONENTIAL) },
        { ClassNumber::Number, true, "NaN", offsetof(NumberClassSlots, NaN) },
        { ClassNumber::Number, true, "MIN_VALUE", offsetof(NumberClassSlots, MIN_VALUE) },
        { ClassNumber::Number, true, "MAX_VALUE", offsetof(NumberClassSlots, MAX_VALUE) },
        { ClassNumber::Number, true, "SQRT2", offsetof(NumberClassSlots, SQRT2) },
        { ClassNumber::int_, true, "MIN_VALUE", offsetof(int_ClassSlots, MIN_VALUE) },
        { ClassNumber::int_, true, "MAX_VALUE", offsetof(int_ClassSlots, MAX_VALUE) },
        { ClassNumber::int_, true, "length", offsetof(int_ClassSlots, length) },
        { ClassNumber::Array, true, "CASEINSENSITIVE", offsetof(ArrayClassSlots, CASEINSENSITIVE) },
        { ClassNumber::Array, true, "NUMERIC", offsetof(ArrayClassSlots, NUMERIC) },
        { ClassNumber::Array, true, "length", offsetof(ArrayClassSlots, length) },
        { ClassNumber::Math, true, "E", offsetof(MathClassSlots, E) },
        { ClassNumber::Math, true, "PI", offsetof(MathClassSlots, PI) },
        { ClassNumber::Math, true, "NegInfinity", offsetof(MathClassSlots, NegInfinity) },
        { ClassNumber::JSON, true, "as3ns", offsetof(JSONClassSlots, as3ns) },
        { ClassNumber::CompressionAlgorithm, true, "ZLIB", offsetof(CompressionAlgorithmClassSlots, ZLIB) },
        { ClassNumber::CompressionAlgorithm, true, "DEFLATE", offsetof(CompressionAlgorithmClassSlots, DEFLATE) },
        { ClassNumber::CompressionAlgorithm, true, "LZMA", offsetof(CompressionAlgorithmClassSlots, LZMA) },
        { ClassNumber::ByteArray, true, "_defaultObjectEncoding",
            offsetof(ByteArrayClassSlots, _defaultObjectEncoding) },
    };
}

} // namespace mvmplus::builtin
