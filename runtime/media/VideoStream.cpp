/*
 * Classifies frame data as keyframe or not from a few header bytes, without decoding; too little
 * data answers no.
 */
#include "runtime/media/VideoStream.h"

namespace tapestry {

bool VideoStream::isKeyFrame(int32_t codec, const uint8_t* data, int32_t length)
{
    if (codec == 4)
        return length > 0 && data && !(data[0] & 0x80);
    if (codec == 2) {
        if (length <= 4 || !data)
            return false;
        int32_t type = data[3] >> 5;
        int32_t k = type == 0 ? 3 : type == 1 ? 5 : 1;
        // Two bytes are read from k on, so type 1 needs at least 7 bytes.
        if (k + 1 >= length)
            return false;
        return data[k] == 0 && data[k + 1] < 32;
    }
    return true;
}

} // namespace tapestry
