/*
 * Decodes JPEG data from a JpegSource through libjpeg into a 32-bit pixel store, optionally
 * smoothing block edges. open builds the library state and reads the first header; setSource can
 * then swap the input while keeping the library object and its tables. decode makes sure an image
 * header is present, runs decodeRows and closes the image with finish, so that a following image
 * can be read from the same state. Library calls that may fail go through guarded wrappers, whose
 * negative results end up in m_lastError.
 */
#include "runtime/render/codecs/JpegDecoder.h"

#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/codecs/JpegSource.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace tapestry {

namespace {

constexpr int32_t kInputBufferSize = 512;
constexpr uint32_t kMaxOutputSide = 65500;

// The error manager: library errors jump back to the guarded call that started the library work.
// Only the plain functions below set the jump point; they hold nothing that needs destroying, and
// no frame between the library's error and them is one of ours with destructors.
struct JpegErrors {
    // Has to stay the first member: errorExit casts the library's error manager pointer back to
    // JpegErrors.
    jpeg_error_mgr manager;
    jmp_buf jump;
    int code;
};

} // namespace

// One zeroed block holds everything the library points into, so it must stay at its address from
// open until close.
struct JpegDecodeState {
    jpeg_decompress_struct decompress;
    JpegErrors errors;
    jpeg_source_mgr source;
    JpegSource* reader;
    JOCTET buffer[kInputBufferSize];
    // Tells close whether there is a library object to destroy.
    bool created;
    // An image header has been read and its image not yet finished; finish clears it so that the
    // next decode looks for a new header.
    bool headerRead;
    // Some bytes of the current source have been handed to the library.
    bool sourceStarted;
    bool segmentSeen;
    uint16_t segmentStrength;
};

