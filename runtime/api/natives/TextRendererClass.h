#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/vm/core/ClassClosure.h"

#include <array>

namespace tapestry {

// The class object of lumen.text::TextRenderer: it makes no prototype (the first instance gives it
// Object's) and holds the names of the three members of lumen.text::CSMSettings, "fontSize",
// "insideCutoff" and "outsideCutoff", interned and kept as string atoms for the anti-aliasing
// table's native; scanned conservatively.
class TextRendererClass final : public mvmplus::ClassClosure {
public:
    explicit TextRendererClass(mvmplus::VTable* classVTable);
    ~TextRendererClass() override;

    const std::array<mvmplus::Atom, 3>& settingsNames() const { return m_settingsNames; }

private:
    std::array<mvmplus::Atom, 3> m_settingsNames {};
};

// The class object of lumen.text::CSMSettings: no members of its own; its instances are plain
// objects holding the three values as their slots, which the anti-aliasing table's native reads by
// the names TextRendererClass keeps. Scanned.
class CSMSettingsClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

} // namespace tapestry
