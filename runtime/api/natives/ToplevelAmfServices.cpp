/*
 * Answers the AMF code's questions about player objects by checking their native class or their
 * traits, and builds XML documents through the toplevel's API class.
 */
#include "runtime/api/natives/ToplevelAmfServices.h"

#include "generated/api/ApiLibrary/Ids/XMLDocument.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

namespace tapestry {

bool ToplevelAmfServices::isMovieClip(mvmplus::BaseObject* object)
{
    // A null object fails the cast and so gives false.
    auto* node = dynamic_cast<NodeScriptObject*>(object);
    return node && node->isSprite();
}

bool ToplevelAmfServices::isXmlDocument(mvmplus::BaseObject* object)
{
    // Without a toplevel or an object no class is looked up, and the answer is false.
    mvmplus::ClassClosure* documents
        = m_toplevel && object ? m_toplevel->apiClass(mvmplus::api::ClassNumber::XMLDocument) : nullptr;
    // The instance traits are compared, so subclasses of XMLDocument count too.
    return documents && object->vtable()->traits()->isSubtypeOf(documents->ivtable()->traits());
}

mvmplus::Atom ToplevelAmfServices::newXmlDocument(mvmplus::String* text)
{
    mvmplus::ClassClosure* documents
        = m_toplevel ? m_toplevel->apiClass(mvmplus::api::ClassNumber::XMLDocument) : nullptr;
    if (!documents)
        return mvmplus::undefinedAtom;
    // The class itself is the receiver in argv[0]; the count of 1 covers the text alone.
    mvmplus::Atom argv[2] = { documents->toAtom(), mvmplus::stringAtom(text) };
    return documents->construct(1, argv);
}

} // namespace tapestry
