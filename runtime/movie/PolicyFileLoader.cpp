/*
 * Gathers a policy file's bytes chunk by chunk, then reports the outcome, failed loads included,
 * to the manager and destroys itself. It must therefore be allocated with new, and nobody may use
 * it after loadComplete.
 */
#include "runtime/movie/PolicyFileLoader.h"

#include "runtime/net/PolicyFileManager.h"

namespace tapestry {

PolicyFileLoader::PolicyFileLoader(CorePlayer* player, PolicyFileManager* manager)
    : ScriptPlayer(player)
    , m_manager(manager)
{
    setPolicyFileLoad(true);
    setRequestFlags(kRequestFlag);
}

void PolicyFileLoader::pushData(const uint8_t* data, int32_t length, bool)
{
    if (loadError() == kLoadErrorNoMemory || length <= 0 || !data)
        return;
    countReceived(length);
    if (!appendOwnData(data, length))
        setLoadError(kLoadErrorNoMemory);
}

void PolicyFileLoader::loadComplete(bool success, int32_t)
{
    const char* text = ownText();
    if (m_manager) {
        // Without a separately set final address, the requested one is passed for both.
        const char* finalUrl = m_finalUrl.isEmpty() ? url().url() : m_finalUrl.url();
        m_manager->takePolicyFile(finalUrl, url().url(), success, text, responseHeaders());
    }
    delete this;
}

} // namespace tapestry
