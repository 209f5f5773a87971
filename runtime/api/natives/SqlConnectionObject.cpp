// lumen.data::SQLConnection and SQLStatement over the native core of connections and statements:
// the natives, the reports of outcomes (events, responders, thrown errors, unhandled errors), the
// rows and schema records made from what the engine delivered, and the parameter records made
// from a statement's parameters object.

#include "runtime/api/natives/SqlConnectionObject.h"

#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/SQLColumnSchema.h"
#include "generated/api/ApiLibrary/Ids/SQLError.h"
#include "generated/api/ApiLibrary/Ids/SQLErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/SQLEvent.h"
#include "generated/api/ApiLibrary/Ids/SQLIndexSchema.h"
#include "generated/api/ApiLibrary/Ids/SQLResult.h"
#include "generated/api/ApiLibrary/Ids/SQLSchemaResult.h"
#include "generated/api/ApiLibrary/Ids/SQLTableSchema.h"
#include "generated/api/ApiLibrary/Ids/SQLTriggerSchema.h"
#include "generated/api/ApiLibrary/Ids/SQLUpdateEvent.h"
#include "generated/api/ApiLibrary/Ids/SQLViewSchema.h"
#include "generated/api/ApiLibrary/SQLConnection.h"
#include "generated/api/ApiLibrary/SQLStatement.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/builtin/BuiltinLibrary/Ids/XMLList.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/api/natives/ResponderObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/services/FileObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/DateClass.h"
#include "runtime/vm/builtins/DateObject.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/StackAtoms.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace tapestry {

using mvmplus::Atom;

