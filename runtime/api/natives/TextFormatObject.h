#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/classic/TextFormatData.h"
#include "runtime/vm/core/BaseObject.h"

namespace tapestry {

class PlayerToplevel;

// The class object of lumen.text::TextFormat.
class TextFormatClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A script's text format: the record both scripting models share, owned by the object, which also
// answers the record's questions about the player (its content version, and the size cap of the
// running code).
class TextFormatObject final : public mvmplus::BaseObject, public TextFormatOwner {
public:
    TextFormatObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);

    // A new TextFormat of the toplevel, made through its class with no arguments.
    static TextFormatObject* create(PlayerToplevel* toplevel);

    int32_t contentVersion() const override;
    bool hasRunningCore() const override { return true; }
    bool textSizeCapLifted() const override;

    TextFormatData record;
};

} // namespace tapestry
