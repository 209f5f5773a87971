/*
 * Works out what classic script code sees when it reads a clip's display properties, and converts
 * points and bounds between a node and the stage. getDisplayProperty checks the clip and the
 * index, answers text, timeline and player properties itself and leaves the geometric ones to
 * getDisplayPropertyNumber. Lengths are held in twips, twenty to a pixel, and point conversions
 * ask Node3D first, falling back to the chain of flat node matrices. Several versions steer the
 * answers: the running code's for scale and rotation, the player's API version for bounds, and the
 * movie's for strings and the focus rectangle.
 */
#include "runtime/api/natives/ClassicDisplayProperties.h"

#include "runtime/api/natives/ClassicMovieClip.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/display/Affine2D.h"
#include "runtime/display/Node3D.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/movie/ClipProperties.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TargetPath.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tapestry {

namespace {

// Valid indices are 0 to 21. getDisplayProperty turns away others, so a new property needs this
// count raised as well.
constexpr int32_t kPropertyCount = 22;
// Being a double, it keeps fractions of a pixel in divisions: 25 twips are 1.25 pixels.
constexpr double kPixelTwips = 20;

enum : int32_t {
    kPropX = 0,
    kPropY = 1,
    kPropXScale = 2,
    kPropYScale = 3,
    kPropCurrentFrame = 4,
    kPropTotalFrames = 5,
    kPropAlpha = 6,
    kPropVisible = 7,
    kPropWidth = 8,
    kPropHeight = 9,
    kPropRotation = 10,
    kPropTarget = 11,
    kPropFramesLoaded = 12,
    kPropName = 13,
    kPropDropTarget = 14,
    kPropUrl = 15,
    kPropHighQuality = 16,
    kPropFocusRect = 17,
    kPropSoundBufTime = 18,
    kPropQuality = 19,
    kPropXMouse = 20,
    kPropYMouse = 21,
};

// The compatibility version the geometry follows: the lowest content version the application
// declares, the player's API version (58 when it declares none).
int32_t compatibilityVersion(CorePlayer* player)
{
    return player ? player->apiVersion() : CorePlayer::kDefaultApiVersion;
}

// This depends on the code that is running, not on the movie that owns the node, so two scripts
// can read different scales from the same clip.
bool isOldCode(ClassicPlayer& classic) { return classic.runningCodeVersion() < 5; }

// The root the walks up from a node stop at (not included): its display list's root.
SObject* walkEnd(const SObject* node)
{
    // Without a display list the end is null, and the walks then climb until a node has no parent.
    DisplayList* list = node->getDisplayList();
    return list ? list->getRoot() : nullptr;
}

// From the node's twips to its display list root's twips (the stage's): each node's scroll offset
// and matrix, from the node up.
Affine2D chainToStage(const SObject* node)
{
    Affine2D chain;
    const SObject* end = walkEnd(node);
    // Placements are applied from the node outwards, so the order of the walk matters. The end
    // node's own placement is left out.
    for (const SObject* n = node; n && n != end; n = n->parent())
        chain = chain.then(NodeMatrices::placement(n));
    return chain;
}

Affine2D stageAffine(const SObject* node)
{
    MATRIX device;
    Node3D::deviceMatrix(node, device);
    return Affine2D::of(device);
}

// The scale of one matrix column for old code: its length in 16.16, whole units only, as percent.
double oldCodeScale(const SObject* node, bool second)
{
    // This is a copy, so converting it to fixed form leaves the node's matrix as it was.
    MATRIX m = node->matrix();
    if (m.isFloatForm())
        m.toFixed();
    double p = second ? m._fixed.c : m._fixed.a;
    double q = second ? m._fixed.d : m._fixed.b;
    double length = std::floor(std::sqrt(p * p + q * q));
    // 21474836 is the largest length whose hundredfold still fits in an int32. Below it a column
    // of (65536, 0) gives 100 and (32768, 0) gives 50. From it upwards the fixed ceiling is
    // returned, which is 2147483600 / 65536.
    if (length < 21474836)
        return length * 100 / 65536;
    return 32767.999267578125;
}

double oldCodeRotation(const SObject* node)
{
    MATRIX m = node->matrix();
    if (m.isFloatForm())
        m.toFixed();
    // The angle is derived from the matrix's first column, whereas newer code gets the node's
    // stored rotation. The division takes the fixed-point result out of 16.16.
    return fixedAtan2(m._fixed.b, m._fixed.a, 16, 16) / 65536.0;
}

// The node's movie's root node, for "_framesloaded".
bool isRootOfItsMovie(const SObject* node)
{
    ScriptPlayer* movie = node->movie();
    return movie && movie->rootObject() == node;
}

void setString(ClassicPlayer& classic, ScriptAtom* out, const std::string& text, int32_t version)
{
    out->setStringFromChars(classic, text.c_str(), version);
}

// Whether the target path is written as version-8 content writes it: the movie of the clip's top
// ancestor (the one below the stage root or the nearest lock-root ancestor) or of its parent is of
// version 8 or later.
bool targetPathUsesVersion8(const SObject* node)
{
    const SObject* top = node;
    SObject* end = walkEnd(node);
    // The walk stops one node below the end, so a node directly under it, or one without a parent,
    // is its own top.
    while (top->parent() && top->parent() != end)
        top = top->parent();
    if (top->movie() && top->getVersion() >= 8)
        return true;
    const SObject* parent = top->parent();
    return parent && parent->movie() && parent->getVersion() >= 8;
}

// The URL of the node's movie as running code may see it: a restricted movie shows code without
// full access to it only its site root (nothing when it has none).
std::string shownUrl(CorePlayer* player, const SObject* node)
{
    // The movie is used without a null test. getDisplayProperty, which calls this, has already
    // turned away nodes that have none.
    ScriptPlayer* movie = node->movie();
    const char* url = movie->url().url();
    if (!url)
        return {};
    SecurityContext* current = player ? player->securityContexts().current() : nullptr;
    if (!movie->urlRestricted() || !current)
        return url;
    // Only a classification of 1 reveals the whole URL. Other results fall through to the site
    // root.
    if (current->classifyAccess(ClipProperties::securityContextOf(player, node)) == 1)
        return url;
    UrlResolution root;
    if (!movie->url().getSiteRoot(root) || !root.url())
        return {};
    return root.url();
}

} // namespace

