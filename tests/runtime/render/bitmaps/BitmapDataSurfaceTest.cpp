/*
 * Exercises the life of a BitmapDataSurface and of the BitmapDataRef that holds it: creation,
 * pixel access, change notices, memory accounting, and the scaled and texture copies derived from
 * the pixels. TestBitmapHost stands between the surface and the player and records buffer
 * creation, registrations, invalidations and accounted bytes, which the tests read back. A surface
 * takes its pixels from a size and colour, from another surface, or from a movie bitmap that is
 * copied only when needed. Hosts, textures and movie bitmaps are declared before the surfaces that
 * use them, so they are destroyed later.
 */
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "tests/runtime/render/bitmaps/BitmapDataTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using namespace bitmaptest;

// Version 9 allows 2880 on a side, version 12 allows 8191 and also limits the area: 8191 * 2048 =
// 16,775,168 pixels pass, 8191 * 2049 = 16,783,359 do not. Zero and negative sizes are refused
// too.
TEST(BitmapDataSurface, SizesFollowThePlayersRuleForTheContentVersion)
{
    struct Case {
        int32_t width;
        int32_t height;
        int32_t version;
        bool created;
    };
    const Case cases[] = { { 0, 10, 13, false }, { 10, 0, 13, false }, { -4, 10, 13, false }, { 2880, 1, 9, true },
        { 2881, 1, 9, false }, { 8192, 1, 12, false }, { 8191, 2048, 12, true }, { 8191, 2049, 12, false } };
    for (const Case& c : cases) {
        TestBitmapHost host(c.version);
        // A refused size still gives a usable object, one with no image and width 0, so callers
        // have to ask hasImage().
        SurfaceHolder surface(new BitmapDataSurface(&host, c.width, c.height, false, 0, true));
        EXPECT_EQ(surface->hasImage(), c.created) << c.width << "x" << c.height << " at " << c.version;
        EXPECT_EQ(surface->getWidth(), c.created ? c.width : 0);
        if (c.created) {
            // Comparing whole vectors also proves that exactly one buffer was created and
            // registered.
            EXPECT_EQ(host.createdFlags, std::vector<uint32_t> { 0x10101 });
            EXPECT_EQ(host.registeredKinds, std::vector<int32_t> { BitmapDataHost::kSurfacePixels });
        }
    }
}

// Colour 0xFF with alpha 0x80 is stored as 0x80. Reading divides by the alpha again, and rounding
// on the way may cost one step, hence the tolerance for red.
TEST(BitmapDataSurface, TransparentPixelsAreStoredPremultiplied)
{
    TestBitmapHost host;
    SurfaceHolder surface(new BitmapDataSurface(&host, 4, 3, true, 0x80FF0000u, false));
    ASSERT_TRUE(surface->hasImage());
    EXPECT_EQ(storedWord(*surface->pixels(), 3, 2), 0x80800000u);
    uint32_t read = surface->getPixel32(3, 2);
    EXPECT_EQ(read >> 24, 0x80u);
    EXPECT_NEAR(static_cast<int>((read >> 16) & 0xff), 0xFF, 1);
    EXPECT_EQ(read & 0xffff, 0u);

    // An opaque surface ignores the alpha of the fill colour: 0x00 given, 0xFF read.
    SurfaceHolder opaque(new BitmapDataSurface(&host, 2, 2, false, 0x00123456u, false));
    EXPECT_EQ(opaque->getPixel32(1, 1), 0xFF123456u);
}

