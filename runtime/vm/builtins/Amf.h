#pragma once

#include "runtime/vm/base/Atom.h"

namespace mvmplus {

class Toplevel;

// The AMF3 object writer and reader of the object encodings, with the toplevel's class alias
// registry. They arrive with the builtin classes that serialize (ByteArray and its kin); until
// then each operation raises VerifyError 1001 naming itself.
class AmfSerializer {
public:
    AmfSerializer(Toplevel* toplevel, void* output);
    void writeAmf3Value(Atom value);

private:
    Toplevel* m_toplevel;
    void* m_output;
};

class AmfDeserializer {
public:
    AmfDeserializer(Toplevel* toplevel, void* input);
    Atom readAmf3Value();

private:
    Toplevel* m_toplevel;
    void* m_input;
};

} // namespace mvmplus
