#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/foundation/memory/GCObject.h"

namespace tapestry {

// The two-slot holder a tag-7 atom points to: the attached kind-5 value and the held value. Both
// start undefined; the holder counts the references its slots keep and releases them when it dies.
class ScriptAtomHolder : public tbgc::RCObject {
public:
    ScriptAtomHolder() = default;
    ~ScriptAtomHolder() override;

    ScriptAtom attachment;
    ScriptAtom held;
};

} // namespace tapestry
