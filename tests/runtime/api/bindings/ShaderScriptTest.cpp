/*
 * Runs script shaders through each place that takes them: jobs into bitmaps, byte arrays and
 * number vectors, filters, fills, line styles and blend shaders. No byte code is decoded; a
 * compiler function installed by the test hands out kernels assembled with KernelBuilder, so the
 * expected output can be computed by hand. The job fixture owns that setting and the shutdown of
 * the workers, and the parameter and stage fixtures build on it. Jobs are started from script,
 * computed by workers and completed either in the player's network phase, with an event, or inside
 * a waiting start, without one. The stage tests paint sprites into a pixel buffer and read single
 * pixels back.
 */
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Shader.h"
#include "generated/api/ApiLibrary/Ids/ShaderFilter.h"
#include "generated/api/ApiLibrary/Ids/ShaderJob.h"
#include "generated/api/ApiLibrary/Ids/ShaderParameter.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_double.h"
#include "runtime/api/natives/FilterObjects.h"
#include "runtime/api/natives/ShaderJobObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/display/DirtyPass.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/LayerShader.h"
#include "runtime/render/shaders/ShaderInterpreter.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/render/shaders/KernelBuilder.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/StagePainting.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace tapestry {
namespace {

namespace Ids = mvmplus::api::ClassNumber;
using mvmplus::Atom;

// A kernel whose output pixel (x, y) is (floor(x) / 255, floor(y) / 255, 1, 1); its output has three
// float channels (a bitmap target takes all four as bytes).
std::shared_ptr<const ShaderKernel> coordinateKernel(const void*, int32_t, int32_t)
{
    // Both coordinates are floored before the scaling, so a sample anywhere inside a pixel gives
    // the same value. Column 4, row 2 yields 4/255, 2/255 and 1, which a bitmap stores as
    // 0xff0402ff.
    test::KernelBuilder builder(3);
    builder.coordinates(0, 0, 1).op(26, 0, 0).op(26, 1, 1);
    builder.op(3, 0, builder.constant(0), 0).op(3, 1, builder.constant(0), 1);
    builder.constant(2, 1.0f).constant(3, 1.0f).write(0).nextGroup();
    auto kernel = std::make_shared<ShaderKernel>(builder.kernel());
    // The input is described on a copy that is still mutable; callers get it as const.
    kernel->inputs[0] = ShaderInputDescriptor::of(nullptr, 2, 3, 0, 0, 0);
    return kernel;
}

// Fixture for jobs. The kernel compiler is set through a free function and not on the player, so
// the destructor has to reset it or it would stay installed for later tests.
class ShaderJobTest : public test::PlayerCoreTest {
protected:
    ShaderJobTest() { setShaderKernelCompiler(&coordinateKernel); }
    ~ShaderJobTest() override
    {
        setShaderKernelCompiler(nullptr);
        // The workers end while the jobs' objects live.
        if (CorePlayer::ShaderJobHost* host = player.shaderJobHost())
            host->shutdown();
    }
    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    Atom bytes()
    {
        return hold(toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray)->construct(0, argv0()));
    }
    // The array is a member because construct reads it after this function has returned; a local
    // one would be gone. Slot 0 holds the class as receiver, and the count of 0 says that no
    // arguments follow.
    Atom* argv0()
    {
        m_argv[0] = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray)->toAtom();
        return m_argv;
    }
    // The byte array is empty but present, which is enough to get past the check for missing byte
    // code; the kernel itself comes from the installed compiler.
    Atom shader() { return hold(construct(Ids::Shader, { bytes() })); }
    // Each job gets a shader of its own. Nothing is validated here: the tests rely on bad targets
    // and sizes being reported by start.
    Atom job(Atom target, int32_t width, int32_t height)
    {
        return hold(construct(Ids::ShaderJob, { shader(), target, num(width), num(height) }));
    }
    Atom numberVector()
    {
        mvmplus::ClassClosure* vectorClass = toplevel->builtinClass(mvmplus::builtin::ClassNumber::Vector_double);
        Atom argv[1] = { vectorClass->toAtom() };
        return hold(vectorClass->construct(0, argv));
    }
    // Records the "complete" events of the job by a name.
    void listen(Atom shaderJob, const std::string& name)
    {
        // The name is captured by value because the listener runs long after listen has returned.
        Atom listener = nativeFunction([this, name](int32_t, Atom* argv) -> Atom {
            Atom event = argv[1];
            // A suffix is added for each result property that is not null, so a job into a bitmap
            // is recorded as "first complete bitmap" and a wrongly filled second property would
            // show up in the text.
            std::string carried = mvmplus::atomIsNull(get(event, "bitmapData")) ? "" : " bitmap";
            carried += mvmplus::atomIsNull(get(event, "byteArray")) ? "" : " bytes";
            carried += mvmplus::atomIsNull(get(event, "vector")) ? "" : " vector";
            completed.push_back(name + " " + text(get(event, "type")) + carried);
            return mvmplus::undefinedAtom;
        });
        auto* dispatcher = dynamic_cast<ShaderJobObject*>(mvmplus::atomObject(shaderJob));
        dispatcher->addEventListener(
            core->internStringLatin1("complete"), mvmplus::atomObject(listener), false, 0, false);
    }
    // Network phases until the jobs have completed (the workers run meanwhile).
    void pollUntil(size_t events)
    {
        // The number of rounds is bounded, so an event that never comes fails the caller's
        // comparison instead of hanging the test.
        for (int32_t round = 0; round < 100000 && completed.size() < events; ++round)
            player.doNetwork(false);
    }
    // With wait true the call returns when the job is complete and its target filled, and no event
    // follows; otherwise the caller has to poll.
    void start(Atom shaderJob, bool wait = false) { callMethod(shaderJob, "start", { mvmplus::booleanAtom(wait) }); }

    // Entries are in the order of dispatch.
    std::vector<std::string> completed;
    Atom m_argv[1] {};
};