namespace {

// Works once open has set client_data, which happens before the first header read can trigger a
// source callback.
JpegDecodeState* stateOf(j_decompress_ptr cinfo) { return static_cast<JpegDecodeState*>(cinfo->client_data); }

// The library requires that this handler does not return, so it stores the message code and jumps
// to the guarded call in progress.
void errorExit(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    errors->code = cinfo->err->msg_code;
    longjmp(errors->jump, 1);
}

// Warnings about damaged data are dropped without stopping the decode, and nothing is printed.
void ignoreMessage(j_common_ptr, int) { }
void ignoreOutput(j_common_ptr) { }
void ignoreFormat(j_common_ptr, char* buffer)
{
    if (buffer)
        buffer[0] = 0;
}
void ignoreReset(j_common_ptr) { }

// Failures must be negative, because 0 and above are library results. An error without a positive
// code therefore becomes -1.
int failureCode(const JpegErrors& errors) { return errors.code > 0 ? -errors.code : -1; }

// The guarded calls: each answers the library's result, or minus the message code of an error.
__attribute__((noinline)) int guardedCreate(JpegDecodeState* state)
{
    // Control arrives here a second time after an error. The jump target is valid only while this
    // function is running, which is why each wrapper sets its own.
    if (setjmp(state->errors.jump))
        return failureCode(state->errors);
    jpeg_create_decompress(&state->decompress);
    return 0;
}

__attribute__((noinline)) int guardedSaveMarkers(JpegDecodeState* state)
{
    if (setjmp(state->errors.jump))
        return failureCode(state->errors);
    // Keeps APP14 segments up to their full length in the marker list. This has to be requested
    // before the header is read, or findDeblockingSegment would have nothing to look through.
    jpeg_save_markers(&state->decompress, JPEG_APP0 + 14, 0xffff);
    return 0;
}

__attribute__((noinline)) int guardedReadHeader(JpegDecodeState* state, bool requireImage)
{
    if (setjmp(state->errors.jump))
        return failureCode(state->errors);
    // Without requireImage, a stream holding only tables is a normal result and not an error.
    return jpeg_read_header(&state->decompress, requireImage ? TRUE : FALSE);
}

__attribute__((noinline)) int guardedStart(JpegDecodeState* state)
{
    if (setjmp(state->errors.jump))
        return failureCode(state->errors);
    // A result of 0 would mean that the library ran out of input, but fillInputBuffer always
    // supplies some.
    return jpeg_start_decompress(&state->decompress) ? 1 : 0;
}

__attribute__((noinline)) int guardedReadRow(JpegDecodeState* state, JSAMPROW row)
{
    if (setjmp(state->errors.jump))
        return failureCode(state->errors);
    return static_cast<int>(jpeg_read_scanlines(&state->decompress, &row, 1));
}

__attribute__((noinline)) int guardedFinish(JpegDecodeState* state)
{
    if (setjmp(state->errors.jump))
        return failureCode(state->errors);
    return jpeg_finish_decompress(&state->decompress) ? 1 : 0;
}

// Nothing to prepare: an empty buffer makes the library call fillInputBuffer, and bytes left over
// from a tables-only stream stay available for the next header.
void initSource(j_decompress_ptr) { }

boolean fillInputBuffer(j_decompress_ptr cinfo)
{
    JpegDecodeState* state = stateOf(cinfo);
    int32_t count = state->reader ? state->reader->readBytes(state->buffer, kInputBufferSize) : 0;
    if (count <= 0) {
        // No more data reads as the end of the image.
        state->buffer[0] = 0xff;
        // A made-up end marker lets the library finish a truncated image instead of waiting for
        // input.
        state->buffer[1] = JPEG_EOI;
        count = 2;
    }
    state->source.next_input_byte = state->buffer;
    state->source.bytes_in_buffer = static_cast<size_t>(count);
    // Image data of movies (and the image movie a loaded JPEG file becomes) may begin with an end of
    // image and a start of image marker before the image's own start: that pair carries nothing, and
    // the library would refuse a stream that does not begin with its start marker.
    static constexpr JOCTET kLeadingPair[4] = { 0xff, JPEG_EOI, 0xff, 0xd8 };
    // Checked only on the first fill of a source. Data beginning FF D9 FF D8 FF D8 is passed on
    // from the second FF D8.
    if (!state->sourceStarted && count >= 4 && std::memcmp(state->buffer, kLeadingPair, 4) == 0) {
        state->source.next_input_byte += 4;
        state->source.bytes_in_buffer -= 4;
    }
    state->sourceStarted = true;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr& source = stateOf(cinfo)->source;
    auto n = static_cast<size_t>(count);
    // Skipping 1000 bytes with 100 buffered leaves 900, one refill of 512 leaves 388, and a second
    // refill leaves 124 bytes unread. An exhausted reader still yields two marker bytes per
    // refill, so the loop ends.
    while (n > source.bytes_in_buffer) {
        n -= source.bytes_in_buffer;
        fillInputBuffer(cinfo);
    }
    source.next_input_byte += n;
    source.bytes_in_buffer -= n;
}

// Leaves the reader behind the APPn segments that directly follow the image data, when there are
// any and they have arrived; otherwise where the buffered reads left it.
void termSource(j_decompress_ptr cinfo)
{
    JpegDecodeState* state = stateOf(cinfo);
    JpegSource* reader = state->reader;
    if (!reader)
        return;
    // The reader is ahead of the library by whatever is still buffered: at position 1024 with 100
    // bytes unread, the image data ended at 924.
    int32_t left = reader->position();
    int64_t at = int64_t { left } - static_cast<int64_t>(state->source.bytes_in_buffer);
    int64_t accepted = -1;
    while (!reader->overrun() && reader->end() - at >= 4 && at >= 0) {
        uint8_t head[4];
        reader->setPosition(static_cast<int32_t>(at));
        if (reader->readBytes(head, 4) != 4 || head[0] != 0xff || head[1] < 0xe0 || head[1] > 0xef)
            break;
        int64_t length = head[2] << 8 | head[3];
        // The length field counts its own two bytes but not the marker's: a segment at 924 with
        // length 16 ends at 942.
        int64_t segmentEnd = at + 2 + length;
        if (length >= 3 && segmentEnd > reader->end())
            break;
        accepted = at = segmentEnd;
    }
    // Probing moved the reader, so its old position has to be restored when no segment was
    // accepted.
    reader->setPosition(accepted >= 0 ? static_cast<int32_t>(accepted) : left);
}

// The deblocking segment of the image just read: APP14, at least 9 bytes, "Lumen", version 0, then
// the strength.
void findDeblockingSegment(JpegDecodeState* state)
{
    // Reset first, so that an image without the segment does not inherit the strength of the one
    // before.
    state->segmentSeen = false;
    state->segmentStrength = 0;
    for (jpeg_saved_marker_ptr marker = state->decompress.marker_list; marker; marker = marker->next) {
        const JOCTET* d = marker->data;
        if (marker->marker != JPEG_APP0 + 14 || marker->data_length < 9 || std::memcmp(d, "Lumen", 5) != 0)
            continue;
        if ((d[5] << 8 | d[6]) != 0)
            continue;
        state->segmentSeen = true;
        // Big-endian, with 256 standing for a factor of one: bytes 01 80 give 384, or 1.5. If
        // several segments match, the last one wins.
        state->segmentStrength = static_cast<uint16_t>(d[7] << 8 | d[8]);
    }
}

uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Limits a correction d by the threshold t: small steps are corrected in full, larger ones less
// and less, and from 2t on, where a step is likely real picture detail, not at all. With t = 4, 3
// stays 3, 5 becomes 3, -6 becomes -2 and 8 becomes 0.
int32_t tent(int32_t d, int32_t t)
{
    if (t < 1)
        return 0;
    if (std::abs(d) < t)
        return d;
    if (d >= t && d < 2 * t)
        return 2 * t - d;
    if (d <= -t && d > -2 * t)
        return -2 * t - d;
    return 0;
}

} // namespace

