/*
 * Tests whether a value, converted to a string, is an XML name: its first UTF-16 unit is looked up
 * in one range table, the remaining units in another.
 */
#include "runtime/vm/core/XmlNames.h"

#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus {

namespace {

bool inRanges(const XmlCharRange* ranges, int32_t count, char16_t unit)
{
    // Ending the scan at the first range that starts above the unit relies on the table being
    // sorted by ascending low bound.
    for (int32_t i = 0; i < count && ranges[i].low <= unit; ++i) {
        if (unit <= ranges[i].high)
            return true;
    }
    return false;
}

} // namespace

bool isXmlNameStartChar(char16_t unit) { return inRanges(kXmlNameStartRanges, kXmlNameStartRangesCount, unit); }

bool isXmlNameChar(char16_t unit) { return inRanges(kXmlNameRanges, kXmlNameRangesCount, unit); }

bool MvmCore::isXMLName(Atom atom)
{
    if (atomIsNullOrUndefined(atom))
        return false;
    String* name = atomToString(this, atom);
    if (name->isEmpty() || !isXmlNameStartChar(name->charCodeAtUnchecked(0)))
        return false;
    for (int32_t i = 1; i < name->length(); ++i) {
        if (!isXmlNameChar(name->charCodeAtUnchecked(i)))
            return false;
    }
    return true;
}

} // namespace mvmplus