namespace {

// Null when the object's core is not a PlayerMvmCore. The connection's constructor and handOver
// both test for that before they use the result.
PlayerMvmCore* playerCore(mvmplus::BaseObject* object) { return dynamic_cast<PlayerMvmCore*>(object->core()); }

mvmplus::String* utf8String(mvmplus::MvmCore* core, const std::string& text)
{
    return core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

Atom utf8Atom(mvmplus::MvmCore* core, const std::string& text) { return mvmplus::stringAtom(utf8String(core, text)); }

std::u16string utf16Of(mvmplus::String* text)
{
    // A null string and an empty one give the same empty text, so a caller that must tell them
    // apart has to test the pointer itself.
    if (!text)
        return {};
    // The buffer offers the characters as 16-bit units whatever way the string stores them. The
    // result is a copy that no longer depends on the script string.
    mvmplus::Utf16StringBuffer units(text);
    return std::u16string(units.data(), static_cast<size_t>(units.length()));
}

Atom constructSqlClass(mvmplus::ClassClosure* cls, std::initializer_list<Atom> arguments)
{
    // Slot 0 holds the class as the receiver and the arguments start at slot 1, but the count
    // passed to construct leaves the receiver out. With two arguments there are three slots and
    // the count is 2.
    mvmplus::StackAtoms argv(cls->core()->gc(), arguments.size() + 1);
    argv[0] = cls->toAtom();
    std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
    return cls->construct(static_cast<int32_t>(arguments.size()), argv.data());
}

Atom callPublicMethod(mvmplus::Toplevel* top, Atom receiver, const char* name, std::initializer_list<Atom> arguments)
{
    mvmplus::MvmCore* core = top->core();
    mvmplus::StackAtoms argv(core->gc(), arguments.size() + 1);
    argv[0] = receiver;
    std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
    mvmplus::Multiname method(core->findPublicNamespace(), core->internStringLatin1(name));
    // The method is found by its public name at run time, with the same layout as in
    // constructSqlClass: receiver first, and not counted. Whatever the method throws passes to the
    // caller, since no exception frame is set up here.
    return top->callProperty(
        receiver, &method, static_cast<int32_t>(arguments.size()), argv.data(), top->toVTable(receiver));
}

// Hands an exception caught while a report or a row was made to the player's uncaught handling.
void handOver(mvmplus::BaseObject* object)
{
    // The exception is read from the core instead of being passed in, so the callers enter their
    // catch frame with beginCatchFrame before they call this. On an object without a player core
    // nothing is reported.
    if (PlayerMvmCore* core = playerCore(object))
        core->handleUncaughtExceptionForObject(core->currentException(), object);
}

// The object's own security context current for the duration: batches of an asynchronous
// connection arrive from the message queue, with whatever context is current then.
class SqlOwnContextScope {
public:
    explicit SqlOwnContextScope(EventDispatcherObject* object)
    {
        // Without a player the optional stays empty and the current context is left as it is.
        // Otherwise the inner scope lives as long as this object, so an instance has to be a named
        // local that spans all the work to be done in that context.
        if (CorePlayer* player = PlayerMvmCore::corePlayerFromObject(object))
            m_scope.emplace(player->securityContexts(), object->securityContext());
    }

private:
    std::optional<SecurityContextScope> m_scope;
};

Atom newSqlByteArray(mvmplus::Toplevel* top)
{
    return constructSqlClass(top->builtinClass(mvmplus::builtin::ClassNumber::ByteArray), {});
}

} // namespace

// ---- keeping objects alive while the engine works for them

// The root also counts a reference: a counted object that only a root refers to would otherwise be
// destroyed by the next reap of the zero-count table, root or not.
class SqlKeepAlive final : public tbgc::GCRoot {
public:
    // Exact means that the collector learns what this root refers to from gcTrace below, so the
    // object must be marked there.
    explicit SqlKeepAlive(mvmplus::BaseObject* object)
        : GCRoot(tbgc::GCObject::gcOf(object), Exact {})
        , m_object(object)
    {
        m_object->incrementRef();
    }
    ~SqlKeepAlive() override
    {
        // When the collector is destroying everything, the object may already have been destroyed,
        // so its count is left alone. In normal running this gives back the count taken in the
        // constructor.
        if (!tbgc::GCObject::gcOf(m_object)->isDestroyingAllObjects())
            m_object->decrementRef();
    }
    // An instance stands for exactly one count on the object. A copy would give that count back a
    // second time.
    SqlKeepAlive(const SqlKeepAlive&) = delete;
    SqlKeepAlive& operator=(const SqlKeepAlive&) = delete;
    bool gcTrace(tbgc::GC* gc) override
    {
        gc->markObject(m_object);
        return true;
    }

private:
    mvmplus::BaseObject* m_object;
};

// ---- responders

SqlResponderRef SqlResponderTable::hold(mvmplus::BaseObject* owner, ResponderObject* responder)
{
    // No responder gives a null reference, which take() later turns back into null. The reports
    // read that null as the sign to use events or a thrown error instead.
    if (!responder)
        return nullptr;
    // The engine is given just this number, wrapped in a shared reference, and never a pointer to
    // the script object. Ids are not reused within a table, so a late reference cannot pick up the
    // responder of another call.
    uint64_t id = m_next++;
    // The map stores plain pointers, which bring no write barrier of their own. The owner is
    // therefore reported by hand, so that a collection already under way still finds the new
    // responder through the owner's trace. The count on the next line protects it from the
    // zero-count table in the same way as in SqlKeepAlive.
    tbgc::GCObject::gcOf(owner)->writeBarrier(owner);
    responder->incrementRef();
    m_waiting.emplace(id, responder);
    return std::make_shared<SqlScriptResponder>(id);
}

SqlResponderTable::~SqlResponderTable()
{
    // Responders whose calls never reported back are still counted here. The counts are given back
    // unless the whole heap is going down, when a responder may already have been destroyed.
    for (const auto& [id, responder] : m_waiting) {
        if (!tbgc::GCObject::gcOf(responder)->isDestroyingAllObjects())
            responder->decrementRef();
    }
}

ResponderObject* SqlResponderTable::take(const SqlResponderRef& ref)
{
    // The cast yields null for an empty reference as well as for a responder of some other kind,
    // so both are answered as having no script responder.
    auto* held = dynamic_cast<SqlScriptResponder*>(ref.get());
    if (!held)
        return nullptr;
    auto found = m_waiting.find(held->id);
    if (found == m_waiting.end())
        return nullptr;
    ResponderObject* responder = found->second;
    // Taking removes the entry, so a second take with the same reference returns null and a
    // responder is handed out at most once. The table's count goes with it: the pointer returned
    // carries no count, and callers use it at once or keep it in a local.
    m_waiting.erase(found);
    responder->decrementRef();
    return responder;
}

void SqlResponderTable::trace(tbgc::GC* gc) const
{
    // The owner has to call this from its own gcTrace, because the collector knows nothing of the
    // pointers inside the map.
    for (const auto& [id, responder] : m_waiting)
        gc->markObject(responder);
}

// ---- reports

void reportSqlSuccess(EventDispatcherObject* target, const char* eventType, ResponderObject* responder, Atom value)
{
    PlayerToplevel* top = PlayerToplevel::of(target);
    mvmplus::MvmCore* core = top->core();
    // There are three outcomes. A responder with a value gets the value, as for a schema result; a
    // responder without one gets the SQLEvent built below; with no responder the event is
    // dispatched on the target. Undefined is what marks a missing value, so null still counts as a
    // value.
    if (responder && value != mvmplus::undefinedAtom) {
        invokeResponder(responder, responder->resultFunction(), value);
        return;
    }
    // The frame pairs with the C++ try: endTryFrame runs on the normal way out and beginCatchFrame
    // first thing in the catch. Script reached from here may throw, and the exception stops at
    // this report instead of travelling into the engine code that made the call.
    mvmplus::ExceptionFrame frame(core);
    try {
        Atom event = constructSqlClass(top->apiClass(mvmplus::api::ClassNumber::SQLEvent),
            { mvmplus::stringAtom(core->internConstantString(eventType)), mvmplus::falseAtom, mvmplus::falseAtom });
        if (responder)
            invokeResponder(responder, responder->resultFunction(), event);
        else
            target->dispatchEventFunction(EventObject::fromAtom(event));
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        handOver(target);
    }
}

void reportSqlError(
    EventDispatcherObject* target, const SqlCall& call, const SqlError& failure, ResponderObject* responder)
{
    // The SQLError is built first and then goes to exactly one place, tried in this order: the
    // responder, a throw into the calling script for a synchronous call, an "error" event for a
    // listener, and last the unhandled error path.
    PlayerToplevel* top = PlayerToplevel::of(target);
    auto* core = playerCore(target);
    int32_t id = sqlErrorIdForResult(failure.resultCode);
    std::string operation = sqlEventTypeForOperation(call.operation);
    const sql::ErrorDetail& detail = failure.detail;
    mvmplus::String* details = utf8String(core, detail.message);
    mvmplus::String* message = core->newStringLatin1(sqlErrorMessage(id));
    Atom error = mvmplus::undefinedAtom;
    {
        // This frame covers just the making of the error object and is closed before the throw
        // further down. That lets the throw of a synchronous call reach the script instead of
        // being caught here. If the making itself fails, that exception is handed over and the SQL
        // error is not reported any further.
        mvmplus::ExceptionFrame frame(core);
        try {
            mvmplus::ArrayObject* arguments
                = mvmplus::ArrayClass::of(top)->newArrayWithCapacity(static_cast<uint32_t>(detail.arguments.size()));
            for (size_t i = 0; i < detail.arguments.size(); ++i)
                arguments->setUintProperty(static_cast<uint32_t>(i), utf8Atom(core, detail.arguments[i]));
            // The arguments are matched by position: operation, details, message, error id, detail
            // id and the array of detail arguments. The message is the fixed text for the id,
            // while the details are the text that came with this failure.
            error = constructSqlClass(top->apiClass(mvmplus::api::ClassNumber::SQLError),
                { utf8Atom(core, operation), mvmplus::stringAtom(details), mvmplus::stringAtom(message),
                    mvmplus::intAtom(core, id), mvmplus::intAtom(core, detail.id), arguments->toAtom() });
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            handOver(target);
            return;
        }
    }
    if (responder) {
        invokeResponder(responder, responder->statusFunction(), error);
        return;
    }
    // A responder takes precedence even on a synchronous connection, so this throw is reached only
    // without one. It does not return, and everything below serves asynchronous calls.
    if (call.synchronous)
        core->throwAtom(error);
    mvmplus::ExceptionFrame frame(core);
    try {
        mvmplus::String* type = core->internConstantString("error");
        Atom eventAtom = constructSqlClass(top->apiClass(mvmplus::api::ClassNumber::SQLErrorEvent),
            { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom, error });
        EventObject* event = EventObject::fromAtom(eventAtom);
        // The event is dispatched only when the target has a listener for "error". Otherwise it is
        // offered as unhandled, and the trace line is written only if offerUnhandledEvent returns
        // true.
        if (target->hasOwnListener(type)) {
            target->dispatchEventFunction(event);
        } else if (target->offerUnhandledEvent(event)) {
            mvmplus::String* line
                = core->formatErrorMessage(kErrorUnhandledEvent, { core->newStringLatin1("SQLErrorEvent") });
            // With id 3115 and the operation "open" this piece reads " errorID=3115,
            // operation=open , message=". The blank before the comma is part of the text, as it is
            // in the details piece below.
            std::string rest = " errorID=" + std::to_string(id) + ", operation=" + operation + " , message=";
            line = mvmplus::concatStrings(line, utf8String(core, rest));
            line = mvmplus::concatStrings(line, message);
            line = mvmplus::concatStrings(line, core->newStringLatin1(" , details="));
            line = mvmplus::concatStrings(line, details);
            core->trace(line);
        }
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        handOver(target);
    }
}

// ---- values

Atom sqlCellToAtom(mvmplus::Toplevel* top, const SqlCell& cell, sql::Affinity affinity)
{
    mvmplus::MvmCore* core = top->core();
    // The choice of script type is made by sqlCellToScriptValue from the cell and the column's
    // affinity. The switch below only builds the object for that choice, so a new conversion rule
    // belongs there and a new kind needs a case here.
    SqlScriptValue v = sqlCellToScriptValue(cell, affinity);
    // A lambda, because v.text is to be read only for the kinds that carry text. A call for
    // another kind would dereference a text that need not be there.
    auto textAtom = [&] {
        return mvmplus::stringAtom(core->newStringUTF16(v.text->data(), static_cast<int32_t>(v.text->size())));
    };
    auto* dates = static_cast<mvmplus::DateClass*>(top->builtinClass(mvmplus::builtin::ClassNumber::Date));
    switch (v.kind) {
    case SqlScriptValue::Null:
        return mvmplus::nullObjectAtom;
    case SqlScriptValue::Number:
        return mvmplus::numberAtom(core, v.number);
    case SqlScriptValue::NumberAsText:
        return mvmplus::stringAtom(core->doubleToString(v.number));
    case SqlScriptValue::Text:
        return textAtom();
    case SqlScriptValue::Boolean:
        return v.flag ? mvmplus::trueAtom : mvmplus::falseAtom;
    case SqlScriptValue::DateFromDay: {
        // The record counts months from 1 and DateTime from 0, so March goes in as 3 - 1 = 2.
        // parameterValue adds the 1 back on the way in. TimeClip then turns a time outside the
        // range of script dates into NaN, which makes an invalid Date.
        mvmplus::DateTime local(v.date.year, v.date.month - 1, v.date.day, v.date.hours, v.date.minutes, v.date.seconds,
            v.date.milliseconds, false);
        return dates->newDate(mvmplus::TimeClip(local.getTime()))->toAtom();
    }
    case SqlScriptValue::DateFromText:
        // The text goes to the Date constructor as it stands, so script's own date parsing decides
        // what it means. Text that it cannot parse gives an invalid Date, not an exception.
        return constructSqlClass(dates, { textAtom() });
    case SqlScriptValue::Xml:
    case SqlScriptValue::XmlList: {
        uint32_t number = v.kind == SqlScriptValue::Xml ? mvmplus::builtin::ClassNumber::XML
                                                        : mvmplus::builtin::ClassNumber::XMLList;
        // Made before the try so that the catch can return it: a cell whose text is not
        // well-formed XML reaches the script as a plain string, and the row keeps the value.
        Atom text = textAtom();
        mvmplus::ExceptionFrame frame(core);
        try {
            Atom made = constructSqlClass(top->builtinClass(number), { text });
            // The frame must be ended before returning from inside the try, just as at the end of
            // one.
            frame.endTryFrame();
            return made;
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            return text;
        }
    }
    case SqlScriptValue::NumberOrText: {
        Atom text = textAtom();
        // Script's own conversion decides. "12.5" becomes the number 12.5, while "abc" converts to
        // NaN and is therefore returned as the string "abc".
        double number = mvmplus::atomToNumber(text);
        return std::isnan(number) ? text : mvmplus::numberAtom(core, number);
    }
    case SqlScriptValue::BooleanOfText:
        // This is script truthiness, not a parse of the word: a string with any characters in it
        // is true, so both "0" and "false" give true.
        return mvmplus::atomToBoolean(textAtom()) ? mvmplus::trueAtom : mvmplus::falseAtom;
    case SqlScriptValue::DecodedObject: {
        Atom bytes = newSqlByteArray(top);
        auto* array = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(bytes));
        uint32_t count = static_cast<uint32_t>(v.blob->size());
        // The length is set first so that writableData has room for the whole blob. The position
        // goes back to 0 afterwards because readObject starts at the position. An empty blob skips
        // the copy, but readObject still runs.
        array->buffer().setLength(count);
        if (count)
            std::memcpy(array->buffer().writableData(), v.blob->data(), count);
        array->buffer().setPosition(0);
        // This is the reverse of the writeObject call in parameterValue. An exception from bytes
        // that do not decode is not caught here; onRows catches it and loses just that one
        // property.
        return callPublicMethod(top, bytes, "readObject", {});
    }
    }
    return mvmplus::nullObjectAtom;
}

