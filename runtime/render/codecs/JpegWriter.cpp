// The JPEG writer over libjpeg's compressor. Library errors jump back to the guarded calls, plain
// functions that hold nothing that needs destroying.

#include "runtime/render/codecs/JpegWriter.h"

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/SRECT.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace tapestry {

namespace {

// error_exit receives a pointer to the manager alone, and writeErrorExit casts it to this type, so
// manager has to stay the first member.
struct JpegWriteErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// Allocated by encode outside guardedEncode, so it stays valid after a longjmp. The callbacks
// reach it through client_data.
struct JpegWriteState {
    jpeg_compress_struct compress;
    JpegWriteErrors errors;
    jpeg_destination_mgr destination;
    JpegOutputStream* out;
    bool refused;
    JOCTET buffer[JpegWriter::kBlockSize];
};

JpegWriteState* writeStateOf(j_compress_ptr cinfo) { return static_cast<JpegWriteState*>(cinfo->client_data); }

void writeErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegWriteErrors*>(cinfo->err)->jump, 1); }
void writeIgnoreMessage(j_common_ptr, int) { }
void writeIgnoreOutput(j_common_ptr) { }

// Runs when compression starts and again after each block has gone out, offering the library the
// whole buffer.
void initDestination(j_compress_ptr cinfo)
{
    JpegWriteState* state = writeStateOf(cinfo);
    state->destination.next_output_byte = state->buffer;
    state->destination.free_in_buffer = JpegWriter::kBlockSize;
}

// A full block goes out; a refusing stream makes the library stop through its error exit.
boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    // The full block is written without consulting free_in_buffer, which libjpeg does not keep
    // current at this call.
    JpegWriteState* state = writeStateOf(cinfo);
    if (!state->out->write(state->buffer, JpegWriter::kBlockSize)) {
        state->refused = true;
        longjmp(state->errors.jump, 1);
    }
    initDestination(cinfo);
    return TRUE;
}

// Writes the partial last block: with 1000 bytes free, 3096 go out. A refusal is only recorded
// here, without a jump, so encode has to test the flag.
void termDestination(j_compress_ptr cinfo)
{
    JpegWriteState* state = writeStateOf(cinfo);
    auto used = static_cast<uint32_t>(JpegWriter::kBlockSize - state->destination.free_in_buffer);
    if (used && !state->out->write(state->buffer, used))
        state->refused = true;
}

// The setjmp stays in a frame of its own, and no parameter changes after it, so state is still
// valid when an error lands there.
__attribute__((noinline)) bool guardedEncode(
    JpegWriteState* state, const uint8_t* firstRow, int64_t stride, uint32_t width, uint32_t height, int32_t quality)
{
    if (setjmp(state->errors.jump)) {
        jpeg_destroy_compress(&state->compress);
        return false;
    }
    jpeg_create_compress(&state->compress);
    state->compress.client_data = state;
    // Set after jpeg_create_compress, which resets the struct's dest.
    state->compress.dest = &state->destination;
    state->compress.image_width = width;
    state->compress.image_height = height;
    state->compress.input_components = 4;
    // jpeg_set_defaults derives the file's colour space from this, so it comes first.
    state->compress.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&state->compress);
    jpeg_set_quality(&state->compress, quality, FALSE);
    jpeg_start_compress(&state->compress, TRUE);
    for (uint32_t y = 0; y < height; ++y) {
        // The product needs 64 bits: 65499 rows of 262000 bytes pass 17 thousand million.
        auto row = const_cast<JSAMPROW>(firstRow + static_cast<int64_t>(y) * stride);
        // The returned line count can be ignored, because this destination never suspends:
        // emptyOutputBuffer answers TRUE or jumps.
        jpeg_write_scanlines(&state->compress, &row, 1);
    }
    jpeg_finish_compress(&state->compress);
    jpeg_destroy_compress(&state->compress);
    return true;
}

} // namespace

bool JpegWriter::encode(PixelBuffer& source, const SRECT& rect, int32_t quality, JpegOutputStream& out)
{
    if (source.pixelFormat() != PixelBuffer::kXRGB32 && source.pixelFormat() != PixelBuffer::kARGB32)
        return false;
    // kMaxSide applies to the whole buffer, so a small rectangle of a wider one is refused too.
    if (source.width() > kMaxSide || source.height() > kMaxSide || rect.xmin < 0 || rect.ymin < 0
        || rect.xmax > source.width() || rect.ymax > source.height() || rect.xmax <= rect.xmin
        || rect.ymax <= rect.ymin)
        return false;
    if (!source.lockPixels(&rect, 1))
        return false;
    int32_t stride = 0;
    const uint8_t* firstRow = source.pixelAddress(rect, stride);
    bool written = false;
    if (firstRow) {
        auto* state = new JpegWriteState {};
        // jpeg_std_error fills in every handler, so the replacements follow it. All must be in
        // place before guardedEncode, as creating the compressor can already fail.
        state->compress.err = jpeg_std_error(&state->errors.manager);
        state->errors.manager.error_exit = writeErrorExit;
        state->errors.manager.emit_message = writeIgnoreMessage;
        state->errors.manager.output_message = writeIgnoreOutput;
        state->destination.init_destination = initDestination;
        state->destination.empty_output_buffer = emptyOutputBuffer;
        state->destination.term_destination = termDestination;
        state->out = &out;
        written = guardedEncode(state, firstRow, stride, static_cast<uint32_t>(rect.xmax - rect.xmin),
                      static_cast<uint32_t>(rect.ymax - rect.ymin),
                      quality < 0         ? 0
                          : quality > 100 ? 100
                                          : quality)
            && !state->refused;
        delete state;
    }
    // Reached with a null firstRow too, so each successful lock is paired with an unlock.
    source.unlockPixels(0);
    return written;
}

} // namespace tapestry