JpegDecoder::~JpegDecoder() { close(); }

// Unlike close, this also forgets the limits and the last error.
void JpegDecoder::clear()
{
    close();
    m_limits = {};
    m_lastError = 0;
}

// Succeeds for a stream that holds only tables too; headerRead then stays false and the image
// header is read later. If the header fails, the state is kept until the next open, clear or
// close, so the sizes and setSource still have something to work on.
bool JpegDecoder::open(JpegSource* reader, bool* badHuffmanTable, const DecodeLimits& limits)
{
    if (badHuffmanTable)
        *badHuffmanTable = false;
    close();
    m_limits = limits;
    // The zero fill matters: the flags start false and the source buffer starts empty.
    m_state = static_cast<JpegDecodeState*>(std::calloc(1, sizeof(JpegDecodeState)));
    if (!m_state)
        return false;
    JpegDecodeState* state = m_state;
    // Fills in the complete default manager, so the replacements have to come after it.
    jpeg_std_error(&state->errors.manager);
    state->errors.manager.error_exit = errorExit;
    state->errors.manager.emit_message = ignoreMessage;
    state->errors.manager.output_message = ignoreOutput;
    state->errors.manager.format_message = ignoreFormat;
    state->errors.manager.reset_error_mgr = ignoreReset;
    // Creation can already raise an error, so the handler must be attached before it.
    state->decompress.err = &state->errors.manager;
    int result = guardedCreate(state);
    if (result < 0) {
        m_lastError = result;
        std::free(m_state);
        m_state = nullptr;
        return false;
    }
    state->created = true;
    state->decompress.client_data = state;
    state->source.init_source = initSource;
    state->source.fill_input_buffer = fillInputBuffer;
    state->source.skip_input_data = skipInputData;
    state->source.resync_to_restart = jpeg_resync_to_restart;
    state->source.term_source = termSource;
    state->decompress.src = &state->source;
    state->reader = reader;
    guardedSaveMarkers(state);
    result = guardedReadHeader(state, false);
    if (result < 0) {
        m_lastError = result;
        // Lets the caller tell a broken Huffman table from other damage; failureCode has negated
        // the library's code.
        if (badHuffmanTable)
            *badHuffmanTable = result == -JERR_BAD_HUFF_TABLE;
        // Aborting drops the current image but leaves the library object usable.
        jpeg_abort_decompress(&state->decompress);
        return false;
    }
    m_lastError = 0;
    state->headerRead = result == JPEG_HEADER_OK;
    if (state->headerRead)
        findDeblockingSegment(state);
    return true;
}