namespace {

// The parameter record of one script value; false for values that are skipped (namespaces).
bool parameterValue(mvmplus::Toplevel* top, Atom value, SqlParameter& p)
{
    if (mvmplus::atomIsNullOrUndefined(value)) {
        p.type = SqlParameter::Null;
        return true;
    }
    if (mvmplus::atomIsBoolean(value)) {
        p.type = SqlParameter::Boolean;
        p.intValue = value == mvmplus::trueAtom ? 1 : 0;
        return true;
    }
    // Integers and doubles are treated alike, because script does not show which form a number
    // has. 3.0 binds as the integer 3, while 2.5 and 2147483648 bind as doubles. NaN fails the
    // comparison with its own truncation and infinity fails the range test, so those two become
    // doubles as well.
    if (mvmplus::atomIsInteger(value) || mvmplus::atomIsDouble(value)) {
        double number = mvmplus::atomToNumber(value);
        // An integral value that fits 32 bits binds as an integer, -0 as 0.
        if (std::trunc(number) == number && number >= -2147483648.0 && number <= 2147483647.0) {
            p.type = SqlParameter::Int;
            p.intValue = static_cast<int32_t>(number);
        } else {
            p.type = SqlParameter::Double;
            p.doubleValue = number;
        }
        return true;
    }
    if (mvmplus::atomIsString(value)) {
        p.type = SqlParameter::Text;
        p.text = utf16Of(mvmplus::atomString(value));
        return true;
    }
    if (!mvmplus::atomIsObject(value))
        return false; // a namespace
    mvmplus::BaseObject* object = mvmplus::atomObject(value);
    // The object tests run from the special to the general. A Date or an XML object that got past
    // them would be serialised by the last branch like any other object.
    if (auto* date = dynamic_cast<mvmplus::DateObject*>(object)) {
        p.type = SqlParameter::Date;
        double time = date->m_date.getTime();
        // 8.64e15 milliseconds, 100 million days either side of 1970, is the limit of script
        // dates. An invalid Date has NaN as its time, which is caught here too, and both give a
        // record of zeros. Without the test the casts below could be given NaN, for which a cast
        // to an integer is undefined.
        if (!std::isfinite(time) || std::fabs(time) > 8.64e15) {
            p.date = { 0, 0, 0, 0, 0, 0, 0 };
        } else {
            const mvmplus::DateTime& d = date->m_date;
            p.date.year = static_cast<int32_t>(d.getDateProperty(8));
            // DateTime counts months from 0 and the record from 1, so January is read as 0 and
            // stored as 1.
            p.date.month = static_cast<int32_t>(d.getDateProperty(9)) + 1;
            p.date.day = static_cast<int32_t>(d.getDateProperty(10));
            p.date.hours = static_cast<int32_t>(d.getDateProperty(12));
            p.date.minutes = static_cast<int32_t>(d.getDateProperty(13));
            p.date.seconds = static_cast<int32_t>(d.getDateProperty(14));
            p.date.milliseconds = static_cast<int32_t>(d.getDateProperty(15));
        }
        return true;
    }
    if (dynamic_cast<mvmplus::XMLObject*>(object) || dynamic_cast<mvmplus::XMLListObject*>(object)) {
        p.type = dynamic_cast<mvmplus::XMLObject*>(object) ? SqlParameter::Xml : SqlParameter::XmlList;
        // toXMLString is used and not toString, because for an element with simple content
        // toString returns just the text inside: <a>1</a> would be bound as "1" and lose its tag.
        p.text = utf16Of(mvmplus::atomToString(top->core(), callPublicMethod(top, value, "toXMLString", {})));
        return true;
    }
    // What is left is serialised by ByteArray.writeObject. This can run script and can throw, and
    // the exception goes up through sqlParametersOf to the caller of execute.
    p.type = SqlParameter::Object;
    Atom bytes = newSqlByteArray(top);
    callPublicMethod(top, bytes, "writeObject", { value });
    auto* array = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(bytes));
    const uint8_t* data = array->buffer().data();
    // The bytes are copied into the record because the ByteArray is a script object that nothing
    // refers to after this function, while the record is moved on to the statement core.
    p.bytes.assign(data, data + array->buffer().length());
    return true;
}

} // namespace