TEST(ShaderJobBands, BandsSplitTheHeightEvenlyOverTheWorkers)
{
    // A boundary is the worker's index times the height over the workers, rounded down: 1 * 10 / 4
    // = 2, 2 * 10 / 4 = 5, 3 * 10 / 4 = 7. Each band ends where the next begins, so no row is
    // skipped or computed twice.
    const ShaderBand expected[] = { { 0, 2 }, { 2, 5 }, { 5, 7 }, { 7, 10 } };
    for (int32_t i = 0; i < 4; ++i) {
        ShaderBand band = shaderBandOf(i, 4, 10);
        EXPECT_EQ(band.first, expected[i].first) << i;
        EXPECT_EQ(band.end, expected[i].end) << i;
    }
    // More workers than rows: some bands are empty.
    EXPECT_EQ(shaderBandOf(0, 16, 3).end - shaderBandOf(0, 16, 3).first, 0);
    // The last band still ends at the height, 16 * 3 / 16 = 3, so the empty bands lose no rows.
    EXPECT_EQ(shaderBandOf(15, 16, 3).end, 3);
}

TEST_F(ShaderJobTest, StartRefusesWhatItCannotRunBeforeAnythingIsQueued)
{
    // The job is built by a function so that it is made inside the loop, separately from the start
    // that is expected to throw.
    struct Case {
        const char* what;
        std::function<Atom()> made;
        uint32_t errorClass;
        int32_t id;
    };
    const Case cases[] = {
        { "a plain Array target",
            [&] { return job(hold(mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0)->toAtom()), 4, 4); },
            mvmplus::kClassArgumentError, 2004 },
        { "a null target", [&] { return job(mvmplus::nullObjectAtom, 4, 4); }, mvmplus::kClassTypeError, 2007 },
        { "a null shader",
            [&] {
                return hold(construct(Ids::ShaderJob, { mvmplus::nullObjectAtom, bytes(), num(4), num(4) }));
            },
            mvmplus::kClassTypeError, 2007 },
        { "a shader without byte code",
            [&] {
                // A Shader constructed without an argument has no byte code at all, unlike the one
                // shader() makes.
                return hold(construct(Ids::ShaderJob, { hold(construct(Ids::Shader)), bytes(), num(4), num(4) }));
            },
            mvmplus::kClassArgumentError, 2171 },
        { "width 0 into a ByteArray", [&] { return job(bytes(), 0, 4); }, mvmplus::kClassArgumentError, 2004 },
        { "width 8192 into a ByteArray", [&] { return job(bytes(), 8192, 4); }, mvmplus::kClassError, 1000 },
    };
    for (const Case& c : cases) {
        // Made outside thrownBy: the constructor accepts all these arguments, and the error has to
        // come from start.
        Atom made = c.made();
        mvmplus::Exception* thrown = thrownBy([&] { start(made); });
        EXPECT_TRUE(isBuiltinError(thrown, c.errorClass)) << c.what << ": " << messageOf(thrown);
        EXPECT_EQ(errorIdOf(thrown), c.id) << c.what;
    }
    EXPECT_EQ(player.shaderJobHost(), nullptr) << "no start got as far as the workers";

    // Without a kernel compiler (none decodes byte code here) the start fails the same way and
    // starts no worker.
    setShaderKernelCompiler(nullptr);
    // The same target and size start without error further down, so the missing compiler alone
    // causes this failure.
    Atom plain = job(bytes(), 4, 4);
    mvmplus::Exception* thrown = thrownBy([&] { start(plain); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), 2004);
    EXPECT_EQ(player.shaderJobHost(), nullptr);
    // The refused start has counted no rows, so progress is still 0 of 0, which is not a number.
    EXPECT_TRUE(std::isnan(number(plain, "progress")));

    // A started job cannot start again.
    setShaderKernelCompiler(&coordinateKernel);
    Atom once = job(bytes(), 4, 4);
    // Waiting makes sure that the job has finished, so the second start is refused for having been
    // started and not for still running.
    start(once, true);
    thrown = thrownBy([&] { start(once); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), 2172);
}

