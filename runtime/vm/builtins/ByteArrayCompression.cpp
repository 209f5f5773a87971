// The compress and uncompress operations of ByteArrayBuffer: zlib and raw deflate through zlib, and
// raw LZMA through liblzma behind a 13-byte header (5 property bytes, then the uncompressed size as
// a 64-bit little-endian value whose high half is always 0).
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"

#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace mvmplus {

namespace {

constexpr uint32_t kLzmaHeader = 13;
// 1 MiB.
constexpr uint32_t kLzmaDictionary = 0x100000;
constexpr uint32_t kScratch = 8192;

int windowBits(ByteArrayBuffer::Algorithm algorithm)
{
    // 15 selects a 32 KiB window with the zlib header and checksum; the negative value tells zlib
    // to use the same window on a bare deflate stream.
    return algorithm == ByteArrayBuffer::Algorithm::Zlib ? 15 : -15;
}

// Preset 9 brings a 64 MiB dictionary with it, so the size is overridden after the preset has
// filled in the other fields.
lzma_options_lzma lzmaOptions()
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 9);
    options.dict_size = kLzmaDictionary;
    return options;
}

} // namespace

// What compress and uncompress took out of the buffer before running, to put back on failure.
struct ByteArrayBuffer::OldContent {
    uint8_t* array;
    uint32_t length;
    uint32_t capacity;
    uint32_t position;
    // Set when the block is borrowed: restoreContent puts the mark back, and dropContent must not
    // free such a block.
    bool copyOnWrite;
};

// Detaches the block without freeing it and leaves the storage empty, so output goes to a fresh
// block while the old one serves as input. The caller then owns the result and must end with one
// call of restoreContent or dropContent; with neither, an owned block leaks, and with both, it is
// freed while in use.
ByteArrayBuffer::OldContent ByteArrayBuffer::takeContent()
{
    ByteArrayStorage* storage = m_storage.get();
    OldContent old { storage->array(), storage->length(), storage->capacity(), m_position, storage->isCopyOnWrite() };
    storage->setArray(nullptr);
    storage->setCapacity(0);
    storage->setLength(0);
    storage->setCopyOnWrite(false);
    m_position = 0;
    return old;
}

// Frees whatever output block was made since takeContent before the old one is put back, and
// restores the position too.
void ByteArrayBuffer::restoreContent(const OldContent& old)
{
    ByteArrayStorage* storage = m_storage.get();
    if (storage->array() && !storage->isCopyOnWrite())
        freeBlock(storage->array(), storage->capacity());
    storage->setArray(old.array);
    storage->setCapacity(old.capacity);
    storage->setLength(old.length);
    storage->setCopyOnWrite(old.copyOnWrite);
    m_position = old.position;
}

void ByteArrayBuffer::dropContent(const OldContent& old)
{
    if (old.array && !old.copyOnWrite)
        freeBlock(old.array, old.capacity);
}

