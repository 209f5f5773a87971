/*
 * Turns a presenter's e-mail address into a "mailto:" link and opens it. The address is first
 * checked by library::mailAddress and then encoded unit by unit, so text that fails the check does
 * not reach the encoder. The opening function builds its request from the finished link, or traces
 * an error when there is none.
 */
#include "courseplayer/frame/PresenterMail.h"

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/library/AuthorLinks.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"

namespace tapestry::frame {

namespace {

// "%" is not among the kept characters, so one in the address becomes "%25" and cannot be read as
// the start of an escape.
bool mailKeepsUnit(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'@' || c == u'.'
        || c == u'-' || c == u'_' || c == u'~' || c == u'+';
}

void mailPercent(std::u16string& out, unsigned byte)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    out += u'%';
    out += digits[(byte >> 4) & 0xF];
    out += digits[byte & 0xF];
}

// Each unit outside the plain address characters as the percent-escapes of its UTF-8 bytes (a
// lone surrogate as U+FFFD).
std::u16string mailEncoded(const std::u16string& address)
{
    std::u16string out;
    for (size_t i = 0; i < address.size(); ++i) {
        char16_t c = address[i];
        if (mailKeepsUnit(c)) {
            out += c;
            continue;
        }
        uint32_t point = c;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < address.size() && address[i + 1] >= 0xDC00
            && address[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair into one code point and steps over its second unit: D83D DE00
            // gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as "%F0%9F%98%80".
            point = 0x10000 + ((c - 0xD800) << 10) + (address[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            point = 0xFFFD;
        }
        if (point < 0x80) {
            mailPercent(out, point);
        } else if (point < 0x800) {
            // Two UTF-8 bytes: U+00E9 gives 0xC3 and 0xA9, so "%C3%A9".
            mailPercent(out, 0xC0 | (point >> 6));
            mailPercent(out, 0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            mailPercent(out, 0xE0 | (point >> 12));
            mailPercent(out, 0x80 | ((point >> 6) & 0x3F));
            mailPercent(out, 0x80 | (point & 0x3F));
        } else {
            mailPercent(out, 0xF0 | (point >> 18));
            mailPercent(out, 0x80 | ((point >> 12) & 0x3F));
            mailPercent(out, 0x80 | ((point >> 6) & 0x3F));
            mailPercent(out, 0x80 | (point & 0x3F));
        }
    }
    return out;
}

} // namespace

std::optional<std::u16string> presenterMailLink(const std::u16string& address)
{
    if (!library::mailAddress(address))
        return std::nullopt;
    return u"mailto:" + mailEncoded(address);
}

void openPresenterMail(MethodEnv* env, const std::u16string& address)
{
    std::optional<std::u16string> link = presenterMailLink(address);
    if (!link) {
        // The text leaves the address out, as it may hold line breaks.
        frameTrace(env, u"ERROR: The presenter's e-mail address is not one plain address; no mail link is opened");
        return;
    }
    Atom request = kit::construct(env, api::Type::URLRequest, kit::textAtom(env, *link));
    kit::callFunction(env, kit::definition(env, "lumen.net", "navigateToURL"), { request });
}

} // namespace tapestry::frame
