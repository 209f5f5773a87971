// libFuzzer target: the decoders of URL-encoded variables. The first byte chooses the content version
// and the switches; the rest is the text, decoded into variables, walked step by step with every rule
// set, and split into URLVariables' pairs. Nothing may crash, read past the text, stall or hang.
#include "runtime/player/UrlVariables.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class CountingSink : public tapestry::UrlVariableSink {
public:
    void setVariable(const std::string& name, const std::string& value) override
    {
        if (name.empty())
            std::abort();
        bytes += name.size() + value.size();
    }
    size_t bytes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    const uint8_t switches = data[0];
    // An exact-sized copy, so that any read past the end is seen.
    std::vector<char> text(data + 1, data + size);
    const char* begin = text.data();
    const char* end = begin + text.size();

    CountingSink target;
    CountingSink receiver;
    tapestry::UrlVariableDecode decode;
    decode.target = &target;
    decode.receiver = &receiver;
    decode.contentVersion = 4 + (switches & 7);
    decode.useCodePage = switches & 0x08;
    decode.skipCodePageScan = switches & 0x10;
    decode.codePageEscapes = switches & 0x20;
    decode.stopAtHash = switches & 0x40;
    tapestry::decodeUrlVariables(decode, begin, text.size());

    for (int32_t rulesBits = 0; rulesBits < 16; ++rulesBits) {
        tapestry::UrlDecodeRules rules;
        rules.contentVersion = decode.contentVersion;
        rules.useCodePage = rulesBits & 1;
        rules.keepNulEscape = rulesBits & 2;
        rules.keepReserved = rulesBits & 4;
        rules.codePageEscapes = rulesBits & 8;
        std::string out;
        for (const char* p = begin; p < end;) {
            const char* next = tapestry::convertTextForContentVersion(p, end, out, rules);
            // Every step moves forward and stays inside the text.
            if (next <= p || next > end)
                std::abort();
            p = next;
        }
    }
    // URLVariables' pairs: never more than the text has pieces; a whole decoding has one per piece.
    std::string whole(begin, end);
    std::vector<std::pair<std::string, std::string>> pairs;
    bool complete = tapestry::decodeFormPairs(whole, pairs);
    size_t pieces = 1;
    for (char c : whole)
        pieces += c == '&';
    if (pairs.size() > pieces || (complete && pairs.size() != pieces))
        std::abort();
    return 0;
}
