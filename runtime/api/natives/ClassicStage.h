#pragma once

namespace tapestry {

struct NativeCallInfo;

// The older model's Stage class (666) over the stage (the display list) of the calling movie (without
// a calling movie on a stage, that of the movie of the player's current security context) and the
// platform view that shows the player's stage: 1/2 scale mode, 3/4 alignment, 5/7 width and height,
// 9/10 show menu, 11/12 display state, 100/101 full-screen source rectangle, 102 (also 103 and 105)
// and 104 the full-screen size along the first and the second axis, 106 whether the view's display
// presents through the GPU; 6, 8 and 107 do nothing. Setters (the even methods, 101, 103, 105 and
// 107) run only when the player's second current security context may reach the root movie's.
// Arguments are converted first; a calling movie destroyed meanwhile ends the call. No call raises a
// script error: a refused one leaves the stage and the undefined result as they were.
void stageClassRoutine(NativeCallInfo* info);

// The classes that ask the platform view showing the player's stage: the player of the stage the call
// acts on (as for the Stage class), else the one whose display layer serves the model. IME control (13): 0 enabled, 1
// enable (a Boolean), 2 the conversion mode's name ("UNKNOWN" without a view), 3 set the mode (a string), 4 set the
// composition text (a string, while an object has the focus), 5 convert; each answers false without a view. Redraw
// regions (1021, method 1, only when the runtime runs with its debug flag): outlines of repainted regions shown or
// hidden, in opaque red or in the second argument's colour; hiding them repaints the stage. The view query (1999,
// method 0): false when the calling movie's stage is shown by a view with a platform client, else undefined.
void imeClassRoutine(NativeCallInfo* info);
void redrawRegionsClassRoutine(NativeCallInfo* info);
void viewQueryClassRoutine(NativeCallInfo* info);

} // namespace tapestry
