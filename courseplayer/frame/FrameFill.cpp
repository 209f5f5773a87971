// iosFill: a solid colour or the lists of a gradient (colours, alphas, stops) with its type and
// rotation, made from constructor arguments or read from a fill element of the frame XML.

#include "courseplayer/frame/FrameSupport.h"
#include "courseplayer/frame/FrameXml.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/model/DataReading.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/courseplayer/frame/Slots/iosFill.h"
#include "generated/courseplayer/frame/iosFill.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/vm/builtins/XMLObject.h"

#include <cmath>
#include <numbers>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using tapestry::kit::instanceSlots;
using tapestry::kit::storeObject;
using tapestry::kit::storeString;

// The accessors, the constructor and the XML reader below reach the fill's fields through this
// typed view of the script object.
iosFillInstanceSlots* fillSlots(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<iosFillInstanceSlots>(self, env);
}

// The kit hands back a tagged atom; unwrapping it gives the plain pointer that the typed list
// fields hold.
ArrayObject* newList(MethodEnv* env) { return static_cast<ArrayObject*>(atomObject(kit::newArray(env))); }

// Replaces the three lists with new empty arrays instead of emptying the old ones, so an array
// that a caller got from a getter or passed to a setter keeps its contents.
void freshLists(BaseObject* self, MethodEnv* env)
{
    // The lists are parallel: entry i of each describes the same gradient point, so they are
    // renewed together.
    storeObject(self, &fillSlots(self, env)->m_arrColors, newList(env));
    storeObject(self, &fillSlots(self, env)->m_arrAlphas, newList(env));
    storeObject(self, &fillSlots(self, env)->m_arrStops, newList(env));
}

// Turns a null list into the null atom, which the isNothing tests in the Color and Alpha getters
// then catch.
Atom listAtom(ArrayObject* list) { return list ? list->toAtom() : nullObjectAtom; }

// The script's number conversion of an attribute's text (decimal, or hexadecimal after "0x").
double numberOf(MethodEnv* env, const std::u16string& text)
{
    return tapestry::model::readNumber(kit::newText(env, text));
}

} // namespace

void iosFill_classInit(ClassClosure*, MethodEnv*) { }

// With no arguments the fill stays empty at rotation 0, with one it is a solid colour, and with
// more it is a gradient. For example (0xFF0000, 1, 0, 0x0000FF, 0.5, 255) gives two colours,
// alphas 1 and 0.5, and stops 0 and 255.
void iosFill_constructor(BaseObject* self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    iosFillInstanceSlots* f = fillSlots(self, env);
    f->m_nRotation = 0;
    f->m_nRadians = 0;
    storeString(self, &f->m_strType, env->core()->internConstantString("linear"));
    // The arrays have to exist before the pushes below.
    freshLists(self, env);
    if (restCount == 0)
        return;
    // Reached only when there are arguments, so such a fill starts at 90 degrees while an empty
    // one keeps 0.
    iosFill_Rotation_set(self, 90, env);
    if (restCount == 1) {
        kit::push(env, listAtom(f->m_arrColors), rest[0]);
        kit::push(env, listAtom(f->m_arrAlphas), kit::num(env, 1));
        kit::push(env, listAtom(f->m_arrStops), kit::num(env, 0));
        return;
    }
    // Triples of colour, alpha and stop; a member missing from the last triple is undefined.
    for (uint32_t i = 0; i < restCount; i += 3) {
        // Each round adds one entry to every list, so their lengths stay equal. With four
        // arguments the second round has i = 3 and pushes rest[3], undefined and undefined.
        kit::push(env, listAtom(fillSlots(self, env)->m_arrColors), rest[i]);
        kit::push(env, listAtom(fillSlots(self, env)->m_arrAlphas), i + 1 < restCount ? rest[i + 1] : undefinedAtom);
        kit::push(env, listAtom(fillSlots(self, env)->m_arrStops), i + 2 < restCount ? rest[i + 2] : undefinedAtom);
    }
}

// Gives the first colour, which for a solid fill is the only one. A null or empty list yields 0,
// the same number as black.
int32_t iosFill_Color_get(BaseObject* self, MethodEnv* env)
{
    Atom colors = listAtom(fillSlots(self, env)->m_arrColors);
    if (kit::isNothing(colors) || kit::lengthOf(env, colors) == 0)
        return 0;
    return doubleToInt32(kit::toNumber(kit::itemOf(env, colors, 0)));
}