void ByteArrayBuffer::compress(Algorithm algorithm)
{
    // The operation replaces the block and the length, which other holders of the storage or
    // subscribers would still be using. Refusing comes before takeContent, so the content is
    // untouched.
    if ((m_shareable && m_storage->refCount() > 1) || hasSubscribers())
        m_toplevel->throwArgumentError(kErrorSharedByteArrayRefused);
    // Empty content stays empty: no header or stream is produced for it.
    if (m_storage->length() == 0)
        return;
    OldContent old = takeContent();
    Exception* error = nullptr;
    if (algorithm == Algorithm::Lzma) {
        // At least 13 bytes, so that subtracting the header from the capacity below cannot wrap.
        uint32_t wanted = std::max(old.capacity, kLzmaHeader);
        for (;;) {
            // The failure comes back as a value instead of a throw, which leaves room to restore
            // the old content first.
            if (!tryEnsureCapacity(wanted, &error)) {
                restoreContent(old);
                m_toplevel->core()->throwException(error);
            }
            ByteArrayStorage* storage = m_storage.get();
            uint8_t* out = storage->array();
            lzma_options_lzma options = lzmaOptions();
            options.ext_flags = 0; // no end marker: the header carries the size
            lzma_filter filters[] = { { LZMA_FILTER_LZMA1EXT, &options }, { LZMA_VLI_UNKNOWN, nullptr } };
            size_t written = 0;
            lzma_ret result = lzma_raw_buffer_encode(filters, nullptr, old.array, old.length, out + kLzmaHeader,
                &written, storage->capacity() - kLzmaHeader);
            // The output did not fit. Ask for one more old capacity and encode again from the
            // start: an old capacity of 10 requests 13, then 23, then 33 bytes.
            if (result == LZMA_BUF_ERROR) {
                wanted = wanted + old.capacity;
                continue;
            }
            if (result != LZMA_OK) {
                storage->setLength(0);
                m_position = 0;
                break;
            }
            // The properties fill out[0] to out[4], encoded under the same filter id with which
            // uncompressLzma decodes them.
            lzma_filter propertiesFilter { LZMA_FILTER_LZMA1, &options };
            lzma_properties_encode(&propertiesFilter, out);
            // Lowest byte first: length 0x1234 is stored as 34 12 00 00.
            for (int i = 0; i < 4; ++i)
                out[5 + i] = uint8_t(old.length >> (8 * i));
            for (int i = 9; i < 13; ++i)
                out[i] = 0;
            storage->setLength(kLzmaHeader + static_cast<uint32_t>(written));
            m_position = storage->length();
            break;
        }
        dropContent(old);
        return;
    }
    z_stream stream {};
    deflateInit2(&stream, 9, Z_DEFLATED, windowBits(algorithm), 8, Z_DEFAULT_STRATEGY);
    uLong bound = deflateBound(&stream, old.length);
    // The bound covers the worst case, so one deflate call with Z_FINISH can complete and no
    // growing loop is needed. It is compared before the cast because uLong may be wider than 32
    // bits.
    if (bound >= kMaxCapacity || !tryEnsureCapacity(static_cast<uint32_t>(bound), &error)) {
        deflateEnd(&stream);
        restoreContent(old);
        // No error object means the bound itself was too large and no allocation was tried.
        if (!error)
            m_toplevel->throwMemoryError(kErrorOutOfMemory);
        m_toplevel->core()->throwException(error);
    }
    ByteArrayStorage* storage = m_storage.get();
    stream.next_in = old.array;
    stream.avail_in = old.length;
    stream.next_out = storage->array();
    stream.avail_out = storage->capacity();
    deflate(&stream, Z_FINISH);
    storage->setLength(static_cast<uint32_t>(stream.total_out));
    // The position ends up behind the compressed bytes, as after a write; uncompress rewinds to 0
    // instead.
    m_position = storage->length();
    deflateEnd(&stream);
    dropContent(old);
}