// Keeps the library object with the tables read so far, so an image stored without its tables can
// follow a tables-only stream. Unread bytes of the old source are discarded, and the leading
// marker pair may be skipped again.
void JpegDecoder::setSource(JpegSource* reader)
{
    if (!m_state)
        return;
    m_state->reader = reader;
    m_state->source.next_input_byte = nullptr;
    m_state->source.bytes_in_buffer = 0;
    m_state->sourceStarted = false;
}

// Reads a header only if none is pending, so readInfo followed by decode does not consume two. At
// this point a stream without an image is an error.
bool JpegDecoder::ensureImageHeader()
{
    if (!m_state)
        return false;
    if (m_state->headerRead)
        return true;
    int result = guardedReadHeader(m_state, true);
    if (result != JPEG_HEADER_OK) {
        m_lastError = result < 0 ? result : -1;
        jpeg_abort_decompress(&m_state->decompress);
        return false;
    }
    m_state->headerRead = true;
    findDeblockingSegment(m_state);
    return true;
}

// Failure is not reported here: without a state both sizes are 0. A row takes four bytes per
// pixel, so a width of 100 gives 400.
void JpegDecoder::readInfo(PixelStore* target)
{
    ensureImageHeader();
    int32_t width = static_cast<int32_t>(imageWidth());
    int32_t height = static_cast<int32_t>(imageHeight());
    target->setFormat(5);
    target->setSize(width, height, 4 * width);
}

uint32_t JpegDecoder::imageWidth() const { return m_state ? m_state->decompress.image_width : 0; }

uint32_t JpegDecoder::imageHeight() const { return m_state ? m_state->decompress.image_height : 0; }

void JpegDecoder::close()
{
    if (!m_state)
        return;
    if (m_state->created)
        jpeg_destroy_decompress(&m_state->decompress);
    std::free(m_state);
    m_state = nullptr;
}

// Needs an open state. The library refuses to finish an image that was not started or has rows
// left, and this case falls back to an abort. That error is not stored, so m_lastError keeps the
// cause set by decodeRows.
void JpegDecoder::finish()
{
    if (guardedFinish(m_state) < 0)
        jpeg_abort_decompress(&m_state->decompress);
    m_state->headerRead = false;
}

// Multiplies two factors in which 256 means one: 512 with a segment strength of 384 gives 196608
// >> 8 = 768.
uint32_t JpegDecoder::deblockingStrength(uint16_t deblocking, bool segmentSeen, uint16_t segmentStrength)
{
    uint32_t c = segmentSeen ? segmentStrength : 256;
    if (!deblocking)
        return c;
    uint32_t product = uint32_t { deblocking } * c;
    // The largest product, 65535 * 65535, still fits 32 bits; results above 0xffff are capped.
    return product >= (1u << 24) ? 0xffff : product >> 8;
}

// Failures that involve no library error, such as a refused size or scale, leave m_lastError as it
// was.
bool JpegDecoder::decode(PixelStore* target, bool* flag, uint16_t deblocking, int32_t scale)
{
    if (flag)
        *flag = false;
    if (!ensureImageHeader())
        return false;
    bool result = decodeRows(target, deblocking, scale);
    // Runs after a failed decodeRows too, as the library must leave the current image before it
    // can read another header.
    finish();
    if (result)
        m_lastError = 0;
    return result;
}