TEST_F(ShaderJobTest, TheAccessorsKeepWhatTheyAreGiven)
{
    Atom target = bytes();
    Atom made = job(target, 6, 7);
    // The very same object comes back, not a copy.
    EXPECT_EQ(get(made, "target"), target);
    EXPECT_EQ(number(made, "width"), 6);
    EXPECT_EQ(number(made, "height"), 7);
    // The setter takes even a number without an error; a target of the wrong kind is reported by
    // start.
    toplevel->setPublicProperty(made, "target", num(3));
    EXPECT_EQ(number(made, "target"), 3) << "the target is stored as given";
    toplevel->setPublicProperty(made, "width", num(9));
    EXPECT_EQ(number(made, "width"), 9);
    EXPECT_TRUE(std::isnan(number(made, "progress"))) << "0 rows of 0 before the first start";
}

TEST_F(ShaderJobTest, JobsFillTheirTargetsOnTheWorkersAndCompleteInStartOrder)
{
    // Sizes with leftover columns (5 and 6 wide) and more rows than some workers get.
    Atom bitmap = hold(construct(Ids::BitmapData, { num(5), num(3), mvmplus::trueAtom, num(0) }));
    Atom array = bytes();
    Atom vector = numberVector();
    // Width and height 0 are fine for a bitmap, which brings its own size of 5 by 3. A ByteArray
    // has none, and there a width of 0 raises 2004.
    Atom first = job(bitmap, 0, 0);
    Atom second = job(array, 6, 9);
    Atom third = job(vector, 5, 2);
    listen(first, "first");
    listen(second, "second");
    listen(third, "third");
    start(first);
    start(second);
    start(third);
    EXPECT_EQ(number(first, "progress"), 0);
    pollUntil(3);
    // The third job is the smallest, 10 pixels against 15 and 54, and may be finished first; the
    // events still follow the order of the starts.
    EXPECT_EQ(completed,
        (std::vector<std::string> { "first complete bitmap", "second complete bytes", "third complete vector" }));
    EXPECT_EQ(number(first, "progress"), 1);

    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            // An opaque pixel such as 0xff0402ff does not fit a signed 32-bit integer, so it is
            // read as a number and then narrowed to unsigned.
            double pixel = mvmplus::atomToNumber(callMethod(bitmap, "getPixel32", { num(x), num(y) }));
            EXPECT_EQ(static_cast<uint32_t>(pixel), 0xff0000ffu | uint32_t(x) << 16 | uint32_t(y) << 8)
                << x << "," << y;
        }
    }
    auto* byteArray = dynamic_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(array));
    ASSERT_NE(byteArray, nullptr);
    // Three channels of four bytes for 6 * 9 pixels make 648 bytes, with no padding at the ends of
    // rows.
    ASSERT_EQ(byteArray->buffer().length(), 3u * 4 * 6 * 9);
    // The array is big-endian: each float went in value by value.
    auto floatAt = [&](uint32_t index) {
        // The most significant byte comes first whatever the host's byte order. The bits are
        // copied into the float with memcpy, since reading them through a cast pointer would be
        // undefined.
        const uint8_t* at = byteArray->buffer().data() + index * 4;
        uint32_t bits = uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    };
    for (int32_t y = 0; y < 9; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            // Rows follow each other with three floats a pixel: column 2 of row 1 starts at (6 +
            // 2) * 3 = 24.
            uint32_t at = uint32_t(y * 6 + x) * 3;
            EXPECT_FLOAT_EQ(floatAt(at), float(x) * 0.003921569f) << x << "," << y;
            EXPECT_FLOAT_EQ(floatAt(at + 1), float(y) * 0.003921569f) << x << "," << y;
            EXPECT_EQ(floatAt(at + 2), 1.0f);
        }
    }
    auto* numbers = dynamic_cast<mvmplus::DoubleVectorObject*>(mvmplus::atomObject(vector));
    ASSERT_NE(numbers, nullptr);
    // A vector holds one element per channel and not per byte, so 5 * 2 pixels give 30.
    ASSERT_EQ(numbers->length(), 3u * 5 * 2);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            uint32_t at = uint32_t(y * 5 + x) * 3;
            // The product is taken in float and then widened, as the kernel computes in float. A
            // product taken in double would differ in its last digits and fail this exact
            // comparison.
            EXPECT_EQ(numbers->item(at), double(float(x) * 0.003921569f));
            EXPECT_EQ(numbers->item(at + 1), double(float(y) * 0.003921569f));
            EXPECT_EQ(numbers->item(at + 2), 1.0);
        }
    }
}