// setPixel changes the colour and multiplies it by the alpha already stored, while setPixel32
// replaces both. Over alpha 0 the colour therefore vanishes, and over 0x80 full blue is stored as
// 0x80.
TEST(BitmapDataSurface, SetPixelKeepsTheStoredAlpha)
{
    TestBitmapHost host;
    SurfaceHolder transparent(new BitmapDataSurface(&host, 2, 2, true, 0, false));
    transparent->setPixel(0, 0, 0x00FF00);
    EXPECT_EQ(storedWord(*transparent->pixels(), 0, 0), 0u);
    transparent->setPixel32(1, 0, 0x80FF0000u);
    transparent->setPixel(1, 0, 0x0000FF);
    EXPECT_EQ(storedWord(*transparent->pixels(), 1, 0), 0x80000080u);

    SurfaceHolder opaque(new BitmapDataSurface(&host, 2, 2, false, 0, false));
    opaque->setPixel(0, 0, 0x00FF00);
    EXPECT_EQ(storedWord(*opaque->pixels(), 0, 0), 0xFF00FF00u);
    // The alpha 0x12 is dropped and the green stored at full strength, not premultiplied by it.
    opaque->setPixel32(1, 1, 0x1200FF00u);
    EXPECT_EQ(storedWord(*opaque->pixels(), 1, 1), 0xFF00FF00u);
}

TEST(BitmapDataSurface, AccessOutsideTheBoundsReadsZeroAndWritesNothing)
{
    TestBitmapHost host;
    int slot = 0;
    SurfaceHolder surface(new BitmapDataSurface(&host, 3, 3, false, 0xFFFFFF, false));
    // A user is registered so that a stray write would be noticed; without one the invalidation
    // list would stay empty in any case.
    surface->retain(fakeUser(slot));
    for (SPOINT p : { SPOINT { -1, 0 }, SPOINT { 0, -1 }, SPOINT { 3, 0 }, SPOINT { 0, 3 }, SPOINT { INT32_MIN, 1 } }) {
        EXPECT_EQ(surface->getPixel32(p.x, p.y), 0u);
        surface->setPixel32(p.x, p.y, 0xFF000000u);
        surface->setPixel(p.x, p.y, 0);
    }
    EXPECT_TRUE(host.invalidations.empty());
    surface->release(fakeUser(slot));

    // Built from the host alone, a surface has no image and a count of 0, unlike one built with a
    // size, which starts at 1. Reading from it still gives 0.
    SurfaceHolder empty(new BitmapDataSurface(&host));
    EXPECT_EQ(empty->refCount(), 0);
    EXPECT_EQ(empty->getPixel32(0, 0), 0u);
    EXPECT_FALSE(empty->hasImage());
}

// Callers count rows from the top whatever the memory order is. Both ways of reading, the raw word
// and getPixel32, must agree on a flipped buffer.
TEST(BitmapDataSurface, BottomUpBuffersAddressTheTopRowFirst)
{
    TestBitmapHost host;
    host.bottomUp = true;
    SurfaceHolder surface(new BitmapDataSurface(&host, 3, 2, false, 0, false));
    ASSERT_TRUE(surface->pixels()->isFlipped());
    surface->setPixel32(0, 0, 0xFF112233u);
    surface->setPixel32(2, 1, 0xFF445566u);
    EXPECT_EQ(storedWord(*surface->pixels(), 0, 0), 0xFF112233u);
    EXPECT_EQ(storedWord(*surface->pixels(), 2, 1), 0xFF445566u);
    EXPECT_EQ(surface->getPixel32(0, 0), 0xFF112233u);
    // The other row still holds black, so the write to (0, 0) did not land in the bottom row.
    EXPECT_EQ(surface->getPixel32(0, 1), 0xFF000000u);
}

TEST(BitmapDataSurface, UsersHearOfChangesOnlyWhileUnlocked)
{
    TestBitmapHost host;
    int slot = 0;
    SurfaceHolder surface(new BitmapDataSurface(&host, 4, 4, true, 0, false));
    surface->retain(fakeUser(slot));
    // One count belongs to the creator and one to the user.
    EXPECT_EQ(surface->refCount(), 2);
    surface->setPixel32(1, 2, 0xFFFFFFFFu);
    ASSERT_EQ(host.invalidations.size(), 1u);
    EXPECT_EQ(host.invalidations[0].first, fakeUser(slot));
    EXPECT_EQ(host.invalidations[0].second.xmin, 1);
    EXPECT_EQ(host.invalidations[0].second.xmax, 2);

    // A write under the lock takes effect at once and can be read back, but its notice is held
    // until unlock. The one notice that follows reaches to (4, 4) and so covers pixel (3, 3).
    surface->lock();
    surface->setPixel32(3, 3, 0xFFFFFFFFu);
    EXPECT_EQ(surface->getPixel32(3, 3), 0xFFFFFFFFu);
    EXPECT_EQ(host.invalidations.size(), 1u);
    surface->unlock(nullptr);
    ASSERT_EQ(host.invalidations.size(), 2u);
    EXPECT_EQ(host.invalidations[1].second.xmax, 4);
    EXPECT_EQ(host.invalidations[1].second.ymax, 4);

    surface->release(fakeUser(slot));
    EXPECT_FALSE(surface->hasUser(fakeUser(slot)));
    // After release the former user gets no more notices, so the count stays at 2.
    surface->setPixel32(0, 0, 0);
    EXPECT_EQ(host.invalidations.size(), 2u);
}

