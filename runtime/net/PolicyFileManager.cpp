#include "runtime/net/PolicyFileManager.h"

namespace tapestry {

void PolicyFileManager::checkRequest(PolicyPermission& request)
{
    if (request.isSynchronous()) {
        request.setSyncResult(kWouldWait);
        return;
    }
    request.decideWithoutPolicy();
}

} // namespace tapestry
