#pragma once

#include "runtime/movie/TagReader.h"
#include "runtime/render/codecs/DecodeLimits.h"

#include <cstdint>

namespace tapestry {

class BitmapBits;
class BitmapCache;
class CorePlayer;
class JpegDecoder;
class ScriptPlayer;

// One decode of a bitmap tag into its store: the header pass reads the tag and decides the decoder
// (lossless zlib data, JPEG with the movie's shared tables or its own, or image data recognised by
// its signature: PNG, GIF, JPEG XR, JPEG), the decode runs it in header-only or full mode, and finish applies
// what arrived during a background decode (a free, a change), asks the player to abort after a fatal
// decoder error, and adds a decoded store to the bitmap cache.
//
// Bitmap tags (after a 16-bit character id): 6 JPEG data using the shared tables; 20 and 36 lossless
// (format, width, height, palette size, zlib palette and rows; 36 with alpha); 21 image data; 35
// alpha offset, image data, zlib alpha plane; 90 alpha offset, deblocking, image data, alpha plane.
class ImageDecodeContext {
public:
    // The limits an image decode of the player's content is given: the player's bitmap size limits
    // and content version (none without a player).
    static DecodeLimits decodeLimits(CorePlayer* player);

    enum ImageType : int32_t {
        kNone = 0,
        kGif = 1,
        kPng = 2,
        kJpeg = 3,
        kJpegXr = 4,
        kTextureContainer = 5,
        kLossless = 6
    };

    // The shared tables are the movie's JPEG tables decoder (null without one); hasMovie false for a
    // store that belongs to no movie.
    ImageDecodeContext(
        BitmapBits& store, CorePlayer* player, BitmapCache* cache, JpegDecoder* sharedTables, bool hasMovie = true);

    // Reads the tag header and classifies the data; the image type.
    int32_t parseHeader(bool headerOnly);
    // Runs the decoder of the type (nothing after a failure).
    void decodeImage();
    void finish();

    bool failed() const { return m_failed; }
    bool abortPlayer() const { return m_abortPlayer; }
    int32_t imageType() const { return m_imageType; }
    int32_t tagCode() const { return m_tagCode; }
    TagReader& reader() { return m_reader; }

    // A bitmap of a movie's tags decoded at its first use (and again after its pixels were purged),
    // with the movie's player limits and JPEG tables; a store that has pixels or no tag data is
    // left alone. A decoder's fatal error aborts the player.
    static void decodeAtFirstUse(BitmapBits& store, ScriptPlayer* movie);
    // A store's pixels decoded now on the calling thread: waits for a pending background decode
    // instead when there is one; the store's lock and pin counts survive the decode.
    static void decodeCharacter(
        BitmapBits& store, CorePlayer* player, BitmapCache* cache, JpegDecoder* sharedTables, bool headerOnly);
    // Header pass, decode and finish of one context.
    static void buildBits(
        BitmapBits& store, CorePlayer* player, BitmapCache* cache, JpegDecoder* sharedTables, bool headerOnly);

private:
    void decodeWithSharedTables();
    void sniffJpegTag();
    void decodeLossless();
    void decodeJpeg();
    void decodePng();
    void decodeGif();
    void decodeJpegXr();
    // A VTF texture container, shown as its preview bitmap.
    void decodeTextureContainer();
    // The header pass or decode of a decoder that writes 32-bit words (PNG, JPEG XR).
    template <class Decoder> void decodeToFormat5(Decoder& decoder);

    BitmapBits& m_store;
    CorePlayer* m_player;
    BitmapCache* m_cache;
    JpegDecoder* m_sharedTables;
    bool m_hasMovie;
    TagReader m_reader;
    bool m_headerOnly = false;
    bool m_abortPlayer = false;
    bool m_failed = false;
    int32_t m_imageType = kNone;
    int32_t m_tagCode = 0;
    int32_t m_tagEnd = 0;
    int32_t m_dataLength = 0;
    uint16_t m_deblocking = 0;
};

} // namespace tapestry
