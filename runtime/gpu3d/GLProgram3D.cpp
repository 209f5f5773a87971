/*
 * Turns a pair of VGAL programs into one linked GLSL program plus the uniform locations needed to
 * feed it constants. An upload first drops the previous program, then validates both stages,
 * measures them against the Direct3D 9 limits on the baseline profiles, generates GLSL for each
 * and links. The uniform table is filled only after a successful link. A failed upload leaves no
 * program held, so isValid() stays false until a later upload succeeds.
 */
#include "runtime/gpu3d/GLProgram3D.h"

#include "runtime/gpu3d/GLContext3D.h"
#include "runtime/gpu3d/VgalProgram.h"
#include "runtime/gpu3d/VgalToD3D9.h"
#include "runtime/gpu3d/VgalToGlsl.h"

#include <cstdio>

namespace tapestry {

GLProgram::GLProgram(GLContext3D* device)
    : ProgramResource(device)
    , m_device(device)
{
    for (GLint& l : fragmentLocations)
        l = -1;
    for (GLint& l : vertexLocations)
        l = -1;
}

GLProgram::~GLProgram() { releaseGL(); }

// Without a device, a context or a successful guard no GL work can be done for the program, so
// forget() is called on it before the object is destroyed. With the guard held, the platform is
// flushed first and the program is destroyed while the guard is still in scope.
void GLProgram::releaseGL()
{
    if (!glslProgram)
        return;
    if (!m_device || !context()) {
        glslProgram->forget();
        glslProgram.reset();
        return;
    }
    GLContextGuard guard(
        m_device->platform(), GLContextGuard::kStage3DResource, m_device, GLContextGuard::kStage3DDraw, m_device);
    if (guard.failed()) {
        glslProgram->forget();
    } else {
        m_device->platform()->flush();
    }
    glslProgram.reset();
}

bool GLProgram::uploadPrograms(const uint8_t* vertexBytes, int32_t vertexLength, const uint8_t* fragmentBytes,
    int32_t fragmentLength, VgalErrorReporter& reporter)
{
    releaseGL();
    if (!m_device || !context())
        return false;
    GLContextGuard guard(
        m_device->platform(), GLContextGuard::kStage3DResource, m_device, GLContextGuard::kStage3DDraw, m_device);
    if (guard.failed())
        return false;
    // The old program is already gone, so the draw cache must not go on referring to it.
    m_device->drawCache.program = 0;
    const int32_t level = VgalLimits::levelOf(m_device->profile());
    if (!validatePrograms(fragmentBytes, fragmentLength, vertexBytes, vertexLength, level, &reporter))
        return false;
    // The baseline profiles must fit Direct3D 9 shader model 2 hardware: each program is measured in
    // its tokens; one that cannot be translated is not held to the limits, and the other stage still
    // is.
    const int32_t profile = m_device->profile();
    if (profile == Context3DState::kBaselineConstrained || profile == Context3DState::kBaseline) {
        // One translator measures both stages: its stats are read straight after each translate()
        // call, before the next call works on the same object. The scratch usage record is not
        // used afterwards.
        VgalToD3D9 measured(profile == Context3DState::kBaselineConstrained, false);
        VgalProgramUsage scratch;
        if (measured.translate(0, vertexBytes, vertexLength, scratch) && !checkLimits(measured.stats, &reporter, false))
            return false;
        if (measured.translate(1, fragmentBytes, fragmentLength, scratch)
            && !checkLimits(measured.stats, &reporter, true))
            return false;
    }
    const char* vendor = reinterpret_cast<const char*>(gl().GetString(GL_VENDOR));
    const char* renderer = reinterpret_cast<const char*>(gl().GetString(GL_RENDERER));
    const int32_t kind = m_device->platform()->glesMajorVersion() >= 3 ? 3 : 2;
    const bool splitAlpha = (m_device->capabilities().compressionFlags & 0x20) != 0;
    GLSLProgramBuilder builder;
    // The fragment stage is generated only if the vertex stage succeeded, and link() runs only if
    // both did. In each other case glslProgram stays null and the single check below reports the
    // error.
    if (VgalToGlsl::generate(
            builder, VgalToGlsl::kVertex, vertexBytes, vertexLength, vertex, vendor, renderer, splitAlpha, kind)
        && VgalToGlsl::generate(builder, VgalToGlsl::kFragment, fragmentBytes, fragmentLength, fragment, vendor,
            renderer, splitAlpha, kind))
        glslProgram = builder.link();
    if (!glslProgram) {
        VgalErrorReporter::setNativeCompileError(reporter, 3614, "the GLSL program did not compile or link");
        return false;
    }
    fillUniformTable();
    renew();
    return true;
}

void GLProgram::fillUniformTable()
{
    const GLuint name = glslProgram->name();
    const GLApi& api = gl();
    char text[32];
    highestFragment = -1;
    for (int32_t c = 0; c < 200; ++c) {
        fragmentLocations[c] = api.GetUniformLocation(name, glslProgram->constantName(true, c));
        if (fragmentLocations[c] >= 0)
            highestFragment = c;
    }
    vertexArrayLocation = api.GetUniformLocation(name, "vcarrr");
    highestVertex = -1;
    for (int32_t c = 0; c < 250; ++c) {
        // When the vertex constants form one array, each element is looked up by its indexed name,
        // for example "vcarrr[12]" for constant 12; otherwise each constant has a name of its own.
        if (vertexArrayLocation >= 0)
            std::snprintf(text, sizeof text, "vcarrr[%d]", c);
        vertexLocations[c]
            = api.GetUniformLocation(name, vertexArrayLocation >= 0 ? text : glslProgram->constantName(false, c));
        if (vertexLocations[c] >= 0)
            highestVertex = c;
    }
    orientationLocation = api.GetUniformLocation(name, "yflip");
    orientationSent = 0;
    // GL sets the uniforms of a newly linked program to zero, so zeros here match what the driver
    // holds.
    for (auto& r : fragmentSent)
        r[0] = r[1] = r[2] = r[3] = 0;
    for (auto& r : vertexSent)
        r[0] = r[1] = r[2] = r[3] = 0;
}

} // namespace tapestry