namespace {

// A decoded row of w pixels (components bytes each) in the colour space as 0xFFRRGGBB words; CMYK
// multiplies each channel by K.
void convertRow(J_COLOR_SPACE space, const uint8_t* in, uint32_t* out, int32_t w, int32_t components)
{
    switch (space) {
    case JCS_GRAYSCALE:
        // Multiplying by 0x010101 copies the grey value into all three channels: 0x80 becomes
        // 0x808080.
        for (int32_t x = 0; x < w; ++x)
            out[x] = 0xff000000 | uint32_t { in[x] } * 0x010101;
        break;
    case JCS_RGB:
        for (int32_t x = 0; x < w; ++x, in += components)
            out[x] = 0xff000000 | uint32_t { in[0] } << 16 | uint32_t { in[1] } << 8 | in[2];
        break;
    case JCS_CMYK:
        for (int32_t x = 0; x < w; ++x, in += 4) {
            uint32_t k = in[3];
            uint32_t channel[3];
            for (int32_t i = 0; i < 3; ++i) {
                uint32_t product = k * in[i];
                // Divides by 255 without a division: k = 255 and 200 give 51000, then (51000 + 199
                // + 1) >> 8 = 200. A K of 255 thus leaves the colour unchanged.
                channel[i] = (product + (product >> 8) + 1) >> 8;
            }
            out[x] = 0xff000000 | channel[0] << 16 | channel[1] << 8 | channel[2];
        }
        break;
    // A colour space not handled above gives fully transparent pixels, with no error.
    default:
        std::memset(out, 0, static_cast<size_t>(w) * 4);
        break;
    }
}

// The deblocked planes (luminance, or Y, Cb and Cr, planeSize bytes apart, rows of planeStride with
// an 8-pixel border) as 0xFFRRGGBB words into the w x h pixels.
void writeDeblockedRows(const uint8_t* planes, size_t planeSize, int32_t planeStride, int32_t components, int32_t w,
    int32_t h, uint8_t* pixels, int32_t rowBytes)
{
    for (int32_t r = 0; r < h; ++r) {
        auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<int64_t>(r) * rowBytes);
        // Skips the border of 8 rows and 8 columns: with a stride of 40, the first pixel lies at 8
        // * 40 + 8 = 328.
        size_t offset = static_cast<size_t>(r + 8) * planeStride + 8;
        const uint8_t* yRow = planes + offset;
        if (components != 3) {
            for (int32_t i = 0; i < w; ++i)
                out[i] = 0xff000000 | uint32_t { yRow[i] } * 0x010101;
            continue;
        }
        const uint8_t* cbRow = planes + planeSize + offset;
        const uint8_t* crRow = planes + 2 * planeSize + offset;
        for (int32_t i = 0; i < w; ++i) {
            int32_t luminance = yRow[i];
            int32_t cb = cbRow[i] - 128;
            int32_t cr = crRow[i] - 128;
            // The usual JPEG colour conversion in 16-bit fixed point: 91881 / 65536 is about
            // 1.402. Results can leave the byte range, hence the clamping.
            uint32_t red = clampByte(luminance + ((cr * 91881) >> 16));
            uint32_t green = clampByte(luminance - ((cb * 22554 + cr * 46802) >> 16));
            uint32_t blue = clampByte(luminance + ((cb * 116130) >> 16));
            out[i] = 0xff000000 | red << 16 | green << 8 | blue;
        }
    }
}

} // namespace

