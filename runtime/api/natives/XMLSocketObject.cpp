// The receiving side of lumen.net::XMLSocket.

#include "runtime/api/natives/XMLSocketObject.h"

#include "runtime/foundation/containers/XmlSocketFraming.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/vm/core/MvmCore.h"

#include <string>

namespace tapestry {

XMLSocketObject* XMLSocketObject::fromAtom(mvmplus::Atom atom)
{
    return dynamic_cast<XMLSocketObject*>(mvmplus::atomIsObject(atom) ? mvmplus::atomObject(atom) : nullptr);
}

void XMLSocketObject::deliverMessage(std::string_view bytes)
{
    auto* playerCore = dynamic_cast<PlayerMvmCore*>(core());
    CorePlayer* player = playerCore ? playerCore->player() : nullptr;
    bool useCodePage = player && player->useCodePage;
    // Read as UTF-8, a message drops a leading UTF-8 byte-order mark, as a byte array's text reads do.
    if (!useCodePage && bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    std::string text = decodeXmlSocketMessage(bytes, useCodePage);
    dispatchDataEvent(core()->internConstantString("data"), text);
}

} // namespace tapestry
