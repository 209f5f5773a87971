#pragma once

// CFF font programs written for the tests: one font with chosen Top DICT and Private DICT bytes,
// charstrings and subroutines, name-keyed or CID-keyed (FDArray and FDSelect).

#include "runtime/fonts/sfnt/SfntWriter.h"
#include "tests/runtime/fonts/TestFonts.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tapestry::fonts::testing {

using Bytes = std::vector<uint8_t>;

struct CffRecipe {
    std::vector<Bytes> names = { { 'T' } };
    Bytes topDict; // extra Top DICT entries, written before the generated ones
    Bytes privateDict; // Private DICT entries (the Subrs entry is added for local subroutines)
    std::vector<Bytes> charStrings;
    std::vector<Bytes> globalSubrs;
    std::vector<Bytes> localSubrs;
    // CID-keyed: one Font DICT (extra entries) per FD, each with the Private DICT above, and the
    // FDSelect bytes (format byte included).
    std::vector<Bytes> fontDicts;
    Bytes fdSelect;
    uint8_t major = 1;
};

// A DICT or charstring integer in its five-byte form.
inline Bytes cffInt32(int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    return { 29, static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
        static_cast<uint8_t>(u) };
}

// A small integer (-107..107) as one byte.
inline uint8_t cffSmall(int32_t v) { return static_cast<uint8_t>(v + 139); }

inline Bytes cffIndex(const std::vector<Bytes>& entries)
{
    FontBytes b;
    b.u16(static_cast<uint32_t>(entries.size()));
    if (entries.empty())
        return b.data();
    b.u8(4);
    uint32_t offset = 1;
    b.u32(offset);
    for (const Bytes& e : entries) {
        offset += static_cast<uint32_t>(e.size());
        b.u32(offset);
    }
    for (const Bytes& e : entries)
        b.bytes(e);
    return b.data();
}

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

inline Bytes buildCff(const CffRecipe& r)
{
    Bytes privateDict = r.privateDict;
    if (!r.localSubrs.empty()) {
        // Subrs right after the Private DICT (its own entry is 6 bytes).
        append(privateDict, cffInt32(static_cast<int32_t>(privateDict.size() + 6)));
        privateDict.push_back(19);
    }
    const bool cid = !r.fontDicts.empty();
    // The generated Top DICT entries have fixed sizes, so the offsets can be computed first.
    const size_t generated = cid ? (5 + 5 + 5 + 2) + (5 + 1) + (5 + 2) + (5 + 2) : (5 + 1) + (5 + 5 + 1);
    const Bytes header { r.major, 0, 4, 4 };
    const Bytes names = cffIndex(r.names);
    const size_t topSize = 2 + 1 + 8 + r.topDict.size() + generated;
    const Bytes strings = cffIndex({});
    const Bytes globals = cffIndex(r.globalSubrs);
    const size_t charStringsAt = header.size() + names.size() + topSize + strings.size() + globals.size();
    const Bytes charStrings = cffIndex(r.charStrings);
    const size_t privateAt = charStringsAt + charStrings.size();
    const Bytes locals = r.localSubrs.empty() ? Bytes {} : cffIndex(r.localSubrs);
    const size_t afterPrivate = privateAt + privateDict.size() + locals.size();

    Bytes top = r.topDict;
    Bytes tail;
    if (cid) {
        append(top, cffInt32(0)); // ROS 0 0 0
        append(top, cffInt32(0));
        append(top, cffInt32(0));
        append(top, { 12, 30 });
        append(top, cffInt32(static_cast<int32_t>(charStringsAt)));
        top.push_back(17);
        const size_t fdSelectAt = afterPrivate;
        const size_t fdArrayAt = fdSelectAt + r.fdSelect.size();
        // Each Font DICT points at the one shared Private DICT.
        std::vector<Bytes> fontDicts;
        for (const Bytes& fd : r.fontDicts) {
            Bytes d = fd;
            append(d, cffInt32(static_cast<int32_t>(privateDict.size())));
            append(d, cffInt32(static_cast<int32_t>(privateAt)));
            d.push_back(18);
            fontDicts.push_back(d);
        }
        append(top, cffInt32(static_cast<int32_t>(fdArrayAt)));
        append(top, { 12, 36 });
        append(top, cffInt32(static_cast<int32_t>(fdSelectAt)));
        append(top, { 12, 37 });
        tail = r.fdSelect;
        append(tail, cffIndex(fontDicts));
    } else {
        append(top, cffInt32(static_cast<int32_t>(charStringsAt)));
        top.push_back(17);
        append(top, cffInt32(static_cast<int32_t>(privateDict.size())));
        append(top, cffInt32(static_cast<int32_t>(privateAt)));
        top.push_back(18);
    }
    Bytes out = header;
    append(out, names);
    append(out, cffIndex({ top }));
    append(out, strings);
    append(out, globals);
    append(out, charStrings);
    append(out, privateDict);
    append(out, locals);
    append(out, tail);
    return out;
}

// The CFF program in a minimal OpenType image (head, hhea, hmtx, maxp, cmap of 'A'..'G', CFF).
inline Bytes cffFontImage(const Bytes& cff, uint32_t glyphCount, uint32_t unitsPerEm = 1000)
{
    SfntWriter writer(SfntWriter::kCffVersion);
    writer.addTable("head", headTable(unitsPerEm, 0));
    writer.addTable("hhea", hheaTable(800, -200, 0, glyphCount));
    FontBytes hmtx;
    for (uint32_t g = 0; g < glyphCount; ++g)
        hmtx.u16(500).s16(0);
    writer.addTable("hmtx", hmtx.data());
    FontBytes maxp;
    maxp.u32(0x5000).u16(glyphCount);
    writer.addTable("maxp", maxp.data());
    writer.addTable("cmap", cmapTable({ { 3, 1, cmapFormat0(0x41, 0x47) } }));
    writer.addTable("CFF ", cff);
    return writer.image();
}

} // namespace tapestry::fonts::testing
