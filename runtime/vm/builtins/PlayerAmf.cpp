/*
 * Adapts the general AMF writer and reader to the player by answering their hooks. A hook returns
 * true once it has handled the value and false to leave it to the base class. playerReadObject and
 * playerWriteObject build a fresh reader or writer for each call, so no state held in it carries
 * over to the next.
 */
#include "runtime/vm/builtins/PlayerAmf.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/DictionaryObject.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

namespace {

constexpr int32_t kOlderContentVersion = 9;

} // namespace

PlayerAmfSerializer::PlayerAmfSerializer(
    Toplevel* toplevel, DataOutput* destination, AmfPlayerServices* services, bool strictArrays)
    : AmfSerializer(toplevel, destination)
    , m_services(services)
    , m_strictArrays(strictArrays)
{
}

bool PlayerAmfSerializer::writeHook(Atom value)
{
    if (!atomIsObject(value))
        return false;
    BaseObject* object = atomObject(value);
    if (m_services->isMovieClip(object)) {
        writeU8(0);
        return true;
    }
    if (m_services->isXmlDocument(object)) {
        writeXmlDocumentAmf3(object);
        return true;
    }
    // Version 9 still takes this branch; version 10 does not, which leaves the Dictionary to the
    // base class.
    if (dynamic_cast<DictionaryObject*>(object) && m_services->contentVersion() <= kOlderContentVersion) {
        writeU8(10);
        writeObjectBody(object);
        return true;
    }
    return false;
}

PlayerAmfDeserializer::PlayerAmfDeserializer(Toplevel* toplevel, DataInput* source, AmfPlayerServices* services)
    : AmfDeserializer(toplevel, source)
    , m_services(services)
{
}

bool PlayerAmfDeserializer::readHook(uint8_t marker, Atom& result)
{
    if (marker == 7) {
        result = readXmlBody(true);
        return true;
    }
    // Marker 13 throws under version 9; under version 10 it falls through to false and the base
    // class handles it.
    if (marker >= 13 && marker <= 17 && m_services->contentVersion() <= kOlderContentVersion)
        toplevel()->throwRangeError(kErrorIndexOutOfBounds);
    return false;
}

Atom playerReadObject(Toplevel* toplevel, AmfPlayerServices* services, uint32_t objectEncoding, DataInput* source)
{
    PlayerAmfDeserializer reader(toplevel, source, services);
    return objectEncoding < 3 ? reader.readAmf0Value() : reader.readAmf3Value();
}

void playerWriteObject(
    Toplevel* toplevel, AmfPlayerServices* services, uint32_t objectEncoding, DataOutput* destination, Atom value)
{
    PlayerAmfSerializer writer(toplevel, destination, services, false);
    if (objectEncoding < 3) {
        // Has to come before the write, which runs under this setting.
        writer.setPropertyEncoding(0);
        writer.writeAmf0Value(value);
    } else {
        writer.writeAmf3Value(value);
    }
}

} // namespace mvmplus
