#include "runtime/player/CharacterSetHandler.h"

#include <cstring>
#include <iterator>

namespace tapestry {

namespace {

// One code page and its names, each ended by a zero byte; an empty name ends the list.
struct CharacterSet {
    uint16_t codePage;
    const char* names;
};

// clang-format off
constexpr CharacterSet kCharacterSets[] = {
    { 20127, "us-ascii\0" "iso-ir-6\0" "ansi_x3.4-1968\0" "ansi_x3.4-1986\0" "iso_646.irv:1991\0" "ascii\0"
        "iso646-us\0" "us\0" "ibm367\0" "cp367\0" "csascii\0" "iso-ir-6us\0" },
    { 950, "big5\0" "csbig5\0" "cn-big5\0" "x-x-big5\0" "big5-hkscs\0" },
    { 20106, "iso-ir-21\0" "din_66003\0" "de\0" "iso646-de\0" "csiso21german\0" "x-ia5-german\0" },
    { 51949, "euc-kr\0" "cseuckr\0" },
    { 51932, "euc-jp\0" "extended_unix_code_packed_format_for_japanese\0" "cseucpkdfmtjapanese\0" "x-euc-jp\0"
        "x-euc\0" },
    { 54936, "gb18030\0" },
    { 936, "gb2312\0" "csgb2312\0" "csgb231280\0" "gb2312-80\0" "gb231280\0" "cn-gb\0" "iso-ir-58\0" "gb_2312-80\0"
        "chinese\0" "csiso58gb231280\0" "gbk\0" "cp936\0" "ms936\0" "windows-936\0" },
    { 52936, "hz-gb-2312\0" },
    { 20838, "ibm-thai\0" "csibmthai\0" "x-ebcdic-thai\0" },
    { 858, "ibm00858\0" "ccsid00858\0" "cp00858\0" "pc-multilingual-850+euro\0" },
    { 20924, "ibm00924\0" "ccsid00924\0" "cp00924\0" "ebcdic-latin9--euro\0" },
    { 1140, "ibm01140\0" "ccsid01140\0" "cp01140\0" "ebcdic-us-37+euro\0" "x-ebcdic-cp-us-euro\0" },
    { 1141, "ibm01141\0" "ccsid01141\0" "cp01141\0" "ebcdic-de-273+euro\0" "x-ebcdic-germany-euro\0" },
    { 1142, "ibm01142\0" "ccsid01142\0" "cp01142\0" "ebcdic-dk-277+euro\0" "ebcdic-no-277+euro\0"
        "x-ebcdic-denmarknorway-euro\0" },
    { 1143, "ibm01143\0" "ccsid01143\0" "cp01143\0" "ebcdic-fi-278+euro\0" "ebcdic-se-278+euro\0"
        "x-ebcdic-france\0" "x-ebcdic-finlandsweden-euro\0" },
    { 1144, "ibm01144\0" "ccsid01144\0" "cp01144\0" "ebcdic-it-280+euro\0" "x-ebcdic-italy-euro\0" },
    { 1145, "ibm01145\0" "ccsid01145\0" "cp01145\0" "ebcdic-es-284+euro\0" "x-ebcdic-spain-euro\0" },
    { 1146, "ibm01146\0" "ccsid01146\0" "cp01146\0" "ebcdic-gb-285+euro\0" "x-ebcdic-uk-euro\0" },
    { 1147, "ibm01147\0" "ccsid01147\0" "cp01147\0" "ebcdic-fr-297+euro\0" "x-ebcdic-france-euro\0" },
    { 1148, "ibm01148\0" "ccsid01148\0" "cp01148\0" "ebcdic-international-500+euro\0"
        "x-ebcdic-international-euro\0" },
    { 1149, "ibm01149\0" "ccsid01149\0" "cp01149\0" "ebcdic-is-871+euro\0" "x-ebcdic-icelandic-euro\0" },
    { 37, "ibm037\0" "cp037\0" "ebcdic-cp-us\0" "ebcdic-cp-ca\0" "ebcdic-cp-wt\0" "ebcdic-cp-nl\0" "csibm037\0" },
    { 1026, "ibm1026\0" "cp1026\0" "csibm1026\0" },
    { 20273, "ibm273\0" "cp273\0" "csibm273\0" "x-ebcdic-germany\0" },
    { 20277, "ibm277\0" "ebcdic-cp-dk\0" "ebcdic-cp-no\0" "csibm277\0" "x-ebcdic-denmarknorway\0" },
    { 20278, "ibm278\0" "cp278\0" "ebcdic-cp-fi\0" "ebcdic-cp-se\0" "csibm278\0" "x-ebcdic-finlandsweden\0" },
    { 20280, "ibm280\0" "cp280\0" "ebcdic-cp-it\0" "csibm280\0" "x-ebcdic-italy\0" },
    { 20284, "ibm284\0" "cp284\0" "ebcdic-cp-es\0" "csibm284\0" "x-ebcdic-spain\0" },
    { 20285, "ibm285\0" "cp285\0" "ebcdic-cp-gb\0" "csibm285\0" "x-ebcdic-uk\0" },
    { 20290, "ibm290\0" "cp290\0" "ebcdic-jp-kana\0" "csibm290\0" "x-ebcdic-japanesekatakana\0" },
    { 20297, "ibm297\0" "cp297\0" "ebcdic-cp-fr\0" "csibm297\0" },
    { 20420, "ibm420\0" "cp420\0" "ebcdic-cp-ar1\0" "csibm420\0" "x-ebcdic-arabic\0" },
    { 20423, "ibm423\0" "cp423\0" "ebcdic-cp-gr\0" "csibm423\0" "x-ebcdic-greek\0" },
    { 20424, "ibm424\0" "cp424\0" "ebcdic-cp-he\0" "csibm424\0" "x-ebcdic-hebrew\0" },
    { 437, "ibm437\0" "cp437\0" "437\0" "cspc8codepage437\0" "codepage437\0" "cspc8\0" },
    { 500, "ibm500\0" "cp500\0" "ebcdic-cp-be\0" "ebcdic-cp-ch\0" "csibm500\0" },
    { 775, "ibm775\0" "cp775\0" "cspc775baltic\0" },
    { 850, "ibm850\0" "cp850\0" "850\0" "cspc850multilingual\0" },
    { 852, "ibm852\0" "cp852\0" "852\0" "cspcp852\0" },
    { 855, "ibm855\0" "cp855\0" "855\0" "csibm855\0" },
    { 857, "ibm857\0" "cp857\0" "857\0" "csibm857\0" },
    { 860, "ibm860\0" "cp860\0" "860\0" "csibm860\0" },
    { 861, "ibm861\0" "cp861\0" "861\0" "cp-is\0" "csibm861\0" },
    { 862, "ibm862\0" "cp862\0" "862\0" "cspc862latinhebrew\0" "dos-862\0" },
    { 863, "ibm863\0" "cp863\0" "863\0" "csibm863\0" },
    { 864, "ibm864\0" "cp864\0" "csibm864\0" },
    { 865, "ibm865\0" "cp865\0" "865\0" "csibm865\0" },
    { 866, "ibm866\0" "cp866\0" "866\0" "csibm866\0" },
    { 869, "ibm869\0" "cp869\0" "869\0" "cp-gr\0" "csibm869\0" },
    { 870, "ibm870\0" "cp870\0" "ebcdic-cp-roece\0" "ebcdic-cp-yu\0" "csibm870\0" },
    { 20871, "ibm871\0" "cp871\0" "ebcdic-cp-is\0" "csibm871\0" "x-ebcdic-icelandic\0" },
    { 20880, "ibm880\0" "cp880\0" "ebcdic-cyrillic\0" "csibm880\0" "x-ebcdic-cyrillicrussian\0" },
    { 20905, "ibm905\0" "cp905\0" "ebcdic-cp-tr\0" "csibm905\0" "x-ebcdic-turkish\0" },
    { 1200, "iso-10646-ucs-2\0" "csunicode\0" "unicode\0" "utf-16\0" "utf-16le\0" },
    { 50220, "iso-2022-jp\0" "csiso2022jp\0" },
    { 50225, "iso-2022-kr\0" "csiso2022kr\0" },
    { 28603, "iso-8859-13\0" },
    { 28605, "iso-8859-15\0" "iso_8859-15\0" "latin-9\0" "l9\0" "latin9\0" },
    { 20105, "iso-ir-2\0" "iso_646.irv:1983\0" "irv\0" "csiso2intlrefversion\0" "x-ia5\0" },
    { 28591, "iso-8859-1\0" "iso-ir-100\0" "iso_8859-1:1987\0" "iso_8859-1\0" "latin1\0" "l1\0" "ibm819\0"
        "cp819\0" "csisolatin1\0" "iso8859-1\0" },
    { 28592, "iso-8859-2\0" "iso-ir-101\0" "iso_8859-2:1987\0" "iso_8859-2\0" "latin2\0" "l2\0" "csisolatin2\0"
        "iso8859-2\0" },
    { 28593, "iso-8859-3\0" "iso-ir-109\0" "iso_8859-3:1988\0" "iso_8859-3\0" "latin3\0" "l3\0" "csisolatin3\0" },
    { 28594, "iso-8859-4\0" "iso-ir-110\0" "iso_8859-4:1988\0" "iso_8859-4\0" "latin4\0" "l4\0" "csisolatin4\0" },
    { 28595, "iso-8859-5\0" "iso-ir-144\0" "iso_8859-5:1988\0" "iso_8859-5\0" "cyrillic\0" "csisolatincyrillic\0" },
    { 28596, "iso-8859-6\0" "iso-ir-127\0" "iso_8859-6:1987\0" "iso_8859-6\0" "ecma-114\0" "asmo-708\0" "arabic\0"
        "csisolatinarabic\0" },
    { 28597, "iso-8859-7\0" "iso-ir-126\0" "iso_8859-7:1987\0" "iso_8859-7\0" "elot_928\0" "ecma-118\0" "greek\0"
        "greek8\0" "csisolatingreek\0" },
    { 38598, "iso-8859-8-i\0" "iso_8859-8-i\0" "csiso88598i\0" },
    { 28598, "iso-8859-8\0" "iso-ir-138\0" "iso_8859-8:1988\0" "iso_8859-8\0" "hebrew\0" "csisolatinhebrew\0"
        "logical\0" "visual\0" },
    { 28599, "iso-8859-9\0" "iso-ir-148\0" "iso_8859-9:1989\0" "iso_8859-9\0" "latin5\0" "l5\0" "csisolatin5\0" },
    { 20866, "koi8-r\0" "cskoi8r\0" "koi8\0" "koi\0" "koi8r\0" },
    { 21866, "koi8-u\0" "koi8-ru\0" },
    { 949, "iso-ir-149\0" "ks_c_5601-1987\0" "ks_c_5601-1989\0" "ksc_5601\0" "korean\0" "csksc56011987\0"
        "ks_c_5601_1987\0" "ksc5601\0" "ks_c_5601\0" },
    { 10000, "macintosh\0" "mac\0" "csmacintosh\0" },
    { 20108, "iso-ir-60\0" "ns_4551-1\0" "iso646-no\0" "no\0" "csiso60danishnorwegian\0" "csiso60norwegian1\0"
        "x-ia5-norwegian\0" },
    { 20107, "iso-ir-10\0" "sen_850200_b\0" "fi\0" "iso646-fi\0" "iso646-se\0" "se\0" "csiso10swedish\0"
        "x-ia5-swedish\0" },
    { 932, "shift_jis\0" "ms_kanji\0" "csshiftjis\0" "shift-jis\0" "x-ms-cp932\0" "x-sjis\0" "windows-31j\0"
        "cswindows31j\0" },
    { 874, "tis-620\0" "windows-874\0" "iso-8859-11\0" "dos-874\0" },
    { 65000, "unicode-1-1-utf-7\0" "csunicode11utf7\0" "x-unicode-2-0-utf-7\0" "utf-7\0" },
    { 1201, "utf-16be\0" "unicodefffe\0" },
    { 65001, "utf-8\0" "unicode-2-0-utf-8\0" "unicode-1-1-utf-8\0" "x-unicode-2-0-utf-8\0" },
    { 1250, "windows-1250\0" "x-cp1250\0" },
    { 1251, "windows-1251\0" "x-cp1251\0" },
    { 1252, "windows-1252\0" "x-ansi\0" },
    { 1253, "windows-1253\0" },
    { 1254, "windows-1254\0" },
    { 1255, "windows-1255\0" },
    { 1256, "windows-1256\0" "cp1256\0" },
    { 1257, "windows-1257\0" },
    { 1258, "windows-1258\0" },
    { 720, "dos-720\0" },
    { 51936, "euc-cn\0" "x-euc-cn\0" },
    { 737, "ibm737\0" },
    { 1361, "johab\0" },
    { 20000, "x-chinese-cns\0" },
    { 20002, "x-chinese-eten\0" },
    { 21025, "x-ebcdic-cyrillicserbianbulgarian\0" },
    { 875, "x-ebcdic-greekmodern\0" },
    { 50939, "x-ebcdic-japaneseandjapaneselatin\0" },
    { 50930, "x-ebcdic-japaneseandkana\0" },
    { 50931, "x-ebcdic-japaneseanduscanada\0" },
    { 50933, "x-ebcdic-koreanandkoreanextended\0" },
    { 20833, "x-ebcdic-koreanextended\0" },
    { 50935, "x-ebcdic-simplifiedchinese\0" },
    { 50937, "x-ebcdic-traditionalchinese\0" },
    { 29001, "x-europa\0" },
    { 57006, "x-iscii-as\0" },
    { 57003, "x-iscii-be\0" },
    { 57002, "x-iscii-de\0" },
    { 57010, "x-iscii-gu\0" },
    { 57008, "x-iscii-ka\0" },
    { 57009, "x-iscii-ma\0" },
    { 57007, "x-iscii-or\0" },
    { 57011, "x-iscii-pa\0" },
    { 57004, "x-iscii-ta\0" },
    { 57005, "x-iscii-te\0" },
    { 10004, "x-mac-arabic\0" },
    { 10029, "x-mac-ce\0" },
    { 10008, "x-mac-chinesesimp\0" },
    { 10002, "x-mac-chinesetrad\0" },
    { 10007, "x-mac-cyrillic\0" },
    { 10006, "x-mac-greek\0" },
    { 10005, "x-mac-hebrew\0" },
    { 10079, "x-mac-icelandic\0" },
    { 10001, "x-mac-japanese\0" },
    { 10003, "x-mac-korean\0" },
    { 10081, "x-mac-turkish\0" },
};
// clang-format on

constexpr int32_t kInitialBuckets = 15;

} // namespace

CharacterSetHandler::CharacterSetHandler()
    : m_names(kInitialBuckets, StringHashTable::kExactKeys)
{
    for (const CharacterSet& set : kCharacterSets) {
        for (const char* name = set.names; *name; name += std::strlen(name) + 1)
            m_names.insert(name, set.codePage);
    }
}

int32_t CharacterSetHandler::codePageForName(const char* name)
{
    HashTable::Word codePage = 0;
    if (!name || !m_names.lookup(name, codePage))
        return -1;
    return static_cast<int32_t>(codePage);
}

const char* CharacterSetHandler::nameForCodePage(int32_t codePage)
{
    for (const CharacterSet& set : kCharacterSets) {
        if (set.codePage == codePage)
            return set.names;
    }
    return nullptr;
}

} // namespace tapestry