TEST_F(ShaderJobTest, CancelledAndWaitedJobsCompleteWithoutEvents)
{
    // A bitmap disposed before its job completes takes nothing and sends nothing.
    Atom bitmap = hold(construct(Ids::BitmapData, { num(4), num(4), mvmplus::trueAtom, num(0) }));
    Atom lost = job(bitmap, 0, 0);
    listen(lost, "lost");
    start(lost);
    // The job has started but no network phase has run, so its result has not been delivered when
    // the bitmap goes away.
    callMethod(bitmap, "dispose");

    Atom cancelled = job(bytes(), 8, 8);
    Atom queued = job(bytes(), 8, 8);
    Atom waited = job(bytes(), 8, 8);
    listen(cancelled, "cancelled");
    listen(queued, "queued");
    listen(waited, "waited");
    start(cancelled);
    // Cancelled straight after its start, with the two later jobs still to come, so it also shows
    // that a cancelled job does not hold up those behind it.
    callMethod(cancelled, "cancel");
    start(queued);
    // Waiting completes every queued job, silently, the earlier ones too.
    start(waited, true);
    // This job was started without waiting; it is complete because the waiting start after it
    // finished the queue.
    EXPECT_EQ(number(queued, "progress"), 1);
    EXPECT_EQ(number(waited, "progress"), 1);
    auto* written = dynamic_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(get(queued, "target")));
    // 3 * 4 * 8 * 8 = 768 bytes: a silent completion still writes its target.
    EXPECT_EQ(written->buffer().length(), 3u * 4 * 8 * 8);
    auto* discarded = dynamic_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(get(cancelled, "target")));
    EXPECT_EQ(discarded->buffer().length(), 0u) << "a cancelled job's result is discarded";
    // The rows count as done although there was no bitmap left to take them.
    EXPECT_EQ(number(lost, "progress"), 1);
    // Completion events go out in network phases, so a few are run to give a wrongly queued one
    // the chance to appear.
    for (int32_t round = 0; round < 5; ++round)
        player.doNetwork(false);
    EXPECT_TRUE(completed.empty());
}

// A display object's blend shader: with a kernel, the node's layer runs its instances under the
// blend mode "shader"; without one, the shader is kept and nothing else changes.
// A compiler that reads the shader's parameters as a decoder would have left them on its data: the
// first value of the "level" parameter, folded into a constant, gives every output pixel (level, 0,
// 0) in three float channels.
class ShaderParameterTest : public ShaderJobTest {
protected:
    ShaderParameterTest()
    {
        // The compiler is a plain function pointer and cannot carry the fixture, so it finds it
        // through this static. It is set before levelKernel is installed, which replaces the
        // compiler of the base fixture.
        s_test = this;
        setShaderKernelCompiler(&levelKernel);
    }
    // Runs before the base destructor removes the compiler; from here on levelKernel falls back to
    // level 0 and does not touch a test that is being destroyed.
    ~ShaderParameterTest() override { s_test = nullptr; }

