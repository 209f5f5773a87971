/*
 * Tells whether a UTF-16 unit may start or continue an XML name by a linear search of the
 * generated range tables.
 */
#include "runtime/vm/base/XmlNames.h"

namespace mvmplus {

namespace {

bool inRanges(const XmlCharRange* ranges, int32_t count, char16_t unit)
{
    // Ends at the first range above the unit, so the tables must be sorted by low end.
    for (int32_t i = 0; i < count && ranges[i].low <= unit; ++i) {
        if (unit <= ranges[i].high)
            return true;
    }
    return false;
}

} // namespace

bool isXmlNameStartChar(char16_t unit) { return inRanges(kXmlNameStartRanges, kXmlNameStartRangesCount, unit); }

bool isXmlNameChar(char16_t unit) { return inRanges(kXmlNameRanges, kXmlNameRangesCount, unit); }

} // namespace mvmplus
