#include "runtime/netstream/StreamPlayer.h"

#include "runtime/net/UrlResolution.h"

namespace tapestry {

void StreamPlayer::resolveUrl(UrlResolution& out, const char* url) { out.set(url); }

} // namespace tapestry
