#pragma once

#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <string>

namespace tapestry::test {

inline bool sameRect(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

inline std::string describe(const SRECT& r)
{
    return "{" + std::to_string(r.xmin) + ", " + std::to_string(r.xmax) + ", " + std::to_string(r.ymin) + ", "
        + std::to_string(r.ymax) + "}";
}

// A stage of 100 x 100 pixels at supersample factor 4: the stage matrix scales twips by 0.2 into
// raster units and the main surface covers {0, 400, 0, 400}. Rectangles added to the surface's dirty
// list are grown by 8 raster units (two pixels) on every side and clipped to the surface. Its dirty
// list starts empty.
class DisplayStageFixture : public DisplayNodeFixture {
protected:
    DisplayStageFixture()
    {
        player.setRootMovieVersion(10);
        stage.mainSurface()->setPixelBuffer(&screen);
        stage.updateStageMatrix({ 0, 2000, 0, 2000 }, { 0, 0, 0, 0 }, 2, DisplayList::ShowAll);
        stage.mainSurface()->resetBounds();
        stage.getRoot()->clearFlags(SObject::kNeedsRedraw | SObject::kChildNeedsRedraw);
        stage.mainSurface()->forgetDirtyRects();
    }

    // A visible node showing c under parent (the root by default), drawing into parent's surface, at
    // the translation (twips).
    SObject* place(SCharacter* c, SObject* parent = nullptr, int32_t tx = 0, int32_t ty = 0)
    {
        if (!parent)
            parent = stage.getRoot();
        SObject* n = node();
        n->setCharacter(c);
        append(parent, n);
        if (DisplaySurface* surface = parent->surface()) {
            surface->addRef();
            n->setSurface(surface);
        }
        n->setVisible(true);
        n->matrix().tx = tx;
        n->matrix().ty = ty;
        return n;
    }

    testing::TestRasterHost rasterHost;
    PixelBuffer screen { 100, 100, PixelBuffer::kARGB32 };
    DisplayList stage { &player, &rasterHost };
};

} // namespace tapestry::test
