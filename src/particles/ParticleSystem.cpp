/*
 * Advances particles on the GPU and draws them as points. Two buffers take turns: each update
 * reads the records in the current one, captures the program's output into the other and swaps the
 * two roles, so drawing afterwards reads the newest records. Until the first update the count
 * comes from the uploaded seeds; from then on each feedback object remembers how many records it
 * captured. Vertex arrays and the sprite sampler last as long as the object, while restart
 * replaces the buffers and feedback objects. The update program must be loaded before
 * construction, restart and update.
 */
#include "particles/ParticleSystem.h"

#include "render/QuenloRenderer.h"
#include "gpu/GpuWork.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// Where each field of the record sits, under the attribute name the programs read it by.
struct RecordField {
    const char* attribute;
    GLint components;
    size_t offset;
    // Integer fields need glVertexAttribIPointer; the other call would hand the shader floats.
    bool integer;
};

// The order matters: drawing takes the first DrawnFieldCount entries, so position, rotation and
// scale must stay in front.
constexpr RecordField RecordFields[] = {
    {"in_Vertex", 3, offsetof(Particle, position), false},
    {"in_Rotation", 1, offsetof(Particle, rotation), false},
    {"in_Scale", 1, offsetof(Particle, scale), false},
    {"in_PType", 1, offsetof(Particle, type), true},
    {"in_PVelocity", 3, offsetof(Particle, velocity), false},
    {"in_PLifetime", 1, offsetof(Particle, lifetime), false},
};
// Drawing needs only where a sprite is, how large and how turned.
constexpr size_t DrawnFieldCount = 3;

std::vector<Particle> SingleSource(const glm::vec3& position)
{
    const Particle source{position, 0.0f, 0.0f, 0, glm::vec3(0.0f, -100.0f, 0.0f), 0.0f};
    return {source, source};
}

} // namespace

