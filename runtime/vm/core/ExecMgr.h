#pragma once

namespace mvmplus {

class MethodInfo;
class PoolEnv;
class Toplevel;

// What the core asks of its execution manager. The host makes the one manager of a core
// (MvmCore::newExecMgr); every method the parser makes reports to it.
class ExecMgr {
public:
    virtual ~ExecMgr() = default;

    // Sets up a method the parser has just made: its entries and invoker.
    virtual void init(MethodInfo* method) = 0;
    // A parsed block's scripts are set up under the toplevel (verify-all verifies it now).
    virtual void notifyAbcPrepared(Toplevel* toplevel, PoolEnv* abcEnv)
    {
        (void)toplevel;
        (void)abcEnv;
    }
};

} // namespace mvmplus
