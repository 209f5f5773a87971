// The engine's pixel collision test of two overlapping 200 x 200 vector shapes (discs drawn through
// the display list's graphics), precise and not precise, beside the floor of the same work done
// directly: cairo drawing the two shapes into two A8 masks and pixman combining them with IN and
// counting the covered pixels.

#include "courseplayer/bindings/CoursePlayerLibrary.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace mvmplus;

// Each disc fills a box 200 on a side and the second is moved by (100, 50), so the boxes share x
// 100 to 200 and y 50 to 200. The centres lie about 112 apart, less than two radii (200), so the
// discs themselves overlap too.
constexpr double kSide = 200;
constexpr double kOffsetX = 100;
constexpr double kOffsetY = 50;

using QuietPlayer = tapestry::test::QuietTestPlayer;

// The player core with the platform and course player libraries, a security context for the
// display objects, and the container with its two discs.
struct Started {
    // The player's initialiser uses the fixture's collector and the registry, so both must stay
    // declared above it. Members are destroyed in reverse order, which also keeps them alive until
    // the player is gone.
    tbgc::test::GCFixture fixture;
    tapestry::ASyncManager registry;
    QuietPlayer player { &registry, fixture.gc };
    std::unique_ptr<tapestry::PlayerMvmCore> playerCore;
    tapestry::PlayerToplevel* toplevel = nullptr;
    tapestry::LoadedCoursePlayerLibrary course;
    // This root is given the address and size of the course member, so a Started must stay where
    // it was built. The same holds for heldRoot and held.
    std::unique_ptr<tbgc::GCRoot> root;
    tapestry::SecurityOrigin origin;
    std::unique_ptr<tapestry::SecurityContext> context;
    // The three atoms sit in one struct so that a single root can span them. They start as null
    // atoms, which gives the root valid values to scan before the sprites exist.
    struct Held {
        Atom container = nullObjectAtom;
        Atom first = nullObjectAtom;
        Atom second = nullObjectAtom;
    } held;
    std::unique_ptr<tbgc::GCRoot> heldRoot;

    Started()
    {
        playerCore = std::make_unique<tapestry::PlayerMvmCore>(&player, false, tapestry::apiLibrary());
        toplevel = playerCore->createPlayerToplevel();
        tapestry::installCoursePlayerLibrary();
        course = tapestry::loadCoursePlayerLibrary(toplevel, playerCore->apiDomain(), toplevel->apiDomainEnv());
        root = std::make_unique<tbgc::GCRoot>(fixture.gc, &course, sizeof(course));
        origin.kind = tapestry::kSandboxApplication;
        origin.url.set("app:/");
        context = std::make_unique<tapestry::SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
        // The root is registered before the first sprite is made, so a collection during a later
        // allocation still finds the sprites already stored.
        heldRoot = std::make_unique<tbgc::GCRoot>(fixture.gc, &held, sizeof(held));
        // The container must exist before the discs, because disc() adds its sprite to
        // held.container.
        held.container = sprite();
        held.first = disc(0, 0);
        held.second = disc(kOffsetX, kOffsetY);
    }
    Atom str(const char* text) { return stringAtom(playerCore->newStringUTF8(text, -1)); }
    Atom num(double value) { return numberAtom(playerCore.get(), value); }
    // The receiver goes into slot 0 of the argument array but is not counted. For beginFill with
    // two values the array holds three atoms and the count passed is 2.
    Atom call(Atom receiver, const char* name, std::vector<Atom> arguments)
    {
        arguments.insert(arguments.begin(), receiver);
        Multiname method(playerCore->findPublicNamespace(), playerCore->internConstantString(name));
        return toplevel->callProperty(receiver, &method, static_cast<int32_t>(arguments.size() - 1), arguments.data(),
            toplevel->toVTable(receiver));
    }
    Atom sprite()
    {
        ClassClosure* cls = toplevel->apiClass(api::ClassNumber::Sprite);
        // Construction follows the same convention as call(): slot 0 holds the class itself and
        // the count of 0 leaves it out.
        Atom argv[1] = { cls->toAtom() };
        return cls->construct(0, argv);
    }
    // Draws the circle around (100, 100) with radius 100, so it touches all four sides of the
    // local box from 0 to 200. The position is set on the sprite and not in the drawing, so both
    // discs have the same outline and differ only in x and y.
    Atom disc(double x, double y)
    {
        Atom made = sprite();
        Atom graphics = toplevel->getPublicProperty(made, "graphics");
        call(graphics, "beginFill", { num(0x336699), num(1) });
        call(graphics, "drawCircle", { num(kSide / 2), num(kSide / 2), num(kSide / 2) });
        call(graphics, "endFill", {});
        toplevel->setPublicProperty(made, "x", num(x));
        toplevel->setPublicProperty(made, "y", num(y));
        call(held.container, "addChild", { made });
        return made;
    }
};

