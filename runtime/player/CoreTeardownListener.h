#pragma once

#include "runtime/platform/IntrusiveList.h"

namespace tapestry {

class PlayerMvmCore;

// What a script object holds outside the collector that must end while the object's VM core is
// whole (a platform view over the stage). A finalizer runs whenever the collector reaps or sweeps
// the object, which may be while the core comes apart or after it is gone, so it must not reach the
// core or its player then: the core ends every listener still added as the first step of its
// teardown (PlayerMvmCore::addTeardownListener), and a listener that ends before removes itself.
class CoreTeardownListener {
public:
    // The core is about to come apart: let go of what depends on it and on its player.
    virtual void coreTearsDown() = 0;

protected:
    ~CoreTeardownListener() = default;

private:
    friend class PlayerMvmCore;
    IntrusiveListNode<CoreTeardownListener> m_teardownLink;
};

} // namespace tapestry
