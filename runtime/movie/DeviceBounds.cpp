// The device bounds of a display node: the rectangle of the stage it covers, which the dirty
// regions repaint when it changes.
#include "runtime/movie/ButtonStates.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayRenderer.h"
#include "runtime/movie/NodeDrawing.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/StaticText.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/text/NodeTextField.h"

#include <algorithm>
#include <cstdlib>

namespace tapestry {

namespace {

// One edge of a morph's rectangle at the ratio (0 the start shape, 65535 the end shape).
int32_t interpolate(int32_t start, int32_t end, uint16_t ratio)
{
    // The difference is widened to 64 bits because its product with a ratio of up to 65535 can
    // exceed 32 bits. From 100 to 300 at ratio 32768, 200 * 32768 / 65535 truncates to 100 and the
    // edge lies at 200.
    return static_cast<int32_t>(start + (static_cast<int64_t>(end) - start) * ratio / 65535);
}

// A morph character's rectangle at the ratio; an empty end keeps the start and the other way round.
SRECT morphRect(const SRECT& start, const SRECT& end, uint16_t ratio)
{
    if (start.isEmpty())
        return end;
    if (end.isEmpty())
        return start;
    return { interpolate(start.xmin, end.xmin, ratio), interpolate(start.xmax, end.xmax, ratio),
        interpolate(start.ymin, end.ymin, ratio), interpolate(start.ymax, end.ymax, ratio) };
}

bool sameRect(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

// The line-scale flags of a node without drawing commands: both kinds of stroke.
constexpr int32_t kNoDrawingCommandFlags = 255;

// A static-text walk callback: unites the box of each selected glyph, a little beyond it and mapped
// through the glyph's matrix, into the SRECT accumulator.
int32_t selectionGlyphBoundsCallback(const StaticGlyph& glyph, void* accumulator)
{
    if (!glyph.selected)
        return 1;
    SRECT box;
    if (!staticGlyphFontBox(glyph.node, glyph.font, glyph.glyphIndex, box))
        return 1;
    // The highlight reaches a little beyond the glyph's box.
    box.outset(32);
    // The box was widened before this mapping, so the extra margin scales and turns with the
    // glyph.
    SRECT mapped;
    glyph.matrix.transformRect(box, mapped);
    SRECT& bounds = *static_cast<SRECT*>(accumulator);
    SRECT::unionOf(bounds, bounds, mapped);
    return 1;
}

} // namespace

// Adds what a text covers beyond its character's rectangle. Both bounds methods call it last,
// because it widens a rectangle that is already in device space, and it also runs for a node
// without a character.
void SObject::addTextMargins(const MATRIX& matrix, SRECT& out) const
{
    if (NodeTextField* field = richEdit()) {
        out.outset(DisplayList::getRasterScale(getDisplayList()));
        // Asking for the bounds of a node with a text field therefore also repositions the field's
        // overlay, although the method is const.
        field->repositionNativeOverlay();
    }
    if (m_kind == SCharacter::kStaticText) {
        const StaticTextSelection* selection = textSelection();
        // The walk reads the node only.
        if (selection && selection->selectedCount > 0)
            const_cast<SObject*>(this)->forEachStaticGlyph(&matrix, selectionGlyphBoundsCallback, &out);
    }
}

// Below version 8 the rectangle that includes the strokes is mapped as a whole, so the strokes
// scale with the matrix. From version 8 on, the edges are mapped alone and the stroke's width is
// added afterwards.
void SObject::getDeviceBounds(const MATRIX& matrix, SRECT& out) const
{
    if (getVersion() >= 8) {
        getDeviceBoundsWithStrokes(matrix, out);
        return;
    }
    out.setEmpty();
    if (m_character) {
        SRECT local;
        // A morph's rectangle changes with the ratio, so it is blended here from the character's
        // start and end bounds.
        if (m_kind == SCharacter::kMorphShape)
            local = morphRect(m_character->bounds, m_character->kind.morph.endBounds, morphRatio());
        else
            getBounds(1, local);
        matrix.transformRect(local, out);
    }
    addTextMargins(matrix, out);
}

// Keeps the edge rectangle and the stroke rectangle apart, since their difference is what tells
// expandForStroke how wide the stroke is. Shapes and morphs bring the line-scale flags of their
// character, other kinds those of their drawing commands.
void SObject::getDeviceBoundsWithStrokes(const MATRIX& matrix, SRECT& out) const
{
    out.setEmpty();
    if (m_character) {
        SRECT edges;
        SRECT strokes;
        if (m_kind == SCharacter::kMorphShape) {
            const uint16_t ratio = morphRatio();
            const MorphShapeData& morph = m_character->kind.morph;
            edges = morphRect(m_character->edgeBounds, morph.endEdgeBounds, ratio);
            strokes = morphRect(m_character->bounds, morph.endBounds, ratio);
            expandForStroke(edges, strokes, matrix, out, morph.flags);
        } else if (m_kind == SCharacter::kShape) {
            getBounds(0, edges);
            getBounds(1, strokes);
            expandForStroke(edges, strokes, matrix, out, m_character->kind.shape.flags);
        } else {
            getBounds(0, edges);
            getBounds(1, strokes);
            // The default of 255 has both low bits set, so without a drawing expandForStroke works
            // in mode 3 and takes the largest of its three widths.
            int32_t lineScale = kNoDrawingCommandFlags;
            if (NodeDrawing* content = drawing())
                lineScale = content->lineScaleFlags();
            // Equal rectangles mean there is no stroke to add, and a nearly identical linear part
            // leaves the stroke's width as it is, so mapping the stroke rectangle is enough in
            // both cases.
            if (sameRect(edges, strokes) || matrix.isNearlyIdentityLinear())
                matrix.transformRect(strokes, out);
            else
                expandForStroke(edges, strokes, matrix, out, lineScale);
        }
    }
    addTextMargins(matrix, out);
}

// Maps the edge rectangle and widens it on all sides by one amount, derived from the stroke's half
// width and the line-scale mode. If the mapped edges are empty, the result stays empty and no
// stroke is added.
void SObject::expandForStroke(
    const SRECT& edgeBounds, const SRECT& strokeBounds, const MATRIX& matrix, SRECT& out, int32_t flags) const
{
    matrix.transformRect(edgeBounds, out);
    if (out.isEmpty())
        return;

    // The stroke's half width in twips.
    int32_t halfWidth = 0;
    if (!strokeBounds.isEmpty()) {
        // The largest overhang on any side counts for all four. With edges from 0 to 1000 and
        // strokes from -20 to 1030 across, and less overhang down, the half width is 30.
        halfWidth = std::max({ edgeBounds.xmin - strokeBounds.xmin, strokeBounds.xmax - edgeBounds.xmax,
            edgeBounds.ymin - strokeBounds.ymin, strokeBounds.ymax - edgeBounds.ymax });
    }
    // A rotation off the axes widens the stroke's footprint by up to the square root of two; a
    // quarter turn or a pure scale does not.
    if (matrix.isSkewed())
        halfWidth = static_cast<int32_t>(static_cast<int64_t>(halfWidth) * 142 / 100);

    // The two low bits choose the growth: 2 takes the larger of the unscaled and the axis width, 3
    // also weighs the transformed length, and 0 and 1 use the transformed length alone.
    int32_t mode = flags & 3;
    const bool shapeKind = m_kind == SCharacter::kShape || m_kind == SCharacter::kMorphShape;
    // A nine-slice grid on the node forces mode 2 whatever the flags say; for shapes and morphs a
    // grid on the parent does the same.
    if (!scale9Grid().isEmpty() || (shapeKind && m_parent && !m_parent->scale9Grid().isEmpty()))
        mode = 2;

    const int32_t width = 2 * halfWidth;
    DisplayList* displayList = getDisplayList();
    const int32_t factor = DisplayList::getRasterScale(displayList);
    // This is the half width of a stroke that the matrix does not scale: 40 twips at factor 1 give
    // 2. Without a display list it is 0 and never wins the comparisons below.
    const int32_t unscaled = displayList ? halfWidth * factor / 20 : 0;
    auto axisWidth = [&]() {
        SPOINT delta;
        matrix.transformPointDelta({ width, width }, delta);
        // The larger component of the mapped delta is halved, rounding up for odd values: (5, -8)
        // gives (8 + 1) / 2 = 4, and (5, -7) also gives 4.
        return (std::max(std::abs(delta.x), std::abs(delta.y)) + 1) / 2;
    };
    const int32_t scaled = (matrix.transformLength(width) + 1) / 2;
    int32_t grow;
    if (mode == 2)
        grow = std::max(unscaled, axisWidth());
    else if (mode == 3)
        grow = std::max(axisWidth(), std::max(scaled, unscaled));
    else
        grow = scaled;
    out.outset(grow);

    // From content version 9 on, only the right and bottom edges move further out, by half the
    // factor rounded up: 1 for a factor of 1, 2 for a factor of 4.
    if (!out.isEmpty() && m_player && m_player->getContentVersion() >= 9) {
        out.xmax += (factor + 1) / 2;
        out.ymax += (factor + 1) / 2;
    }
}

namespace {

// Kinds whose edge bounds do not count for a button's shown states: static text, edit text and text
// lines.
bool hasNoEdgeBounds(int32_t kind)
{
    return kind == SCharacter::kStaticText || kind == SCharacter::kEditText || kind == SCharacter::kTextLine;
}

} // namespace

// The result stays empty without a surface or display list, and for kinds other than buttons,
// sprites, movie copies and edit text. The alternate flag changes what is measured for buttons,
// sprites and movie copies; edit text ignores it.
void SObject::getScreenBounds(SRECT& out, bool alternate)
{
    out.setEmpty();
    DisplayList* displayList = m_surface ? getDisplayList() : nullptr;
    if (!displayList)
        return;
    DisplayRenderer* renderer = displayList->renderer();

    // From the node's coordinates to the stage's device space.
    MATRIX device = m_matrix;
    SObject* root = displayList->getRoot();
    // The walk goes outwards, so each parent's matrix is joined after those nearer to the node;
    // the order matters because matrix products do not commute. It ends before the root, whose own
    // matrix is not applied, and the stage matrix comes last.
    for (SObject* p = m_parent; p && p != root; p = p->parent()) {
        MATRIX step = p->matrix();
        MATRIX::concat(device, step, device);
    }
    MATRIX stage = displayList->stageMatrix();
    MATRIX::concat(device, stage, device);

    switch (m_kind) {
    case SCharacter::kButton: {
        NodeScriptObject* object = scriptLink();
        if (object && object->isSimpleButton()) {
            SObject* states[3] = {};
            // The alternate form looks at states 1 to 3, the other at the hit-test state alone.
            // States that do not exist stay null and are skipped.
            if (alternate) {
                for (int32_t state = 1; state <= 3; ++state)
                    states[state - 1] = object->stateNode(state);
            } else {
                states[0] = object->hitTestStateNode();
            }
            for (SObject* c : states) {
                if (!c)
                    continue;
                MATRIX placed = c->matrix();
                MATRIX::concat(placed, device, placed);
                SRECT bounds;
                if (!alternate && (c->kind() == SCharacter::kSprite || c->kind() == SCharacter::kMovieCopy)) {
                    c->calcBounds(placed, bounds, false, 0, &placed);
                } else {
                    c->getDeviceBounds(placed, bounds);
                    if (alternate)
                        c->getBounds(0, bounds);
                }
                SRECT::unionOf(out, out, bounds);
            }
            return;
        }
        ScriptPlayer* movie = m_movie;
        if (!m_character || !movie)
            return;
        // A temporary node stands for each hit-test record's character.
        readButtonRecords(m_character, getVersion(), [&](const ButtonRecord& record) {
            if (!(record.flags & 0x08))
                return;
            SCharacter* character = movie->findCharacter(record.characterId);
            // A record that names an unknown character, or the button's own, adds nothing.
            if (!character || character == m_character)
                return;
            SObject* temporary = SObject::create(m_player);
            m_surface->addRef();
            temporary->setSurface(m_surface);
            temporary->setCharacter(character);
            temporary->setDepth(static_cast<int16_t>(m_depth + record.depth));
            temporary->setMatrix(record.matrix);
            if (temporary->kind() == SCharacter::kEditText)
                temporary->setMovie(movie);
            // The record places the character inside the button, so its matrix comes first and the
            // button's path to the stage after it.
            MATRIX placed = record.matrix;
            MATRIX::concat(placed, device, placed);
            SRECT bounds;
            temporary->getDeviceBounds(placed, bounds);
            temporary->setBoundsCache(bounds);
            if (alternate) {
                // Text kinds add nothing here, so a button whose hit-test records hold only text
                // ends with an empty rectangle in the alternate form.
                if (!hasNoEdgeBounds(temporary->kind())) {
                    temporary->getBounds(0, bounds);
                    SRECT::unionOf(out, out, bounds);
                }
            } else {
                SRECT::unionOf(out, out, temporary->boundsCache());
            }
            // The early returns above come before the node is created, so each temporary node that
            // is made reaches this call.
            temporary->destroy();
        });
        return;
    }
    case SCharacter::kSprite:
    case SCharacter::kMovieCopy:
        // Without a renderer the plain form leaves the rectangle empty; the alternate form does
        // not need one.
        if (alternate)
            calcBounds(m_matrix, out, false, 0, &m_matrix);
        else if (renderer)
            renderer->globalBounds(*this, out);
        return;
    case SCharacter::kEditText: {
        SRECT local;
        // Edit text is measured by its stroke rectangle alone, without the margin that
        // getDeviceBounds adds for a text field.
        getBounds(1, local);
        device.transformRect(local, out);
        return;
    }
    // An empty result for these kinds means that nothing was measured, not that the node covers no
    // part of the stage.
    default:
        return;
    }
}

} // namespace tapestry
