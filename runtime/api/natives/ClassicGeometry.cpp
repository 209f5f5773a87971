/*
 * Converts script-side geometry into the raster's records: one function reads an object's named
 * members into a matrix, the other packs eight doubles into a color transform. Both narrow through
 * numberToInt32 and keep no state between calls.
 */
#include "runtime/api/natives/ClassicGeometry.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NumberToString.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"

namespace tapestry {

bool objectToMatrix(ClassicPlayer& player, ScriptAtom value, MATRIX* out)
{
    ScriptObject* object = objectOf(value);
    if (!object)
        return false;
    // Resetting before the loop means a missing member leaves the entries not yet read at their
    // identity values, while a non-object leaves the output untouched.
    if (player.usesFloatMatrices())
        out->setFloatIdentity();
    else
        out->setFixedIdentity();
    static const char* const kNames[] = { "a", "b", "c", "d", "tx", "ty" };
    for (int32_t i = 0; i < 6; ++i) {
        MemberSlot* slot = object->findMemberByName(kNames[i]);
        if (!slot)
            return false;
        ScriptAtom member = slot->value;
        double number = scriptAtomToNumber(player, member);
        switch (i) {
        case 0:
            out->setA(number);
            break;
        case 1:
            out->setB(number);
            break;
        case 2:
            out->setC(number);
            break;
        case 3:
            out->setD(number);
            break;
        case 4:
            // A tx of 10.57 pixels gives 211.4 and is stored as 211 twips.
            out->tx = numberToInt32(number * 20);
            break;
        default:
            out->ty = numberToInt32(number * 20);
            break;
        }
    }
    return true;
}

void makeColorTransform(ColorTransform* out, const double* values)
{
    // Narrowing keeps the low 16 bits: a multiplier of 0.5 becomes 128, but one of 128 becomes
    // 32768 and is stored as -32768.
    auto sixteen = [](double v) { return static_cast<int16_t>(numberToInt32(v)); };
    out->redMultiplier = sixteen(values[0] * 256);
    out->redOffset = sixteen(values[1]);
    out->greenMultiplier = sixteen(values[2] * 256);
    out->greenOffset = sixteen(values[3]);
    out->blueMultiplier = sixteen(values[4] * 256);
    out->blueOffset = sixteen(values[5]);
    out->alphaMultiplier = sixteen(values[6] * 256);
    out->alphaOffset = sixteen(values[7]);
    out->classify();
}

} // namespace tapestry