    // The data pointer is read as the script object that setLevel writes to. If the object, its
    // "level" or the parameter's value is missing, the level stays 0.
    static std::shared_ptr<const ShaderKernel> levelKernel(const void* data, int32_t, int32_t)
    {
        float level = 0.0f;
        if (s_test && data) {
            Atom parameter = s_test->get(static_cast<const mvmplus::BaseObject*>(data)->toAtom(), "level");
            if (mvmplus::atomIsObject(parameter)) {
                Atom value = s_test->get(parameter, "value");
                // The value is an array, as setLevel builds it, and its first element is the
                // level.
                if (mvmplus::atomIsObject(value))
                    level = float(mvmplus::atomToNumber(mvmplus::atomObject(value)->getUintProperty(0)));
            }
        }
        test::KernelBuilder builder(3);
        builder.constant(0, level).write(0).nextGroup();
        auto kernel = std::make_shared<ShaderKernel>(builder.kernel());
        kernel->inputs[0] = ShaderInputDescriptor::of(nullptr, 2, 3, 0, 0, 0);
        return kernel;
    }
    // The level a kernel of levelKernel was compiled with.
    static float levelOf(const ShaderKernel* kernel)
    {
        // Finds the record that loads a constant into destination 0, where levelKernel put the
        // level, and turns its raw bits back into a float.
        if (kernel) {
            for (const ShaderInstruction& record : kernel->instructions) {
                if (record.opcode == 131 && record.d == 0)
                    return std::bit_cast<float>(record.u);
            }
        }
        // No test uses a negative level, so -1 marks a missing kernel or record.
        return -1.0f;
    }
    void setLevel(Atom shaderAtom, double level)
    {
        // A new parameter replaces the one under "level" and the old one is left unchanged, so a
        // kernel can show the new value only if it was compiled afterwards.
        Atom parameter = hold(construct(Ids::ShaderParameter));
        mvmplus::ArrayObject* value = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(1);
        value->push(num(level));
        toplevel->setPublicProperty(parameter, "value", value->toAtom());
        toplevel->setPublicProperty(get(shaderAtom, "data"), "level", parameter);
    }

    static inline ShaderParameterTest* s_test = nullptr;
};

TEST_F(ShaderParameterTest, FiltersFillsAndJobsRunWithTheParameterValuesOfTheirCompile)
{
    // One shader is shared by the filter, both fills and the job, so differences between them come
    // from the time at which each compiled it.
    Atom kept = shader();
    setLevel(kept, 0.25);

    Atom filter = hold(construct(Ids::ShaderFilter, { kept }));
    auto* filterObject = static_cast<ShaderFilterObject*>(BitmapFilterObject::fromAtom(filter));
    // The filter's kernel is looked at after prepare, which is the step that compiles the shader
    // with its current values.
    filterObject->prepare();
    ASSERT_NE(filterObject->parameters().shader(), nullptr);
    EXPECT_EQ(levelOf(filterObject->parameters().shader()->kernel.get()), 0.25f);

    // Each fill command keeps the values its shader had when the command was recorded.
    Atom sprite = hold(construct(Ids::Sprite));
    Atom graphics = get(sprite, "graphics");
    callMethod(graphics, "beginShaderFill", { kept });
    // Changed between the two fills: the first command has to keep 0.25 and the second take 0.75.
    setLevel(kept, 0.75);
    callMethod(graphics, "beginShaderFill", { kept });
    const DrawingCommandList* list = DrawingCommandList::of(SpriteObject::fromAtom(sprite)->node());
    ASSERT_NE(list, nullptr);
    std::vector<float> levels;
    for (const DrawingCommandList::Header* r = list->first(); r; r = list->next(r)) {
        // The list may hold other commands as well, so records of other types are passed over.
        if (r->type != DrawingCommandList::kShaderFill)
            continue;
        const auto* source = DrawingCommandList::as<DrawingCommandList::ShaderFillRecord>(r).source.get();
        // A fill without a source is recorded as -1 and not skipped, so it shows up in the
        // comparison.
        levels.push_back(source ? levelOf(source->kernel.get()) : -1.0f);
    }
    EXPECT_EQ(levels, (std::vector<float> { 0.25f, 0.75f }));

    // The filter takes the new values at its next prepare; a job at its start.
    EXPECT_EQ(levelOf(filterObject->parameters().shader()->kernel.get()), 0.25f);
    filterObject->prepare();
    EXPECT_EQ(levelOf(filterObject->parameters().shader()->kernel.get()), 0.75f);
    Atom vector = numberVector();
    Atom made = hold(construct(Ids::ShaderJob, { kept, vector, num(2), num(1) }));
    // The waiting start fills the vector before it returns, so no network phases are needed here.
    start(made, true);
    auto* numbers = dynamic_cast<mvmplus::DoubleVectorObject*>(mvmplus::atomObject(vector));
    ASSERT_NE(numbers, nullptr);
    ASSERT_EQ(numbers->length(), 6u);
    // Two pixels of three channels: the first starts at element 0 and the second at 3. 0.75 is
    // exact in float and double, so the values compare exactly.
    for (uint32_t at : { 0u, 3u }) {
        EXPECT_EQ(numbers->item(at), 0.75);
        EXPECT_EQ(numbers->item(at + 1), 0.0);
        EXPECT_EQ(numbers->item(at + 2), 0.0);
    }
}

