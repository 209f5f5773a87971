#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/vm/core/BaseObject.h"

#include <memory>

namespace tapestry {

class PlayerToplevel;
class SObject;
class TextSnapshot;

class TextSnapshotClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A script's read and select access to the static text below a container: the container's text
// search record, made by the container's textSnapshot getter and owned by the object. Without a
// record (a container whose text cannot be read) every query answers empty.
class TextSnapshotObject final : public mvmplus::BaseObject {
public:
    TextSnapshotObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~TextSnapshotObject() override;

    // A new snapshot of the container's static text, its path taken from the container's topmost
    // ancestor.
    static TextSnapshotObject* create(PlayerToplevel* toplevel, SObject* container);

    TextSnapshot* record() const { return m_record.get(); }

private:
    std::unique_ptr<TextSnapshot> m_record;
};

} // namespace tapestry