bool JpegDecoder::decodeRows(PixelStore* target, uint16_t deblocking, int32_t scale)
{
    JpegDecodeState* state = m_state;
    jpeg_decompress_struct& cinfo = state->decompress;
    if (scale != 1 && scale != 2 && scale != 4 && scale != 8)
        return false;
    // The library shrinks while decoding, so the scale and the output colour space below have to
    // be set before the start.
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(scale);

    uint32_t strength = deblockingStrength(deblocking, state->segmentSeen, state->segmentStrength);
    bool greyOrYcc = cinfo.jpeg_color_space == JCS_GRAYSCALE || cinfo.jpeg_color_space == JCS_YCbCr;
    // Filtering needs a nonzero argument or a segment with nonzero strength, and works only on
    // grey or YCbCr data.
    bool deblock = ((state->segmentSeen && (strength || deblocking)) || deblocking) && greyOrYcc;
    // Keeping the file's own colour space makes the library hand out unconverted planes, which the
    // filter needs; writeDeblockedRows converts them afterwards.
    if (deblock)
        cinfo.out_color_space = cinfo.jpeg_color_space;
    else if (cinfo.out_color_space == JCS_RGB)
        cinfo.out_color_space = JCS_EXT_BGRA; // four bytes B, G, R, 255: the native word 0xFFRRGGBB

    // The output size the header announces is checked before the library starts: a progressive
    // image gets its whole coefficient buffer at the start, so a header's huge size alone would
    // allocate gigabytes before the checks below could refuse it.
    const uint64_t announcedWidth = (uint64_t { cinfo.image_width } + unsigned(scale) - 1) / unsigned(scale);
    // Rounds up as the library does: 1001 at scale 8 gives 126. The side check comes before the
    // limits, so the values fit the narrower type they are cast to.
    const uint64_t announcedHeight = (uint64_t { cinfo.image_height } + unsigned(scale) - 1) / unsigned(scale);
    if (announcedWidth > kMaxOutputSide || announcedHeight > kMaxOutputSide
        || !m_limits.allows(static_cast<int32_t>(announcedWidth), static_cast<int32_t>(announcedHeight)))
        return false;
    int result = guardedStart(state);
    if (result <= 0) {
        m_lastError = result < 0 ? result : -1;
        return false;
    }
    uint32_t width = cinfo.output_width;
    uint32_t height = cinfo.output_height;
    // Checked before anything is allocated: the library's limit, then the caller's.
    if (width > kMaxOutputSide || height > kMaxOutputSide
        || !m_limits.allows(static_cast<int32_t>(width), static_cast<int32_t>(height)))
        return false;
    auto w = static_cast<int32_t>(width);
    auto h = static_cast<int32_t>(height);
    // A target that already has bits is reused, but only if its size and format match exactly.
    if (!target->hasBits())
        target->allocate(5, w, h, nullptr, false, false);
    if (!target->hasBits() || target->getWidth() != w || target->getHeight() != h || target->format() != 5)
        return false;

    int32_t components = cinfo.output_components;
    // In this case the library writes straight into the target and no row buffer is needed.
    bool direct = !deblock && cinfo.out_color_space == JCS_EXT_BGRA && components == 4;
    int32_t planeStride = 0;
    int32_t planeRows = 0;
    uint8_t* rowBuffer = nullptr;
    uint8_t* planes = nullptr;
    uint8_t* scratch = nullptr;
    if (deblock) {
        // Room for 8 border samples in front and 16 to 23 behind, with the total a multiple of 8:
        // a width of 100 gives 128, which leaves 20 behind.
        planeStride = (w + 31) & ~7;
        planeRows = (h + 31) & ~7;
        size_t planeSize = static_cast<size_t>(planeStride) * static_cast<size_t>(planeRows);
        planes = static_cast<uint8_t*>(std::calloc(planeSize * static_cast<size_t>(components), 1));
        scratch = static_cast<uint8_t*>(std::calloc(planeSize, 1));
    }
    if (!direct)
        rowBuffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(components)));
    auto freeBuffers = [&] {
        std::free(rowBuffer);
        std::free(planes);
        std::free(scratch);
    };
    if ((!direct && !rowBuffer) || (deblock && (!planes || !scratch))) {
        freeBuffers();
        // The target is emptied so that it does not keep a picture that was never decoded.
        target->freeBits(0);
        return false;
    }

    target->lockBits(1);
    uint8_t* pixels = target->getPixels();
    int32_t rowBytes = target->rowBytes();
    if (!pixels) {
        target->unlockBits();
        freeBuffers();
        return false;
    }
    size_t planeSize = static_cast<size_t>(planeStride) * static_cast<size_t>(planeRows);
    // The library advances output_scanline with each row it delivers.
    while (cinfo.output_scanline < height) {
        uint8_t* row = direct ? pixels + static_cast<int64_t>(rowBytes) * cinfo.output_scanline : rowBuffer;
        int read = guardedReadRow(state, row);
        if (read <= 0) {
            m_lastError = read < 0 ? read : -1;
            target->unlockBits();
            // One unreadable row discards the whole picture, even in a target the caller had
            // already allocated.
            target->freeBits(0);
            freeBuffers();
            return false;
        }
        if (direct)
            continue;
        // output_scanline has already moved on, so the row just read is the one before it.
        int64_t y = int64_t { cinfo.output_scanline } - 1;
        if (deblock) {
            for (int32_t c = 0; c < components; ++c) {
                uint8_t* line = planes + c * planeSize + static_cast<size_t>(y + 8) * planeStride;
                // The borders repeat the edge pixels, so filtering near the image edge sees no
                // artificial step.
                std::memset(line, rowBuffer[c], 8);
                for (int32_t x = 0; x < w; ++x)
                    line[8 + x] = rowBuffer[x * components + c];
                std::memset(
                    line + 8 + w, rowBuffer[(w - 1) * components + c], static_cast<size_t>(planeStride - 8 - w));
            }
            continue;
        }
        convertRow(cinfo.out_color_space, rowBuffer, reinterpret_cast<uint32_t*>(pixels + y * rowBytes), w, components);
    }

    if (deblock) {
        for (int32_t c = 0; c < components; ++c) {
            uint8_t* plane = planes + c * planeSize;
            // The rows above and below are copied from the first and last image row, side borders
            // included.
            for (int32_t r = 0; r < 8; ++r)
                std::memcpy(plane + static_cast<size_t>(r) * planeStride, plane + 8 * static_cast<size_t>(planeStride),
                    static_cast<size_t>(planeStride));
            for (int32_t r = h + 8; r < planeRows; ++r)
                std::memcpy(plane + static_cast<size_t>(r) * planeStride,
                    plane + static_cast<size_t>(h + 7) * planeStride, static_cast<size_t>(planeStride));
        }
        // Sums the 64 quantiser steps of a table, or gives -1 if the file did not define it.
        auto tableSum = [&](int32_t index) -> int64_t {
            JQUANT_TBL* table = cinfo.quant_tbl_ptrs[index];
            if (!table)
                return -1;
            int64_t sum = 0;
            for (UINT16 q : table->quantval)
                sum += q;
            return sum;
        };
        int64_t luma = tableSum(0);
        // 16384 is 256 * 64, so at strength 256 the threshold equals the average quantiser step:
        // 64 entries of 16 give 256 * 1024 / 16384 = 16. Coarser quantisation therefore gets
        // stronger smoothing.
        luma = luma < 0 ? 0 : strength * luma / 16384;
        int64_t chromaSum = tableSum(1);
        // Without a second table, the colour planes use the luminance threshold.
        int64_t chroma = chromaSum < 0 ? luma : strength * chromaSum / 16384;
        int32_t across = planeStride / 8;
        int32_t down = planeRows / 8;
        deblockPlane(
            planeStride, across, down, planes, scratch, static_cast<int32_t>(std::min<int64_t>(luma, 0x7fffffff)));
        if (components == 3) {
            for (int32_t c = 1; c < 3; ++c) {
                // The filter does not write every scratch sample, so values from the previous
                // plane would otherwise remain there.
                std::memset(scratch, 0, planeSize);
                deblockPlane(planeStride, across, down, planes + c * planeSize, scratch,
                    static_cast<int32_t>(std::min<int64_t>(chroma, 0x7fffffff)));
            }
        }
        writeDeblockedRows(planes, planeSize, planeStride, components, w, h, pixels, rowBytes);
    }
    freeBuffers();
    target->unlockBits();
    return true;
}