// Gives the first alpha, or NaN when there is none. NaN is not equal even to itself, so a caller
// has to test for it with an is-NaN check.
double iosFill_Alpha_get(BaseObject* self, MethodEnv* env)
{
    Atom alphas = listAtom(fillSlots(self, env)->m_arrAlphas);
    if (kit::isNothing(alphas) || kit::lengthOf(env, alphas) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return kit::toNumber(kit::itemOf(env, alphas, 0));
}

// Hands out the list itself, not a copy: a change made to it changes the fill.
ArrayObject* iosFill_Colors_get(BaseObject* self, MethodEnv* env) { return fillSlots(self, env)->m_arrColors; }

// Replaces the colours alone; the caller has to keep alphas and stops matching them by index.
void iosFill_Colors_set(BaseObject* self, ArrayObject* value, MethodEnv* env)
{
    storeObject(self, &fillSlots(self, env)->m_arrColors, value);
}

ArrayObject* iosFill_Alphas_get(BaseObject* self, MethodEnv* env) { return fillSlots(self, env)->m_arrAlphas; }

void iosFill_Alphas_set(BaseObject* self, ArrayObject* value, MethodEnv* env)
{
    storeObject(self, &fillSlots(self, env)->m_arrAlphas, value);
}

ArrayObject* iosFill_Stops_get(BaseObject* self, MethodEnv* env) { return fillSlots(self, env)->m_arrStops; }

void iosFill_Stops_set(BaseObject* self, ArrayObject* value, MethodEnv* env)
{
    storeObject(self, &fillSlots(self, env)->m_arrStops, value);
}

int32_t iosFill_Rotation_get(BaseObject* self, MethodEnv* env) { return fillSlots(self, env)->m_nRotation; }

// Degrees and radians are written together here, so GetMatrix can use the radians directly. 90
// gives 90 * pi * 2 / 360, about 1.571; pi comes first, which makes the whole expression floating
// point. The value is not reduced to one turn.
void iosFill_Rotation_set(BaseObject* self, int32_t value, MethodEnv* env)
{
    fillSlots(self, env)->m_nRotation = value;
    fillSlots(self, env)->m_nRadians = value * std::numbers::pi * 2 / 360;
}

String* iosFill_Type_get(BaseObject* self, MethodEnv* env) { return fillSlots(self, env)->m_strType; }

void iosFill_Type_set(BaseObject* self, String* value, MethodEnv* env)
{
    storeString(self, &fillSlots(self, env)->m_strType, value);
}

tapestry::MatrixObject* iosFill_GetMatrix(
    BaseObject* self, double x, double y, double width, double height, MethodEnv* env)
{
    Atom matrix = kit::construct(env, api::Type::Matrix);
    // createGradientBox wants width, height and rotation before the offsets, unlike this method's
    // own parameter order.
    kit::call(env, api::Member::Matrix_createGradientBox, matrix, kit::num(env, width), kit::num(env, height),
        kit::num(env, fillSlots(self, env)->m_nRadians), kit::num(env, x), kit::num(env, y));
    return static_cast<tapestry::MatrixObject*>(atomObject(matrix));
}

// Overwrites type, rotation and lists. The lists are renewed before the colors child is looked
// for, so an element without one leaves them empty instead of keeping earlier entries.
void iosFill_SetXMLData(BaseObject* self, XMLObject* xml, MethodEnv* env)
{
    const XmlNode* node = tapestry::frame::nodeOf(xml ? xml->toAtom() : nullObjectAtom);
    // The element's own type, even when it has none: the default "linear" is not kept.
    storeString(
        self, &fillSlots(self, env)->m_strType, kit::newText(env, tapestry::frame::attributeText(node, u"type")));
    // Goes through the setter so that the radians follow the degrees.
    iosFill_Rotation_set(self, doubleToInt32(numberOf(env, tapestry::frame::attributeText(node, u"rotation"))), env);
    freshLists(self, env);
    const XmlNode* colors = node ? tapestry::frame::firstChild(node, u"colors") : nullptr;
    if (!colors)
        return;
    for (XmlNode* color : tapestry::frame::elementChildren(colors, u"color")) {
        // A text such as "0xFF8000" becomes 16744448.
        int32_t rgb = doubleToInt32(numberOf(env, tapestry::frame::attributeText(color, u"rgb")));
        // The XML gives alpha in percent and the list holds fractions: "50" becomes 0.5.
        double alpha = numberOf(env, tapestry::frame::attributeText(color, u"alpha")) / 100;
        int32_t stop = doubleToInt32(numberOf(env, tapestry::frame::attributeText(color, u"stop")));
        // One push per list for each color element keeps the three lists in step, in document
        // order.
        kit::push(env, listAtom(fillSlots(self, env)->m_arrColors), intAtom(env->core(), rgb));
        kit::push(env, listAtom(fillSlots(self, env)->m_arrAlphas), kit::num(env, alpha));
        kit::push(env, listAtom(fillSlots(self, env)->m_arrStops), intAtom(env->core(), stop));
    }
}

} // namespace mvmplus::courseplayer::compiled
