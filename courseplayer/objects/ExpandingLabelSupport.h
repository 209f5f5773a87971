#pragma once

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/objects/ObjectsSupport.h"

#include <string>

// What the expanding label's structure and its motion share: the geometry read from its fields,
// the bubble on and off the label, the custom object events and the "_expanded" variable.
namespace tapestry::expandinglabel {

namespace ob = tapestry::objects;
namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;

// The length of the bubble's arrow, in pixels.
inline constexpr int32_t kArrowHeight = 18;
// The script's null-reference error (TypeError 1009).
inline constexpr int32_t kNullAccess = 1009;

// The label's size, title height, arrow place and side, and the title bubble's margins.
struct Geometry {
    double w = 0, h = 0, t = 0, ax = 0, ay = 0, top = 0, bottom = 0;
    std::u16string align;

    double titleHeight() const { return t + top + bottom; }
    // Where the arrow lies along a left or right edge of a bubble `height` high; along a top or
    // bottom edge it stays at ax.
    double arrowAlong(double height) const
    {
        return align == u"left" || align == u"right" ? (h != 0 ? height * (ay / h) : 0) : ay;
    }
};

Geometry geometryOf(MethodEnv* env, tapestry::SpriteObject* self);
void addBubble(MethodEnv* env, BaseObject* self);
// Takes the bubble off the label when it is the label's display child.
void removeBubble(MethodEnv* env, BaseObject* self);
// Clears the graphics of the stage object's hot area.
void clearHotArea(MethodEnv* env, BaseObject* self);
// A custom object event of that name from the label.
void raise(MethodEnv* env, BaseObject* self, const char* name);
// "_expanded" takes the value `m_bContentShowing` has now.
void writeExpanded(MethodEnv* env, BaseObject* self);

} // namespace tapestry::expandinglabel
