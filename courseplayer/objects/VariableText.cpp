// The variable text of a text object or of a shape's text block: the template cut into literal and
// value pieces, the reference records, their listeners and the joined HTML.

#include "courseplayer/objects/VariableText.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <vector>

namespace tapestry::objects {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;
using so::present;

const char* const kVariableChanged = "qx_evt_var_changed";

// A value as the text shows it: numbers to two decimals, halves up.
Atom formatted(MethodEnv* env, Atom value, bool number)
{
    if (!number)
        return value;
    double v = rt::toNumber(value);
    return rt::num(env, std::floor(v * 100 + 0.5) / 100);
}

Atom variableValue(MethodEnv* env, Atom variable)
{
    Atom value = rt::getProperty(env, variable, "Value");
    return formatted(env, value, so::textOf(env, rt::getProperty(env, variable, "Type")) == u"number");
}

Atom propertyValue(MethodEnv* env, Atom object, Atom name)
{
    Atom value = rt::callMethod(env, object, "GetProperty", { name });
    return formatted(env, value, mvmplus::atomIsNumber(value));
}

void writePieces(MethodEnv* env, BaseObject* self, Atom record, Atom value)
{
    Atom pieces = rt::field(env, self, "m_arrTextData");
    Atom indexes = rt::getProperty(env, record, "arrIndexes");
    Atom shown = rt::textAtom(env, rt::textOf(env, value));
    uint32_t count = rt::lengthOf(env, indexes);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = mvmplus::atomToUint32(rt::itemOf(env, indexes, i));
        if (at < rt::lengthOf(env, pieces))
            rt::callMethod(env, pieces, "splice", { rt::Ai(env, static_cast<int32_t>(at)), rt::Ai(env, 1), shown });
    }
}

Atom recordValue(MethodEnv* env, Atom record)
{
    if (so::textOf(env, rt::getProperty(env, record, "Type")) == u"variable")
        return variableValue(env, rt::getProperty(env, record, "Variable"));
    return propertyValue(env, rt::getProperty(env, record, "oObject"), rt::getProperty(env, record, "strPropName"));
}

Atom findRecord(MethodEnv* env, Atom records, const std::u16string& reference)
{
    uint32_t count = rt::lengthOf(env, records);
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = rt::itemOf(env, records, i);
        if (so::textOf(env, rt::getProperty(env, record, "Replace")) == reference)
            return record;
    }
    return mvmplus::nullObjectAtom;
}

uint32_t recordCount(MethodEnv* env, BaseObject* self, Atom* records)
{
    *records = rt::field(env, self, "m_arrReplace");
    return present(*records) ? rt::lengthOf(env, *records) : 0;
}

} // namespace

void dropSubscriptions(MethodEnv* env, BaseObject* self)
{
    Atom records;
    uint32_t count = recordCount(env, self, &records);
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = rt::itemOf(env, records, i);
        if (so::textOf(env, rt::getProperty(env, record, "Type")) == u"variable")
            so::stopListening(
                env, self, rt::getProperty(env, record, "Variable"), kVariableChanged, "OnTextVariableChanged");
        else
            rt::callMethod(env, rt::getProperty(env, record, "oObject"), "RemovePropertyListener",
                { rt::getProperty(env, record, "strPropName"), so::objectHandler(env, self, "OnTextPropertyChanged") });
    }
}

