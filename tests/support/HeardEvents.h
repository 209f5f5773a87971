#pragma once

#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tapestry::test {

// A script listener that writes down what it hears as one line each: the event's type and, with
// WithCodeAndLevel (a status event), its code and level.
template <bool WithCodeAndLevel = false> class HeardEvents final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    // A new listener of the toplevel (a plain object that can be called).
    static HeardEvents* make(mvmplus::Toplevel* toplevel)
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        size_t size = std::max<size_t>(sizeof(HeardEvents), vtable->traits()->totalSize());
        return ::new (mvmplus::BaseObject::allocate(toplevel->core()->gc(), size)) HeardEvents(vtable, nullptr);
    }

    mvmplus::Atom call(int32_t argc, mvmplus::Atom* argv) override
    {
        if (argc < 1)
            return mvmplus::undefinedAtom;
        std::string line = text(argv[1], "type");
        if (WithCodeAndLevel)
            line += " " + text(argv[1], "code") + " " + text(argv[1], "level");
        lines().push_back(line);
        return mvmplus::undefinedAtom;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> heard;
        return heard;
    }

private:
    std::string text(mvmplus::Atom event, const char* name)
    {
        mvmplus::Utf8StringBuffer bytes(mvmplus::atomToString(core(), toplevel()->getPublicProperty(event, name)));
        return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
    }
};

} // namespace tapestry::test
