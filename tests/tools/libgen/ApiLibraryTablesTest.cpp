// The platform API library's declarations as a whole, as libgen reads them: the shapes of its
// natives' adapters, every optional argument of its natives with its default, method by method, and
// its classes and interfaces.

#include "tools/libgen/CppSignature.h"
#include "tools/libgen/LibraryFiles.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace tapestry::libgen {
namespace {

// Loads the library on the first call and hands the same object to each later caller in the
// process. Initialisation of a local static is thread-safe, and if loading throws, the static
// stays unset and the next call tries again. The tests below keep raw ClassInfo pointers taken
// from this object, which works because it lives until the program ends. Returning it by value
// could leave those pointers dangling.
const Library& apiLibrary()
{
    static const Library library = loadLibrary(readManifest(TAPESTRY_API_MANIFEST));
    return library;
}

// A type as the table writes it: the class name without its package, "*" for any type.
std::string shortType(const TypeInfo& type)
{
    // The class pointer is read only for Kind::Class, so this return has to come before any use of
    // it. The other kinds already have a text of their own and need no shortening.
    if (type.kind != TypeInfo::Kind::Class)
        return type.text();
    std::string text = type.cls->name;
    // The recursion shortens the element type as well, so a vector of lumen.geom's Vector3D comes
    // out as "Vector.<Vector3D>" and nested vectors work to any depth. Only the first type
    // parameter is written. Because packages are dropped, two classes that differ in their package
    // alone give the same text here.
    if (!type.parameters.empty())
        text += ".<" + shortType(type.parameters[0]) + ">";
    return text;
}

// A default as the table writes it: numbers of Number arguments as decimals with at least one
// fraction digit (NaN for undefined), integers in decimal, strings quoted.
std::string defaultText(const ParameterInfo& parameter)
{
    // The default must be present: the optional is dereferenced without a test, and the caller
    // skips parameters that have none. The text follows the kind of the stored value, not the
    // declared type, so an Object argument whose default is false prints "false", as in the row
    // for SharedObject's getRemote. The declared type matters only where the branches below ask
    // for isNumber.
    const ValueInfo& v = *parameter.defaultValue;
    // The qualified name is compared, so a class called Number inside some package would not be
    // taken for the built-in one. The kind is tested first because only a class type has a class
    // to look at.
    bool isNumber = parameter.type.kind == TypeInfo::Kind::Class && parameter.type.cls->qualifiedName == "Number";
    switch (v.kind) {
    case ValueInfo::Kind::Null:
        return "null";
    case ValueInfo::Kind::True:
        return "true";
    case ValueInfo::Kind::False:
        return "false";
    case ValueInfo::Kind::String:
        // The text goes between the quotes as it is, without escaping. The quotes keep a string
        // default of "null" or "0" apart from the value null or the number 0.
        return "\"" + v.text + "\"";
    case ValueInfo::Kind::Int:
    case ValueInfo::Kind::UInt:
        // The value may be held as an integer although the argument is a Number. An integer 1 then
        // prints "1.0" for a Number and "1" for a uint or an int, which is how the lineStyle row
        // can show "2: 0; 3: 1.0" for a uint followed by a Number.
        return isNumber ? std::to_string(v.integer) + ".0" : std::to_string(v.integer);
    case ValueInfo::Kind::Double: {
        // NaN is handled before the formatting because it is unequal to itself: the whole-number
        // test below would fail and leave the spelling to the C library, where it is not sure to
        // be "NaN".
        if (std::isnan(v.number))
            return "NaN";
        char text[32];
        // Whole values use "%.1f", since "%g" would drop the fraction: 44100 prints "44100.0" and
        // -1 prints "-1.0". Other values use "%g", which adds no trailing zeros, so 0.75 stays
        // "0.75". It also rounds to six significant digits, so a table row cannot tell apart two
        // fractions that differ beyond that.
        std::snprintf(text, sizeof text, v.number == std::floor(v.number) ? "%.1f" : "%g", v.number);
        return text;
    }
    case ValueInfo::Kind::TypeDefault:
        // This kind carries no value, so the text comes from the parameter type alone. A Number
        // gives "NaN", as the first argument of lineStyle shows, and other types give "undefined".
        return isNumber ? "NaN" : "undefined";
    // Leaves the switch for the return at its end. With no default label, a compiler that checks
    // switches over enumerations can point out a new value kind that has no case here.
    case ValueInfo::Kind::Namespace:
        break;
    }
    return "namespace";
}

// The table writes colours and masks in hexadecimal: the same values in decimal.
std::string decimalIntegers(const std::string& text)
{
    // Compiled once and kept, because building a std::regex is slow and this function runs twice
    // for each table row. The prefix is part of the pattern, so plain decimal numbers such as the
    // argument positions are left alone.
    static const std::regex hex("0x[0-9A-Fa-f]+");
    std::string out;
    std::sregex_iterator end;
    size_t last = 0;
    for (std::sregex_iterator m(text.begin(), text.end(), hex); m != end; ++m) {
        // Copies the stretch between the previous match and this one, then the converted number.
        // For "2: 0xFF0000" the stretch is "2: " and the number 16711680, giving "2: 16711680".
        out += text.substr(last, static_cast<size_t>(m->position()) - last);
        // Base 16 accepts the "0x" prefix, so the match can be passed whole. The unsigned 64-bit
        // conversion holds 0xFFFFFFFF as 4294967295, where a 32-bit signed one would fail. More
        // than sixteen significant digits would throw std::out_of_range.
        out += std::to_string(std::stoull(m->str(), nullptr, 16));
        last = static_cast<size_t>(m->position() + m->length());
    }
    // Adds what follows the last match. With no match, last is still 0 and the text comes back
    // unchanged.
    return out + text.substr(last);
}

// A native's name as the table writes it: "package::Class/member", "Class$/member" for a static
// member, a package-level function by its name alone.
std::string tableName(const MethodInfo& method)
{
    std::string name = method.displayName;
    // No slash means the function belongs to no class, so the package is cut off:
    // "lumen.net:navigateToURL" becomes "navigateToURL". If there is no colon either, rfind gives
    // npos, and npos + 1 wraps to 0, so the whole name is kept.
    if (name.find('/') == std::string::npos)
        return name.substr(name.rfind(':') + 1);
    // The display name separates package and class with one colon where the table writes two.
    // Inserting another at the first colon turns "lumen.display:Graphics/beginFill" into
    // "lumen.display::Graphics/beginFill". A class outside any package has no colon there and
    // needs no change. The "$" of a static member is not added here; it has to be in the display
    // name already.
    size_t colon = name.find(':');
    if (colon != std::string::npos)
        name.insert(colon, ":");
    return name;
}

// Splits a list of names written with single spaces.
std::vector<std::string> words(const char* text)
{
    std::vector<std::string> out;
    std::string word;
    for (const char* c = text;; ++c) {
        // The end of the text is treated like a space, so the last word is stored before the
        // function returns. Empty words are dropped, which makes leading, trailing and doubled
        // spaces harmless and lets an empty text give an empty list. A null pointer is not
        // accepted, as the first step reads through it.
        if (*c == ' ' || !*c) {
            if (!word.empty())
                out.push_back(word);
            word.clear();
            if (!*c)
                return out;
        } else {
            word += *c;
        }
    }
}

// One native's entry in the comparison, with both texts in exactly the form of the expected table.
// The arguments list the optional ones in brackets among the required ones; the defaults name them
// by position, counted from 1.
struct OptionalRow {
    std::string arguments; // "uint, [Number]"
    std::string defaults; // "2: 1.0"
};

std::map<std::string, OptionalRow> declaredOptionalArguments(int& optionalCount)
{
    std::map<std::string, OptionalRow> rows;
    // Reset here, so the caller's starting value does not matter. The number counts arguments,
    // while the returned map counts methods, and the test checks both.
    optionalCount = 0;
    for (const MethodInfo& method : apiLibrary().methods) {
        // Methods with any other kind of body are left out, even when they have optional
        // arguments, so a method that stops being native also drops out of the table.
        if (method.body != MethodBody::Native)
            continue;
        OptionalRow row;
        for (size_t i = 0; i < method.parameters.size(); ++i) {
            const ParameterInfo& p = method.parameters[i];
            std::string type = shortType(p.type);
            // The type is written before the test for a default, because required arguments belong
            // in the list too. For a uint followed by a Number defaulting to 1, the first turn
            // gives "uint", the second appends ", [Number]", and the defaults become "2: 1.0".
            row.arguments += (i ? ", " : "") + (p.defaultValue ? "[" + type + "]" : type);
            if (!p.defaultValue)
                continue;
            // The separator depends on whether a default has been written already, not on the
            // position, because the first optional argument is often not the first argument.
            row.defaults += (row.defaults.empty() ? "" : "; ") + std::to_string(i + 1) + ": " + defaultText(p);
            ++optionalCount;
        }
        // Natives without optional arguments are left out, so the size of the map is the number of
        // rows the table needs. If two natives gave the same table name, the later would replace
        // the earlier while optionalCount still included both, and the totals in the test would no
        // longer agree.
        if (!row.defaults.empty())
            rows[tableName(method)] = row;
    }
    return rows;
}

// Every optional argument of the natives, with its type and default, row by row: 234 arguments in
// 133 methods.
TEST(ApiLibraryTables, OptionalArgumentsAndTheirDefaults)
{
    // Written by hand and compared as text, so spacing and punctuation matter: arguments are
    // parted by ", " and defaults by "; ". Positions count from 1 and include the required
    // arguments, so in "BitmapData, [Matrix], [Boolean], [Boolean]" the first default stands at 2.
    // When a signature changes, its row has to change with it, and so must the two totals below if
    // an optional argument is added or removed.
    const struct {
        const char* method;
        const char* arguments;
        const char* defaults;
    } expected[] = {
        { "navigateToURL", "URLRequest, [String]", "2: null" },
        { "showRedrawRegions", "Boolean, [uint]", "2: 0xFF0000" },
        { "lumen.system::System$/pauseForGCIfCollectionImminent", "[Number]", "1: 0.75" },
        { "lumen.accessibility::Accessibility$/sendEvent", "DisplayObject, uint, uint, [Boolean]", "4: false" },
        { "lumen.system::WorkerDomain/createWorker", "ByteArray, [Boolean]", "2: false" },
        { "lumen.desktop::NativeDragManager$/doDrag",
            "InteractiveObject, Clipboard, [BitmapData], [Point], [NativeDragOptions]", "3: null; 4: null; 5: null" },
        { "lumen.text::Font$/enumerateFonts", "[Boolean]", "1: false" },
        { "lumen.display::Graphics/beginFill", "uint, [Number]", "2: 1.0" },
        { "lumen.display::Graphics/beginGradientFill",
            "String, Array, Array, Array, [Matrix], [String], [String], [Number]",
            "5: null; 6: \"pad\"; 7: \"rgb\"; 8: 0.0" },
        { "lumen.display::Graphics/beginBitmapFill", "BitmapData, [Matrix], [Boolean], [Boolean]",
            "2: null; 3: true; 4: false" },
        { "lumen.display::Graphics/beginShaderFill", "Shader, [Matrix]", "2: null" },
        { "lumen.display::Graphics/lineGradientStyle",
            "String, Array, Array, Array, [Matrix], [String], [String], [Number]",
            "5: null; 6: \"pad\"; 7: \"rgb\"; 8: 0.0" },
        { "lumen.display::Graphics/lineStyle",
            "[Number], [uint], [Number], [Boolean], [String], [String], [String], [Number]",
            "1: NaN; 2: 0; 3: 1.0; 4: false; 5: \"normal\"; 6: null; 7: null; 8: 3.0" },
        { "lumen.display::Graphics/drawRoundRect", "Number, Number, Number, Number, Number, [Number]", "6: NaN" },
        { "lumen.display::Graphics/lineBitmapStyle", "BitmapData, [Matrix], [Boolean], [Boolean]",
            "2: null; 3: true; 4: false" },
        { "lumen.display::Graphics/lineShaderStyle", "Shader, [Matrix]", "2: null" },
        { "lumen.display::Graphics/drawPath", "Vector.<int>, Vector.<Number>, [String]", "3: \"evenOdd\"" },
        { "lumen.display::Graphics/drawTriangles", "Vector.<Number>, [Vector.<int>], [Vector.<Number>], [String]",
            "2: null; 3: null; 4: \"none\"" },
        { "lumen.system::Security$/showSettings", "[String]", "1: \"default\"" },
        { "lumen.media::SoundMixer$/computeSpectrum", "ByteArray, [Boolean], [int]", "2: false; 3: 0" },
        { "lumen.text::TextSnapshot/getSelectedText", "[Boolean]", "1: false" },
        { "lumen.text::TextSnapshot/getText", "int, int, [Boolean]", "3: false" },
        { "lumen.text::TextSnapshot/hitTestTextNearPos", "Number, Number, [Number]", "3: 0.0" },
        { "lumen.text::TextSnapshot/setSelectColor", "[uint]", "1: 0xFFFF00" },
        { "lumen.net::URLRequest/useRedirectedURL", "URLRequest, [Boolean], [*], [String]",
            "2: false; 3: null; 4: null" },
        { "getMemberNames", "Object, [Boolean]", "2: false" },
        { "lumen.trace::Trace$/setLevel", "int, [int]", "2: 2" },
        { "lumen.trace::Trace$/getLevel", "[int]", "1: 2" },
        { "lumen.geom::Matrix3D/decompose", "[String]", "1: \"eulerAngles\"" },
        { "lumen.geom::Matrix3D/recompose", "Vector.<Vector3D>, [String]", "2: \"eulerAngles\"" },
        { "lumen.geom::Matrix3D/appendRotation", "Number, Vector3D, [Vector3D]", "3: null" },
        { "lumen.geom::Matrix3D/prependRotation", "Number, Vector3D, [Vector3D]", "3: null" },
        { "lumen.geom::Matrix3D/pointAt", "Vector3D, [Vector3D], [Vector3D]", "2: null; 3: null" },
        { "lumen.geom::Matrix3D/copyRawDataTo", "Vector.<Number>, [uint], [Boolean]", "2: 0; 3: false" },
        { "lumen.geom::Matrix3D/copyRawDataFrom", "Vector.<Number>, [uint], [Boolean]", "2: 0; 3: false" },
        { "lumen.geom::Utils3D$/pointTowards", "Number, Matrix3D, Vector3D, [Vector3D], [Vector3D]",
            "4: null; 5: null" },
        { "lumen.text.engine::TextBlock/DoCreateTextLine", "TextLine, Number, [Number], [Boolean], [TextLine]",
            "3: 0.0; 4: false; 5: null" },
        { "lumen.globalization::DateTimeFormatter/getMonthNames", "[String], [String]",
            "1: \"full\"; 2: \"standalone\"" },
        { "lumen.globalization::DateTimeFormatter/getWeekdayNames", "[String], [String]",
            "1: \"full\"; 2: \"standalone\"" },
        { "lumen.globalization::LocaleID$/determinePreferredLocales", "Vector.<String>, Vector.<String>, [String]",
            "3: \"userinterface\"" },
        { "lumen.ui::GameInputDevice/getCachedSamples", "ByteArray, [Boolean]", "2: false" },
        { "lumen.profiler::Telemetry$/sendSpanMetric", "String, Number, [*]", "3: null" },
        { "lumen.display::BitmapData/copyPixels", "BitmapData, Rectangle, Point, [BitmapData], [Point], [Boolean]",
            "4: null; 5: null; 6: false" },
        { "lumen.display::BitmapData/draw",
            "IBitmapDrawable, [Matrix], [ColorTransform], [String], [Rectangle], [Boolean]",
            "2: null; 3: null; 4: null; 5: null; 6: false" },
        { "lumen.display::BitmapData/drawWithQuality",
            "IBitmapDrawable, [Matrix], [ColorTransform], [String], [Rectangle], [Boolean], [String]",
            "2: null; 3: null; 4: null; 5: null; 6: false; 7: null" },
        { "lumen.display::BitmapData/getColorBoundsRect", "uint, uint, [Boolean]", "3: true" },
        { "lumen.display::BitmapData/hitTest", "Point, uint, Object, [Point], [uint]", "4: null; 5: 1" },
        { "lumen.display::BitmapData/noise", "int, [uint], [uint], [uint], [Boolean]", "2: 0; 3: 255; 4: 7; 5: false" },
        { "lumen.display::BitmapData/paletteMap", "BitmapData, Rectangle, Point, [Array], [Array], [Array], [Array]",
            "4: null; 5: null; 6: null; 7: null" },
        { "lumen.display::BitmapData/perlinNoise",
            "Number, Number, uint, int, Boolean, Boolean, [uint], [Boolean], [Array]", "7: 7; 8: false; 9: null" },
        { "lumen.display::BitmapData/pixelDissolve", "BitmapData, Rectangle, Point, [int], [int], [uint]",
            "4: 0; 5: 0; 6: 0" },
        { "lumen.display::BitmapData/threshold",
            "BitmapData, Rectangle, Point, String, uint, [uint], [uint], [Boolean]", "6: 0; 7: 0xFFFFFFFF; 8: false" },
        { "lumen.display::BitmapData/unlock", "[Rectangle]", "1: null" },
        { "lumen.display::BitmapData/histogram", "[Rectangle]", "1: null" },
        { "lumen.display::BitmapData/encode", "Rectangle, Object, [ByteArray]", "3: null" },
        { "lumen.events::EventDispatcher/addEventListener", "String, Function, [Boolean], [int], [Boolean]",
            "3: false; 4: 0; 5: false" },
        { "lumen.events::EventDispatcher/removeEventListener", "String, Function, [Boolean]", "3: false" },
        { "lumen.events::TouchEvent/getSamples", "ByteArray, [Boolean]", "2: false" },
        { "lumen.filesystem::FileStream/readBytes", "ByteArray, [uint], [uint]", "2: 0; 3: 0" },
        { "lumen.filesystem::FileStream/writeBytes", "ByteArray, [uint], [uint]", "2: 0; 3: 0" },
        { "lumen.net::FileReference/download", "URLRequest, [String]", "2: null" },
        { "lumen.net::FileReference/upload", "URLRequest, [String], [Boolean]", "2: \"Filedata\"; 3: false" },
        { "lumen.net::FileReference/browse", "[Array]", "1: null" },
        { "lumen.net::FileReferenceList/browse", "[Array]", "1: null" },
        { "lumen.media::Camera$/getCamera", "[String]", "1: null" },
        { "lumen.media::Camera/setLoopback", "[Boolean]", "1: false" },
        { "lumen.media::Camera/setMode", "int, int, Number, [Boolean]", "4: true" },
        { "lumen.media::Camera/setMotionLevel", "int, [int]", "2: 2000" },
        { "lumen.media::Microphone$/getMicrophone", "[int]", "1: -1" },
        { "lumen.media::Microphone$/getEnhancedMicrophone", "[int]", "1: -1" },
        { "lumen.media::Microphone/setSilenceLevel", "Number, [int]", "2: -1" },
        { "lumen.media::Microphone/setLoopBack", "[Boolean]", "1: true" },
        { "lumen.system::MessageChannel/send", "*, [int]", "2: -1" },
        { "lumen.system::MessageChannel/receive", "[Boolean]", "1: false" },
        { "lumen.system::MessageChannel/internalRemoveEventListener", "String, Function, [Boolean]", "3: false" },
        { "lumen.system::MessageChannel/internalAddEventListener", "String, Function, [Boolean], [int], [Boolean]",
            "3: false; 4: 0; 5: false" },
        { "vexor.utils::ProductManager/launch", "[String]", "1: null" },
        { "lumen.net::SharedObject$/getLocal", "String, [String], [Boolean]", "2: null; 3: false" },
        { "lumen.net::SharedObject$/getRemote", "String, [String], [Object], [Boolean]",
            "2: null; 3: false; 4: false" },
        { "lumen.net::Socket/readBytes", "ByteArray, [uint], [uint]", "2: 0; 3: 0" },
        { "lumen.net::Socket/writeBytes", "ByteArray, [uint], [uint]", "2: 0; 3: 0" },
        { "lumen.media::Sound/loadPCMFromByteArray", "ByteArray, uint, [String], [Boolean], [Number]",
            "3: \"float\"; 4: true; 5: 44100.0" },
        { "lumen.media::Sound/play", "[Number], [int], [SoundTransform]", "1: 0.0; 2: 0; 3: null" },
        { "lumen.media::Sound/extract", "ByteArray, Number, [Number]", "3: -1.0" },
        { "lumen.display::Stage3D/requestContext3D", "[String], [String]", "1: \"auto\"; 2: \"baseline\"" },
        { "lumen.net::URLStream/readBytes", "ByteArray, [uint], [uint]", "2: 0; 3: 0" },
        { "lumen.desktop::NativeApplication/exit", "[int]", "1: 0" },
        { "lumen.display::ShaderJob/start", "[Boolean]", "1: false" },
        { "lumen.net::DatagramSocket/bind", "[int], [String]", "1: 0; 2: \"0.0.0.0\"" },
        { "lumen.net::DatagramSocket/send", "ByteArray, [uint], [uint], [String], [int]", "2: 0; 3: 0; 4: null; 5: 0" },
        { "lumen.media::InputMediaStream/readBytes", "ByteArray, [uint], [uint]", "2: 0; 3: 0" },
        { "lumen.media::CameraRoll/browseForImage", "[CameraRollBrowseOptions]", "1: null" },
        { "lumen.display3D::Context3D/dispose", "[Boolean]", "1: true" },
        { "lumen.display3D::Context3D/configureBackBuffer", "int, int, int, [Boolean], [Boolean], [Boolean]",
            "4: true; 5: false; 6: false" },
        { "lumen.display3D::Context3D/clear", "[Number], [Number], [Number], [Number], [Number], [uint], [uint]",
            "1: 0.0; 2: 0.0; 3: 0.0; 4: 1.0; 5: 1.0; 6: 0; 7: 0xFFFFFFFF" },
        { "lumen.display3D::Context3D/drawTriangles", "IndexBuffer3D, [int], [int]", "2: 0; 3: -1" },
        { "lumen.display3D::Context3D/setProgramConstantsFromVector", "String, int, Vector.<Number>, [int]", "4: -1" },
        { "lumen.display3D::Context3D/setProgramConstantsFromMatrix", "String, int, Matrix3D, [Boolean]", "4: false" },
        { "lumen.display3D::Context3D/setVertexBufferAt", "int, VertexBuffer3D, [int], [String]",
            "3: 0; 4: \"float4\"" },
        { "lumen.display3D::Context3D/setStencilActions", "[String], [String], [String], [String], [String]",
            "1: \"frontAndBack\"; 2: \"always\"; 3: \"keep\"; 4: \"keep\"; 5: \"keep\"" },
        { "lumen.display3D::Context3D/setStencilReferenceValue", "uint, [uint], [uint]", "2: 255; 3: 255" },
        { "lumen.display3D::Context3D/createVertexBuffer", "int, int, [String]", "3: \"staticDraw\"" },
        { "lumen.display3D::Context3D/createIndexBuffer", "int, [String]", "2: \"staticDraw\"" },
        { "lumen.display3D::Context3D/createTexture", "int, int, String, Boolean, [int]", "5: 0" },
        { "lumen.display3D::Context3D/createCubeTexture", "int, String, Boolean, [int]", "4: 0" },
        { "lumen.display3D::Context3D/drawTrianglesInstanced", "IndexBuffer3D, int, [int], [int]", "3: 0; 4: -1" },
        { "lumen.display3D::Context3D/createVertexBufferForInstances", "int, int, int, [String]", "4: \"staticDraw\"" },
        { "lumen.notifications::RemoteNotifier/subscribe", "[RemoteNotifierSubscribeOptions]", "1: null" },
        { "lumen.filesystem::File/browseForOpen", "String, [Array]", "2: null" },
        { "lumen.filesystem::File/browseForOpenMultiple", "String, [Array]", "2: null" },
        { "lumen.filesystem::File/deleteDirectory", "[Boolean]", "1: false" },
        { "lumen.filesystem::File/deleteDirectoryAsync", "[Boolean]", "1: false" },
        { "lumen.filesystem::File/copyTo", "FileReference, [Boolean]", "2: false" },
        { "lumen.filesystem::File/copyToAsync", "FileReference, [Boolean]", "2: false" },
        { "lumen.filesystem::File/moveTo", "FileReference, [Boolean]", "2: false" },
        { "lumen.filesystem::File/moveToAsync", "FileReference, [Boolean]", "2: false" },
        { "lumen.display3D.textures::Texture/uploadFromBitmapData", "BitmapData, [uint]", "2: 0" },
        { "lumen.display3D.textures::Texture/uploadFromByteArray", "ByteArray, uint, [uint]", "3: 0" },
        { "lumen.display3D.textures::Texture/uploadCompressedTextureFromByteArray", "ByteArray, uint, [Boolean]",
            "3: false" },
        { "lumen.display3D.textures::CubeTexture/uploadFromBitmapData", "BitmapData, uint, [uint]", "3: 0" },
        { "lumen.display3D.textures::CubeTexture/uploadFromByteArray", "ByteArray, uint, uint, [uint]", "4: 0" },
        { "lumen.display3D.textures::CubeTexture/uploadCompressedTextureFromByteArray", "ByteArray, uint, [Boolean]",
            "3: false" },
        { "lumen.display::DisplayObjectContainer/removeChildren", "[int], [int]", "1: 0; 2: 2147483647" },
        { "lumen.text::TextField/getTextFormat", "[int], [int]", "1: -1; 2: -1" },
        { "lumen.text::TextField/getTextRuns", "[int], [int]", "1: 0; 2: 2147483647" },
        { "lumen.text::TextField/setTextFormat", "TextFormat, [int], [int]", "2: -1; 3: -1" },
        { "lumen.desktop::DockIcon/bounce", "[String]", "1: \"informational\"" },
        { "lumen.display::Sprite/startDrag", "[Boolean], [Rectangle]", "1: false; 2: null" },
        { "lumen.display::Sprite/startTouchDrag", "int, [Boolean], [Rectangle]", "2: false; 3: null" },
        { "lumen.display::MovieClip/gotoAndPlay", "Object, [String]", "2: null" },
        { "lumen.display::MovieClip/gotoAndStop", "Object, [String]", "2: null" },
        { "lumen.media::StageWebView/loadString", "String, [String]", "2: \"text/html\"" },
        { "lumen.media::StageWebView/assignFocus", "[String]", "1: \"none\"" },
    };
    int optionalCount = 0;
    std::map<std::string, OptionalRow> declared = declaredOptionalArguments(optionalCount);
    // The table's own length is checked first, so a row that gets lost in an edit is noticed. With
    // equal sizes, different names in the rows and each row found in the loop below, the library
    // can have no native with optional arguments that the table leaves out.
    EXPECT_EQ(std::size(expected), 133u);
    EXPECT_EQ(declared.size(), std::size(expected));
    EXPECT_EQ(optionalCount, 234);
    for (const auto& row : expected) {
        auto found = declared.find(row.method);
        // Recorded as a failure without ending the test, so one run shows all the rows that are
        // off. The continue is needed because the iterator may not be dereferenced at the end of
        // the map.
        if (found == declared.end()) {
            ADD_FAILURE() << row.method << ": no native with optional arguments";
            continue;
        }
        EXPECT_EQ(found->second.arguments, row.arguments) << row.method;
        // Both sides go through the conversion. The declared text already has decimal integers,
        // but a quoted default could contain something that looks like a hexadecimal number, and
        // it must then be rewritten in the same way on both sides.
        EXPECT_EQ(decimalIntegers(found->second.defaults), decimalIntegers(row.defaults)) << row.method;
    }
}

// The classes of the network, media, security, data, file, external, XML, notification and sensor
// packages: those with a hand-written class object name its type (the class name and "Class", or
// GroupSpecifier's "GroupspecClass") and its instance type, are traced exactly or scanned, and
// construct as their roster says; the others have generated class objects.
TEST(ApiLibraryTables, ClassObjectRosterOfTheNetworkAndMediaPackages)
{
    // Packages are matched by their full name, not by prefix, which is why "lumen.net.dns" stands
    // beside "lumen.net". A new subpackage takes part only once it is added here, and the class
    // total below then has to grow.
    const std::set<std::string> packages = { "lumen.net", "lumen.net.dns", "lumen.media", "lumen.security",
        "lumen.data", "lumen.filesystem", "lumen.external", "lumen.xml", "lumen.notifications", "lumen.sensors" };
    const struct {
        const char* name;
        bool exact;
        // Compared with the class's constructMode word for word. The empty string stands for a
        // class with no mode set. The roster of the whole library below holds the modes and the
        // exact tracing of the same classes again, so a change to either must be made in both
        // tests.
        const char* construct;
    } handWritten[] = {
        { "FileFilter", true, "" },
        { "GroupSpecifier", false, "" },
        { "Responder", true, "" },
        { "URLRequest", true, "" },
        { "FileReference", true, "" },
        { "FileReferenceList", true, "" },
        { "LocalConnection", true, "" },
        { "NetConnection", true, "" },
        { "NetGroup", false, "" },
        { "NetMonitor", false, "" },
        { "SharedObject", true, "native" },
        { "Socket", false, "" },
        { "URLLoader", true, "" },
        { "URLStream", true, "" },
        { "XMLSocket", false, "" },
        { "NetStreamPlayOptions", false, "" },
        { "DatagramSocket", false, "" },
        { "ServerSocket", false, "" },
        { "SecureSocket", false, "check" },
        { "SoundTransform", true, "" },
        { "SoundMixer", false, "" },
        { "CameraRollBrowseOptions", false, "" },
        { "Camera", false, "check" },
        { "Microphone", false, "check" },
        { "Sound", true, "" },
        { "SoundChannel", true, "" },
        { "StageVideo", true, "native" },
        { "CameraUI", false, "check" },
        { "InputMediaStream", false, "" },
        { "MediaPromise", false, "native" },
        { "CameraRoll", false, "check" },
        { "Video", true, "" },
        { "StageWebViewImpl", true, "native" },
        { "StageWebView", true, "check" },
        { "X500DistinguishedName", false, "" },
        { "X509Certificate", false, "" },
        { "EncryptedLocalStore", false, "native" },
        { "SQLConnection", true, "" },
        { "SQLStatement", true, "" },
        { "FileStream", true, "check" },
        { "File", true, "" },
        { "ExternalInterface", true, "none" },
        { "ExtensionContext", true, "" },
        { "XMLNode", true, "" },
        { "XMLParser", false, "" },
        { "XMLTag", false, "" },
        { "RemoteNotifierSubscribeOptions", false, "" },
        { "RemoteNotifier", false, "" },
        { "Accelerometer", false, "" },
        { "Geolocation", false, "" },
    };
    // Keyed by the name without its package. Two classes of the same name in different packages
    // would share one entry, and the size check below would come out short. The pointers are
    // borrowed from the library object, which outlives the test.
    std::map<std::string, const ClassInfo*> classes;
    for (const auto& cls : apiLibrary().classes) {
        if (packages.contains(cls->package) && !cls->isInterface)
            classes[cls->name] = cls.get();
    }
    // A class added to one of these packages changes this sum whichever kind of class object it
    // has, so it cannot slip in without someone deciding which group it belongs to.
    EXPECT_EQ(classes.size(), 50u + 68u) << "50 with hand-written class objects, 68 generated";
    // Collects the rows that were found, so that the loop after this one can treat the remaining
    // classes as generated.
    std::set<std::string> named;
    for (const auto& c : handWritten) {
        auto found = classes.find(c.name);
        if (found == classes.end()) {
            ADD_FAILURE() << c.name << " is not declared";
            continue;
        }
        const ClassInfo& cls = *found->second;
        named.insert(c.name);
        // The stem serves both type names. GroupSpecifier gives "GroupspecClass" and
        // "GroupspecObject", while Socket gives "SocketClass" and "SocketObject".
        std::string type = cls.name == "GroupSpecifier" ? "Groupspec" : cls.name;
        // Without the namespace of the types written by hand.
        auto unqualified = [](const std::string& name) { return name.substr(name.rfind(':') + 1); };
        EXPECT_EQ(unqualified(cls.nativeClassType), type + "Class") << c.name;
        // The classes with only static members have no instance type. A File is a
        // FileReference's object; a FileStream's object is named apart from the stream it holds.
        bool staticOnly = cls.name == "ExternalInterface" || cls.name == "EncryptedLocalStore";
        // These exceptions concern the instance type alone; the class types keep the usual form.
        // File is therefore expected to have "FileClass" with "FileReferenceObject", and
        // FileStream to have "FileStreamClass" with "FileStreamScriptObject".
        std::string instance = cls.name == "File" ? "FileReferenceObject"
            : cls.name == "FileStream"            ? "FileStreamScriptObject"
                                                  : type + "Object";
        EXPECT_EQ(unqualified(cls.nativeInstanceType), staticOnly ? "" : instance) << c.name;
        EXPECT_EQ(cls.exactlyTraced, c.exact) << c.name;
        EXPECT_EQ(cls.constructMode, c.construct) << c.name;
    }
    for (const auto& [name, cls] : classes) {
        if (!named.contains(name)) {
            // This is the other half of the roster: a class that gains a hand-written type without
            // gaining a row above fails here, and the message gives its name.
            EXPECT_EQ(cls->nativeClassType, "") << name << " has a generated class object";
        }
    }
    // The first two compare pointers, so the base must be the very class object in the map and not
    // just one of the same name. Sprite belongs to lumen.display, which is not among the packages
    // collected here, so the third can compare the name only. A missing key makes at() throw,
    // which GoogleTest reports as a failure of this test.
    EXPECT_EQ(classes.at("File")->base, classes.at("FileReference"));
    EXPECT_EQ(classes.at("SecureSocket")->base, classes.at("Socket"));
    EXPECT_EQ(classes.at("StageWebViewImpl")->base->name, "Sprite");
}

// The shapes of the natives' argument-array adapters, shape by shape: 137 shapes, 2,203 adapters.
// Three adapters still stand in other shapes than the table's (one of no arguments returns nothing
// where the table has one more returning a value, one of two one-word arguments where the table has
// a Boolean first, one of one argument returning a Boolean where the table has two): signatures of
// natives whose handlers are pending and whose arguments nothing settles yet; each correction must
// move them toward the table, and the unsettled rows name what is left. A fourth differs on purpose:
// the clipboard's `nativePutFilePromiseList` answers a Boolean (false for the general clipboard), as
// its handler's description gives, where the table counts it among the one-argument natives that
// return nothing.
TEST(ApiLibraryTables, AdapterShapeHistogram)
{
    // In a shape, W is a one-word argument, T a Boolean and D a Number, and brackets enclose the
    // optional ones. The lineStyle row of the first test, with its Number, uint, Number, Boolean,
    // three Strings and Number, all optional, is "([DWDTWWWD])". beginGradientFill and
    // lineGradientStyle share "(WWWW[WWWD])", which has a count of 2. The keys are compared byte
    // by byte, so the arrow must be encoded here as it is in the library's shape texts.
    const std::pair<const char*, uint32_t> expected[] = {
        { "(W) → undefined", 383 },
        { "() → String", 241 },
        { "() → Boolean", 240 },
        { "() → object", 190 },
        { "() → Number", 164 },
        { "() → int", 114 },
        { "(T) → undefined", 111 },
        { "() → undefined", 105 },
        { "(D) → undefined", 105 },
        { "(WW) → undefined", 67 },
        { "() → uint", 64 },
        { "() → atom", 40 },
        { "(W) → object", 37 },
        { "(W) → String", 34 },
        { "(W) → Boolean", 17 },
        { "(W) → int", 17 },
        { "(W[W]) → undefined", 12 },
        { "(WWW) → undefined", 11 },
        { "(W[WW]) → undefined", 10 },
        { "(W) → atom", 9 },
        { "(WW) → object", 9 },
        { "(WWWW) → undefined", 9 },
        { "([W]) → undefined", 8 },
        { "(WW) → Boolean", 8 },
        { "([T]) → undefined", 6 },
        { "(...) → undefined", 5 },
        { "(W) → uint", 5 },
        { "(WT) → undefined", 5 },
        { "(WW) → atom", 5 },
        { "(W) → Number", 5 },
        { "([W]) → object", 5 },
        { "(WW) → String", 5 },
        { "(WWT) → undefined", 4 },
        { "(DDD) → undefined", 4 },
        { "([WW]) → object", 4 },
        { "(WW[T]) → undefined", 4 },
        { "(W ...) → atom", 4 },
        { "(W[T]) → undefined", 4 },
        { "(DD) → int", 4 },
        { "(TW) → undefined", 3 },
        { "(WW) → uint", 3 },
        { "(WW[W]) → undefined", 3 },
        { "(W[WT]) → undefined", 3 },
        { "(WWW) → Boolean", 3 },
        { "(WW[W]) → object", 3 },
        { "(WWWWW) → undefined", 3 },
        { "([W]) → Boolean", 3 },
        { "([WW]) → undefined", 3 },
        { "(WWW[T]) → undefined", 2 },
        { "(WWWW[WWWD]) → undefined", 2 },
        { "(W[WTT]) → undefined", 2 },
        { "(DDDD) → undefined", 2 },
        { "(DD) → undefined", 2 },
        { "(W[TW]) → undefined", 2 },
        { "(DW[W]) → undefined", 2 },
        { "(DW) → undefined", 2 },
        { "(WW[TWT]) → undefined", 2 },
        { "(WWTWW) → undefined", 2 },
        { "(WWW[W]) → undefined", 2 },
        { "(WW[WW]) → undefined", 2 },
        { "(WTWWWWDTW) → undefined", 2 },
        { "(T[W]) → undefined", 1 },
        { "([D]) → undefined", 1 },
        { "(WTT) → undefined", 1 },
        { "(W[T]) → object", 1 },
        { "(WW[WWW]) → undefined", 1 },
        { "(WWT) → uint", 1 },
        { "([T]) → object", 1 },
        { "(W[D]) → undefined", 1 },
        { "([DWDTWWWD]) → undefined", 1 },
        { "(DDDDD[D]) → undefined", 1 },
        { "(DDDDDDDD) → undefined", 1 },
        { "(DDDDDD) → undefined", 1 },
        { "(W[WWW]) → undefined", 1 },
        { "(WWT) → int", 1 },
        { "([T]) → String", 1 },
        { "(WW[T]) → String", 1 },
        { "(DD[D]) → Number", 1 },
        { "(W[TWW]) → undefined", 1 },
        { "(W[T]) → atom", 1 },
        { "(WWW) → Number", 1 },
        { "(W[W]) → atom", 1 },
        { "([W]) → int", 1 },
        { "(WWD) → object", 1 },
        { "(W[W]) → Boolean", 1 },
        { "(WD) → undefined", 1 },
        { "(DWW[WW]) → object", 1 },
        { "(WD[DTW]) → object", 1 },
        { "(WW) → int", 1 },
        { "(DT) → String", 1 },
        { "(WT) → String", 1 },
        { "(DWW) → undefined", 1 },
        { "(D) → String", 1 },
        { "(W[T]) → int", 1 },
        { "(WD[W]) → undefined", 1 },
        { "(WWTW) → undefined", 1 },
        { "(WWW[WWT]) → undefined", 1 },
        { "(W[WWWWT]) → undefined", 1 },
        { "(W[WWWWTW]) → undefined", 1 },
        { "(WW[T]) → object", 1 },
        { "(WWW[WW]) → Boolean", 1 },
        { "(WWWWWWW) → undefined", 1 },
        { "(W[WWWT]) → undefined", 1 },
        { "(WWW[WWWW]) → undefined", 1 },
        { "(DDWWTT[WTW]) → undefined", 1 },
        { "(WWW[WWW]) → int", 1 },
        { "(WWWWW[WWT]) → uint", 1 },
        { "(W[T]) → uint", 1 },
        { "(WWW) → object", 1 },
        { "(TDDTW) → Boolean", 1 },
        { "(WWTWT) → undefined", 1 },
        { "(WWD[T]) → undefined", 1 },
        { "(D[W]) → undefined", 1 },
        { "([T]) → atom", 1 },
        { "(W ...) → undefined", 1 },
        { "(W[WT]) → object", 1 },
        { "(W[WWT]) → object", 1 },
        { "(WW[WTD]) → undefined", 1 },
        { "(WTD) → undefined", 1 },
        { "([DWW]) → object", 1 },
        { "(WD[D]) → Number", 1 },
        { "(WWWTW) → undefined", 1 },
        { "(WWWTWW) → undefined", 1 },
        { "(W[WWWW]) → undefined", 1 },
        { "(WWW[TTT]) → undefined", 1 },
        { "([DDDDDWW]) → undefined", 1 },
        { "(TTTT) → undefined", 1 },
        { "(WWTWWW) → undefined", 1 },
        { "([WWWWW]) → undefined", 1 },
        { "(W[W]) → object", 1 },
        { "(WWWT[W]) → object", 1 },
        { "(WWT[W]) → object", 1 },
        { "(WWWT) → object", 1 },
        { "(WWW[W]) → object", 1 },
        { "([TW]) → undefined", 1 },
        { "(TT) → undefined", 1 },
        { "(TWWWWDT) → undefined", 1 },
    };
    // Offsets added to the table's counts. An adapter standing in another shape takes one from the
    // shape the table gives it and adds one to the shape it has, so the offsets sum to 0 and the
    // total stays the same. For example, an adapter moving from "() → atom" to "() → undefined"
    // turns the counts 40 and 105 into 39 and 106. "(W) → Boolean" has +2 because two adapters
    // arrive there.
    const std::map<std::string, int> unsettled = {
        { "() → atom", -1 },
        { "() → undefined", +1 },
        { "(TW) → undefined", -1 },
        { "(W) → Boolean", +2 },
        { "(W) → undefined", -1 },
        { "(WW) → Boolean", -1 },
        { "(WW) → undefined", +1 },
    };
    std::map<std::string, uint32_t> shapes;
    uint32_t adapters = 0;
    for (const AdapterShapeCount& s : adapterShapes(apiLibrary())) {
        // Takes for granted that adapterShapes reports a shape once. A repeated shape would
        // overwrite its earlier count here, while the sum below would still include both.
        shapes[s.shape] = s.adapters;
        adapters += s.adapters;
    }
    EXPECT_EQ(std::size(expected), 137u);
    // Equal sizes, together with each row being found below, mean that no adapter has a shape the
    // table does not know. A signature change that produces a new shape is therefore seen even
    // when the number of adapters is unchanged.
    EXPECT_EQ(shapes.size(), 137u);
    EXPECT_EQ(adapters, 2203u);
    uint32_t tableTotal = 0;
    for (const auto& [shape, count] : expected) {
        // Added before the lookup, so a shape missing from the library still counts towards the
        // table's own total. That keeps a mistyped count in the table apart from a difference in
        // the library.
        tableTotal += count;
        auto found = shapes.find(shape);
        if (found == shapes.end()) {
            ADD_FAILURE() << shape << ": no adapter has this shape";
            continue;
        }
        auto off = unsettled.find(shape);
        // Signed arithmetic, because an offset may be negative. For "(W) → undefined" the wanted
        // count is 383 - 1 = 382, and for "(W) → Boolean" it is 17 + 2 = 19. Shapes without an
        // offset must match the table exactly. Once a pending signature is settled, its pair of
        // offsets has to go from the map above, or these lines fail.
        int64_t want = static_cast<int64_t>(count) + (off == unsettled.end() ? 0 : off->second);
        EXPECT_EQ(static_cast<int64_t>(found->second), want) << shape;
    }
    EXPECT_EQ(tableTotal, 2203u);
}

// The class-object roster of the whole library: every class that is not an interface stands in one
// of two lists, 278 with a generated class object and 197 with a hand-written class-object type;
// the hand-written types are named "<Class>Class" but for fourteen, 77 of them are traced exactly,
// the seven class objects without a prototype make none, and the classes construct as the roster's
// creator table says.
TEST(ApiLibraryTables, ClassObjectRosterOfTheWholeLibrary)
{
    // One row per package, with its class names in a single text that words() splits. The compiler
    // joins neighbouring literals without adding anything, so a piece that is followed by another
    // must end in a space. Without it the last name of one line and the first of the next would
    // fuse into a name that no class has.
    const std::pair<const char*, const char*> generated[] = {
        { "lumen.accessibility", "AccessibilityImplementation AccessibilityProperties" },
        { "lumen.automation", "AutomationAction MouseAutomationAction KeyboardAutomationAction" },
        { "lumen.data",
            "SQLMode SQLColumnNameStyle SQLResult SQLTransactionLockType SQLCollationType SQLSchema SQLSchemaResult "
            "SQLColumnSchema SQLIndexSchema SQLTableSchema SQLTriggerSchema SQLViewSchema" },
        { "lumen.desktop",
            "ClipboardFormats ClipboardTransferMode NativeDragOptions NativeDragActions JSClipboard SystemIdleMode "
            "InvokeEventReason Updater NotificationType NativeProcessStartupInfo NativeProcess Icon InteractiveIcon "
            "DockIcon NativeWindowIcon SystemTrayIcon" },
        { "lumen.display",
            "ColorCorrection ColorCorrectionSupport BlendMode GradientType SpreadMethod InterpolationMethod "
            "LineScaleMode CapsStyle JointStyle BitmapDataChannel PixelSnapping Scene SWFVersion MarloweVersion "
            "StageAlign StageAspectRatio StageOrientation StageQuality StageScaleMode StageDisplayState "
            "NativeWindowResize NativeWindowRenderMode NativeWindowType NativeWindowSystemChrome "
            "NativeWindowDisplayState GraphicsPathCommand GraphicsPathWinding TriangleCulling ShaderPrecision "
            "ShaderParameterType BitmapEncodingColorSpace GraphicsBitmapFill GraphicsEndFill GraphicsGradientFill "
            "GraphicsSolidFill GraphicsShaderFill GraphicsPath GraphicsTrianglePath GraphicsStroke FocusDirection" },
        { "lumen.display3D",
            "Context3DBlendFactor Context3DClearMask Context3DCompareMode Context3DProfile Context3DProgramType "
            "Context3DRenderMode Context3DStencilAction Context3DTextureFormat Context3DTriangleFace "
            "Context3DVertexBufferFormat Context3DWrapMode Context3DTextureFilter Context3DMipFilter "
            "Context3DBufferUsage Context3DFillMode" },
        { "lumen.errors", "StackOverflowError ScriptTimeoutError InvalidSWFError SQLError SQLErrorOperation" },
        { "lumen.events",
            "EventPhase SoftKeyboardTrigger TouchEventIntent GesturePhase ThrottleType FileListEvent "
            "StorageVolumeChangeEvent ActivityEvent AccelerometerEvent GeolocationEvent FocusEvent "
            "HTMLUncaughtScriptExceptionEvent HTTPStatusEvent BrowserInvokeEvent ContextMenuEvent NetDataEvent "
            "NetStatusEvent NetMonitorEvent NetFilterEvent ProgressEvent StageOrientationEvent StatusEvent SyncEvent "
            "StageVideoEvent StageVideoAvailabilityEvent VideoEvent LocationChangeEvent InvokeEvent "
            "NativeWindowBoundsEvent NativeWindowDisplayStateEvent SQLEvent SQLUpdateEvent OutputProgressEvent "
            "ShaderEvent SampleDataEvent DatagramSocketDataEvent ServerSocketConnectEvent DNSResolverEvent "
            "NativeProcessExitEvent MediaEvent VideoTextureEvent GameInputEvent RemoteNotificationEvent "
            "UncaughtErrorEvents FullScreenEvent NativeDragEvent ScreenMouseEvent DataEvent ErrorEvent IMEEvent "
            "IOErrorEvent UncaughtErrorEvent SecurityErrorEvent AsyncErrorEvent SQLErrorEvent" },
        { "lumen.filesystem", "StorageVolume FileMode StorageVolumeInfo" },
        { "lumen.filters", "DisplacementMapFilterMode BitmapFilterType BitmapFilterQuality" },
        { "lumen.geom", "Orientation3D" },
        { "lumen.globalization",
            "CollatorMode DateTimeNameContext DateTimeNameStyle DateTimeStyle LastOperationStatus NationalDigitsType" },
        { "lumen.html",
            "HTMLPDFCapability HTMLSWFCapability HTMLHost HTMLHistoryItem HTMLWindowCreateOptions HTMLLoader" },
        { "lumen.media",
            "AudioDecoder AudioPlaybackMode CameraPosition H264Level H264Profile MicrophoneEnhancedOptions "
            "MicrophoneEnhancedMode ID3Info SoundLoaderContext StageVideoAvailability StageVideoAvailabilityReason "
            "VideoStatus VideoCodec VideoStreamSettings SoundCodec MediaType H264VideoStreamSettings" },
        { "lumen.net",
            "SharedObjectFlushStatus URLLoaderDataFormat URLRequestDefaults URLRequestHeader URLRequestMethod "
            "URLVariables "
            "NetStreamInfo "
            "NetStreamMulticastInfo NetGroupInfo NetGroupReceiveMode NetGroupSendMode NetGroupSendResult "
            "NetGroupReplicationStrategy NetStreamAppendBytesAction NetStreamPlayTransitions IPVersion "
            "InterfaceAddress NetworkInterface NetworkInfo NetStream" },
        { "lumen.net.dns", "ResourceRecord ARecord AAAARecord MXRecord PTRRecord SRVRecord DNSResolver" },
        { "lumen.notifications", "NotificationStyle" },
        { "lumen.printing", "PaperSize PrintMethod PrintJobOptions PrintJobOrientation PrintUIOptions" },
        { "lumen.sampler", "StackFrame Sample ClassFactory DeleteObjectSample" },
        { "lumen.security",
            "ReferencesValidationSetting CertificateStatus SignatureStatus SignerTrustSettings RevocationCheckSettings "
            "XMLSignatureValidator" },
        { "lumen.system",
            "ImageDecodingPolicy LoaderContext SecurityPrivilege SecurityPanel TouchscreenType IMEConversionMode "
            "JPEGLoaderContext WorkerState MessageChannelState SystemUpdaterType" },
        { "lumen.text",
            "FontType TextLineMetrics TextExtent TextFieldAutoSize TextFieldType TextFormatDisplay TextFormatAlign "
            "TextInteractionMode AntiAliasType GridFitType TextColorType TextDisplayMode FontStyle TextRun "
            "AutoCapitalize ReturnKeyLabel SoftKeyboardType StageTextClearButtonMode" },
        { "lumen.text.engine",
            "CFFHinting RenderingMode BreakOpportunity DigitCase DigitWidth FontLookup FontPosture FontWeight "
            "ContentElement TabStop TextBlock TextJustifier TextLineMirrorRegion GraphicElement GroupElement "
            "TextElement SpaceJustifier EastAsianJustifier TextLine FontMetrics JustificationStyle Kerning "
            "LigatureLevel TextLineCreationResult LineJustification "
            "TabAlignment TextBaseline TextLineValidity TextRotation TypographicCase" },
        { "lumen.text.ime", "CompositionAttributeRange" },
        { "lumen.ui",
            "KeyLocation MultitouchInputMode KeyboardType ContextMenuBuiltInItems ContextMenuClipboardItems "
            "MouseCursor" },
        { "lumen.utils", "Endian SetIntervalTimer" },
        { "lumen.xml", "XMLNodeType XMLDocument" },
    };
    // Laid out like the table above. Moving a class from one to the other means changing both
    // counts below, and its nativeClassType in the declarations has to be set or emptied to match.
    const std::pair<const char*, const char*> handWritten[] = {
        { "lumen.accessibility", "Accessibility" },
        { "lumen.automation", "ActionGenerator Configuration StageCaptureEvent StageCapture" },
        { "lumen.data", "EncryptedLocalStore SQLConnection SQLStatement" },
        { "lumen.desktop", "Clipboard NativeDragManager FilePromiseWrapper NativeApplication" },
        { "lumen.display",
            "Graphics NativeWindowInitOptions Shader ShaderParameter ShaderInput ShaderData JPEGEncoderOptions "
            "JPEGXREncoderOptions PNGEncoderOptions BitmapData DisplayObject NativeMenu LoaderInfo FrameLabel Stage3D "
            "NativeWindow NativeMenuItem Screen ShaderJob InteractiveObject MVM1Movie Bitmap MorphShape Shape "
            "DisplayObjectContainer SimpleButton Sprite Loader Stage MovieClip" },
        { "lumen.display3D", "Program3D IndexBuffer3D VertexBuffer3D Context3D" },
        { "lumen.display3D.textures", "TextureBase Texture CubeTexture RectangleTexture VideoTexture" },
        { "lumen.events",
            "Event EventDispatcher MouseEvent TextEvent SoftKeyboardEvent KeyboardEvent TimerEvent TouchEvent "
            "GestureEvent ThrottleEvent PressAndTapGestureEvent TransformGestureEvent" },
        { "lumen.external", "ExternalInterface ExtensionContext" },
        { "lumen.filesystem", "FileStream File" },
        { "lumen.filters",
            "BitmapFilter BevelFilter BlurFilter ColorMatrixFilter ConvolutionFilter DisplacementMapFilter "
            "DropShadowFilter GlowFilter GradientBevelFilter GradientGlowFilter ShaderFilter" },
        { "lumen.geom",
            "ColorTransform Matrix Point Rectangle Transform Matrix3D Utils3D Vector3D PerspectiveProjection" },
        { "lumen.globalization",
            "Collator CurrencyParseResult CurrencyFormatter DateTimeFormatter LocaleID NumberParseResult "
            "NumberFormatter StringTools" },
        { "lumen.media",
            "SoundTransform SoundMixer CameraRollBrowseOptions Camera Microphone Sound SoundChannel StageVideo "
            "CameraUI InputMediaStream MediaPromise CameraRoll Video StageWebViewImpl StageWebView" },
        { "lumen.net",
            "FileFilter GroupSpecifier Responder URLRequest FileReference FileReferenceList "
            "LocalConnection NetConnection NetGroup NetMonitor SharedObject Socket URLLoader URLStream "
            "XMLSocket NetStreamPlayOptions DatagramSocket ServerSocket SecureSocket" },
        { "lumen.notifications", "RemoteNotifierSubscribeOptions RemoteNotifier" },
        { "lumen.printing", "PrintJob" },
        { "lumen.profiler", "Telemetry" },
        { "lumen.sampler", "NewObjectSample" },
        { "lumen.security", "X500DistinguishedName X509Certificate" },
        { "lumen.sensors", "Accelerometer Geolocation" },
        { "lumen.system",
            "System FSCommand WorkerDomain ApplicationDomain SecurityDomain Security Capabilities Worker "
            "MessageChannel SystemUpdater IME" },
        { "lumen.text",
            "CSMSettings Font TextFormat TextRenderer TextSnapshot StageTextInitOptions StyleSheet StaticText "
            "TextField StageTextImpl StageText" },
        { "lumen.text.engine", "ElementFormat FontDescription" },
        { "lumen.trace", "Trace" },
        { "lumen.ui",
            "Keyboard MouseCursorData Mouse Multitouch GameInputDevice GameInputControl GameInput ContextMenu "
            "ContextMenuItem" },
        { "lumen.utils", "Timer" },
        { "lumen.xml", "XMLNode XMLParser XMLTag" },
        { "vexor.utils", "CustomActions XMLUI ProductManager" },
    };
    // Class-object types that do not follow from the class name by adding "Class". The keys are
    // class names without package and the values are type names without namespace, because the
    // comparison below strips the namespace from the declared type.
    const std::map<std::string, std::string> otherTypeNames = {
        { "NativeDragManager", "DragManagerClass" },
        { "NativeApplication", "ApplicationClass" },
        { "NativeWindow", "WindowClass" },
        { "NativeWindowInitOptions", "WindowInitOptionsClass" },
        { "NativeMenu", "MenuClass" },
        { "NativeMenuItem", "MenuItemClass" },
        { "DisplayObjectContainer", "ContainerClass" },
        { "GroupSpecifier", "GroupspecClass" },
        { "TextureBase", "TextureBase3DClass" },
        { "Texture", "Texture3DClass" },
        { "CubeTexture", "TextureCube3DClass" },
        { "RectangleTexture", "TextureRectangle3DClass" },
        { "VideoTexture", "TextureVideo3DClass" },
    };
    // The classes whose exactlyTraced flag must be set. It is looked up for the names in the
    // hand-written table, and in both directions: a class listed here must have the flag, and a
    // class not listed must lack it.
    const std::set<std::string> exact = { "Event", "ApplicationDomain", "Graphics", "SecurityDomain", "Matrix", "Mouse",
        "Point", "Rectangle", "Security", "SoundTransform", "Capabilities", "TextFormat", "Transform", "URLRequest",
        "XMLNode", "Telemetry", "BitmapData", "EventDispatcher", "MouseEvent", "TextEvent", "KeyboardEvent",
        "TimerEvent", "TouchEvent", "ThrottleEvent", "DisplayObject", "NativeMenu", "LoaderInfo", "LocalConnection",
        "MessageChannel", "FrameLabel", "Sound", "SoundChannel", "Timer", "URLLoader", "URLStream", "NativeMenuItem",
        "InteractiveObject", "Bitmap", "Shape", "StaticText", "ContextMenu", "ContextMenuItem",
        "DisplayObjectContainer", "SimpleButton", "TextField", "Sprite", "Loader", "Stage", "MovieClip",
        "ExternalInterface", "ExtensionContext", "System", "IME", "Trace", "FileFilter", "FileReference",
        "FileReferenceList", "SharedObject", "File", "FileStream", "StyleSheet", "MorphShape", "GestureEvent",
        "PressAndTapGestureEvent", "Responder", "Clipboard", "PrintJob", "CurrencyParseResult", "MouseCursorData",
        "NativeApplication", "MVM1Movie", "Shader", "ShaderInput", "ShaderParameter", "ShaderJob",
        "NativeWindowInitOptions", "NativeWindow", "NewObjectSample", "ShaderFilter", "SQLConnection", "SQLStatement",
        "NetConnection", "NetStream", "Video", "StageVideo", "StageWebView", "StageWebViewImpl", "StageTextInitOptions",
        "StageText", "StageTextImpl", "ElementFormat", "FontDescription" };
    // Maps a mode to the classes that have it, and is turned round into a map from class to mode
    // further down. Classes with generated class objects may appear too, as JSClipboard and
    // TextLine do. A class in none of these rows is expected to have the empty mode.
    const std::pair<const char*, const char*> constructModes[] = {
        { "none",
            "System FSCommand Accessibility CustomActions NativeDragManager ExternalInterface Keyboard Mouse "
            "Multitouch Security Capabilities XMLUI Trace Utils3D TextLineMirrorRegion Configuration TextLine" },
        { "native",
            "WorkerDomain JSClipboard EncryptedLocalStore Graphics TextSnapshot Program3D IndexBuffer3D VertexBuffer3D "
            "GameInputDevice Worker LoaderInfo MessageChannel SharedObject StageVideo Stage3D IME NativeApplication "
            "Screen MediaPromise Context3D GameInputControl MVM1Movie InteractiveIcon Texture CubeTexture "
            "RectangleTexture VideoTexture DockIcon SystemTrayIcon Stage StageWebViewImpl StageTextImpl" },
        { "abstract", "BitmapFilter" },
        { "abstract-restricted", "DisplayObject InteractiveObject DisplayObjectContainer" },
        { "check",
            "Clipboard FileStream Camera NativeMenu Microphone PrintJob SystemUpdater NativeWindow ContextMenu "
            "SecureSocket StageWebView StageText CameraUI CameraRoll" },
        { "restricted-check", "MorphShape StaticText" },
    };
    // Checked against all the non-interface classes, whichever table they stand in: these must
    // have createsPrototype false and the others true.
    const std::set<std::string> withoutPrototype = { "TextRenderer", "Icon", "ExtensionContext", "InteractiveIcon",
        "StageWebView", "StageTextImpl", "StageText" };

    // Interfaces are left out, since the roster covers classes alone. As in the network and media
    // test, the key has no package, so a name used in two packages would take one entry and lower
    // the size checked below.
    std::map<std::string, const ClassInfo*> classes;
    for (const auto& cls : apiLibrary().classes) {
        if (!cls->isInterface)
            classes[cls->name] = cls.get();
    }
    EXPECT_EQ(classes.size(), 475u);
    // Counts how often the two tables mention a name. It is read only after both have been walked,
    // when the count shows missing and doubled names alike.
    std::map<std::string, int> listed;
    // The declared class of a roster entry, counted as listed once more.
    auto listedClass = [&](const char* package, const std::string& name) -> const ClassInfo* {
        // Counted before the lookup, so a name is recorded even if nothing with that name is
        // declared. The null result tells the caller to skip the remaining checks for that entry,
        // because the failure has been reported already and there is no class to look at.
        ++listed[name];
        auto found = classes.find(name);
        if (found == classes.end()) {
            ADD_FAILURE() << name << " is not declared";
            return nullptr;
        }
        // The package comes from the row, so a class listed under the wrong package fails here
        // even though it was found by name. One side is a std::string, so the characters are
        // compared and not the pointers.
        EXPECT_EQ(found->second->package, package) << name;
        return found->second;
    };
    size_t generatedCount = 0;
    for (const auto& [package, names] : generated) {
        // The list returned by words() is a temporary, but the range-based loop keeps it alive
        // until the loop ends, so the reference to each name stays valid.
        for (const std::string& name : words(names)) {
            ++generatedCount;
            const ClassInfo* cls = listedClass(package, name);
            if (cls) {
                // An empty type is how the library marks a class object that is generated. The
                // check needs no further properties here; construction and the prototype are
                // compared for all classes after the two tables have been walked.
                EXPECT_EQ(cls->nativeClassType, "") << name << " has a generated class object";
            }
        }
    }
    size_t handWrittenCount = 0;
    for (const auto& [package, names] : handWritten) {
        for (const std::string& name : words(names)) {
            ++handWrittenCount;
            const ClassInfo* found = listedClass(package, name);
            if (!found)
                continue;
            const ClassInfo& cls = *found;
            auto other = otherTypeNames.find(name);
            // The usual name is the class name and "Class", unless the map of exceptions has an
            // entry. Socket is expected to have "SocketClass", while NativeWindow has
            // "WindowClass".
            std::string type = other == otherTypeNames.end() ? name + "Class" : other->second;
            // Cuts everything up to the last colon, so the table need not repeat the namespace. A
            // type without a colon is kept whole, because npos + 1 is 0. An empty type stays empty
            // and so fails the comparison, which catches a class listed here although its class
            // object is generated.
            std::string declared = cls.nativeClassType.substr(cls.nativeClassType.rfind(':') + 1);
            EXPECT_EQ(declared, type) << name;
            EXPECT_EQ(cls.exactlyTraced, exact.contains(name)) << name;
        }
    }
    // The two counts add up to the 475 classes expected above. These four numbers pin the lengths
    // of the tables themselves, so an edit that drops or repeats a name is noticed even where the
    // comparison of single classes would not show it.
    EXPECT_EQ(generatedCount, 296u);
    EXPECT_EQ(handWrittenCount, 179u);
    EXPECT_EQ(exact.size(), 92u);
    EXPECT_EQ(otherTypeNames.size(), 13u);
    for (const auto& [name, cls] : classes) {
        // A class that neither table mentions has no entry yet; the subscript creates one with 0,
        // and the comparison with 1 fails. A name given in both tables, or twice in one, has 2 and
        // fails as well.
        EXPECT_EQ(listed[name], 1) << name << " stands in exactly one list";
        EXPECT_EQ(cls->createsPrototype, !withoutPrototype.contains(name)) << name;
    }

    // Turns the table round so that a class leads to its mode. A name given under two modes would
    // keep the later one and make the map smaller than the number of names, which the size check
    // after the loop reveals.
    std::map<std::string, std::string> modes;
    for (const auto& [mode, names] : constructModes) {
        for (const std::string& name : words(names))
            modes[name] = mode;
    }
    EXPECT_EQ(modes.size(), 69u);
    for (const auto& [name, cls] : classes) {
        auto mode = modes.find(name);
        // All the classes are compared, not just the 69 with a mode: the other 406 must have an
        // empty one. A mode added to a declaration without a matching name in the table above
        // therefore fails.
        EXPECT_EQ(cls->constructMode, mode == modes.end() ? "" : mode->second) << name;
        // Ties the two query methods to the mode. A class without a mode must not refuse
        // construction. A class with one must refuse it, unless the class says that it checks
        // construction instead. The expected value takes that last answer from the class itself,
        // so this line checks that the two methods agree with each other, not which modes check.
        EXPECT_EQ(cls->refusesConstruction(), mode != modes.end() && !cls->checksConstruction()) << name;
    }
}

// 475 classes besides 10 interfaces.
TEST(ApiLibraryTables, ClassesAndInterfaces)
{
    // The count of classes includes the interfaces, so the three numbers hang together as 475 + 10
    // = 485. A new class changes the first and the last and also needs an entry in the roster
    // above; a new interface changes the last two and leaves the roster as it is.
    LibraryCounts counts = apiLibrary().counts();
    EXPECT_EQ(counts.nonInterfaceClasses(), 475u);
    EXPECT_EQ(counts.interfaces, 10u);
    EXPECT_EQ(counts.classes, 485u);
}

} // namespace
} // namespace tapestry::libgen