void globalBoundsOfNode(CorePlayer* player, SObject* node, SRECT& rect, bool inPixels)
{
    // Emptying the rectangle first gives the early exits a defined answer: a null node, empty
    // device bounds or a stage matrix that cannot be inverted all leave it empty.
    rect.setEmpty();
    if (!node)
        return;
    // A node under 3-D takes the device path whatever the version, because a chain of flat
    // matrices cannot express its projection.
    bool through3D = Node3D::find3DAncestor(node) || Node3D::is3D(node);
    if (compatibilityVersion(player) >= 8 || through3D) {
        SRECT device;
        NodeMatrices::getGlobalBounds(node, device, true, 0, false);
        if (device.isEmpty())
            return;
        Affine2D back;
        if (inPixels) {
            // This converts raster units straight to pixels expressed in twips. With a supersample
            // factor of 4 the scale is 20 / 4 = 5, so 100 raster units become 500 twips, or 25
            // pixels.
            double factor = kPixelTwips / NodeMatrices::supersampleFactor(node);
            back = { factor, 0, 0, factor, 0, 0 };
        } else if (!stageAffine(node).invert(back)) {
            return;
        }
        double x0, y0, x1, y1;
        back.apply(device.xmin, device.ymin, x0, y0);
        back.apply(device.xmax, device.ymax, x1, y1);
        // The inverse may mirror an axis and swap the two corners, so minimum and maximum are
        // chosen again. The initializer's order is both x values, then both y values.
        rect = { static_cast<int32_t>(std::lround(std::min(x0, x1))),
            static_cast<int32_t>(std::lround(std::max(x0, x1))), static_cast<int32_t>(std::lround(std::min(y0, y1))),
            static_cast<int32_t>(std::lround(std::max(y0, y1))) };
        return;
    }
    Affine2D chain = chainToStage(node);
    if (inPixels) {
        // The stage matrix maps twips to raster units; its pixels in twips are 20 / factor of those.
        double factor = kPixelTwips / NodeMatrices::supersampleFactor(node);
        Affine2D device = stageAffine(node);
        chain = chain.then(device).then({ factor, 0, 0, factor, 0, 0 });
    }
    // The scale and skew terms stay in floating point, while the translation is rounded to whole
    // twips. The combined matrix then goes to calcBounds, so the bounds are measured in the target
    // space directly.
    MATRIX m;
    m.setFloatIdentity();
    m.setA(chain.a);
    m.setB(chain.b);
    m.setC(chain.c);
    m.setD(chain.d);
    m.tx = static_cast<int32_t>(std::lround(chain.tx));
    m.ty = static_cast<int32_t>(std::lround(chain.ty));
    MATRIX identity;
    identity.setFixedIdentity();
    node->calcBounds(identity, rect, false, 0, &m);
}

