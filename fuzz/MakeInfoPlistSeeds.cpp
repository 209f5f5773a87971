// Writes the seed lists of the Info.plist fuzzer into a folder: a few Info.plists, each as XML and
// as a binary list, made with libplist's writers: the keys the descriptor reads, every value kind,
// nested arrays and dictionaries, and strings that a binary list keeps as UTF-16.
#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void save(const std::string& folder, const std::string& name, plist_t root)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &bytes, &length);
    std::ofstream(folder + "/" + name + ".xml", std::ios::binary).write(bytes, length);
    free(bytes);
    bytes = nullptr;
    plist_to_bin(root, &bytes, &length);
    std::ofstream(folder + "/" + name + ".bin", std::ios::binary).write(bytes, length);
    free(bytes);
    plist_free(root);
}

plist_t stringArray(std::initializer_list<const char*> items)
{
    plist_t array = plist_new_array();
    for (const char* item : items)
        plist_array_append_item(array, plist_new_string(item));
    return array;
}

// The descriptor's keys with values of the kinds it reads.
plist_t descriptorList()
{
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string("org.tapestry.sample"));
    plist_dict_set_item(root, "CFBundleExecutable", plist_new_string("Sample"));
    plist_dict_set_item(root, "CFBundleShortVersionString", plist_new_string("1.2.3"));
    plist_dict_set_item(root, "CTInitialWindowContent", plist_new_string("Sample.swf"));
    plist_dict_set_item(root, "CTInitialWindowTitle", plist_new_string("Caf\xc3\xa9 \xe2\x98\x95"));
    plist_dict_set_item(root, "CTAspectRatio", plist_new_string("landscape"));
    plist_dict_set_item(root, "CTAutoOrients", plist_new_bool(1));
    plist_dict_set_item(root, "UIStatusBarHidden", plist_new_string("YES"));
    plist_dict_set_item(root, "CTMaxSWFMajorVersion", plist_new_uint(30));
    plist_dict_set_item(root, "incomingDebugPort", plist_new_real(7936.5));
    plist_dict_set_item(root, "renderMode", plist_new_string("gpu"));
    plist_dict_set_item(root, "CTForceRenderModeCPUDevices", plist_new_string("iPad2 iPhone4,1"));
    plist_dict_set_item(root, "CTDisplayResolutionExcludedDevices", plist_new_string("iPhone5"));
    plist_dict_set_item(root, "Extensions", stringArray({ "org.example.one", "org.example.\xc3\xbc" }));
    return root;
}

// Every value kind, nested a few levels, with values shared between places.
plist_t nestedList()
{
    plist_t root = plist_new_dict();
    plist_t inner = plist_new_dict();
    plist_dict_set_item(inner, "data", plist_new_data("\x00\x01\x02\xff", 4));
    plist_dict_set_item(inner, "date", plist_new_date(1000, 500));
    plist_dict_set_item(inner, "uint", plist_new_uint(UINT64_MAX));
    plist_dict_set_item(inner, "negative", plist_new_uint(static_cast<uint64_t>(-5)));
    plist_dict_set_item(inner, "uid", plist_new_uid(3));
    plist_dict_set_item(inner, "false", plist_new_bool(0));
    plist_t deeper = plist_new_array();
    plist_array_append_item(deeper, stringArray({ "x", "x", "y" }));
    plist_array_append_item(deeper, plist_new_dict());
    plist_array_append_item(deeper, plist_new_array());
    plist_dict_set_item(inner, "deeper", deeper);
    plist_dict_set_item(root, "Inner", inner);
    plist_dict_set_item(root, "UIInterfaceOrientation", plist_new_string("UIInterfaceOrientationPortrait"));
    plist_dict_set_item(root, "Extensions", stringArray({ "x", "x" }));
    return root;
}

// An empty dictionary and one of a single long UTF-16 string.
plist_t longStringList()
{
    plist_t root = plist_new_dict();
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "\xe2\x82\xac-";
    plist_dict_set_item(root, "CTInitialWindowTitle", plist_new_string(text.c_str()));
    return root;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: info_plist_fuzz_seeds FOLDER\n");
        return 1;
    }
    std::string folder = argv[1];
    save(folder, "descriptor", descriptorList());
    save(folder, "nested", nestedList());
    save(folder, "long-string", longStringList());
    save(folder, "empty", plist_new_dict());
    return 0;
}
