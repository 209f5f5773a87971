#include "runtime/api/natives/TelemetryValues.h"

#include "runtime/api/natives/ByteVectorStreams.h"
#include "runtime/api/natives/ToplevelAmfServices.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/PlayerAmf.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstring>
#include <memory>

namespace tapestry {

using mvmplus::Atom;

AmfValue toAmfValue(PlayerToplevel* toplevel, Atom value, int32_t contentVersion)
{
    if (mvmplus::atomIsUndefined(value) || mvmplus::atomIsNull(value))
        return AmfValue::null();
    if (mvmplus::atomIsBoolean(value))
        return AmfValue::boolean(value == mvmplus::trueAtom);
    if (mvmplus::atomIsInteger(value)) {
        int64_t integer = static_cast<intptr_t>(value) >> 3;
        if (integer >= INT32_MIN && integer <= INT32_MAX)
            return AmfValue::integer(static_cast<int32_t>(integer));
    }
    if (mvmplus::atomIsNumber(value))
        return AmfValue::number(mvmplus::atomNumberValue(value));
    if (mvmplus::atomIsString(value)) {
        mvmplus::Utf8StringBuffer text(mvmplus::atomString(value));
        return AmfValue::text(text.data());
    }
    ToplevelAmfServices hooks(toplevel, contentVersion);
    mvmplus::BaseObject* object = mvmplus::atomIsObject(value) ? mvmplus::atomObject(value) : nullptr;
    if (!object || toplevel->isFunctionObject(object) || hooks.isMovieClip(object))
        return AmfValue::null();
    ByteVectorOutput stream(toplevel);
    // A script error of a getter or of the dynamic-property writer ends the conversion: the value
    // goes as null and nothing reaches the stream's writer.
    mvmplus::ExceptionFrame frame(toplevel->core());
    try {
        mvmplus::PlayerAmfSerializer writer(toplevel, &stream, &hooks, false);
        writer.writeAmf3Value(value);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        return AmfValue::null();
    }
    std::vector<uint8_t>& bytes = stream.bytes();
    AmfByteStream reader(std::make_shared<AmfContext>(), bytes.size());
    reader.write(bytes.data(), bytes.size());
    AmfValue converted;
    if (!reader.readValue(converted))
        return AmfValue::null();
    return converted;
}

Atom fromAmfValue(PlayerToplevel* toplevel, const AmfValue& value, int32_t contentVersion)
{
    mvmplus::MvmCore* core = toplevel->core();
    switch (value.kind()) {
    case kAmfNull:
        return mvmplus::nullObjectAtom;
    case kAmfFalse:
    case kAmfTrue:
        return mvmplus::booleanAtom(value.asBool());
    case kAmfInteger:
        return mvmplus::intAtom(core, value.asInt());
    case kAmfDouble:
        return mvmplus::numberAtom(core, value.asDouble());
    case kAmfString:
        return mvmplus::stringAtom(
            core->newStringUTF8(value.asText(), static_cast<int32_t>(std::strlen(value.asText()))));
    default:
        break;
    }
    if (!value.asObject())
        return mvmplus::undefinedAtom;
    AmfByteStream encoded(std::make_shared<AmfContext>());
    encoded.writeValue(value);
    ToplevelAmfServices hooks(toplevel, contentVersion);
    ByteVectorInput stream(toplevel, encoded.bytes(), encoded.length());
    mvmplus::PlayerAmfDeserializer reader(toplevel, &stream, &hooks);
    return reader.readAmf3Value();
}

} // namespace tapestry