void localToGlobalPointFloat(CorePlayer* player, SObject* node, double& x, double& y, bool includeStage)
{
    if (!node)
        return;
    // Below version 9 a node that is on no display list leaves the point unchanged. From version 9
    // it is converted through whatever parents it has.
    if (!node->getDisplayList() && compatibilityVersion(player) < 9)
        return;
    double tx = x * kPixelTwips;
    double ty = y * kPixelTwips;
    // A false return means that Node3D did not convert the point, so the flat chain does it.
    if (!Node3D::localToStage(node, tx, ty))
        chainToStage(node).apply(tx, ty, tx, ty);
    if (includeStage)
        stageAffine(node).apply(tx, ty, tx, ty);
    x = tx / kPixelTwips;
    y = ty / kPixelTwips;
}

void localToGlobalPoint(CorePlayer* player, SObject* node, SPOINT& point, bool includeStage)
{
    // The point is in twips but the shared conversion works in pixels, hence the scaling on both
    // sides. If that conversion returns early, the rounding restores the original twips.
    double x = point.x / kPixelTwips;
    double y = point.y / kPixelTwips;
    localToGlobalPointFloat(player, node, x, y, includeStage);
    point.x = static_cast<int32_t>(std::lround(x * kPixelTwips));
    point.y = static_cast<int32_t>(std::lround(y * kPixelTwips));
}

void globalToLocalPoint(SObject* node, SPOINT& point)
{
    if (!node)
        return;
    double x = point.x;
    double y = point.y;
    if (!Node3D::stageToLocal(node, x, y)) {
        Affine2D back;
        // A chain that has no inverse, such as one with a scale of zero, leaves the point as it
        // was.
        if (!chainToStage(node).invert(back))
            return;
        back.apply(x, y, x, y);
    }
    point.x = static_cast<int32_t>(std::lround(x));
    point.y = static_cast<int32_t>(std::lround(y));
}

double getDisplayPropertyNumber(ClassicPlayer& classic, CorePlayer* player, SObject* node, int32_t index)
{
    if (!node)
        return 0;
    switch (index) {
    case kPropX:
    case kPropY:
        return ClipProperties::scriptPosition(node, index == kPropY) / kPixelTwips;
    case kPropXScale:
    case kPropYScale:
        if (isOldCode(classic))
            return oldCodeScale(node, index == kPropYScale);
        return index == kPropXScale ? node->xScale : node->yScale;
    case kPropAlpha:
        // A multiplier of 256 is full opacity: 256 gives 100 and 128 gives 50.
        return node->colorTransform().alphaMultiplier * 100.0 / 256;
    case kPropVisible:
        return node->isVisible() ? 1 : 0;
    case kPropWidth:
    case kPropHeight: {
        SRECT bounds;
        globalBoundsOfNode(player, node, bounds, false);
        if (bounds.isEmpty())
            return 0;
        // The edges are widened to double before subtracting, because the difference of two int32
        // values can exceed the int32 range.
        return index == kPropWidth ? (double(bounds.xmax) - bounds.xmin) / kPixelTwips
                                   : (double(bounds.ymax) - bounds.ymin) / kPixelTwips;
    }
    case kPropRotation:
        return isOldCode(classic) ? oldCodeRotation(node) : ClipProperties::normalizedRotation(node->rotation);
    case kPropXMouse:
    case kPropYMouse: {
        if (!player)
            return 0;
        const CorePlayer::PointerSettings& pointer = player->pointerSettings();
        double x = pointer.stageX;
        double y = pointer.stageY;
        // Below a 3-D ancestor the pointer is taken onto its plane first.
        if (!Node3D::stageToLocal(node, x, y)) {
            Affine2D back;
            // If the chain cannot be inverted, the pointer's stage coordinates are reported
            // unconverted.
            if (chainToStage(node).invert(back))
                back.apply(x, y, x, y);
        }
        // The coordinate is cut to whole twips towards zero before the division: 33.7 twips become
        // 33, which reads as 1.65 pixels.
        return (index == kPropXMouse ? std::trunc(x) : std::trunc(y)) / kPixelTwips;
    }
    // getDisplayProperty stops at index 21, so these cases concern direct callers. An index
    // without a numeric answer here, such as the target path, falls to the default and gives 1.
    case 22:
    case 23:
    case 24:
    case 25:
        return 0;
    default:
        return 1;
    }
}