// seedCount is declared before seeds, so it is initialised first and reads the size before the
// records are moved out; swapping the two members would make it count an emptied vector.
ParticleSystem::ParticleSystem(std::shared_ptr<Texture> spriteTexture, std::vector<Particle> seedRecords,
                               std::shared_ptr<Shader> program)
    : updateProgram(std::move(program)), texture(std::move(spriteTexture)), seedCount(int32_t(seedRecords.size())),
      seeds(std::move(seedRecords))
{
    // Checked before any GL object exists, so a failure leaves nothing behind.
    updateProgram->Use();
    glGenVertexArrays(GLsizei(vertexArrays.size()), vertexArrays.data());
    createBuffers();
    glGenSamplers(1, &spriteSampler);
    // A texture without its smaller levels is incomplete to a mip-mapping filter and reads as black.
    glSamplerParameteri(spriteSampler, GL_TEXTURE_MIN_FILTER,
                        texture && HasMipmaps(*texture) ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glSamplerParameteri(spriteSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Overrides the repeat that loaded textures are set to, so that a sprite's edge does not blend
    // with the opposite edge.
    glSamplerParameteri(spriteSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(spriteSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

ParticleSystem::ParticleSystem(std::shared_ptr<Texture> spriteTexture, const glm::vec3& position,
                               std::shared_ptr<Shader> program)
    : ParticleSystem(std::move(spriteTexture), SingleSource(position), std::move(program))
{
}

ParticleSystem::~ParticleSystem()
{
    deleteBuffers();
    glDeleteVertexArrays(GLsizei(vertexArrays.size()), vertexArrays.data());
    glDeleteSamplers(1, &spriteSampler);
}

// Capped so that the seeds fit: 20000 seeds give 16000 records, 640000 bytes, which is BufferSize.
GLsizei ParticleSystem::uploadedCount() const { return std::min(seedCount, int32_t(Capacity)); }

void ParticleSystem::createBuffers()
{
    updateProgram->Use();
    glGenTransformFeedbacks(GLsizei(feedbacks.size()), feedbacks.data());
    glGenBuffers(GLsizei(buffers.size()), buffers.data());
    const GLsizeiptr seedBytes = GLsizeiptr(uploadedCount()) * GLsizeiptr(sizeof(Particle));
    for (size_t i = 0; i < 2; ++i) {
        glBindVertexArray(vertexArrays[i]);
        glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, feedbacks[i]);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[i]);
        // Full size once: the updates never reallocate.
        glBufferData(GL_ARRAY_BUFFER, BufferSize, nullptr, GL_DYNAMIC_COPY);
        if (seedBytes > 0)
            glBufferSubData(GL_ARRAY_BUFFER, 0, seedBytes, seeds.data());
        // The feedback object keeps this binding, so it must be bound first; update then only has
        // to bind feedbacks[next].
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffers[i]);
        pointAttributes(vertexArrays[i], buffers[i], *updateProgram, true);
    }
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    glBindVertexArray(0);
    current = 0;
    next = 1;
    firstUpdate = true;
}

void ParticleSystem::deleteBuffers()
{
    glDeleteTransformFeedbacks(GLsizei(feedbacks.size()), feedbacks.data());
    glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    // Zeros are ignored by the delete calls, so a second deletion does nothing.
    feedbacks = {};
    buffers = {};
}

void ParticleSystem::restart()
{
    updateProgram->Use(); // fail before the old buffers are gone
    deleteBuffers();
    createBuffers();
}

// Leaves the vertex array bound, which draw relies on; the other caller, createBuffers, unbinds it
// after its loop. The attribute pointers remember the buffer bound here.
void ParticleSystem::pointAttributes(GLuint vertexArray, GLuint buffer, const Shader& program, bool wholeRecord) const
{
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const size_t fieldCount = wholeRecord ? std::size(RecordFields) : DrawnFieldCount;
    for (size_t i = 0; i < fieldCount; ++i) {
        const RecordField& field = RecordFields[i];
        // A field the program does not read has no location; enabling one would be an error.
        const GLint location = glGetAttribLocation(program.program, field.attribute);
        if (location < 0)
            continue;
        glEnableVertexAttribArray(GLuint(location));
        const void* offset = reinterpret_cast<const void*>(field.offset);
        if (field.integer)
            glVertexAttribIPointer(GLuint(location), field.components, GL_INT, sizeof(Particle), offset);
        else
            glVertexAttribPointer(GLuint(location), field.components, GL_FLOAT, GL_FALSE, sizeof(Particle), offset);
    }
}

void ParticleSystem::update(float time, float timeStep)
{
    const KeepCurrentProgram keep;
    updateProgram->Use();
    glUniform1f(updateProgram->uni_Time, time);
    glUniform1f(updateProgram->uni_TimeDelta, timeStep);
    // Only names the unit; the texture must already be bound there.
    glUniform1i(updateProgram->uni_RandomTexture, TextureUnit::Random);
    glUniform1f(updateProgram->uni_WaterHeight, waterHeight);

    glBindVertexArray(vertexArrays[current]);
    glEnable(GL_RASTERIZER_DISCARD);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, feedbacks[next]);
    glBeginTransformFeedback(GL_POINTS);
    // The seeds were uploaded, not captured, so the feedback object has no count yet and the
    // number is given by hand.
    if (firstUpdate) {
        DrawArrays(GL_POINTS, 0, uploadedCount());
        firstUpdate = false;
    } else {
        // Exactly what the last pass captured; the count never visits the CPU.
        DrawTransformFeedback(GL_POINTS, feedbacks[current]);
    }
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    glBindVertexArray(0);
    // After the first pass, which read buffers[0], current is 1 and draw reads buffers[1]. The
    // second pass overwrites buffers[0], where the seeds were, which is why restart needs the copy
    // in seeds.
    std::swap(current, next);
}

void ParticleSystem::draw(Renderer& renderer, const DrawContext& context)
{
    // Particles live in world coordinates.
    renderer.uploadModelMatrices(context, glm::mat4(1.0f));
    const Shader& program = *context.program;
    if (texture) {
        glActiveTexture(GL_TEXTURE0 + TextureUnit::Diffuse);
        glBindTexture(GL_TEXTURE_2D, texture->textureName);
        glBindSampler(TextureUnit::Diffuse, spriteSampler);
    }
    glUniform1i(program.uni_DiffuseMap, TextureUnit::Diffuse);
    // The latest records alternate between the buffers, so the drawing array is re-pointed each time.
    pointAttributes(vertexArrays[2], buffers[current], program, false);
    if (firstUpdate)
        DrawArrays(GL_POINTS, 0, uploadedCount());
    else
        DrawTransformFeedback(GL_POINTS, feedbacks[current]);
    glBindVertexArray(0);
    // A sampler left bound would override the settings of whatever texture is read on this unit
    // next.
    glBindSampler(TextureUnit::Diffuse, 0);
}