void parseTemplate(
    MethodEnv* env, BaseObject* self, const std::u16string& source, Atom context, const std::u16string& contextId)
{
    dropSubscriptions(env, self);
    Atom pieces = rt::newArray(env);
    Atom records = rt::newArray(env);
    rt::setField(env, self, "m_arrTextData", pieces);
    rt::setField(env, self, "m_arrReplace", records);
    std::u16string remainder = source;
    std::u16string scan = remainder;
    for (size_t at = scan.find(u"&amp;"); at != std::u16string::npos; at = scan.find(u"&amp;", at + 1))
        scan.replace(at, 5, u"&");

    // A reference the scan found but the source does not hold as written (an escaped "&" before a
    // name) cuts nothing.
    auto appendPiece = [&](Atom record, Atom value) {
        std::u16string reference = so::textOf(env, rt::getProperty(env, record, "Replace"));
        size_t at = remainder.find(reference);
        if (at == std::u16string::npos)
            return;
        rt::push(env, pieces, rt::textAtom(env, remainder.substr(0, at)));
        rt::push(env, rt::getProperty(env, record, "arrIndexes"),
            rt::Ai(env, static_cast<int32_t>(rt::lengthOf(env, pieces))));
        rt::push(env, pieces, value);
        remainder.erase(0, at + reference.size());
    };

    bool hasContext = present(context);
    for (;;) {
        size_t amp = scan.find(u'&');
        if (amp == std::u16string::npos) {
            rt::push(env, pieces, rt::textAtom(env, remainder));
            break;
        }
        size_t space = scan.find(u' ', amp);
        size_t semi = scan.find(u';', amp);
        bool reference = semi != std::u16string::npos && (space == std::u16string::npos || semi < space);
        if (!reference) {
            scan.erase(0, amp + 1);
            continue;
        }
        std::u16string ref = scan.substr(amp, semi - amp + 1);
        scan.erase(0, semi + 1);
        if (ref == u"&amp;")
            continue;
        Atom record = findRecord(env, records, ref);
        std::u16string name = ref.substr(1, ref.size() - 2);
        if (name.find(u'$') == std::u16string::npos) {
            Atom variable = hasContext
                ? rt::callMethod(env, context, "GetVariable", { rt::textAtom(env, name), mvmplus::trueAtom })
                : mvmplus::nullObjectAtom;
            if (!present(variable))
                continue;
            if (!present(record)) {
                record = rt::newPlainObject(env);
                rt::setProperty(env, record, "Variable", variable);
                rt::setProperty(env, record, "Replace", rt::textAtom(env, ref));
                rt::setProperty(env, record, "arrIndexes", rt::newArray(env));
                rt::setProperty(env, record, "Type", rt::textAtom(env, "variable"));
                rt::push(env, records, record);
                so::listenOn(env, self, variable, kVariableChanged, "OnTextVariableChanged");
            }
            appendPiece(record, variableValue(env, variable));
            continue;
        }
        size_t dot = name.rfind(u'.');
        std::u16string objectRef = dot == std::u16string::npos ? u"" : name.substr(0, dot);
        std::u16string property = dot == std::u16string::npos ? name : name.substr(std::min(name.size(), dot + 2));
        if (!present(record)) {
            Atom object = !hasContext         ? mvmplus::nullObjectAtom
                : dot == std::u16string::npos ? context
                                              : rt::callMethod(env, context, "GetObjectByReference",
                                                  { rt::textAtom(env, objectRef), mvmplus::trueAtom });
            if (!present(object)) {
                rt::trace(env, u"ERROR: Could not find the object '" + objectRef + u"' in the context " + contextId);
                continue;
            }
            rt::callMethod(env, object, "AddPropertyListener",
                { rt::textAtom(env, property), so::objectHandler(env, self, "OnTextPropertyChanged") });
            record = rt::newPlainObject(env);
            rt::setProperty(env, record, "oObject", object);
            rt::setProperty(env, record, "strPropName", rt::textAtom(env, property));
            rt::setProperty(env, record, "Replace", rt::textAtom(env, ref));
            rt::setProperty(env, record, "arrIndexes", rt::newArray(env));
            rt::setProperty(env, record, "Type", rt::textAtom(env, "property"));
            rt::push(env, records, record);
        }
        Atom object = rt::getProperty(env, record, "oObject");
        Atom value = propertyValue(env, object, rt::getProperty(env, record, "strPropName"));
        appendPiece(record, rt::textAtom(env, rt::textOf(env, value)));
    }
}

void updateAllValues(MethodEnv* env, BaseObject* self)
{
    Atom records;
    uint32_t count = recordCount(env, self, &records);
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = rt::itemOf(env, records, i);
        writePieces(env, self, record, recordValue(env, record));
    }
}

bool variableChanged(MethodEnv* env, BaseObject* self, Atom variable)
{
    Atom records;
    uint32_t count = recordCount(env, self, &records);
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = rt::itemOf(env, records, i);
        if (so::textOf(env, rt::getProperty(env, record, "Type")) == u"variable"
            && rt::getProperty(env, record, "Variable") == variable) {
            writePieces(env, self, record, variableValue(env, variable));
            return true;
        }
    }
    return false;
}

bool propertyChanged(MethodEnv* env, BaseObject* self, Atom object, mvmplus::String* name)
{
    std::u16string wanted = name ? rt::units(name) : u"";
    Atom records;
    uint32_t count = recordCount(env, self, &records);
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = rt::itemOf(env, records, i);
        if (rt::getProperty(env, record, "oObject") == object
            && so::textOf(env, rt::getProperty(env, record, "strPropName")) == wanted) {
            writePieces(env, self, record, propertyValue(env, object, rt::A(name)));
            return true;
        }
    }
    return false;
}

std::u16string joinedHtml(MethodEnv* env, BaseObject* self)
{
    Atom pieces = rt::field(env, self, "m_arrTextData");
    uint32_t pieceCount = present(pieces) ? rt::lengthOf(env, pieces) : 0;
    std::vector<bool> valuePiece(pieceCount, false);
    Atom records;
    uint32_t count = recordCount(env, self, &records);
    for (uint32_t r = 0; r < count; ++r) {
        Atom indexes = rt::getProperty(env, rt::itemOf(env, records, r), "arrIndexes");
        uint32_t n = rt::lengthOf(env, indexes);
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t at = mvmplus::atomToUint32(rt::itemOf(env, indexes, k));
            if (at < pieceCount)
                valuePiece[at] = true;
        }
    }
    std::u16string html;
    for (uint32_t i = 0; i < pieceCount; ++i) {
        std::u16string piece = rt::textOf(env, rt::itemOf(env, pieces, i));
        html += valuePiece[i] ? rt::markupEscaped(piece) : piece;
    }
    return html;
}

const char* linkReaction(std::u16string_view eventName)
{
    return eventName == u"onlinkrelease"       ? "LinkRelease"
        : eventName == u"onlinkpress"          ? "LinkPress"
        : eventName == u"onlinkrollover"       ? "LinkRollOver"
        : eventName == u"onlinkrollout"        ? "LinkRollOut"
        : eventName == u"onlinkreleaseoutside" ? "LinkReleaseOutside"
                                               : nullptr;
}

} // namespace tapestry::objects