std::vector<SqlParameter> sqlParametersOf(mvmplus::Toplevel* top, mvmplus::BaseObject* parameters)
{
    std::vector<SqlParameter> records;
    if (!parameters)
        return records;
    // This is the enumeration of a for-in loop: 0 asks for the first index and a result of 0 ends
    // it. An empty object therefore gives no records, the same as no object at all.
    for (int32_t index = parameters->nextNameIndex(0); index > 0; index = parameters->nextNameIndex(index)) {
        Atom key = parameters->nextName(index);
        Atom value = parameters->nextValue(index);
        SqlParameter p;
        // A string key makes a named parameter and keeps its full text, prefix included: { ":id":
        // 5 } gives the name ":id" with the integer 5. Any other key is taken as a number, so the
        // key 0 gives the index 0.
        if (mvmplus::atomIsString(key) || mvmplus::atomIsNullOrUndefined(key)) {
            p.named = true;
            p.name = utf16Of(mvmplus::atomToString(top->core(), key));
        } else {
            p.index = mvmplus::atomToInt32(key);
        }
        // A skipped value does not shift the others, since each record carries its own name or
        // index and not its place in the vector.
        if (parameterValue(top, value, p))
            records.push_back(std::move(p));
    }
    return records;
}

// ---- SQLConnection

SQLConnectionObject::SQLConnectionObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    // Both the core and its player may be missing, and the native core is then made with null
    // pointers for the player and its registry. The content version is set here from the code that
    // made the connection; closing replaces it.
    auto* core = playerCore(this);
    CorePlayer* player = core ? core->player() : nullptr;
    // Shared, because statements take a reference to the same core through connectionRef.
    m_core = std::make_shared<SqlConnectionCore>(player, player ? &player->registry() : nullptr, this);
    if (SecurityContext* context = securityContext())
        m_core->setContentVersion(context->contentVersion());
}

SQLConnectionObject::~SQLConnectionObject()
{
    // The core is shared and may outlive this object. Clearing the listener keeps it from calling
    // back into a destroyed one.
    m_keeper.reset();
    m_core->setListener(nullptr);
}

