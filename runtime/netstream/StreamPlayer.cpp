/*
 * Gives the player defaults that need no network: URLs resolve as written, a policy check finishes
 * inside the call, and statuses go to the global System object.
 */
#include "runtime/netstream/StreamPlayer.h"

#include "runtime/classic/Invocation.h"
#include "runtime/netstream/LocalMediaSource.h"
#include "runtime/netstream/NetStreamCore.h"

#include "runtime/net/UrlResolution.h"

namespace tapestry {

void StreamPlayer::resolveUrl(UrlResolution& out, const char* url) { out.set(url); }

void StreamPlayer::checkPolicyFile(const std::string&, NetStreamCore&, std::function<void()> done)
{
    if (done)
        done();
}

bool StreamPlayer::connectionStatus(NetStreamCore& stream, ScriptObject* info, bool wantResult)
{
    bool returnedTrue = false;
    if (ClassicPlayer* classic = stream.classic())
        callSystemOnStatus(*classic, info, &returnedTrue);
    // Without a classic player no handler runs, so the answer is false whatever wantResult says.
    return wantResult && returnedTrue;
}

StreamMediaSource* StreamPlayer::createMediaSource(NetStreamCore& stream)
{
    return new LocalMediaSource(stream, contentVersion());
}

} // namespace tapestry
