// qxIOSLocalStorage: persistent key/value stores by id, each a table of record texts (key, type
// code and value joined by "^%^") kept in "<id>.dat" of the documents folder as a sequence of
// records, each a 2-byte big-endian length and that many UTF-8 bytes.
//
// Two rules keep every value readable: the key and a string value are written with "\" and "^"
// escaped by a "\", so the delimiter never occurs inside them; and a record text longer than one
// length prefix holds is written as its first part followed by continuation records, each
// "^%^+" and the next part (a normal record never starts so: a record of the empty key starts with
// "^%^" and a digit), which the reader joins to the record before. Every save writes "<id>.dat.tmp"
// and moves it over "<id>.dat" once the stream has closed (an asynchronous save writes the table
// whole through a synchronous stream when its own stream has closed).

#include "courseplayer/library/LocalStorage.h"
#include "courseplayer/library/LoaderSupport.h"
#include "courseplayer/model/DataReading.h"

#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/FileStream.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/library/Ids/qxIOSLocalStorage.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/library/Slots/qxIOSLocalStorage.h"
#include "generated/courseplayer/library/qxIOSLocalStorage.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"

namespace tapestry::course {

namespace localStorage {

constexpr std::u16string_view kDelimiter = u"^%^";
constexpr std::u16string_view kContinuation = u"^%^+";

} // namespace localStorage
using namespace localStorage;

std::u16string escapeStoreText(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c == u'\\' || c == u'^')
            out += u'\\';
        out += c;
    }
    return out;
}

std::u16string unescapeStoreText(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

std::vector<std::u16string> splitStoreRecord(std::u16string_view text)
{
    std::vector<std::u16string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(kDelimiter, start);
        if (at == std::u16string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, at - start));
        start = at + kDelimiter.size();
    }
}

size_t utf8Length(std::u16string_view text)
{
    size_t bytes = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

std::vector<std::u16string> storeRecordPieces(std::u16string_view record, size_t limit)
{
    std::vector<std::u16string> pieces;
    size_t room = limit;
    std::u16string piece;
    size_t used = 0;
    for (size_t i = 0; i < record.size();) {
        size_t width = 1;
        if (record[i] >= 0xD800 && record[i] < 0xDC00 && i + 1 < record.size() && record[i + 1] >= 0xDC00
            && record[i + 1] < 0xE000)
            width = 2;
        size_t bytes = utf8Length(record.substr(i, width));
        if (used + bytes > room) {
            pieces.push_back(std::u16string(pieces.empty() ? u"" : kContinuation) + piece);
            piece.clear();
            used = 0;
            room = limit - kContinuation.size();
        }
        piece.append(record.substr(i, width));
        used += bytes;
        i += width;
    }
    pieces.push_back(std::u16string(pieces.empty() ? u"" : kContinuation) + piece);
    return pieces;
}

bool isStoreContinuation(std::u16string_view text) { return text.substr(0, kContinuation.size()) == kContinuation; }

std::u16string_view storeContinuationBody(std::u16string_view text) { return text.substr(kContinuation.size()); }

} // namespace tapestry::course

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::triggers::trace;
namespace course = tapestry::course;
using tapestry::model::instanceSlots;
using tapestry::model::storeString;

namespace localStorage {

constexpr size_t kRecordLimit = 65535;
// The longest record that continuations may join to (in UTF-16 units): some hundred times the resume
// data of a large course. A longer one is found only in a damaged or forged file.
constexpr size_t kJoinedRecordLimit = 8u << 20;

ClassClosure* storeClass(MethodEnv* env) { return courseClass(env, ClassNumber::qxIOSLocalStorage); }

Atom registry(MethodEnv* env) { return statics<qxIOSLocalStorageClassSlots>(env)->m_listStorage; }

String* keyText(MethodEnv* env, String* key) { return key ? key : newText(env, "null"); }

Atom pathUtils(MethodEnv* env) { return definition(env, "com.brightlane.qx.v3_0.loaders.ios", "qxIOSPathUtils"); }

// The store's file in the documents folder, or null when the id names no file there.
Atom docFile(MethodEnv* env, const std::u16string& name)
{
    return callStatic(env, Member::qxIOSPathUtils_static_ResolveDocPath, textAtom(env, name));
}

std::u16string storeId(MethodEnv* env, BaseObject* self)
{
    return units(slots<qxIOSLocalStorageInstanceSlots>(env, self)->m_strStorageId);
}

Atom newFileStream(MethodEnv* env) { return construct(env, api::Type::FileStream); }

void writeTable(MethodEnv* env, BaseObject* self, Atom stream)
{
    qxIOSLocalStorageInstanceSlots* iOSLocalStorageSlots = slots<qxIOSLocalStorageInstanceSlots>(env, self);
    Atom table = iOSLocalStorageSlots->m_listValues;
    Atom keys = A(iOSLocalStorageSlots->m_arrKeys);
    uint32_t count = lengthOf(env, keys);
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = dynamicProperty(env, table, atomToString(env->core(), itemOf(env, keys, i)));
        if (!isText(record))
            continue;
        for (const std::u16string& piece :
            course::storeRecordPieces(units(atomToString(env->core(), record)), kRecordLimit))
            call(env, api::Member::FileStream_writeUTF, stream, textAtom(env, piece));
    }
}