TEST_F(ShaderJobTest, ABlendShaderWithAKernelGivesTheNodeItsInstancesAndTheShaderMode)
{
    Atom made = hold(construct(Ids::Sprite));
    auto* sprite = SpriteObject::fromAtom(made);
    SObject* node = sprite->node();
    ASSERT_NE(node, nullptr);

    // Without a compiler the shader gets no kernel, which is the first of the cases tried on this
    // one sprite.
    setShaderKernelCompiler(nullptr);
    Atom kept = shader();
    toplevel->setPublicProperty(made, "blendShader", kept);
    EXPECT_EQ(text(get(made, "blendMode")), "normal");
    EXPECT_EQ(node->blendShader(), nullptr);
    // The sprite returns the shader it was given, even though its node has nothing to run.
    EXPECT_EQ(sprite->blendShader(), mvmplus::atomObject(kept));

    setShaderKernelCompiler(&coordinateKernel);
    toplevel->setPublicProperty(made, "blendShader", shader());
    EXPECT_EQ(text(get(made, "blendMode")), "shader");
    void* first = node->blendShader();
    ASSERT_NE(first, nullptr);
    // Every render thread has an instance of its own.
    const auto* layer = static_cast<const LayerShader*>(first);
    for (int32_t i = 0; i < LayerShader::kInstances; ++i) {
        ASSERT_NE(layer->instances[i], nullptr) << i;
        if (i) {
            // Neighbouring entries are compared, which catches one instance handed out to the
            // whole array.
            EXPECT_NE(layer->instances[i], layer->instances[i - 1]);
        }
    }
    // A shader without a kernel set later leaves the node without instances.
    setShaderKernelCompiler(nullptr);
    // The instances of the shader set before must not stay behind on the node.
    toplevel->setPublicProperty(made, "blendShader", shader());
    EXPECT_EQ(node->blendShader(), nullptr);

    // The same kind of shader gives a job error 2171 at its start; the blend shader setter reports
    // 2007 at once.
    mvmplus::Exception* thrown
        = thrownBy([&] { toplevel->setPublicProperty(made, "blendShader", hold(construct(Ids::Shader))); });
    EXPECT_EQ(errorIdOf(thrown), 2007) << "a shader without data";
    node->destroy();
}

// Red falling and blue rising with the shader's x over 255 pixels, opaque: the red-to-blue ramp.
std::shared_ptr<const ShaderKernel> rampKernel(const void*, int32_t, int32_t)
{
    // Half a pixel is taken off x before it is scaled, so a sample at the centre of a pixel gives
    // its whole column: 64.5 becomes 64, hence blue 64 and red 255 - 64 = 191.
    test::KernelBuilder builder(7);
    builder.x(0, 0).constant(1, 0.5f).op(2, 0, 1, 0).op(3, 0, builder.constant(0), 0);
    builder.constant(2, 1.0f).op(2, 4, 0, 2).constant(5, 0.0f).op(0, 6, 0).constant(7, 1.0f);
    builder.write(4).nextGroup();
    return std::make_shared<ShaderKernel>(builder.kernel());
}