bool SQLConnectionObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The object's own references are marked on the first step; every step then goes to the base
    // class with the cursor unchanged. A new member that refers to a script object has to be
    // marked here as well, or it could be collected while still in use.
    if (cursor == 0) {
        m_responders.trace(gc);
        for (mvmplus::ArrayObject* list : m_schemaLists)
            gc->markObject(list);
        gc->markObject(m_schemaResults);
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

SQLConnectionObject* SQLConnectionObject::fromAtom(Atom atom)
{
    return mvmplus::atomIsObject(atom) ? dynamic_cast<SQLConnectionObject*>(mvmplus::atomObject(atom)) : nullptr;
}

void SQLConnectionObject::keepAlive()
{
    // Repeated calls keep the one root, so a single letGo is enough however often this was called.
    if (m_keeper)
        return;
    m_keeper = std::make_unique<SqlKeepAlive>(this);
}

void SQLConnectionObject::letGo() { m_keeper.reset(); }

void SQLConnectionObject::onSuccess(const SqlCall& call)
{
    // The responder is taken before anything is reported, so script that runs during the report
    // finds the call already settled.
    ResponderObject* responder = takeResponder(call.responder);
    // The root taken for an asynchronous open lasts for the whole time the connection is open, and
    // ends here on a successful close or in onFailure when the open fails. That is why the calls
    // in between take none. A failed close leaves it in place.
    if (call.operation == "CLOSE")
        letGo();
    reportSqlSuccess(this, sqlEventTypeForOperation(call.operation), responder);
}

void SQLConnectionObject::onFailure(const SqlCall& call, const SqlError& error)
{
    ResponderObject* responder = takeResponder(call.responder);
    if (call.operation == "OPEN")
        letGo();
    if (call.operation == "SCHEMA") {
        // Batches delivered before the failure are dropped. Otherwise the next load would add its
        // rows to the remains of this one.
        for (tbgc::GCMember<mvmplus::ArrayObject>& list : m_schemaLists)
            list = nullptr;
    }
    reportSqlError(this, call, error, responder);
}

void SQLConnectionObject::onUpdate(int kind, const std::string& table, double rowId)
{
    // The count is looked at when the update arrives, not when the row changed, so an update still
    // on its way when the last registration is withdrawn is dropped.
    if (m_core->updateNotificationCount() <= 0)
        return;
    // A kind other than these three still raises an event, of the type "unknown".
    const char* type = kind == 9 ? "delete" : kind == 18 ? "insert" : kind == 23 ? "update" : "unknown";
    PlayerToplevel* top = PlayerToplevel::of(this);
    mvmplus::MvmCore* core = top->core();
    mvmplus::ExceptionFrame frame(core);
    try {
        Atom event = constructSqlClass(top->apiClass(mvmplus::api::ClassNumber::SQLUpdateEvent),
            { mvmplus::stringAtom(core->internConstantString(type)), mvmplus::falseAtom, mvmplus::falseAtom,
                utf8Atom(core, table), mvmplus::numberAtom(core, rowId) });
        dispatchEventFunction(EventObject::fromAtom(event));
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        handOver(this);
    }
}

void SQLConnectionObject::onSchemaRows(std::vector<SqlSchemaRow>& rows, bool)
{
    PlayerToplevel* top = PlayerToplevel::of(this);
    mvmplus::MvmCore* core = top->core();
    // The schema objects belong to the code that made the connection.
    SqlOwnContextScope connectionContext(this);
    // Lists are made once per load and then grow from batch to batch. They are made even for a
    // batch without rows, so a load that delivered any batch ends with empty arrays, while one
    // that delivered none ends with nulls in onSchemaDone.
    for (tbgc::GCMember<mvmplus::ArrayObject>& list : m_schemaLists) {
        if (!list)
            list = mvmplus::ArrayClass::of(top)->newArrayWithCapacity(0);
    }
    mvmplus::ExceptionFrame frame(core);
    try {
        // One frame covers the whole batch: an exception in the middle leaves the records already
        // added in their lists and skips the remaining rows of this batch.
        appendSchemaRows(rows);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        handOver(this);
    }
}

void SQLConnectionObject::appendSchemaRows(const std::vector<SqlSchemaRow>& rows)
{
    PlayerToplevel* top = PlayerToplevel::of(this);
    mvmplus::MvmCore* core = top->core();
    // Keeps a missing text apart from an empty one: a row without SQL text gives null to the
    // script, not "".
    auto text = [core](bool present, const std::string& value) {
        return present ? utf8Atom(core, value) : mvmplus::nullStringAtom;
    };
    for (const SqlSchemaRow& row : rows) {
        Atom database = utf8Atom(core, row.database);
        Atom name = utf8Atom(core, row.name);
        Atom sqlText = text(row.hasSql, row.sql);
        Atom record = mvmplus::undefinedAtom;
        // The list index ties this loop to onSchemaDone: 0 is tables, 1 views, 2 indices and 3
        // triggers, the order in which the lists are passed to SQLSchemaResult. It stays -1 for a
        // row of any other type, which is then left out.
        int list = -1;
        if (row.type == "table" || row.type == "view") {
            mvmplus::ArrayObject* columns = nullptr;
            // The columns are null when they were not delivered with the row, and an array,
            // possibly empty, when they were.
            if (row.hasColumns) {
                columns = mvmplus::ArrayClass::of(top)->newArrayWithCapacity(static_cast<uint32_t>(row.columns.size()));
                for (size_t i = 0; i < row.columns.size(); ++i) {
                    const SqlSchemaColumn& c = row.columns[i];
                    columns->setUintProperty(static_cast<uint32_t>(i),
                        constructSqlClass(top->apiClass(mvmplus::api::ClassNumber::SQLColumnSchema),
                            { utf8Atom(core, c.name), c.primaryKey ? mvmplus::trueAtom : mvmplus::falseAtom,
                                c.allowNull ? mvmplus::trueAtom : mvmplus::falseAtom,
                                c.autoIncrement ? mvmplus::trueAtom : mvmplus::falseAtom,
                                text(c.hasDataType, c.dataType), utf8Atom(core, c.collation) }));
                }
            }
            bool table = row.type == "table";
            record = constructSqlClass(top->apiClass(table ? mvmplus::api::ClassNumber::SQLTableSchema
                                                           : mvmplus::api::ClassNumber::SQLViewSchema),
                { database, name, sqlText, columns ? columns->toAtom() : mvmplus::nullObjectAtom });
            list = table ? 0 : 1;
        } else if (row.type == "index" || row.type == "trigger") {
            bool index = row.type == "index";
            record = constructSqlClass(top->apiClass(index ? mvmplus::api::ClassNumber::SQLIndexSchema
                                                           : mvmplus::api::ClassNumber::SQLTriggerSchema),
                { database, name, sqlText, utf8Atom(core, row.table) });
            list = index ? 2 : 3;
        }
        if (list >= 0)
            m_schemaLists[list]->push(&record, 1);
    }
}

void SQLConnectionObject::onSchemaDone(const SqlCall& call)
{
    PlayerToplevel* top = PlayerToplevel::of(this);
    ResponderObject* responder = takeResponder(call.responder);
    Atom lists[4];
    for (int i = 0; i < 4; ++i) {
        lists[i] = m_schemaLists[i] ? m_schemaLists[i]->toAtom() : mvmplus::nullObjectAtom;
        // The members are emptied before the result is built and reported, so a handler that
        // starts another load begins with fresh lists. The atoms in the local array carry the old
        // ones over to the result.
        m_schemaLists[i] = nullptr;
    }
    Atom result = constructSqlClass(
        top->apiClass(mvmplus::api::ClassNumber::SQLSchemaResult), { lists[0], lists[1], lists[2], lists[3] });
    // With a responder the result goes to it; otherwise it waits for getSchemaResult.
    if (responder) {
        reportSqlSuccess(this, "schema", responder, result);
        return;
    }
    if (!m_schemaResults)
        m_schemaResults = mvmplus::ArrayClass::of(top)->newArrayWithCapacity(1);
    // The result is queued before the event goes out, because a listener normally calls
    // getSchemaResult from inside its handler.
    m_schemaResults->push(&result, 1);
    reportSqlSuccess(this, "schema", nullptr);
}

mvmplus::BaseObject* SQLConnectionObject::takeSchemaResult()
{
    if (!m_schemaResults || m_schemaResults->getLength() == 0)
        return nullptr;
    // Taken from the end, so of several results waiting the newest comes first and each is
    // returned once. With nothing waiting the answer is null.
    Atom last = m_schemaResults->pop();
    return mvmplus::atomIsObject(last) ? mvmplus::atomObject(last) : nullptr;
}

// ---- SQLStatement

SQLStatementObject::SQLStatementObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , m_core(std::make_shared<SqlStatementCore>(this))
{
}

SQLStatementObject::~SQLStatementObject()
{
    m_keeper.reset();
    m_core->setListener(nullptr);
    // Besides its listener the statement core also gives up its connection, so that it no longer
    // refers to the connection's core once the script object is gone.
    m_core->setConnection(nullptr);
}

bool SQLStatementObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        m_responders.trace(gc);
        // The connection is marked here, so a script that keeps only the statement keeps its
        // connection object too.
        gc->markObject(m_connection);
        gc->markObject(m_itemClass);
        gc->markObject(m_rows);
        gc->markObject(m_results);
        gc->markObject(m_text);
        gc->markObject(m_parameters);
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

SQLStatementObject* SQLStatementObject::fromAtom(Atom atom)
{
    return mvmplus::atomIsObject(atom) ? dynamic_cast<SQLStatementObject*>(mvmplus::atomObject(atom)) : nullptr;
}

void SQLStatementObject::setSqlConnection(SQLConnectionObject* connection)
{
    // Two references are kept in step: the script object, which the property getter returns and
    // which is asked whether calls are synchronous, and its native core, which the statement works
    // on. Null clears both.
    m_connection = connection;
    m_core->setConnection(connection ? connection->connectionRef() : nullptr);
}

void SQLStatementObject::setItemClass(mvmplus::ClassClosure* cls) { m_itemClass = cls; }

void SQLStatementObject::setText(mvmplus::String* text) { m_text = text; }

void SQLStatementObject::setParameters(mvmplus::BaseObject* parameters) { m_parameters = parameters; }

mvmplus::BaseObject* SQLStatementObject::takeResult()
{
    if (!m_results || m_results->getLength() == 0)
        return nullptr;
    // The newest result waiting is the one taken.
    Atom newest = m_results->pop();
    return mvmplus::atomIsObject(newest) ? mvmplus::atomObject(newest) : nullptr;
}

void SQLStatementObject::keepAlive()
{
    if (!m_keeper)
        m_keeper = std::make_unique<SqlKeepAlive>(this);
}

void SQLStatementObject::letGo() { m_keeper.reset(); }

void SQLStatementObject::onRows(const std::vector<SqlColumn>& columns, std::vector<SqlRow>& rows)
{
    PlayerToplevel* top = PlayerToplevel::of(this);
    mvmplus::MvmCore* core = top->core();
    // The rows (and what the item class's constructor and setters do) belong to the code that made
    // the statement.
    SqlOwnContextScope statementContext(this);
    // Rows gather here over several batches until onResult takes the array away or onFailure drops
    // it.
    if (!m_rows)
        m_rows = mvmplus::ArrayClass::of(top)->newArrayWithCapacity(0);
    // Without an item class each row becomes a plain Object, matching what the itemClass getter
    // reports.
    mvmplus::ClassClosure* cls = m_itemClass ? m_itemClass.get() : top->objectClass();
    // Interned names are weak and `names` is not scanned: the names of the columns are counted in a
    // script array (on this stack) while the rows are made, since making a row can reap.
    std::vector<mvmplus::Multiname> names;
    mvmplus::ArrayObject* heldNames
        = mvmplus::ArrayClass::of(top)->newArrayWithCapacity(static_cast<uint32_t>(columns.size()));
    for (const SqlColumn& column : columns) {
        mvmplus::String* name = core->internString(utf8String(core, column.name));
        Atom held = mvmplus::stringAtom(name);
        heldNames->push(&held, 1);
        // The public names are built once per batch and used again for every row, so a column "id"
        // sets the property id on each item. They are in the order of the columns, and the cell's
        // index selects both the name and the affinity.
        names.emplace_back(core->findPublicNamespace(), name);
    }
    for (const SqlRow& row : rows) {
        Atom item = mvmplus::undefinedAtom;
        {
            // Each row has a frame of its own around the constructor. If the constructor throws,
            // that row is left out of the result and the next one is tried.
            mvmplus::ExceptionFrame frame(core);
            try {
                item = constructSqlClass(cls, {});
                frame.endTryFrame();
            } catch (mvmplus::Exception*) {
                frame.beginCatchFrame();
                handOver(this);
                continue;
            }
        }
        // The loop stops at the shorter of the two, so a row with more cells than there are
        // columns cannot read past the names.
        for (size_t c = 0; c < row.cells.size() && c < columns.size(); ++c) {
            // A frame for each cell: when a conversion or a setter throws, that one property is
            // not set, while the other cells are still stored and the item still joins the rows.
            mvmplus::ExceptionFrame frame(core);
            try {
                Atom value = sqlCellToAtom(top, row.cells[c], columns[c].affinity);
                top->lookupSetProperty(item, &names[c], value, top->toVTable(item));
                frame.endTryFrame();
            } catch (mvmplus::Exception*) {
                frame.beginCatchFrame();
                handOver(this);
            }
        }
        m_rows->push(&item, 1);
    }
    // The names stay reachable until every row holds its properties.
    tbgc::gcKeepAlive(heldNames);
}

void SQLStatementObject::onResult(const SqlExecuteResult& result, const SqlResponderRef& ref)
{
    PlayerToplevel* top = PlayerToplevel::of(this);
    mvmplus::MvmCore* core = top->core();
    ResponderObject* responder = m_responders.take(ref);
    // The rows are moved to a local and the member is cleared before any script runs, so a handler
    // that asks for the next rows starts a new array. If no batch came, the result gets null and
    // not an empty array.
    mvmplus::ArrayObject* rows = m_rows;
    m_rows = nullptr;
    // One root covers one execute or next. A following next takes a new one, which is why
    // SQLStatement_internalNext calls keepAlive again.
    letGo();
    Atom made = mvmplus::undefinedAtom;
    {
        mvmplus::ExceptionFrame frame(core);
        try {
            made = constructSqlClass(top->apiClass(mvmplus::api::ClassNumber::SQLResult),
                { rows ? rows->toAtom() : mvmplus::nullObjectAtom, mvmplus::numberAtom(core, result.rowsAffected),
                    result.complete ? mvmplus::trueAtom : mvmplus::falseAtom,
                    mvmplus::numberAtom(core, result.lastInsertRowId) });
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            handOver(this);
            return;
        }
    }
    if (responder) {
        invokeResponder(responder, responder->resultFunction(), made);
        return;
    }
    if (!m_results)
        m_results = mvmplus::ArrayClass::of(top)->newArrayWithCapacity(1);
    // The queue is filled before the event so that getResult works inside the handler. With a
    // responder nothing is queued, and getResult will not return that result.
    m_results->push(&made, 1);
    reportSqlSuccess(this, "result", nullptr);
}

void SQLStatementObject::onFailure(const SqlCall& call, const SqlError& error)
{
    ResponderObject* responder = m_responders.take(call.responder);
    // Rows from batches that came before the failure are discarded and do not turn up in the next
    // result.
    m_rows = nullptr;
    letGo();
    reportSqlError(this, call, error, responder);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::PlayerToplevel;
using tapestry::ResponderObject;
using tapestry::SqlConnectionCore;
using tapestry::SQLConnectionObject;
using tapestry::SQLStatementObject;

namespace {

[[noreturn]] void raise(
    BaseObject* self, uint32_t errorClass, int32_t id, std::initializer_list<const char*> texts = {})
{
    // Never returns, so the checks that use it are plain guards: the code after them can rely on
    // the condition without an else branch.
    PlayerToplevel::of(self)->throwPlayerError(errorClass, id, texts);
}

// The bytes of a key (none without one); a shareable array is refused.
std::vector<uint8_t> keyBytes(BaseObject* self, ByteArrayObject* key)
{
    // No key and a key of length zero both come out as an empty vector, so the core cannot tell
    // them apart.
    if (!key)
        return {};
    // A shareable array can be written by another worker while it is being read here. With any
    // other array the copy below is settled at once, and later changes by the script do not affect
    // the call.
    if (key->buffer().isShareable())
        raise(self, kClassArgumentError, mvmplus::kErrorSharedByteArrayRefused);
    const uint8_t* data = key->buffer().data();
    return std::vector<uint8_t>(data, data + key->buffer().length());
}

// The path of a File reference (":memory:" without one) after the File read check, and whether the
// file exists.
std::string referencePath(SQLConnectionObject* self, Atom reference, bool& existed)
{
    // Set first, so that a database in memory is reported as not existing.
    existed = false;
    if (atomIsNullOrUndefined(reference))
        return ":memory:";
    PlayerToplevel* top = PlayerToplevel::of(self);
    tapestry::FileReferenceObject* file = tapestry::FileReferenceObject::fromAtom(reference);
    // Two tests: the object must have the native file part and must also be an instance of the
    // script class File. A plain FileReference fails the second.
    if (!file || !top->apiClass(ClassNumber::File)->isInstance(reference))
        raise(self, kClassArgumentError, tapestry::kErrorNotAFileReference);
    tapestry::FileNativeEnvironment env(self);
    // The read check comes before the question whether the file exists, so code that is refused
    // gets the error and not that answer.
    tapestry::takeFileResult(self, file->record().readCheck(env.privileges()));
    existed = file->record().exists(env.files());
    return file->record().nativePath();
}

void open(SQLConnectionObject* self, bool synchronous, Atom reference, String* openMode, ResponderObject* responder,
    bool autoCompact, int32_t pageSize, ByteArrayObject* encryptionKey)
{
    // The mode, the page size and the key are checked before the reference is resolved.
    int flags = 0;
    // A null mode is refused in the same way as an unknown one; the empty text is there only so
    // that the conversion is never given null.
    std::string mode = openMode ? utf8Text(openMode) : std::string();
    if (!openMode || SqlConnectionCore::openFlagsForMode(mode, flags) != 0)
        raise(self, kClassArgumentError, tapestry::kErrorInvalidOpenMode);
    // Has to follow the mode check, since it is given the flags that the mode produced.
    if (SqlConnectionCore::checkPageSize(pageSize, flags) != 0)
        raise(self, kClassArgumentError, tapestry::kErrorSqlInvalidPageSize);
    std::vector<uint8_t> key = keyBytes(self, encryptionKey);
    bool existed = false;
    std::string path = referencePath(self, reference, existed);
    // Taken after everything above that can throw, so a refused open leaves no root behind to hold
    // the connection. A synchronous open reports before it returns, while the caller still has the
    // object.
    if (!synchronous)
        self->keepAlive();
    self->connection().open(
        synchronous, path, flags, autoCompact, pageSize, existed, std::move(key), self->holdResponder(responder));
}

} // namespace

bool SQLConnection_autoCompact_get(SQLConnectionObject* self) { return self->connection().autoCompact(); }
bool SQLConnection_connected_get(SQLConnectionObject* self) { return self->connection().connected(); }
uint32_t SQLConnection_cacheSize_get(SQLConnectionObject* self)
{
    // The core's number is given to the script as unsigned, the type this property has there.
    return static_cast<uint32_t>(self->connection().cacheSize());
}
bool SQLConnection_inTransaction_get(SQLConnectionObject* self) { return self->connection().inTransaction(); }
uint32_t SQLConnection_pageSize_get(SQLConnectionObject* self)
{
    return static_cast<uint32_t>(self->connection().pageSize());
}
double SQLConnection_totalChanges_get(SQLConnectionObject* self) { return self->connection().totalChanges(); }

generated::SQLSchemaResultObject* SQLConnection_getSchemaResult(SQLConnectionObject* self)
{
    // The cast only changes the static type to the one generated for the script class; the object
    // is the one queued by onSchemaDone, or null when none is waiting.
    return reinterpret_cast<generated::SQLSchemaResultObject*>(self->takeSchemaResult());
}

void SQLConnection_internalAnalyze(SQLConnectionObject* self, String* resourceName, ResponderObject* responder)
{
    std::string name = resourceName ? utf8Text(resourceName) : std::string();
    // A null name is passed as a null pointer so that it differs from an empty one. The pointer
    // refers to a local string and is good only for the duration of the call.
    self->connection().analyze(resourceName ? &name : nullptr, self->holdResponder(responder));
}

void SQLConnection_internalAttach(
    SQLConnectionObject* self, String* name, Atom reference, ResponderObject* responder, ByteArrayObject* encryptionKey)
{
    bool existed = false;
    // The reference is resolved before the key is checked, the other way round from open, so when
    // both are unusable the script sees the error about the reference.
    std::string path = referencePath(self, reference, existed);
    std::vector<uint8_t> key = keyBytes(self, encryptionKey);
    self->connection().attach(
        name ? utf8Text(name) : std::string(), path, existed, std::move(key), self->holdResponder(responder));
}

void SQLConnection_internalBegin(SQLConnectionObject* self, String* statement, ResponderObject* responder)
{
    self->connection().begin(utf8Text(statement), self->holdResponder(responder));
}

void SQLConnection_internalCancel(SQLConnectionObject* self, ResponderObject* responder)
{
    self->connection().cancel(self->holdResponder(responder));
}

void SQLConnection_internalClean(SQLConnectionObject* self, ResponderObject* responder)
{
    self->connection().compact(self->holdResponder(responder));
}

void SQLConnection_internalClose(SQLConnectionObject* self, ResponderObject* responder)
{
    // The close commits an open transaction for content of version 9 or lower and rolls it back
    // above: the version is that of the code closing, not of the code that made the connection.
    if (tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self)) {
        // With no context current, the version given by the constructor, or by an earlier close,
        // stays in force.
        if (tapestry::SecurityContext* closing = player->securityContexts().current())
            self->connection().setContentVersion(closing->contentVersion());
    }
    // Schema results that nobody has collected are dropped as the close is requested, whether or
    // not the close then succeeds.
    self->forgetSchemaResults();
    self->connection().close(self->holdResponder(responder));
}

void SQLConnection_internalCommit(SQLConnectionObject* self, ResponderObject* responder)
{
    self->connection().commit(self->holdResponder(responder));
}

void SQLConnection_internalDeanalyze(SQLConnectionObject* self, ResponderObject* responder)
{
    self->connection().deanalyze(self->holdResponder(responder));
}

void SQLConnection_internalDetach(SQLConnectionObject* self, String* name, ResponderObject* responder)
{
    self->connection().detach(name ? utf8Text(name) : std::string(), self->holdResponder(responder));
}

void SQLConnection_internalSetSavepoint(SQLConnectionObject* self, String* statement, ResponderObject* responder)
{
    self->connection().setSavepoint(utf8Text(statement), self->holdResponder(responder));
}

void SQLConnection_internalReleaseSavepoint(SQLConnectionObject* self, String* statement, ResponderObject* responder)
{
    self->connection().releaseSavepoint(utf8Text(statement), self->holdResponder(responder));
}

void SQLConnection_internalRollbackSavepoint(SQLConnectionObject* self, String* statement, ResponderObject* responder)
{
    self->connection().rollbackToSavepoint(utf8Text(statement), self->holdResponder(responder));
}

String* SQLConnection_internalGetColumnNameStyle(SQLConnectionObject* self)
{
    static const char* const kStyles[] = { "default", "short", "long" };
    // A number outside 0 to 2 falls back to the first name instead of reading beyond the table: 2
    // gives "long" and 7 gives "default".
    int32_t style = self->connection().columnNameStyle();
    return self->core()->internConstantString(kStyles[style >= 0 && style <= 2 ? style : 0]);
}

double SQLConnection_internalGetLastInsertRowID(SQLConnectionObject* self)
{
    return self->connection().lastInsertRowId();
}

void SQLConnection_internalLoadSchema(SQLConnectionObject* self, String* type, String* name, String* database,
    bool includeColumnSchema, ResponderObject* responder)
{
    // A missing type or name goes on as a null pointer, distinct from empty text, while a missing
    // database becomes "main", the name SQLite gives to the database a connection was opened on.
    std::string typeText = type ? utf8Text(type) : std::string();
    std::string nameText = name ? utf8Text(name) : std::string();
    self->connection().loadSchema(type ? &typeText : nullptr, name ? &nameText : nullptr,
        database ? utf8Text(database) : std::string("main"), includeColumnSchema, self->holdResponder(responder));
}

void SQLConnection_internalOpen(SQLConnectionObject* self, Atom reference, String* openMode, bool autoCompact,
    int32_t pageSize, ByteArrayObject* encryptionKey)
{
    // No responder is passed, so a failure takes the synchronous path in reportSqlError and is
    // thrown to the calling script.
    open(self, true, reference, openMode, nullptr, autoCompact, pageSize, encryptionKey);
}

void SQLConnection_internalOpenAsync(SQLConnectionObject* self, Atom reference, String* openMode,
    ResponderObject* responder, bool autoCompact, int32_t pageSize, ByteArrayObject* encryptionKey)
{
    open(self, false, reference, openMode, responder, autoCompact, pageSize, encryptionKey);
}

void SQLConnection_internalRekey(
    SQLConnectionObject* self, ByteArrayObject* newEncryptionKey, ResponderObject* responder)
{
    std::vector<uint8_t> key = keyBytes(self, newEncryptionKey);
    self->connection().rekey(std::move(key), self->holdResponder(responder));
}

void SQLConnection_internalRollback(SQLConnectionObject* self, ResponderObject* responder)
{
    self->connection().rollback(self->holdResponder(responder));
}

void SQLConnection_internalSetCacheSize(SQLConnectionObject* self, uint32_t value)
{
    self->connection().setCacheSize(value);
}

void SQLConnection_internalSetColumnNameStyle(SQLConnectionObject* self, String* value)
{
    // Null and an unknown style are both argument errors but with different ids. The null test
    // also has to come first because the conversion below needs a string.
    if (!value)
        raise(self, kClassArgumentError, mvmplus::kErrorNullParameter, { "columnNameStyle" });
    if (!self->connection().setColumnNameStyle(utf8Text(value)))
        raise(self, kClassArgumentError, mvmplus::kErrorInvalidParameter);
}

void SQLConnection_registerUpdateNotification(SQLConnectionObject* self)
{
    self->connection().registerUpdateNotification();
}

void SQLConnection_unregisterUpdateNotification(SQLConnectionObject* self)
{
    self->connection().unregisterUpdateNotification();
}

// ---- SQLStatement

SQLConnectionObject* SQLStatement_sqlConnection_get(SQLStatementObject* self) { return self->sqlConnection(); }
void SQLStatement_sqlConnection_set(SQLStatementObject* self, SQLConnectionObject* value)
{
    self->setSqlConnection(value);
}

ClassClosure* SQLStatement_itemClass_get(SQLStatementObject* self)
{
    // The stored class stays null until one is set. The fallback is applied on reading, here and
    // in onRows, so setting null returns to plain objects.
    return self->itemClass() ? self->itemClass() : PlayerToplevel::of(self)->objectClass();
}
void SQLStatement_itemClass_set(SQLStatementObject* self, ClassClosure* value) { self->setItemClass(value); }

generated::SQLResultObject* SQLStatement_getResult(SQLStatementObject* self)
{
    return reinterpret_cast<generated::SQLResultObject*>(self->takeResult());
}

bool SQLStatement_prepared_get(SQLStatementObject* self) { return self->statement().prepared(); }

void SQLStatement_internalCancel(SQLStatementObject* self) { self->statement().cancel(); }

void SQLStatement_internalExecute(SQLStatementObject* self, String* sql, Atom parameters, bool discardPrepared,
    int32_t prefetch, ResponderObject* responder)
{
    // The records are made before the root is taken, since serialising a value can run script and
    // throw. A parameters value that is not an object counts as no parameters.
    std::vector<tapestry::SqlParameter> records = tapestry::sqlParametersOf(
        PlayerToplevel::of(self), atomIsObject(parameters) ? atomObject(parameters) : nullptr);
    SQLConnectionObject* connection = self->sqlConnection();
    // On an asynchronous connection the outcome arrives after this call has returned, when the
    // script may have dropped the statement. The root holds it until onResult or onFailure. With
    // no connection set, none is taken and the statement core deals with the call.
    if (connection && !connection->connection().synchronous())
        self->keepAlive();
    self->statement().execute(
        tapestry::utf16Of(sql), std::move(records), discardPrepared, prefetch, self->holdResponder(responder));
}

void SQLStatement_internalNext(SQLStatementObject* self, int32_t prefetch, ResponderObject* responder)
{
    SQLConnectionObject* connection = self->sqlConnection();
    if (connection && !connection->connection().synchronous())
        self->keepAlive();
    // Parameters and SQL text are not sent again; the statement core goes on with what the earlier
    // execute started.
    self->statement().next(prefetch, self->holdResponder(responder));
}

bool SQLStatement_isSQLComplete(SQLStatementObject*, String* sql)
{
    // The statement object is not used: the answer depends on the text alone, so this works
    // without a connection. A null text is treated as an empty one.
    return tapestry::sql::Database::isComplete(tapestry::utf16Of(sql));
}

bool SQLStatement_isExecuting(SQLStatementObject* self) { return self->statement().isExecuting(); }

} // namespace mvmplus::api::native
