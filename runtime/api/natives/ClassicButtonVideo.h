#pragma once

namespace tapestry {

struct NativeCallInfo;

// The older model's Button class (105): the script peer (kind 3) of a button's display node. Method
// 0 constructs (a plain receiver becomes a Button and its prototype gets "tabIndex"); 1/2 the tab
// index (-1 is none: undefined), 3 the script depth, 4/5 the scale-9 grid (movies of version 8 and
// later), 6/7 filters, 8/9 cache as bitmap, 10/11 blend mode, as the MovieClip class does them.
// Any other receiver or index does nothing.
void buttonClassRoutine(NativeCallInfo* info);

// The older model's Video class (667): the script peer (kind 17) of a video display node. Method 0
// constructs (the four properties "width", "height", "smoothing" and "deblocking" from index 32);
// 1 attaches a net stream (anything else detaches), 2 clears the picture, 32/34 the picture's
// size, 36/37 smoothing and 38/39 the deblocking level (0-7) of the video's character. The attached
// stream is held by the peer for its node and let go with it. Cameras are not offered as sources:
// the player keeps no camera list.
void videoClassRoutine(NativeCallInfo* info);

} // namespace tapestry
