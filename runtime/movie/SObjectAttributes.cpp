// The display node's attributes kept in its auxiliary record, its cached transform properties
// (_xscale, _yscale, _rotation, _width, _height) and its bounds under a matrix.
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/FontTables.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SObjectAuxiliaryData.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/raster/FixedPoint.h"
#include "runtime/render/raster/FloatRounding.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/TextRenderSettings.h"
#include "runtime/text/antialias/CSMTables.h"
#include "runtime/text/antialias/Crisp.h"

#include <cmath>
#include <numbers>

namespace tapestry {

namespace {

// The low two bits of the flags word hold the focus rectangle setting as 0, 1 or unset, and bit 1
// alone marks unset, so both 2 and 3 read as unset. The other flags share the same word, so each
// setter has to mask its own bits and leave the rest as they are.
constexpr int32_t kFocusRectMask = 0x3;
constexpr int32_t kFocusRectUnset = 0x2;
constexpr int32_t kAuxFlag3 = 0x8;
constexpr int32_t kAuxForcedAdvancedAntiAliasing = 0x10;

// 16.16 from a double, truncated toward zero and saturated.
int32_t toFixed(double value) { return truncateToInt32(value * 65536.0); }

// An empty rectangle measures 0 whatever its coordinates hold, which lets the sizing code test for
// 0 before it divides.
int32_t width(const SRECT& r) { return r.isEmpty() ? 0 : r.xmax - r.xmin; }
int32_t height(const SRECT& r) { return r.isEmpty() ? 0 : r.ymax - r.ymin; }

} // namespace

// ---- Attributes ----

int32_t SObject::focusRect() const
{
    int32_t bits = auxiliary().flags & kFocusRectMask;
    return bits & kFocusRectUnset ? -1 : bits;
}

void SObject::setFocusRect(int32_t value)
{
    // The comparison uses the value as read back, so writing -1 to a node that is already unset
    // returns before the writable record is requested.
    if (value == focusRect())
        return;
    SObjectAuxiliaryData& aux = writableAuxiliary();
    // Masking maps -1 to 3, which has the unset bit and reads back as -1. Values outside the two
    // bits are cut down: 5 is stored as 1.
    aux.flags = (aux.flags & ~kFocusRectMask) | (value & kFocusRectMask);
}

bool SObject::auxFlag3() const { return auxiliary().flags & kAuxFlag3; }

void SObject::setAuxFlag3(bool on)
{
    SObjectAuxiliaryData& aux = writableAuxiliary();
    aux.flags = on ? aux.flags | kAuxFlag3 : aux.flags & ~kAuxFlag3;
}

tbgc::GCObject* SObject::placeReference() const { return auxiliary().placeReference; }

void SObject::setPlaceReference(tbgc::GCObject* reference)
{
    if (reference != placeReference())
        writableAuxiliary().placeReference = reference;
}

// Settings are made on first request and then kept in the auxiliary record. They are stored only
// once they have been filled, so a failed creation leaves the record unchanged and the next call
// tries again.
TextRenderSettings* SObject::getTextRenderSettings()
{
    if (TextRenderSettings* settings = auxiliary().textRenderSettings)
        return settings;
    uint16_t id = m_character ? static_cast<uint16_t>(m_character->id) : 0;
    TextRenderSettings* settings = TextRenderSettings::create(this, id);
    if (!settings)
        return nullptr;
    // Text lines keep the settings as created. Other kinds always go through readSettings, with a
    // null pointer and length 0 when the character has no recorded settings.
    if (m_kind != SCharacter::kTextLine) {
        const FontTables::TextSettings* recorded = nullptr;
        if (m_character && m_character->owner)
            recorded = m_character->owner->fontTables().textSettings(m_character->id);
        if (recorded)
            settings->readSettings(m_character->address(recorded->position), recorded->length);
        else
            settings->readSettings(nullptr, 0);
    }
    writableAuxiliary().textRenderSettings = settings;
    return settings;
}

void SObject::setTextRenderSettings(TextRenderSettings* settings)
{
    TextRenderSettings* current = auxiliary().textRenderSettings;
    // Without this test, setting the object already held would release it and then store it again.
    if (settings == current)
        return;
    if (current)
        current->release();
    writableAuxiliary().textRenderSettings = settings;
}

// Ties the settings to the character now on the node: if the ids differ, the old settings are
// dropped and new ones are built. With no settings yet, the drop does nothing and the second call
// creates them.
void SObject::refreshTextRenderSettings()
{
    TextRenderSettings* current = auxiliary().textRenderSettings;
    // Cut to 16 bits exactly as in getTextRenderSettings, so that both work from the same id.
    uint16_t id = m_character ? static_cast<uint16_t>(m_character->id) : 0;
    if (current && current->characterId == id)
        return;
    setTextRenderSettings(nullptr);
    getTextRenderSettings();
}

bool SObject::advancedAntiAliasingForced() const { return auxiliary().flags & kAuxForcedAdvancedAntiAliasing; }

void SObject::setAdvancedAntiAliasingForced(bool on)
{
    if (on == advancedAntiAliasingForced())
        return;
    SObjectAuxiliaryData& aux = writableAuxiliary();
    aux.flags = on ? aux.flags | kAuxForcedAdvancedAntiAliasing : aux.flags & ~kAuxForcedAdvancedAntiAliasing;
}

bool SObject::usesAdvancedAntiAliasing()
{
    refreshTextRenderSettings();
    // Stays 0 when no settings could be created, since the refresh above can leave the record
    // without them.
    int32_t effective = 0;
    if (TextRenderSettings* settings = auxiliary().textRenderSettings)
        effective = getEffectiveAntiAliasType(
            *settings, m_movie ? m_movie->textRendererIfSet() : nullptr, m_movie ? m_movie->getVersion() : 0);
    DisplayList* list = getDisplayList();
    // The qualification is needed: inside the class, the member of the same name hides the free
    // function.
    return tapestry::usesAdvancedAntiAliasing(
        effective, advancedAntiAliasingForced(), list ? DisplayList::getRasterScale(list) : 0);
}

bool SObject::usesScale9Grid() const
{
    if (!scale9Grid().isEmpty())
        return true;
    // Shapes and morph shapes also count when their direct parent has a grid. The search goes no
    // further up than that one level.
    if (m_kind != SCharacter::kShape && m_kind != SCharacter::kMorphShape)
        return false;
    return m_parent && !m_parent->scale9Grid().isEmpty();
}

const char* SObject::blendModeName(int32_t mode)
{
    static const char* const kNames[] = { "normal", "layer", "multiply", "screen", "lighten", "darken", "difference",
        "add", "subtract", "invert", "alpha", "erase", "overlay", "hardlight" };
    // Modes count from 1, so 1 is "normal" and 14 is "hardlight"; 0 and 15 give null.
    if (mode < 1 || mode > 14)
        return nullptr;
    return kNames[mode - 1];
}

// ---- Transform properties ----

void SObject::setMatrix(const MATRIX& matrix)
{
    m_matrix = matrix;
    int32_t version = m_player ? m_player->getContentVersion() : getVersion();
    // Below version 9 only the matrix is replaced, and the cached scales and angles keep their
    // earlier values.
    if (version < 9)
        return;
    m_matrix.toFloat();
    // Defaults come first because the two shortcuts below return after setting a single scale.
    rotation = 0;
    xAxisAngle = 0;
    yAxisAngle = 0;
    xScale = 100;
    yScale = 100;
    float a = m_matrix._fp.a;
    float b = m_matrix._fp.b;
    float c = m_matrix._fp.c;
    float d = m_matrix._fp.d;
    // Pure x or y scales, the common cases, are read off directly.
    if (b == 0 && c == 0 && d == 1) {
        xScale = a * 100.0f;
        return;
    }
    if (a == 1 && b == 0 && c == 0) {
        yScale = d * 100.0f;
        return;
    }
    double da = a;
    double db = b;
    double dc = c;
    double dd = d;
    xScale = std::sqrt(da * da + db * db) * 100.0;
    yScale = std::sqrt(dc * dc + dd * dd) * 100.0;
    // For a = 0, b = 1, c = 1, d = 0 the determinant is -1, so yScale becomes -100 and c flips to
    // -1. Both axis angles then come out at 90 degrees, leaving no skew.
    if (da * dd - db * dc < 0) {
        // A mirrored matrix: the y scale carries the sign, the y axis is taken flipped.
        yScale = -yScale;
        dc = -dc;
        dd = -dd;
    }
    rotation = std::atan2(db, da) * 180.0 / std::numbers::pi;
    xAxisAngle = fixedAtan2(toFixed(db), toFixed(da), 16, 16);
    // The y axis of a plain rotation is (-sin, cos), so negating c makes both axis angles equal
    // when there is no skew.
    yAxisAngle = fixedAtan2(toFixed(-dc), toFixed(dd), 16, 16);
}

// Derives the cache from the current matrix. Scales are lengths here and never negative, unlike in
// setMatrix, so a mirror shows up only in the angles: a = -1, d = 1 gives both scales 100, with
// the x axis at 180 degrees and the y axis at 0.
void SObject::updateTransformCache()
{
    if (m_player && m_player->usesVersion8Rules()) {
        m_matrix.toFloat();
        double a = m_matrix._fp.a;
        double b = m_matrix._fp.b;
        double c = m_matrix._fp.c;
        double d = m_matrix._fp.d;
        xScale = std::sqrt(a * a + b * b) * 100.0;
        yScale = std::sqrt(c * c + d * d) * 100.0;
        xAxisAngle = fixedAtan2(roundToInt32(b * 65536.0), roundToInt32(a * 65536.0), 16, 16);
        yAxisAngle = fixedAtan2(roundToInt32(-c * 65536.0), roundToInt32(d * 65536.0), 16, 16);
    } else {
        m_matrix.toFixed();
        double a = m_matrix._fixed.a;
        double b = m_matrix._fixed.b;
        double c = m_matrix._fixed.c;
        double d = m_matrix._fixed.d;
        // The length is truncated to a whole 16.16 unit before it becomes a percentage; a = 0x8000
        // with b = 0 gives 50. The squares are taken in double, as they would overflow 32 bits.
        xScale = static_cast<int32_t>(std::sqrt(a * a + b * b)) * 100.0 / 65536.0;
        yScale = static_cast<int32_t>(std::sqrt(c * c + d * d)) * 100.0 / 65536.0;
        xAxisAngle = fixedAtan2(m_matrix._fixed.b, m_matrix._fixed.a, 16, 16);
        yAxisAngle = fixedAtan2(-m_matrix._fixed.c, m_matrix._fixed.d, 16, 16);
    }
    rotation = xAxisAngle / 65536.0;
}

namespace {

// The matrix's linear part from scales (16.16) and the angles (16.16 degrees), the translation kept:
// a = sx cos t, b = sx sin t, c = -sy sin(t + skew), d = sy cos(t + skew), with skew the y axis's
// angle less the x axis's. Float form under version-8 rules.
void rebuildLinear(MATRIX& m, int32_t sx, int32_t sy, int32_t theta, int32_t xAxis, int32_t yAxis, bool floatForm)
{
    // Summed unsigned so that an overflow wraps instead of being undefined. With theta 30, x axis
    // 10 and y axis 15 degrees, the y angle is 35.
    int32_t yAngle = static_cast<int32_t>(
        static_cast<uint32_t>(theta) + static_cast<uint32_t>(yAxis) - static_cast<uint32_t>(xAxis));
    int32_t a = FixMul(sx, fixedCos(theta, 16, 16));
    int32_t b = FixMul(sx, fixedSin(theta, 16, 16));
    int32_t c = -FixMul(sy, fixedSin(yAngle, 16, 16));
    int32_t d = FixMul(sy, fixedCos(yAngle, 16, 16));
    if (floatForm) {
        constexpr float kUnit = 1.0f / 65536.0f;
        m._fp = { a * kUnit, b * kUnit, c * kUnit, d * kUnit };
        // The flag must change together with the values, as it tells later readers which form the
        // linear part is in.
        m.isFloat = 1;
    } else {
        m._fixed = { a, b, c, d };
        m.isFloat = 0;
    }
}

} // namespace

// Stores the new scale or rotation, then rebuilds the whole linear part from the cache, so the
// cache must already agree with the matrix or the other properties would jump. The axis angles are
// left alone even when rotation changes: only their difference is used, which preserves the skew.
void SObject::setTransformProperty(int32_t property, double value)
{
    switch (property) {
    case kXScaleProperty:
        xScale = value;
        break;
    case kYScaleProperty:
        yScale = value;
        break;
    case kRotationProperty:
        rotation = value;
        break;
    case kWidthProperty:
    case kHeightProperty:
        break;
    default:
        return;
    }
    bool floatForm = m_player && m_player->usesVersion8Rules();
    bool sizing = property == kWidthProperty || property == kHeightProperty;
    double oldWidth = 0;
    double oldHeight = 0;
    MATRIX identity;
    identity.setFixedIdentity();
    if (sizing) {
        // A text field resizes its box, in twentieths of a pixel (100 becomes 2000), and its
        // scales and matrix stay untouched. Negative sizes are ignored.
        if (NodeTextField* field = richEdit()) {
            if (value < 0)
                return;
            if (field->resizeBox(property == kHeightProperty, roundToInt32(value * 20)))
                invalidate(kNeedsRedraw);
            return;
        }
        SRECT bounds;
        // With an identity parent the bounds still include this node's own matrix, so the size is
        // measured in the parent's space.
        calcBounds(identity, bounds, false, 0);
        oldWidth = width(bounds) / 20.0;
        oldHeight = height(bounds) / 20.0;
        double theta = std::isnan(rotation) ? 0 : rotation;
        // Puts a unit-scale matrix with the same angles on the node just to measure it. The node
        // is left in this state until the final rebuild below, so nothing in between may return.
        rebuildLinear(m_matrix, 0x10000, 0x10000, toFixed(theta), xAxisAngle, yAxisAngle, floatForm);
        calcBounds(identity, bounds, false, 0);
        double unitWidth = width(bounds) / 20.0;
        double unitHeight = height(bounds) / 20.0;
        // Asking for 50 where the unit size is 200 gives 25 percent. A node with no extent gets
        // scale 0 instead of a division by zero.
        auto ratio = [](double wanted, double unit) { return unit == 0 ? 0 : wanted / unit * 100.0; };
        if (property == kWidthProperty) {
            xScale = ratio(value, unitWidth);
            yScale = ratio(oldHeight, unitHeight);
        } else {
            xScale = ratio(oldWidth, unitWidth);
            yScale = ratio(value, unitHeight);
        }
    }
    // NaN counts as 0 in the matrix only; the cached property keeps the NaN.
    double sx = std::isnan(xScale) ? 0 : xScale / 100.0;
    double sy = std::isnan(yScale) ? 0 : yScale / 100.0;
    double theta = std::isnan(rotation) ? 0 : rotation;
    rebuildLinear(m_matrix, toFixed(sx), toFixed(sy), toFixed(theta), xAxisAngle, yAxisAngle, floatForm);
    if (sizing) {
        SRECT bounds;
        calcBounds(identity, bounds, false, 0);
        double now = property == kWidthProperty ? width(bounds) / 20.0 : height(bounds) / 20.0;
        double before = property == kWidthProperty ? oldWidth : oldHeight;
        // Compares the requested dimension before and after, so assigning the current width asks
        // for no redraw.
        if (now != before)
            invalidate(kNeedsRedraw);
    }
}

// ---- Bounds ----

void SObject::calcBounds(
    const MATRIX& parentMatrix, SRECT& out, bool useIdentity, int32_t strokeFlag, const MATRIX* matrix) const
{
    MATRIX m;
    // An explicit matrix takes precedence over useIdentity, and in both cases parentMatrix is
    // ignored.
    if (matrix) {
        m = *matrix;
    } else if (useIdentity) {
        m.setFixedIdentity();
    } else {
        MATRIX own = m_matrix;
        MATRIX parent = parentMatrix;
        MATRIX::concat(own, parent, m);
    }
    SRECT own;
    getBounds(strokeFlag != 1 ? 1 : 0, own);
    m.transformRect(own, out);
    // Children are placed through m with their own matrices, so the override or identity replaces
    // only the top node's transform. Skipping a stage video node leaves out its descendants too.
    for (SObject* child = m_firstChild; child; child = child->nextSibling()) {
        if (child->isStageVideoNode())
            continue;
        SRECT bounds;
        child->calcBounds(m, bounds, false, strokeFlag);
        SRECT::unionOf(out, out, bounds);
    }
}

} // namespace tapestry