// Bytes are width * height * 4 and count only between attaching and detaching. Disposing gives
// them back early, and the later setAttached(false) must not subtract them again.
TEST(BitmapDataSurface, MemoryIsAccountedWhileAttached)
{
    TestBitmapHost host;
    {
        SurfaceHolder surface(new BitmapDataSurface(&host, 10, 5, true, 0, false));
        EXPECT_EQ(host.accounted, 0);
        surface->setAttached(true);
        EXPECT_EQ(host.accounted, 10 * 5 * 4);
        surface->dispose();
        EXPECT_EQ(host.accounted, 0);
        EXPECT_EQ(surface->getWidth(), 0);
        EXPECT_FALSE(surface->hasImage());
        surface->setAttached(false);
    }
    {
        // Here the surface is destroyed while still attached; the destructor has to return the 256
        // bytes, which the check after the block confirms.
        SurfaceHolder surface(new BitmapDataSurface(&host, 8, 8, false, 0, false));
        surface->setAttached(true);
        EXPECT_EQ(host.accounted, 8 * 8 * 4);
    }
    EXPECT_EQ(host.accounted, 0);
}

TEST(BitmapDataSurface, LibraryBitmapsAreCopiedOnFirstUse)
{
    TestBitmapHost host;
    BitmapBits bits;
    ASSERT_TRUE(bits.allocate(5, 3, 2, nullptr, false, true));
    bits.setHasAlpha(true);
    // The pixel memory is written only between lockBits and unlockBits.
    bits.lockBits(1);
    auto* words = reinterpret_cast<uint32_t*>(bits.getPixels());
    words[0] = 0x80400000u;
    // Rows may be padded, so the second row is found through rowBytes, not the width. This is
    // pixel (2, 1).
    words[bits.rowBytes() / 4 + 2] = 0xFF00FF00u;
    bits.unlockBits();

    int slot = 0;
    SurfaceHolder surface(new BitmapDataSurface(&host, &bits));
    surface->retain(fakeUser(slot));
    // Until the copy is made the surface holds one use of the movie bitmap and takes size and
    // transparency from it. hasImage() is true while pixels() is still null, so the one does not
    // imply the other.
    EXPECT_EQ(host.sourceUses, 1);
    EXPECT_EQ(surface->getWidth(), 3);
    EXPECT_EQ(surface->getHeight(), 2);
    EXPECT_TRUE(surface->isTransparent());
    EXPECT_TRUE(surface->hasImage());
    EXPECT_EQ(surface->pixels(), nullptr);

    // Copies the words unchanged, since the movie bitmap is already premultiplied, then gives back
    // its use of the source. Registered users are told, as the image now lives in another buffer.
    surface->realizeFromSource();
    ASSERT_NE(surface->pixels(), nullptr);
    EXPECT_EQ(surface->pendingSource(), nullptr);
    EXPECT_EQ(host.sourceUses, 0);
    EXPECT_FALSE(host.forcedRelease);
    EXPECT_EQ(storedWord(*surface->pixels(), 0, 0), 0x80400000u);
    EXPECT_EQ(surface->getPixel32(2, 1), 0xFF00FF00u);
    EXPECT_FALSE(host.invalidations.empty());
    surface->release(fakeUser(slot));
}

