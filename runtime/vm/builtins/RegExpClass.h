#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/RegExp.h"
#include "runtime/vm/builtins/RegExpObject.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// The class object of RegExp: it makes its instances itself; its prototype is a RegExp for the
// pattern "(?:)" without flags.
class RegExpClass : public ClassClosure {
public:
    explicit RegExpClass(VTable* classVTable);

    // The toplevel's RegExp class; its script runs first when nothing has used RegExp yet.
    static RegExpClass* of(Toplevel* toplevel);

    // new RegExp(pattern, flags): a copy of a RegExp pattern (TypeError 1100 with flags), else a
    // RegExp of String(pattern) ("" for undefined) and String(flags) (none for undefined).
    Atom construct(int32_t argc, Atom* argv) override;
    // A RegExp alone (or with undefined flags) comes back as it is; anything else constructs.
    Atom call(int32_t argc, Atom* argv) override;

    // A new RegExp of a source and flags (null flags: read from a /source/flags form).
    RegExpObject* newRegExp(String* source, String* flags);

    builtin::RegExpClassSlots m_slots;
};

// The RegExp an atom holds, or null.
RegExpObject* asRegExp(Atom atom);

} // namespace mvmplus