void ByteArrayBuffer::uncompress(Algorithm algorithm)
{
    if ((m_shareable && m_storage->refCount() > 1) || hasSubscribers())
        m_toplevel->throwArgumentError(kErrorSharedByteArrayRefused);
    if (m_storage->length() == 0)
        return;
    if (algorithm == Algorithm::Lzma) {
        uint32_t length = m_storage->length();
        const uint8_t* bytes = m_storage->array();
        // Content shorter than the header is left as it is, without an error.
        if (!bytes || length < kLzmaHeader)
            return;
        uint32_t declared = bytes[5] | uint32_t(bytes[6]) << 8 | uint32_t(bytes[7]) << 16 | uint32_t(bytes[8]) << 24;
        // A nonzero high half declares 4 GiB or more, which a 32-bit length cannot hold. This is
        // tested before takeContent, so there is nothing to restore.
        if (bytes[9] | bytes[10] | bytes[11] | bytes[12])
            m_toplevel->throwMemoryError(kErrorOutOfMemory);
        OldContent old = takeContent();
        Exception* error = nullptr;
        // The whole declared size is reserved up front because uncompressLzma decodes straight
        // into the block and never grows it.
        if (!tryEnsureCapacity(declared, &error)) {
            restoreContent(old);
            m_toplevel->core()->throwException(error);
        }
        if (!uncompressLzma(old.array, old.length, declared)) {
            restoreContent(old);
            m_toplevel->throwIOError(kErrorDecompressionFailed);
        }
        dropContent(old);
        return;
    }
    OldContent old = takeContent();
    MvmCore* core = m_toplevel->core();
    int result = Z_DATA_ERROR;
    ExceptionFrame frame(core);
    try {
        // A first guess at the output size; write enlarges the block when the data needs more.
        ensureCapacity(old.capacity);
        std::vector<uint8_t> scratch(kScratch);
        z_stream stream {};
        stream.next_in = old.array;
        stream.avail_in = old.length;
        result = inflateInit2(&stream, windowBits(algorithm));
        if (result == Z_OK) {
            // Releases the inflate state on every way out of this block, including an exception
            // thrown by write.
            struct End {
                z_stream& stream;
                ~End() { inflateEnd(&stream); }
            } end { stream };
            // Inflated data passes through the scratch block because its total size is unknown. An
            // output of 20000 bytes arrives as writes of 8192, 8192 and 3616. Input that stops
            // early ends the loop with a result other than Z_STREAM_END.
            do {
                stream.next_out = scratch.data();
                stream.avail_out = kScratch;
                result = inflate(&stream, Z_NO_FLUSH);
                write(scratch.data(), kScratch - stream.avail_out);
            } while (result == Z_OK);
        }
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
        Exception* error = core->currentException();
        dropContent(old);
        core->throwException(error);
    }
    // Only a complete stream counts; partial output is freed by restoreContent and the compressed
    // bytes return.
    if (result != Z_STREAM_END) {
        restoreContent(old);
        m_toplevel->throwIOError(kErrorDecompressionFailed);
    }
    // The writes left the position at the end of the output.
    m_position = 0;
    dropContent(old);
}

// The caller must have reserved the declared size and detached the input. On false the storage may
// hold partial output with its length unset, and the caller restores the old content.
bool ByteArrayBuffer::uncompressLzma(const uint8_t* input, uint32_t inputLength, uint32_t declared)
{
    lzma_filter filter { LZMA_FILTER_LZMA1, nullptr };
    // With a null allocator liblzma allocates the options with malloc, hence the std::free below.
    if (lzma_properties_decode(&filter, nullptr, input, 5) != LZMA_OK)
        return false;
    auto* options = static_cast<lzma_options_lzma*>(filter.options);
    // A stream never looks back further than the bytes it has produced, so a dictionary larger than
    // the declared size is never used: bound it, so that the header cannot make the decoder reserve
    // gigabytes for a few bytes of output.
    options->dict_size = std::min(options->dict_size, std::max<uint32_t>(declared, LZMA_DICT_SIZE_MIN));
    // An end marker is accepted although compress writes none, so streams that carry one can be
    // read too.
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options->ext_size_low = declared;
    options->ext_size_high = 0;
    lzma_filter filters[] = { { LZMA_FILTER_LZMA1EXT, options }, { LZMA_VLI_UNKNOWN, nullptr } };
    size_t inputPosition = kLzmaHeader;
    size_t produced = 0;
    // Input starts behind the header, and output stops at the declared size, so the decoder cannot
    // run past the reserved block.
    lzma_ret result = lzma_raw_buffer_decode(
        filters, nullptr, input, &inputPosition, inputLength, m_storage->array(), &produced, declared);
    std::free(options);
    // A stream that ends early is a failure: 90 bytes produced for a declared 100 return false.
    if (result != LZMA_OK || produced != declared)
        return false;
    m_storage->setLength(declared);
    m_position = 0;
    return true;
}

} // namespace mvmplus
