// libFuzzer target: the reader of the runtime configuration files (tb.cfg, tbs.cfg, oem.cfg). The input
// is decoded as a file is (byte-order marks, legacy text) and scanned with each file's keys into a fresh
// set of settings; nothing may crash, read outside the text or hang.
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/RuntimeConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

tapestry::CTGlobals& fuzzGlobals()
{
    static tapestry::CTGlobals* s_globals = [] {
        auto* globals = new tapestry::CTGlobals;
        globals->prepare();
        globals->acquire();
        return globals;
    }();
    return *s_globals;
}

char* decodeLikeAFile(const uint8_t* data, size_t size)
{
    tapestry::ByteOrderMark mark = tapestry::detectByteOrderMark(data, size);
    if (mark == tapestry::kBomUtf8)
        return tapestry::convertStringEncoding(data + 3, size - 3, tapestry::kTextUtf8);
    if (mark == tapestry::kBomUtf16BE || mark == tapestry::kBomUtf16LE)
        return tapestry::convertStringEncoding(
            data + 2, size - 2, mark == tapestry::kBomUtf16BE ? tapestry::kTextUtf16BE : tapestry::kTextUtf16LE);
    return tapestry::convertStringEncoding(data, size, tapestry::kLegacySystem);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    tapestry::CTGlobals& globals = fuzzGlobals();
    // The raw bytes (with their zero bytes) and the decoded text.
    std::string raw(reinterpret_cast<const char*>(data), size);
    char* decoded = decodeLikeAFile(data, size);
    for (tapestry::ConfigKeyHandler handler :
        { tapestry::applyDeveloperConfigKey, tapestry::applyAdminConfigKey, tapestry::applyOemConfigKey }) {
        globals.settings() = tapestry::RuntimeSettings {};
        tapestry::scanConfigText(raw.c_str(), raw.size(), handler, globals);
        globals.settings() = tapestry::RuntimeSettings {};
        tapestry::scanConfigText(decoded, std::strlen(decoded), handler, globals);
    }
    tbgc::sysFree(decoded);
    return 0;
}
