// libFuzzer target: an application's Info.plist (XML or binary) read into the application descriptor,
// with every setting read from it; nothing may crash, read outside the input or hang. The scan that
// guards libplist is also held to its word: a list it passes under small limits, once parsed by
// libplist, is no deeper and (binary) holds no more values than those limits.
#include "platform/host/app/InfoDictionary.h"
#include "platform/host/app/PropertyListScan.h"
#include "platform/ios/CTAppDescriptor.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Levels and values of a tree libplist made, walked without recursion.
void measure(plist_t root, int& levels, uint64_t& values)
{
    std::vector<std::pair<plist_t, int>> pending { { root, 1 } };
    while (!pending.empty()) {
        auto [node, level] = pending.back();
        pending.pop_back();
        ++values;
        plist_type type = plist_get_node_type(node);
        if (type != PLIST_ARRAY && type != PLIST_DICT)
            continue;
        levels = std::max(levels, level);
        if (type == PLIST_ARRAY) {
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
                pending.push_back({ plist_array_get_item(node, i), level + 1 });
            continue;
        }
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            plist_t item = nullptr;
            plist_dict_next_item(node, it, nullptr, &item);
            if (!item)
                break;
            ++values; // the key
            pending.push_back({ item, level + 1 });
        }
        free(it);
    }
}

void checkScanAgainstParser(const std::string& bytes)
{
    tapestry::PropertyListLimits limits;
    limits.maxDepth = 4;
    limits.maxValues = 256;
    limits.maxTextBytes = 4096;
    if (!tapestry::scanPropertyList(bytes, limits))
        return;
    bool binary = bytes.compare(0, 6, "bplist") == 0;
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    else
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return;
    int levels = 0;
    uint64_t values = 0;
    measure(root, levels, values);
    plist_free(root);
    if (levels > limits.maxDepth || (binary && values > limits.maxValues))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size <= tapestry::kMaxInfoPropertyListSize)
        checkScanAgainstParser(bytes);
    tapestry::Result<tapestry::InfoDictionary> info = tapestry::parseInfoPropertyList(bytes, "input");
    if (!info)
        return 0;
    tapestry::CTAppDescriptor descriptor(
        "/bundle/Fuzz.app", "Fuzz", info.releaseValue(), tapestry::DeviceProfile::phone());
    descriptor.initialWindowContent();
    descriptor.renderMode();
    descriptor.displayModeExcludedDevices();
    descriptor.extensions();
    descriptor.maxSWFMajorVersion();
    descriptor.incomingDebugPort();
    descriptor.autoOrients();
    descriptor.wantsLandscape();
    descriptor.hasDefaultOrientation();
    return 0;
}