// What a copy does depends on the original: existing pixels are cloned into a new buffer, a
// pending movie bitmap is shared with one more use, and an empty surface gives an empty copy.
TEST(BitmapDataSurface, CopiesShareASourceOrCopyThePixels)
{
    TestBitmapHost host;
    SurfaceHolder original(new BitmapDataSurface(&host, 3, 3, true, 0x40FFFFFFu, false));
    original->setPixel32(1, 1, 0xFF102030u);
    SurfaceHolder copy(new BitmapDataSurface(&host, *original, false));
    ASSERT_TRUE(copy->hasImage());
    EXPECT_NE(copy->pixels(), original->pixels());
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(storedWord(*copy->pixels(), x, y), storedWord(*original->pixels(), x, y));
    }
    EXPECT_EQ(host.registeredKinds.back(), BitmapDataHost::kClonedPixels);

    BitmapBits bits;
    ASSERT_TRUE(bits.allocate(5, 2, 2, nullptr, false, true));
    SurfaceHolder library(new BitmapDataSurface(&host, &bits));
    SurfaceHolder shared(new BitmapDataSurface(&host, *library, false));
    EXPECT_EQ(shared->pendingSource(), &bits);
    // One use for each of the two surfaces, so either can let go of the bitmap without taking it
    // from the other.
    EXPECT_EQ(host.sourceUses, 2);

    SurfaceHolder empty(new BitmapDataSurface(&host));
    SurfaceHolder emptyCopy(new BitmapDataSurface(&host, *empty, false));
    EXPECT_FALSE(emptyCopy->hasImage());
}

// A scaled copy is drawn on request and kept. It is drawn again only when the pixels changed or
// another size is asked for; otherwise the same buffer comes back without a draw.
TEST(BitmapDataSurface, ScaledCopiesAreRedrawnOnlyAfterChanges)
{
    TestBitmapHost host;
    SurfaceHolder surface(new BitmapDataSurface(&host, 8, 8, true, 0, false));
    surface->setAttached(true);
    PixelBuffer* copy = surface->updateScaledCopy(4, 4, 4);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->width(), 4);
    EXPECT_EQ(host.draws, 1);
    EXPECT_EQ(host.registeredKinds.back(), BitmapDataHost::kScaledCopy);
    // The copy is accounted beside the pixels: 256 + 64 = 320 bytes.
    EXPECT_EQ(host.accounted, 8 * 8 * 4 + 4 * 4 * 4);
    EXPECT_EQ(surface->updateScaledCopy(4, 4, 4), copy);
    EXPECT_EQ(host.draws, 1);
    surface->setPixel32(0, 0, 0xFFFFFFFFu);
    // The write only marks the copy as outdated; the drawing waits for the next request.
    EXPECT_FALSE(surface->scaledCopyCurrent());
    surface->updateScaledCopy(4, 4, 4);
    EXPECT_EQ(host.draws, 2);
    // A new size needs a new drawing although the pixels are unchanged. From here on only the
    // newly returned pointer is used.
    PixelBuffer* larger = surface->updateScaledCopy(6, 5, 4);
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(larger->height(), 5);
    EXPECT_EQ(host.draws, 3);
    surface->dispose();
    EXPECT_EQ(surface->scaledCopy(), nullptr);
    EXPECT_EQ(host.accounted, 0);
}