int32_t getDisplayProperty(
    ClassicPlayer& classic, CorePlayer* player, ScriptObject* clip, int32_t index, ScriptAtom* out)
{
    *out = ScriptAtom();
    auto* node = clip ? static_cast<SObject*>(clip->getDisplayObject()) : nullptr;
    ScriptPlayer* movie = node ? node->movie() : nullptr;
    // A return of 0 means that there was no clip, node or movie, or that the index is out of
    // range. From here on the result is 1, even where the value stays undefined.
    if (!movie || index < 0 || index >= kPropertyCount)
        return 0;
    int32_t version = movie->getVersion();
    // Text fields and buttons have no timeline of their own to report.
    bool noTimeline = clip->kind() == 2 || clip->kind() == 3;
    // A movie's root node plays the movie's own timeline.
    ScriptThread* thread = node->thread() ? node->thread() : isRootOfItsMovie(node) ? movie : nullptr;
    switch (index) {
    case kPropCurrentFrame:
    case kPropTotalFrames:
    case kPropFramesLoaded: {
        if (noTimeline)
            return 1;
        int32_t frames = thread ? thread->frameCount() : 0;
        double value = frames;
        // Frames count from 0 inside and from 1 for script, so the first frame reads 1, and 0
        // means no timeline. A movie's root caps the loaded frames at the total, while other clips
        // report their total as loaded.
        if (index == kPropCurrentFrame)
            value = thread ? thread->currentFrame() + 1 : 0;
        else if (index == kPropFramesLoaded && isRootOfItsMovie(node))
            value = std::min(movie->framesLoaded(), frames);
        out->setNumber(classic, value);
        return 1;
    }
    case kPropVisible:
        out->setBoolean(getDisplayPropertyNumber(classic, player, node, index) != 0);
        return 1;
    case kPropTarget: {
        // The running code's own root is left out of the path.
        SecurityContext* current = player ? player->securityContexts().current() : nullptr;
        ScriptPlayer* running = current ? current->getScriptPlayer() : nullptr;
        SObject* contextRoot = running ? running->rootObject() : nullptr;
        setString(classic, out, TargetPath::of(node, '/', contextRoot, targetPathUsesVersion8(node)), version);
        return 1;
    }
    case kPropName: {
        const char* name = node->instanceName();
        setString(classic, out, name ? name : "", version);
        return 1;
    }
    case kPropDropTarget: {
        if (noTimeline)
            return 1;
        const char* path = node->dropTargetPath();
        setString(classic, out, path ? path : "", version);
        return 1;
    }
    case kPropUrl:
        setString(classic, out, shownUrl(player, node), version);
        return 1;
    case kPropHighQuality:
        // The answer is 2 when the quality is 2 and best quality is on, 1 when it is 2 without
        // that, and 0 otherwise or without a player.
        out->setNumber(classic, player && player->quality() == 2 ? (player->bestQuality() ? 2 : 1) : 0);
        return 1;
    case kPropFocusRect: {
        DisplayList* list = node->getDisplayList();
        bool shown = list ? list->showFocusRect() : true;
        // Movies up to version 5 get the display list's setting as a number. In later ones the
        // root reports that setting as a boolean, and other nodes report their own: null when
        // negative, otherwise whether it is nonzero.
        if (version <= 5) {
            out->setNumber(classic, shown ? 1 : 0);
        } else if (node->kind() == SCharacter::kMovieRoot) {
            out->setBoolean(shown);
        } else if (int32_t own = node->focusRect(); own < 0) {
            *out = ScriptAtom::fromBits(ScriptAtom::kNull);
        } else {
            out->setBoolean(own != 0);
        }
        return 1;
    }
    case kPropSoundBufTime:
        out->setNumber(classic, player ? player->soundBufferTime() : 0);
        return 1;
    case kPropQuality: {
        // Without a player or a quality name the value stays undefined, though the property still
        // counts as answered.
        const char* name = player ? player->qualityName() : nullptr;
        if (name)
            setString(classic, out, name, version);
        return 1;
    }
    default:
        out->setNumber(classic, getDisplayPropertyNumber(classic, player, node, index));
        return 1;
    }
}

bool clipDisplayPropertyOfNode(ClassicPlayer& classic, CorePlayer* player, void* node, int32_t index, ScriptAtom* out)
{
    ScriptObject* clip = clipPeerOf(classic, node, true);
    // True means that the property was recognised, and the value may still be undefined, as a
    // button's frame count is.
    return clip && getDisplayProperty(classic, player, clip, index, out) == 1;
}

} // namespace tapestry
