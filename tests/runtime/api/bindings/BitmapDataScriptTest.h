#pragma once

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

namespace tapestry::test {

// BitmapData objects in a player whose content is version 13, and the geometry, colours and byte
// arrays their methods take.
class BitmapDataInScript : public PlayerCoreTest {
protected:
    // Debugging players format the error messages, with the names of the parameters.
    explicit BitmapDataInScript(bool debugging = false)
        : PlayerCoreTest(debugging)
    {
        player.setContentVersionOverride(13);
    }

    using Atom = mvmplus::Atom;

    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    Atom uintAtom(uint32_t value) { return mvmplus::numberAtom(core.get(), value); }
    Atom bitmap(int32_t width, int32_t height, bool transparent = true, uint32_t fill = 0xffffffff)
    {
        return construct(mvmplus::api::ClassNumber::BitmapData,
            { mvmplus::integerAtom(width), mvmplus::integerAtom(height), mvmplus::booleanAtom(transparent),
                uintAtom(fill) });
    }
    Atom rect(double x, double y, double w, double h)
    {
        return construct(mvmplus::api::ClassNumber::Rectangle, { num(x), num(y), num(w), num(h) });
    }
    Atom point(double x, double y) { return construct(mvmplus::api::ClassNumber::Point, { num(x), num(y) }); }
    uint32_t pixel32(Atom b, int32_t x, int32_t y)
    {
        return mvmplus::atomToUint32(callMethod(b, "getPixel32", { mvmplus::integerAtom(x), mvmplus::integerAtom(y) }));
    }
    void setPixel32(Atom b, int32_t x, int32_t y, uint32_t c)
    {
        callMethod(b, "setPixel32", { mvmplus::integerAtom(x), mvmplus::integerAtom(y), uintAtom(c) });
    }
    // A held array of the elements (the list lives on the caller's stack, where the collector sees
    // the atoms), or of count elements each stored as soon as it is made.
    Atom array(std::initializer_list<Atom> elements)
    {
        const Atom* first = elements.begin();
        return arrayOf(static_cast<uint32_t>(elements.size()), [&](uint32_t i) { return first[i]; });
    }
    Atom arrayOf(uint32_t count, const std::function<Atom(uint32_t)>& element)
    {
        mvmplus::ArrayObject* made = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(count);
        Atom atom = hold(made->toAtom());
        for (uint32_t i = 0; i < count; ++i)
            made->setUintProperty(i, element(i));
        return atom;
    }
    Atom newByteArray()
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        Atom argv[1] = { cls->toAtom() };
        return cls->construct(0, argv);
    }
    mvmplus::ByteArrayObject* bytes(Atom a) { return static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(a)); }
    std::vector<uint8_t> contents(Atom a)
    {
        const mvmplus::ByteArrayBuffer& b = bytes(a)->buffer();
        return { b.data(), b.data() + b.length() };
    }
    // The file encode appends to a byte array that holds one byte already (the call must return
    // that array and keep the byte); empty when it does not.
    std::vector<uint8_t> encodeAfterAByte(Atom b, Atom area, Atom options)
    {
        Atom target = newByteArray();
        bytes(target)->buffer().writeU8(7);
        Atom out = callMethod(b, "encode", { area, options, target });
        std::vector<uint8_t> file = contents(target);
        if (out != target || file.size() < 2 || file[0] != 7)
            return {};
        file.erase(file.begin());
        return file;
    }
    // A transparent 8 x 6 bitmap of distinct half- and fully-opaque colours.
    Atom pattern(bool transparent)
    {
        Atom b = bitmap(8, 6, transparent, 0);
        for (int32_t y = 0; y < 6; ++y) {
            for (int32_t x = 0; x < 8; ++x)
                setPixel32(b, x, y, colourAt(x, y, transparent));
        }
        return b;
    }
    static uint32_t colourAt(int32_t x, int32_t y, bool transparent)
    {
        uint32_t alpha = transparent && (x + y) % 2 ? 0x80 : 0xff;
        return alpha << 24 | uint32_t(x * 30) << 16 | uint32_t(y * 40) << 8 | uint32_t(200 - x * y);
    }
    // The words a bitmap stores (premultiplied when transparent), row by row.
    std::vector<uint32_t> storedWords(Atom b)
    {
        PixelBuffer* pixels = BitmapDataObject::fromAtom(b)->surface()->pixels();
        std::vector<uint32_t> words;
        for (int32_t y = 0; y < pixels->height(); ++y) {
            for (int32_t x = 0; x < pixels->width(); ++x)
                words.push_back(readWord(*pixels, x, y));
        }
        return words;
    }
    static uint32_t readWord(PixelBuffer& pixels, int32_t x, int32_t y)
    {
        SRECT one { x, x + 1, y, y + 1 };
        int32_t stride = 0;
        uint32_t word = 0;
        std::memcpy(&word, pixels.pixelAddress(one, stride), 4);
        return word;
    }
};

} // namespace tapestry::test
