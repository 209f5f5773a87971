// libFuzzer target: the telemetry settings file. The input is scanned as it stands (with its zero
// bytes) and as a file is decoded (byte-order marks, legacy text) into fresh settings, and each of
// its lines is also applied as a companion key and value (split at the first '='): nothing may
// crash, read outside the text or hang, and a port outside 1 to 65535 never enables telemetry.
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/telemetry/TelemetryConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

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

void check(const tapestry::TelemetryConfig& config)
{
    if (config.port < 1 || config.port > 65535)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    std::string raw(reinterpret_cast<const char*>(data), size);
    tapestry::TelemetryConfig config;
    config.readText(raw.c_str(), raw.size());
    check(config);
    char* decoded = decodeLikeAFile(data, size);
    tapestry::TelemetryConfig fromFile;
    fromFile.readText(decoded, std::strlen(decoded));
    check(fromFile);
    tbgc::sysFree(decoded);

    tapestry::TelemetryConfig companion;
    size_t start = 0;
    while (start <= raw.size()) {
        size_t end = raw.find('\n', start);
        std::string line = raw.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t equals = line.find('=');
        if (equals != std::string::npos)
            companion.setKey(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str());
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    check(companion);
    return 0;
}