bool tableIsEmpty(MethodEnv* env, BaseObject* self)
{
    return lengthOf(env, A(slots<qxIOSLocalStorageInstanceSlots>(env, self)->m_arrKeys)) == 0;
}

// Files a record text under its key, remembering the key's order of first filing.
void fileRecord(MethodEnv* env, BaseObject* self, String* key, Atom record)
{
    qxIOSLocalStorageInstanceSlots* iOSLocalStorageSlots = slots<qxIOSLocalStorageInstanceSlots>(env, self);
    Atom table = iOSLocalStorageSlots->m_listValues;
    if (!hasDynamicProperty(env, table, key))
        push(env, A(iOSLocalStorageSlots->m_arrKeys), A(key));
    setDynamicProperty(env, table, key, record);
}

// Moves the written temporary file over the store's file.
void commit(MethodEnv* env, BaseObject* self)
{
    std::u16string id = storeId(env, self);
    Atom temporary = docFile(env, id + u".dat.tmp");
    Atom target = docFile(env, id + u".dat");
    if (isNothing(temporary) || isNothing(target))
        return;
    if (!course::attempt(env, [&] { call(env, api::Member::File_moveTo, temporary, target, trueAtom); }))
        trace(env, u"ERROR: Could not replace the store " + id + u".dat");
}

// The whole table written to "<id>.dat.tmp" through a synchronous stream and moved over the file.
void writeNow(MethodEnv* env, BaseObject* self)
{
    Atom file = docFile(env, storeId(env, self) + u".dat.tmp");
    if (isNothing(file)) {
        trace(env, u"ERROR: No file for the store " + storeId(env, self));
        return;
    }
    Atom stream = newFileStream(env);
    call(env, api::Member::FileStream_open, stream, file, textAtom(env, "write"));
    writeTable(env, self, stream);
    call(env, api::Member::FileStream_close, stream);
    commit(env, self);
}

} // namespace localStorage
using namespace localStorage;

void qxIOSLocalStorage_classInit(ClassClosure* self, MethodEnv*)
{
    store(self, &classSlots<qxIOSLocalStorageClassSlots>(self)->m_listStorage, nullObjectAtom);
}

BaseObject* qxIOSLocalStorage_static_GetLocalStorage(ClassClosure* self, String* id, MethodEnv* env)
{
    Atom stores = registry(env);
    if (isNothing(stores)) {
        stores = newPlainObject(env);
        storeCoerced(self, &classSlots<qxIOSLocalStorageClassSlots>(self)->m_listStorage, stores);
    }
    String* key = keyText(env, id);
    Atom found = hasDynamicProperty(env, stores, key) ? dynamicProperty(env, stores, key) : nullObjectAtom;
    if (isNothing(found)) {
        found = constructClass(env, self, { A(key) });
        setDynamicProperty(env, stores, key, found);
    }
    return atomObject(found);
}

void qxIOSLocalStorage_static_Delete(ClassClosure*, String* id, MethodEnv* env)
{
    String* key = keyText(env, id);
    Atom file = docFile(env, units(key) + u".dat");
    if (!isNothing(file) && atomToBoolean(get(env, api::Member::File_exists, file)))
        call(env, api::Member::File_deleteFile, file);
    Atom stores = registry(env);
    if (!isNothing(stores))
        setDynamicProperty(env, stores, key, nullObjectAtom);
}

