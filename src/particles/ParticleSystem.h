#pragma once
// Particles that live on the GPU: an update program reads every record of one buffer through
// transform feedback and writes the survivors and the newborn into the other, then the buffers
// swap roles. The CPU uploads the seeds once and afterwards only supplies the time.
#include "gpu/QuenloShader.h"
#include "gpu/QuenloTexture.h"
#include "render/Drawable.h"

#include <GL/glew.h>
#include <glm/glm.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One record, laid out as the update programs capture it (out_Position, out_Rotation, out_Scale,
// out_Type, out_Velocity, out_Lifetime, interleaved). What the fields mean beyond that is up to
// the update program.
struct Particle {
    glm::vec3 position;
    float rotation;
    float scale;
    int32_t type;
    glm::vec3 velocity;
    float lifetime;
};
static_assert(sizeof(Particle) == 40, "the particle record is 40 tightly packed bytes");
static_assert(offsetof(Particle, rotation) == 12 && offsetof(Particle, scale) == 16 &&
                  offsetof(Particle, type) == 20 && offsetof(Particle, velocity) == 24 &&
                  offsetof(Particle, lifetime) == 36,
              "the particle record keeps the capture order");

class ParticleSystem : public Drawable {
public:
    static constexpr int Capacity = 16000;
    static constexpr GLsizeiptr BufferSize = Capacity * GLsizeiptr(sizeof(Particle));

    // Starts from the given records; at most Capacity of them are used.
    ParticleSystem(std::shared_ptr<Texture> texture, std::vector<Particle> seeds, std::shared_ptr<Shader> updateProgram);
    // Starts from one source at `position`: two identical type-0 records that the update program
    // turns into an emitter.
    ParticleSystem(std::shared_ptr<Texture> texture, const glm::vec3& position, std::shared_ptr<Shader> updateProgram);
    ~ParticleSystem() override;
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // One update pass at the caller's clock: `time` in seconds, `timeStep` the seconds since the
    // previous pass. Throws when the update program is not loaded. The program current before
    // stays current.
    void update(float time, float timeStep);
    // Draws the latest records as points with the context's program (made current by the caller).
    void draw(Renderer& renderer, const DrawContext& context) override;
    // Starts over from the seeds with fresh feedback objects and buffers.
    void restart();

    std::array<GLuint, 2> feedbacks{};    // feedbacks[i] captures into buffers[i]
    std::array<GLuint, 2> buffers{};
    std::array<GLuint, 3> vertexArrays{}; // [0], [1] update input from buffers[0], [1]; [2] drawing
    bool firstUpdate = true;
    std::shared_ptr<Shader> updateProgram;
    std::shared_ptr<Texture> texture;
    uint16_t current = 0; // the buffer holding the latest records
    uint16_t next = 1;    // the buffer the next update writes
    int32_t seedCount = 0;
    std::vector<Particle> seeds;
    // The still water's level, for update programs that keep their particles under it.
    float waterHeight = 0.0f;

private:
    // Sprites always face the camera: their texture is read without anisotropic filtering and from
    // the nearest mip level (when it has levels), which looks the same on soft sprites and costs a
    // software rasterizer far less.
    GLuint spriteSampler = 0;

    void createBuffers();
    void deleteBuffers();
    // Points `vertexArray` at the record fields `program` reads from `buffer`.
    void pointAttributes(GLuint vertexArray, GLuint buffer, const Shader& program, bool wholeRecord) const;
    GLsizei uploadedCount() const;
};
