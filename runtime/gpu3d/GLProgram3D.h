#pragma once

#include "runtime/gpu3d/GpuResources.h"
#include "runtime/render/gpu/GLSLProgram.h"

#include <memory>

namespace tapestry {

class GLContext3D;

// The GL back end's program: both VGAL programs validated (usage records, linkage), translated to
// GLSL ES and linked; the uniform table the draw path sends constants through, with the values it
// sent last.
class GLProgram final : public ProgramResource {
public:
    explicit GLProgram(GLContext3D* device);
    ~GLProgram() override;

    bool isValid() const override { return glslProgram != nullptr; }
    bool uploadPrograms(const uint8_t* vertex, int32_t vertexLength, const uint8_t* fragment, int32_t fragmentLength,
        VgalErrorReporter& reporter) override;
    // Destroys the linked program under a resource guard.
    void releaseGL();

    std::unique_ptr<GLSLProgram> glslProgram;
    // The uniform table (-1 absent): "vcarrr", the fragment and vertex constants, "yflip".
    GLint vertexArrayLocation = -1;
    int32_t highestFragment = -1;
    GLint fragmentLocations[200];
    int32_t highestVertex = -1;
    GLint vertexLocations[250];
    GLint orientationLocation = -1;
    float fragmentSent[200][4] = {};
    float vertexSent[250][4] = {};
    float orientationSent = 0;

private:
    void fillUniformTable();
    GLContext3D* m_device;
};

} // namespace tapestry
