#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace mvmplus {
class MethodEnv;
}

namespace tapestry {
class SpriteObject;
}

// The kinds of course element the slide base's stage-object factory makes objects of. The factory
// names no class of the rooms that build stage objects: each such room registers its own kinds
// (courseplayer/app has them register when the library is installed), and an element of a kind no
// room registered makes no object.
namespace tapestry::slides {

// Whether the kind's object holds the objects of its own data, and when it gets its trigger
// controller: before its children are made (a group) or after (every other container).
enum class KindContainer { none, groupFirst, childrenFirst };

// The class of a kind's objects for a data style; an empty style stands for every style.
struct KindClass {
    std::u16string_view style;
    uint32_t objectClass;
};

// A kind that makes its objects itself (a shuffle group): from the slide base, the element's data
// (of the kind's data class) and the container.
using MakeKindObjects
    = mvmplus::Atom (*)(mvmplus::MethodEnv* env, SpriteObject* slideBase, mvmplus::Atom data, mvmplus::Atom container);

struct StageObjectKind {
    // The element's node name.
    std::u16string_view name;
    // The data class of the element's record: a record of another class is handed over as null.
    uint32_t dataClass;
    KindContainer container = KindContainer::none;
    // The classes by style: with styles, an element of another style makes no object. An object is
    // constructed with (handler, container, data, slide base) and, with `takesMessageScene`, whether
    // the slide belongs to a message scene.
    std::vector<KindClass> classes;
    bool takesMessageScene = false;
    MakeKindObjects make = nullptr;
};

// Adds kinds to the registry; a room registers each of its kinds once.
void registerStageObjectKinds(std::initializer_list<StageObjectKind> kinds);

// The registered kind of the element name, or null.
const StageObjectKind* stageObjectKind(std::u16string_view name);

} // namespace tapestry::slides
