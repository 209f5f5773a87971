#pragma once

// libavformat as the media benchmarks' peer: its demuxers reading a whole input into packets, from a
// file or from bytes a callback hands over.

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include <cstdint>

namespace tapestry::testing {

// The packets left in the open input, read to its end; the input is closed.
inline int64_t readPacketsAndClose(AVFormatContext*& context)
{
    AVPacket* packet = av_packet_alloc();
    int64_t packets = 0;
    while (av_read_frame(context, packet) >= 0) {
        ++packets;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return packets;
}

// The packets the demuxer `format` reads from the bytes `read(opaque, buffer, size)` hands over (a
// custom input through a 64 KiB buffer; `read` answers AVERROR_EOF at the end); -1 when the demuxer
// refuses the input.
inline int64_t readPacketsFrom(const AVInputFormat* format, void* opaque, int (*read)(void*, uint8_t*, int))
{
    constexpr int kBuffer = 64 * 1024;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    AVIOContext* io = avio_alloc_context(buffer, kBuffer, 0, opaque, read, nullptr, nullptr);
    AVFormatContext* context = avformat_alloc_context();
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    int64_t packets = -1;
    if (avformat_open_input(&context, nullptr, format, nullptr) >= 0)
        packets = readPacketsAndClose(context);
    av_freep(&io->buffer);
    avio_context_free(&io);
    return packets;
}

} // namespace tapestry::testing