TEST(BitmapDataSurface, TextureCopiesFollowThePixelsAndTheirGpuObject)
{
    TestBitmapHost host;
    {
        SurfaceHolder plain(new BitmapDataSurface(&host, 4, 4, false, 0, false));
        // Without a texture from the host there is no copy, and asking a second time gives the
        // same answer.
        EXPECT_EQ(plain->getTextureCopy(), nullptr);
        EXPECT_EQ(plain->getTextureCopy(), nullptr);
    }
    RecordingTexture texture;
    host.texture = &texture;
    SurfaceHolder surface(new BitmapDataSurface(&host, 6, 3, true, 0, false));
    surface->setAttached(true);
    PixelBuffer* copy = surface->getTextureCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(host.createdFlags.back(), BitmapDataSurface::kTextureFlag);
    // One update takes the texture memory once and ends once, with a rectangle covering the full 6
    // by 3 pixels.
    EXPECT_EQ(texture.takes, 1);
    EXPECT_EQ(texture.ends, 1);
    EXPECT_EQ(texture.lastRect.xmax, 6);
    EXPECT_EQ(texture.lastRect.ymax, 3);
    // Pixels and texture copy have the same size, so the bytes double to 144.
    EXPECT_EQ(host.accounted, 2 * 6 * 3 * 4);
    EXPECT_EQ(surface->getTextureCopy(), copy);
    EXPECT_EQ(texture.takes, 1);
    surface->setPixel32(0, 0, 0xFFFFFFFFu);
    EXPECT_NE(surface->getTextureCopy(), nullptr);
    EXPECT_EQ(texture.takes, 2);
    // The GPU object asks for renewal, which forces another upload although no pixel changed.
    texture.renew = true;
    surface->getTextureCopy();
    EXPECT_EQ(texture.takes, 3);
    texture.renew = false;

    // A library bitmap not copied yet is drawn into the copy from the movie bitmap.
    BitmapBits bits;
    ASSERT_TRUE(bits.allocate(5, 2, 2, nullptr, false, true));
    bits.setHasAlpha(true);
    bits.lockBits(1);
    reinterpret_cast<uint32_t*>(bits.getPixels())[1] = 0x80400000u;
    bits.unlockBits();
    SurfaceHolder library(new BitmapDataSurface(&host, &bits));
    // The copy is filled straight from the movie bitmap, so the surface keeps pixels() at null and
    // the source stays pending.
    PixelBuffer* drawn = library->getTextureCopy();
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(library->pixels(), nullptr);
    EXPECT_EQ(storedWord(*drawn, 1, 0), 0x80400000u);
    EXPECT_EQ(storedWord(*drawn, 0, 0), 0u);
    EXPECT_EQ(host.registeredKinds.back(), BitmapDataHost::kTextureCopy);
    // Three updates came from the first surface and this is the fourth.
    EXPECT_EQ(texture.ends, 4);
    int32_t registered = host.registered;
    library->dispose();
    // Only the texture copy was registered for this surface, so disposing it removes a single
    // registration.
    EXPECT_EQ(host.registered, registered - 1);
}

TEST(BitmapDataRef, HoldsCountsAndGrowsItsChangedArea)
{
    TestBitmapHost host;
    int slot = 0;
    // Held by a plain pointer because the references below manage its life; it must not be used
    // after the outer block.
    auto* surface = new BitmapDataSurface(&host, 4, 4, false, 0, false);
    {
        // Without an owner the reference takes over the creator's count; an owner adds one.
        BitmapDataRef unowned(surface, nullptr, nullptr);
        EXPECT_EQ(surface->refCount(), 1);
        {
            BitmapDataRef owned(surface, fakeUser(slot), nullptr);
            EXPECT_EQ(surface->refCount(), 2);
            EXPECT_TRUE(surface->hasUser(fakeUser(slot)));
            EXPECT_EQ(owned.pixelSnapping(), BitmapDataRef::kSnapAuto);
            EXPECT_FALSE(owned.smoothing());
            EXPECT_TRUE(owned.changedRect().isEmpty());
            owned.addChangedRect(SRECT::empty());
            EXPECT_TRUE(owned.changedRect().isEmpty());
            // Each added area grows by one pixel on every side before it is joined. Columns 2-3
            // become 1-4 and 0-1 become -1-2, together -1 to 4; the rows give -1 to 3 likewise. An
            // empty area is not grown, as the check before shows.
            owned.addChangedRect({ 2, 3, 1, 2 });
            owned.addChangedRect({ 0, 1, 0, 1 });
            const SRECT& changed = owned.changedRect();
            EXPECT_EQ(changed.xmin, -1);
            EXPECT_EQ(changed.xmax, 4);
            EXPECT_EQ(changed.ymin, -1);
            EXPECT_EQ(changed.ymax, 3);
        }
        // The inner reference has returned its count and removed its owner from the users.
        EXPECT_EQ(surface->refCount(), 1);
        EXPECT_FALSE(surface->hasUser(fakeUser(slot)));
    }
    // The last count went with the unowned reference, and the surface with it.
    EXPECT_EQ(host.accounted, 0);
}

} // namespace
} // namespace tapestry