// A blend shader multiplying the backdrop (input 1) by the layer (input 2).
std::shared_ptr<const ShaderKernel> multiplyKernel(const void*, int32_t, int32_t)
{
    // The backdrop's four channels go to registers 0 to 3 and the layer's to 4 to 7, and each pair
    // is multiplied. Alpha is multiplied too, so two opaque pixels stay opaque.
    test::KernelBuilder builder(7);
    builder.read(1, 0, 0, 0).read(2, 4, 0, 0);
    for (uint32_t k = 0; k < 4; ++k)
        builder.op(3, k, 4 + k, k);
    builder.write(0).nextGroup();
    return std::make_shared<ShaderKernel>(builder.kernel());
}

// Script sprites on a stage of 256 x 32 pixels painted whole over white, four subpixels a pixel.
class ShaderStage : public ShaderJobTest {
protected:
    // With 256 columns the ramp passes through each level from 0 to 255 once, so a pixel's column
    // is also its expected blue value.
    static constexpr int32_t kWidth = 256;
    static constexpr int32_t kHeight = 32;

    ShaderStage()
    {
        player.setRootMovieVersion(10);
        buffer.lockPixels(nullptr, 1);
        stage.mainSurface()->setPixelBuffer(&buffer);
        // Stage lengths are in twentieths of a pixel: 256 pixels are 5120 units and 32 are 640.
        stage.updateStageMatrix(SRECT { 0, kWidth * 20, 0, kHeight * 20 }, SRECT { 0, kWidth, 0, kHeight }, 2, 0);
    }
    ~ShaderStage() override
    {
        // The nodes go while the stage they are attached to still exists; the members are
        // destroyed after this body.
        for (SpriteObject* made : sprites)
            made->node()->destroy();
        // The buffer is declared after the stage and so is destroyed before it; the surface must
        // let go of it first.
        stage.mainSurface()->setPixelBuffer(nullptr);
    }
    Atom spriteOnStage()
    {
        Atom s = hold(construct(Ids::Sprite));
        sprites.push_back(SpriteObject::fromAtom(s));
        // The sprite is already in the vector, so the first gets depth 0, the next depth 1, and
        // later ones lie above earlier ones.
        SObject::insertChild(sprites.back()->node(), stage.getRoot(), static_cast<int32_t>(sprites.size()) - 1, false);
        return s;
    }
    Atom array(const std::vector<double>& values)
    {
        mvmplus::ArrayObject* made = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0);
        for (double v : values)
            made->setUintProperty(made->getLength(), num(v));
        return hold(made->toAtom());
    }
    // Draws with the fill that is current, so the caller begins a fill first; the fill is ended
    // here, and another rectangle needs a new one.
    void rect(Atom s, double x, double y, double w, double h)
    {
        Atom g = get(s, "graphics");
        callMethod(g, "drawRect", { num(x), num(y), num(w), num(h) });
        callMethod(g, "endFill");
    }
    void paint()
    {
        // Everything is invalidated and the whole area is painted, so the picture does not depend
        // on which changes had been noted before.
        stage.invalidateAll();
        DirtyPass::invalidateDisplayList(stage);
        stage.mainSurface()->forgetDirtyRects();
        testing::paintStageArea(stage, buffer, SRECT { 0, kWidth, 0, kHeight }, 4);
    }

    std::vector<SpriteObject*> sprites;
    testing::TestRasterHost rasterHost;
    // Takes the address of the raster host, which is therefore declared before it and destroyed
    // after it.
    DisplayList stage { &player, &rasterHost };
    PixelBuffer buffer { kWidth, kHeight, PixelBuffer::kARGB32 };
};