void qxIOSLocalStorage_constructor(BaseObject* self, String* id, MethodEnv* env)
{
    qxIOSLocalStorageInstanceSlots* iOSLocalStorageFields = slots<qxIOSLocalStorageInstanceSlots>(env, self);
    auto* f = instanceSlots<qxIOSLocalStorageInstanceSlots>(self, env);
    f->TYPE_STRING = 0;
    f->TYPE_NUMBER = 1;
    f->TYPE_BOOLEAN = 2;
    storeString(self, &f->DELIM_TYPEVALUE, newText(env, "^%^"));
    storeCoerced(self, &iOSLocalStorageFields->m_strStorageId, A(keyText(env, id)));
    store(self, &iOSLocalStorageFields->m_listValues, newPlainObject(env));
    store(self, &iOSLocalStorageFields->m_arrKeys, newArray(env));
    store(self, &iOSLocalStorageFields->m_streamSaver, nullObjectAtom);
    store(self, &iOSLocalStorageFields->m_streamLoader, nullObjectAtom);
    iOSLocalStorageFields->m_bDirty = false;
    iOSLocalStorageFields->m_bClosed = true;
    iOSLocalStorageFields->m_bDestroy = false;
    call(env, Member::qxIOSLocalStorage_Init, self->toAtom());
}

// Reads the records until one cannot be read (the end of the file, or a damaged record): each is
// filed whole under its unescaped first part; a continuation joins the record before it.
void qxIOSLocalStorage_Init(BaseObject* self, MethodEnv* env)
{
    qxIOSLocalStorageInstanceSlots* f = slots<qxIOSLocalStorageInstanceSlots>(env, self);
    Atom file = docFile(env, storeId(env, self) + u".dat");
    if (isNothing(file) || !atomToBoolean(get(env, api::Member::File_exists, file)))
        return;
    Atom stream = newFileStream(env);
    storeCoerced(self, &f->m_streamLoader, stream);
    call(env, api::Member::FileStream_open, stream, file, textAtom(env, "read"));
    // The record being read is joined here and filed once its continuations have all been read.
    std::u16string lastKey;
    std::u16string joined;
    bool haveLast = false;
    bool tooLong = false;
    auto fileLast = [&] {
        if (!haveLast)
            return;
        if (tooLong)
            trace(env,
                u"WARNING: The record " + lastKey + u" of the store " + storeId(env, self)
                    + u" is longer than a store holds: it is dropped");
        else
            fileRecord(env, self, newText(env, lastKey), textAtom(env, joined));
    };
    for (;;) {
        Atom read = nullObjectAtom;
        if (!course::attempt(env, [&] { read = call(env, api::Member::FileStream_readUTF, stream); }))
            break;
        std::u16string text = isNothing(read) ? std::u16string() : textOf(env, read);
        if (course::isStoreContinuation(text) && haveLast) {
            std::u16string_view body = course::storeContinuationBody(text);
            tooLong = tooLong || joined.size() + body.size() > kJoinedRecordLimit;
            if (!tooLong)
                joined += body;
            continue;
        }
        fileLast();
        lastKey = course::unescapeStoreText(course::splitStoreRecord(text).front());
        haveLast = true;
        tooLong = false;
        joined = std::move(text);
    }
    fileLast();
    course::attempt(env, [&] { call(env, api::Member::FileStream_close, stream); });
    store(self, &f->m_streamLoader, nullObjectAtom);
}

void qxIOSLocalStorage_SetValue(BaseObject* self, String* key, Atom value, MethodEnv* env)
{
    int type = -1;
    if (atomIsBoolean(value))
        type = 2;
    if (atomIsNumber(value))
        type = 1;
    if (atomIsString(value))
        type = 0;
    if (type < 0)
        return;
    std::u16string valueText = type == 2 ? (atomToBoolean(value) ? u"true" : u"false")
        : type == 1                      ? numberText(env, toNumber(value))
                                         : course::escapeStoreText(units(atomToString(env->core(), value)));
    String* name = keyText(env, key);
    std::u16string record
        = course::escapeStoreText(units(name)) + u"^%^" + std::u16string(1, u'0' + type) + u"^%^" + valueText;
    fileRecord(env, self, name, textAtom(env, record));
}

Atom qxIOSLocalStorage_GetValue(BaseObject* self, String* key, MethodEnv* env)
{
    Atom table = slots<qxIOSLocalStorageInstanceSlots>(env, self)->m_listValues;
    String* name = keyText(env, key);
    Atom record = hasDynamicProperty(env, table, name) ? dynamicProperty(env, table, name) : nullObjectAtom;
    if (isNothing(record))
        return nullObjectAtom;
    std::vector<std::u16string> parts = course::splitStoreRecord(textOf(env, record));
    if (parts.size() != 3)
        return undefinedAtom;
    int32_t type = mvmplus::doubleToInt32(toNumber(textAtom(env, parts[1])));
    std::u16string value = course::unescapeStoreText(parts[2]);
    switch (type) {
    case 2:
        return A(value == u"true");
    case 1:
        return num(env, toNumber(textAtom(env, value)));
    case 0:
        return textAtom(env, value);
    default:
        return undefinedAtom;
    }
}

