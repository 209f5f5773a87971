#include "runtime/netstream/StreamPlayer.h"

#include "runtime/netstream/LocalMediaSource.h"

#include "runtime/net/UrlResolution.h"

namespace tapestry {

void StreamPlayer::resolveUrl(UrlResolution& out, const char* url) { out.set(url); }

void StreamPlayer::checkPolicyFile(const std::string&, NetStreamCore&, std::function<void()> done)
{
    if (done)
        done();
}

StreamMediaSource* StreamPlayer::createMediaSource(NetStreamCore& stream)
{
    return new LocalMediaSource(stream, contentVersion());
}

} // namespace tapestry
