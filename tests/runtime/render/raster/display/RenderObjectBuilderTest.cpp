/*
 * Passes once RenderObjectBuilder.h compiles and the test binary links.
 */
#include <gtest/gtest.h>

#include "runtime/render/raster/display/RenderObjectBuilder.h"

TEST(RenderObjectBuilder, LibraryLinks) { SUCCEED(); }