void qxIOSLocalStorage_SaveNow(BaseObject* self, MethodEnv* env)
{
    qxIOSLocalStorageInstanceSlots* f = slots<qxIOSLocalStorageInstanceSlots>(env, self);
    if (!(f->m_bClosed != 0)) {
        f->m_bDirty = true;
        call(env, api::Member::FileStream_close, A(f->m_streamSaver));
        return;
    }
    writeNow(env, self);
}

void qxIOSLocalStorage_Save(BaseObject* self, MethodEnv* env)
{
    qxIOSLocalStorageInstanceSlots* f = slots<qxIOSLocalStorageInstanceSlots>(env, self);
    if (!(f->m_bClosed != 0)) {
        f->m_bDirty = true;
        call(env, api::Member::FileStream_close, A(f->m_streamSaver));
        return;
    }
    Atom file = docFile(env, storeId(env, self) + u".dat.part");
    if (isNothing(file)) {
        trace(env, u"ERROR: No file for the store " + storeId(env, self));
        return;
    }
    f->m_bDirty = false;
    f->m_bClosed = false;
    Atom stream = newFileStream(env);
    storeCoerced(self, &f->m_streamSaver, stream);
    course::listen(env, stream, "outputProgress",
        boundMethod(env, self, nullObjectAtom, Member::qxIOSLocalStorage_HandleSaveComplete));
    course::listen(
        env, stream, "close", boundMethod(env, self, nullObjectAtom, Member::qxIOSLocalStorage_HandleSaveClosed));
    call(env, api::Member::FileStream_openAsync, stream, file, textAtom(env, "write"));
    // An empty table writes nothing, so no progress would come to end the save.
    bool empty = tableIsEmpty(env, self);
    writeTable(env, self, stream);
    if (empty)
        call(env, Member::qxIOSLocalStorage_HandleSaveComplete, self->toAtom(), nullObjectAtom);
}

// Events of a stream other than the running save's (a save that an earlier close has ended) only
// lose their listeners.
void qxIOSLocalStorage_HandleSaveComplete(BaseObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom stream = A(slots<qxIOSLocalStorageInstanceSlots>(env, self)->m_streamSaver);
    Atom target = event ? get(env, api::Member::Event_target, A(event)) : stream;
    if (isNothing(target))
        return;
    course::unlisten(env, target, "outputProgress",
        boundMethod(env, self, nullObjectAtom, Member::qxIOSLocalStorage_HandleSaveComplete));
    if (target == stream)
        call(env, api::Member::FileStream_close, stream);
}

void qxIOSLocalStorage_HandleSaveClosed(BaseObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxIOSLocalStorageInstanceSlots* f = slots<qxIOSLocalStorageInstanceSlots>(env, self);
    Atom stream = A(f->m_streamSaver);
    Atom target = event ? get(env, api::Member::Event_target, A(event)) : stream;
    if (!isNothing(target)) {
        course::unlisten(env, target, "outputProgress",
            boundMethod(env, self, nullObjectAtom, Member::qxIOSLocalStorage_HandleSaveComplete));
        course::unlisten(
            env, target, "close", boundMethod(env, self, nullObjectAtom, Member::qxIOSLocalStorage_HandleSaveClosed));
    }
    if (target != stream)
        return;
    store(self, &f->m_streamSaver, nullObjectAtom);
    f->m_bClosed = true;
    // The asynchronous stream's file ("<id>.dat.part") is not relied on: once it has closed, the
    // table as it now stands is written whole and moved over the store's file.
    Atom part = docFile(env, storeId(env, self) + u".dat.part");
    if (!isNothing(part))
        course::attempt(env, [&] { call(env, api::Member::File_deleteFile, part); });
    writeNow(env, self);
    if (f->m_bDirty) {
        call(env, Member::qxIOSLocalStorage_Save, self->toAtom());
        return;
    }
    if (f->m_bDestroy) {
        Atom stores = registry(env);
        if (!isNothing(stores))
            setDynamicProperty(env, stores, newText(env, storeId(env, self)), nullObjectAtom);
    }
}

void qxIOSLocalStorage_Destroy(BaseObject* self, MethodEnv* env)
{
    qxIOSLocalStorageInstanceSlots* f = slots<qxIOSLocalStorageInstanceSlots>(env, self);
    if (!(f->m_bClosed != 0)) {
        f->m_bDestroy = true;
        return;
    }
    Atom stores = registry(env);
    if (!isNothing(stores))
        setDynamicProperty(env, stores, newText(env, storeId(env, self)), nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
