// The request header block and header lines. Input: a control byte, then texts split at NUL bytes.
// Bit 0 of the control byte: the first text is the content type; bit 1: refusals are reported; bit
// 2: a filter refusing names that begin with 'X' replaces the blocked names. The remaining texts are
// the header array (a text starting with 0x01 stands for an element that is not a string). The whole
// input after the control byte is also read as header lines in each mode, looked up and listed.
// Every input must end in a block (or a refusal) whose lines hold only bytes 32 to 126, and in
// header lines whose names and values come from the text; never a crash or a read outside it.

#include "runtime/classic/RequestHeaderBlock.h"
#include "runtime/net/HttpHeaders.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class XFilter final : public tapestry::RequestHeaderFilter {
public:
    bool refusesName(const std::string& name) override { return !name.empty() && name[0] == 'X'; }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::string> texts;
    size_t start = 0;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == '\0') {
            texts.push_back(rest.substr(start, i - start));
            start = i + 1;
        }
    }
    size_t next = 0;
    std::string contentType;
    const bool hasContentType = (control & 1) && !texts.empty();
    if (hasContentType)
        contentType = texts[next++];
    tapestry::RequestHeaderElements elements;
    for (; next < texts.size(); ++next) {
        if (!texts[next].empty() && texts[next][0] == '\x01')
            elements.emplace_back(std::nullopt);
        else
            elements.emplace_back(texts[next]);
    }
    XFilter filter;
    const bool report = control & 2;
    tapestry::RequestHeaderBlock block = tapestry::buildRequestHeaderBlock(
        hasContentType ? contentType.c_str() : nullptr, &elements, (control & 4) ? &filter : nullptr, report);
    if (block.refused) {
        check(report && block.text.empty());
    } else {
        check(!block.text.empty());
        for (size_t i = 0; i < block.text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(block.text[i]);
            const bool lineBreak = block.text.compare(i, 2, "\r\n") == 0;
            if (lineBreak) {
                ++i;
                continue;
            }
            check(byte >= 32 && byte <= 126);
        }
        tapestry::HttpHeaders sent(block.text.c_str(), tapestry::HttpHeaders::kContentTypeValue);
        const std::vector<std::string> names = sent.toList();
        check(!names.empty() && names[0] == "Content-Type");
        std::string value;
        for (const std::string& name : names)
            (void)sent.getValue(name.c_str(), value);
        bool multipart = false;
        (void)sent.isSimple(&multipart);
    }

    // The same bytes as header lines, up to the first NUL.
    const std::string lines = rest.substr(0, rest.find('\0'));
    for (int mode = -1; mode <= 3; ++mode) {
        tapestry::HttpHeaders headers;
        const bool any = headers.init(lines.c_str(), mode);
        check(any == headers.hasHeaders());
        if (!any)
            continue;
        const char last = headers.text().back();
        check(last == '\r' || last == '\n');
        std::string value;
        for (const std::string& name : headers.toList()) {
            if (headers.getValue(name.c_str(), value))
                check(value.find_first_of("\r\n") == std::string::npos);
        }
        (void)headers.getValue("Content-Type", value);
        (void)headers.isSimple();
    }
    return 0;
}