void JpegDecoder::deblockPlane(
    int32_t stride, int32_t blocksAcross, int32_t blocksDown, uint8_t* plane, uint8_t* scratch, int32_t threshold)
{
    // A threshold of 16 gives a limit of 4. At 0 the edge correction below does nothing, while
    // flat stretches are still smoothed.
    int32_t t = std::min(threshold / 4, 127);
    // Pass 1 filters the plane's rows into the scratch's columns; pass 2 the scratch's rows (the
    // plane's columns) back into the plane.
    for (int32_t pass = 0; pass < 2; ++pass) {
        // Each pass writes its output transposed, so the same loop handles both directions and the
        // second pass restores the orientation.
        const uint8_t* from = pass == 0 ? plane : scratch;
        uint8_t* to = pass == 0 ? scratch : plane;
        int32_t fromStride = pass == 0 ? stride : 8 * blocksDown;
        int32_t toStride = pass == 0 ? 8 * blocksDown : stride;
        int32_t groups = pass == 0 ? blocksDown : blocksAcross;
        int32_t blocks = pass == 0 ? blocksAcross : blocksDown;
        // The last group is left out, and so are the outer 4 samples of each line. Both lie in the
        // border, which reaches at least 16 samples past the image, so the gaps do not affect
        // image pixels.
        for (int32_t group = 0; group + 1 < groups; ++group) {
            for (int32_t k = 1; k < blocks; ++k) {
                for (int32_t lineInGroup = 0; lineInGroup < 8; ++lineInGroup) {
                    int32_t line = 8 * group + lineInGroup;
                    // Places the block edge between x[7] and x[8], with seven samples on either
                    // side.
                    const uint8_t* samples = from + static_cast<int64_t>(line) * fromStride + 8 * (k - 1);
                    int32_t x[15];
                    for (int32_t i = 1; i <= 14; ++i)
                        x[i] = samples[i];
                    int32_t equalPairs = 0;
                    for (int32_t i = 4; i < 11; ++i)
                        equalPairs += x[i] == x[i + 1];
                    int32_t out[12];
                    // At least six of the seven neighbouring pairs are equal, so the area is flat
                    // and a step would be easy to see. All eight samples around the edge are
                    // averaged: seven 10s next to seven 12s give 11 on both sides of the edge.
                    if (equalPairs >= 6) {
                        for (int32_t j = 4; j <= 11; ++j)
                            out[j]
                                = (x[j - 3] + x[j - 2] + x[j - 1] + 2 * x[j] + x[j + 1] + x[j + 2] + x[j + 3] + 4) >> 3;
                    } else {
                        // Samples that are not corrected must still be copied, since the other
                        // buffer receives nothing else for them.
                        for (int32_t j = 4; j <= 11; ++j)
                            out[j] = x[j];
                        // Estimates the step at the edge from four samples: 10, 10, 18, 18 give 20
                        // >> 3 = 2, so with t = 4 the middle pair becomes 12 and 16. For 10, 10,
                        // 90, 90 the estimate is 20, which tent turns into 0, and the edge stays
                        // sharp.
                        int32_t c = tent((x[6] - 3 * x[7] + 3 * x[8] - x[9] + 4) >> 3, t);
                        out[7] = std::clamp(x[7] + c, 0, 255);
                        out[8] = std::clamp(x[8] - c, 0, 255);
                    }
                    for (int32_t j = 4; j <= 11; ++j) {
                        // Outputs 4 to 11 of neighbouring edges join without gap or overlap: edge
                        // k covers positions 8k - 4 to 8k + 3.
                        int64_t position = 8 * (k - 1) + j;
                        to[position * toStride + line] = static_cast<uint8_t>(out[j]);
                    }
                }
            }
        }
    }
}

} // namespace tapestry