// A beginShaderFill rectangle painted by a ramp kernel against the same ramp as a gradient fill.
TEST_F(ShaderStage, AShaderFillPaintsTheKernelAndMatchesTheSameGradientWithinOneLevel)
{
    // Installed before the fill is begun, because the fill command takes its kernel when it is
    // recorded.
    setShaderKernelCompiler(&rampKernel);
    Atom shaded = spriteOnStage();
    callMethod(get(shaded, "graphics"), "beginShaderFill", { shader() });
    rect(shaded, 0, 0, kWidth, 16);
    Atom graded = spriteOnStage();
    Atom box = hold(construct(Ids::Matrix));
    // The box is moved down by 16 pixels to lie over the second rectangle, so both ramps run over
    // the same columns.
    callMethod(box, "createGradientBox", { num(kWidth), num(16), num(0), num(0), num(16) });
    callMethod(get(graded, "graphics"), "beginGradientFill",
        { stringAtom("linear"), array({ 0xff0000, 0x0000ff }), array({ 1, 1 }), array({ 0, 255 }), box });
    rect(graded, 0, 16, kWidth, 16);
    paint();

    // Row y of the shader fill is compared with row y + 16 of the gradient in red, green and blue,
    // and the largest difference is kept. One level is allowed because the two paths may round
    // differently.
    int32_t worst = 0;
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t s = buffer.pixelAt(x, y);
            const uint32_t g = buffer.pixelAt(x, y + 16);
            for (int32_t shift : { 16, 8, 0 })
                worst = std::max(worst, std::abs(int32_t(s >> shift & 255) - int32_t(g >> shift & 255)));
        }
    }
    EXPECT_LE(worst, 1);
    // Fixes the colour itself: two ramps that were wrong in the same way would pass the comparison
    // above.
    EXPECT_EQ(buffer.pixelAt(0, 4), 0xffff0000u);
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "shader_fill_stage", testing::toImage(buffer));
}

// A line painted by lineShaderStyle takes the kernel's colours along its length.
TEST_F(ShaderStage, ALineShaderStyleStrokesWithTheKernel)
{
    setShaderKernelCompiler(&rampKernel);
    Atom s = spriteOnStage();
    Atom g = get(s, "graphics");
    callMethod(g, "lineStyle", { num(8) });
    // Comes after lineStyle, which gives the stroke its width of 8; this call changes what the
    // stroke is painted with.
    callMethod(g, "lineShaderStyle", { shader() });
    callMethod(g, "moveTo", { num(0), num(16) });
    callMethod(g, "lineTo", { num(kWidth), num(16) });
    paint();
    // Row 16 is the middle of the stroke. Column 64, for example, has to show red 191 and blue 64,
    // each within one level.
    for (int32_t x : { 8, 64, 128, 200, 248 }) {
        const uint32_t pixel = buffer.pixelAt(x, 16);
        EXPECT_NEAR(int32_t(pixel >> 16 & 255), 255 - x, 1) << x;
        EXPECT_NEAR(int32_t(pixel & 255), x, 1) << x;
        EXPECT_EQ(pixel >> 24, 255u) << x;
    }
    // A stroke 8 wide around y = 16 covers 12 to 20, so row 4 is still the white of the stage.
    EXPECT_EQ(buffer.pixelAt(128, 4), 0xffffffffu) << "away from the line";
}

// A sprite whose blend shader multiplies: over the white stage it shows its own colours, over the
// red square below it the product.
TEST_F(ShaderStage, ABlendShaderComposesTheLayerThroughItsKernel)
{
    Atom below = spriteOnStage();
    callMethod(get(below, "graphics"), "beginFill", { num(0xff0000) });
    rect(below, 16, 4, 96, 24);
    Atom above = spriteOnStage();
    callMethod(get(above, "graphics"), "beginFill", { num(0x00ffff) });
    rect(above, 64, 8, 128, 16);
    // Installed before the blend shader is set, since the setter decides at once whether there is
    // a kernel to run.
    setShaderKernelCompiler(&multiplyKernel);
    toplevel->setPublicProperty(above, "blendShader", shader());
    // If the mode were not "shader", the pixels below would test ordinary painting, so the test
    // stops here.
    ASSERT_EQ(text(get(above, "blendMode")), "shader");
    paint();

    // The sprites cover columns 16 to 112 and 64 to 192. Column 150 is cyan alone, 80 lies in the
    // overlap, 40 is red alone and 220 is bare stage. In the overlap (0, 1, 1) times (1, 0, 0) is
    // black, with alpha 1 times 1 still opaque.
    EXPECT_EQ(buffer.pixelAt(150, 16), 0xff00ffffu) << "cyan times white";
    EXPECT_EQ(buffer.pixelAt(80, 16), 0xff000000u) << "cyan times red";
    EXPECT_EQ(buffer.pixelAt(40, 16), 0xffff0000u) << "the red square alone";
    EXPECT_EQ(buffer.pixelAt(220, 16), 0xffffffffu);
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "blend_shader_stage", testing::toImage(buffer));
}

} // namespace
} // namespace tapestry
