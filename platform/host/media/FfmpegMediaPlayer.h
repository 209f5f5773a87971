#pragma once

#include "runtime/media/SystemMediaPlayer.h"

#include <memory>

namespace tapestry {

// The system media player over libavformat, libavcodec and libswscale: a thread opens the item
// (a local file through the "file" protocol only; a network URL through http, https, tcp, tls and
// crypto only, never "file"), demuxes it and decodes its video into a queue of at most eight
// 32-bit pictures; the frame tick moves the playhead on the player's clock while pictures are
// ready and takes the newest due one. The sound track, when the item names a mixer, is decoded beside
// the pictures, resampled to the mixer's 44.1 kHz 16-bit stereo and pulled by a channel of the
// item's player while the item plays.
std::unique_ptr<SystemMediaPlayer> createFfmpegMediaPlayer(const SystemMediaItem& item);

} // namespace tapestry
