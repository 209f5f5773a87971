#pragma once

namespace tapestry {

struct NativeCallInfo;

// The older model's MovieClipLoader class (112). Method 0 constructs (kind 22, "_listeners" holding
// the loader itself and, for content of version 9 and later, "checkPolicyFile" false); 100 loads a URL
// into a target (a clip, a level number or a target path), handing the player's URL queue a request
// that carries the load's MovieClipLoadRecord with the loader (once the policy check of the URL's
// site is decided, when the loader's checkPolicyFile is true); 101 answers {bytesLoaded, bytesTotal}
// of a target; 102 unloads a target (an empty URL into it). A "mwfunction:" URL is refused, and so is
// a level target when the calling code may not act on the root movie. The player's request host
// takes the record over when the load starts (runtime/movie's ClassicMovieLoads), and the load's
// events go to the loader's "broadcastMessage".
void movieClipLoaderClassRoutine(NativeCallInfo* info);

} // namespace tapestry
