/*
 * Rewrites rich text by plain scanning, without parsing the markup. panelRichText recolours
 * through withTextColour first and then runs a literal size replacement over the result. Both
 * passes copy the untouched stretches into a new string.
 */
#include "courseplayer/frame/DefinitionText.h"

namespace tapestry::frame {

namespace {

bool definitionLineEnd(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

// Each `from` replaced by `to`, left to right, without looking into what was put in.
std::u16string definitionReplaceAll(std::u16string_view text, std::u16string_view from, std::u16string_view to)
{
    std::u16string out;
    size_t at = 0;
    for (size_t found = text.find(from); found != std::u16string_view::npos; found = text.find(from, at)) {
        out.append(text.substr(at, found - at));
        out.append(to);
        // The search goes on behind the match. `from` must not be empty, or `at` would stand still
        // and the loop would not end.
        at = found + from.size();
    }
    out.append(text.substr(at));
    return out;
}

} // namespace

std::u16string withTextColour(std::u16string_view text, std::u16string_view colour)
{
    constexpr std::u16string_view opening = u"color='#";
    std::u16string coloured;
    size_t at = 0;
    size_t search = 0;
    while (true) {
        size_t found = text.find(opening, search);
        if (found == std::u16string_view::npos)
            break;
        size_t close = found + opening.size();
        while (close < text.size() && text[close] != u'\'' && !definitionLineEnd(text[close]))
            ++close;
        if (close >= text.size() || text[close] != u'\'') {
            // Without a closing quote on the line the attribute stays as it is. Only `search`
            // moves on, by one character; `at` keeps its place, so the skipped text is still
            // copied later.
            search = found + 1;
            continue;
        }
        coloured.append(text.substr(at, found - at));
        coloured.append(u"color='");
        coloured.append(colour);
        coloured.append(u"'");
        at = search = close + 1;
    }
    coloured.append(text.substr(at));
    return coloured;
}

std::u16string panelRichText(std::u16string_view text)
{
    return definitionReplaceAll(withTextColour(text, u"#e3e2df"), u"size='10.9933pt'", u"size='12pt'");
}

} // namespace tapestry::frame
