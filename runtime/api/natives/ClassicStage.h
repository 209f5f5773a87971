#pragma once

namespace tapestry {

struct NativeCallInfo;

// The older model's Stage class (666) over the stage (the display list) of the calling movie and the
// platform view that shows the player's stage: 1/2 scale mode, 3/4 alignment, 5/7 width and height,
// 9/10 show menu, 11/12 display state, 100/101 full-screen source rectangle; 6, 8 and 107 do
// nothing. Setters (the even methods, 101, 103, 105 and 107) run only when the player's second
// current security context may reach the root movie's. Arguments are converted first; a calling
// movie destroyed meanwhile ends the call. No call raises a script error: a refused one leaves the
// stage and the undefined result as they were.
//
// Not served (the result stays undefined): 102-105 the full-screen size and 106 the hardware query
// (the view keeps no content-scale record or full-screen orientation mode, the display surface no
// hardware-presentation query), and a call without a calling movie on a stage.
void stageClassRoutine(NativeCallInfo* info);

} // namespace tapestry
