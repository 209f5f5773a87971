#include "runtime/vm/builtins/Amf.h"

#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

AmfSerializer::AmfSerializer(Toplevel* toplevel, void* output)
    : m_toplevel(toplevel)
    , m_output(output)
{
}

void AmfSerializer::writeAmf3Value(Atom)
{
    (void)m_output;
    m_toplevel->throwVerifyError(1001, "AmfSerializer::writeAmf3Value");
}

AmfDeserializer::AmfDeserializer(Toplevel* toplevel, void* input)
    : m_toplevel(toplevel)
    , m_input(input)
{
}

Atom AmfDeserializer::readAmf3Value()
{
    (void)m_input;
    m_toplevel->throwVerifyError(1001, "AmfDeserializer::readAmf3Value");
}

} // namespace mvmplus
