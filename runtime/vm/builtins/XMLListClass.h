#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/XMLList.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

class Multiname;
class XMLListObject;

// The class object of XMLList: it makes every XMLList value itself; generic instance creation is
// refused.
class XMLListClass : public ClassClosure {
public:
    explicit XMLListClass(VTable* classVTable);

    // An empty list with the target object (an XML or XMLList object, or null) and property (null:
    // none).
    XMLListObject* newList(Atom targetObject = nullObjectAtom, const Multiname* targetProperty = nullptr);
    // ToXMLList: null raises TypeError 1009 and undefined 1010; an XMLList is returned unchanged;
    // an XML object gives a list of it whose target is its parent and name; anything else is parsed
    // as XML text in the default XML namespace ("<>" ... "</>" markers removed), each top-level
    // node an item.
    XMLListObject* toXMLList(Atom value);

    // XMLList(value): ToXMLList, with no argument, undefined or null the empty string.
    Atom call(int32_t argc, Atom* argv) override;
    // new XMLList(value): the same, but an XMLList argument gives a new list of the same items.
    Atom construct(int32_t argc, Atom* argv) override;

    builtin::XMLListClassSlots m_slots;
};

} // namespace mvmplus
