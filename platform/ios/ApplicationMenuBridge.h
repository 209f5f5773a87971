#pragma once

#include "runtime/foundation/memory/GCObject.h"

namespace mvmplus {
class ScriptObject;
}

namespace tapestry {

// The application object's bridge to the platform's menus. This platform has no application menu:
// the menu reads as null, a menu given is ignored and no key equivalent is performed.
class ApplicationMenuBridge : public tbgc::GCVirtualObject {
public:
    // Holds no references.
    bool gcTrace(tbgc::GC*, size_t) override { return false; }
    virtual mvmplus::ScriptObject* getMenu() { return nullptr; }
    virtual void setMenu(mvmplus::ScriptObject*) { }
    virtual bool performKeyEquivalent(mvmplus::ScriptObject*) { return false; }
};

} // namespace tapestry