Started& started()
{
    // Built on the first call and shared by later runs, so the setup cost stays out of the timed
    // loops. The object is never deleted, so none of its destructors run at process exit.
    static Started* once = new Started();
    return *once;
}

void BM_CollisionTest(benchmark::State& state)
{
    Started& s = started();
    bool precise = state.range(0) != 0;
    // The receiver is the class object itself, as CollisionTest is called on the class and not on
    // an instance. It is looked up once, outside the timed loop.
    Atom utils = s.toplevel->manifestClass(s.course.classes, courseplayer::ClassNumber::qxUtils)->toAtom();
    int32_t answer = 0;
    for (auto _ : state)
        answer = atomToInt32(
            s.call(utils, "CollisionTest", { s.held.container, s.held.first, s.held.second, booleanAtom(precise) }));
    // Reports the answer of the last iteration, which lets a reader see that the timed call did
    // find the overlap.
    state.counters["answer"] = answer;
}
BENCHMARK(BM_CollisionTest)->Arg(0)->Arg(1)->ArgName("precise")->Unit(benchmark::kMicrosecond);

// The floor: the two discs drawn by cairo into A8 masks of the overlap, combined by pixman with IN,
// the covered pixels counted.
void BM_CairoPixmanOverlap(benchmark::State& state)
{
    // The shared box is 100 by 150. One more column and row are added, giving masks of 101 by 151
    // pixels.
    int width = static_cast<int>(kSide - kOffsetX) + 1;
    int height = static_cast<int>(kSide - kOffsetY) + 1;
    int64_t covered = 0;
    for (auto _ : state) {
        cairo_surface_t* masks[2];
        for (int i = 0; i < 2; ++i) {
            masks[i] = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
            cairo_t* cr = cairo_create(masks[i]);
            // Pixel (0, 0) of both masks is the corner (100, 50) of the shared box, which is also
            // the second disc's own origin. The first disc is therefore shifted by (-100, -50),
            // putting its centre at (0, 50), while the second keeps its centre at (100, 100).
            double x = i == 0 ? -kOffsetX : 0;
            double y = i == 0 ? -kOffsetY : 0;
            cairo_arc(cr, x + kSide / 2, y + kSide / 2, kSide / 2, 0, 2 * M_PI);
            cairo_fill(cr);
            cairo_destroy(cr);
            // Cairo may hold back drawing, so the surface has to be flushed before its bytes are
            // read directly.
            cairo_surface_flush(masks[i]);
        }
        // The pixman images wrap the cairo surfaces' own memory without copying it, so the
        // surfaces must outlive them.
        pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8, width, height,
            reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(masks[0])),
            cairo_image_surface_get_stride(masks[0]));
        pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8, width, height,
            reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(masks[1])),
            cairo_image_surface_get_stride(masks[1]));
        // IN multiplies the target by the source's alpha and writes the result into the second
        // mask, so masks[1] holds the combined coverage from here on.
        pixman_image_composite32(PIXMAN_OP_IN, source, nullptr, target, 0, 0, 0, 0, 0, 0, width, height);
        const unsigned char* data = cairo_image_surface_get_data(masks[1]);
        // Rows are padded to a multiple of four bytes, so a width of 101 gives a stride of 104.
        // Indexing by width would drift further off with each row.
        int stride = cairo_image_surface_get_stride(masks[1]);
        covered = 0;
        // Only pixels fully covered by both discs count. An edge pixel with coverage 128 in one
        // mask and 255 in the other combines to 128 and is left out.
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                covered += data[row * stride + column] == 255;
        // The wrappers are released first, while the memory they point into still exists.
        pixman_image_unref(source);
        pixman_image_unref(target);
        cairo_surface_destroy(masks[0]);
        cairo_surface_destroy(masks[1]);
    }
    state.counters["covered"] = static_cast<double>(covered);
}
BENCHMARK(BM_CairoPixmanOverlap)->Unit(benchmark::kMicrosecond);

} // namespace
