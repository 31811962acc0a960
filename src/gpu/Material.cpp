/*
 * Binds a material's textures to fixed units and tells the program's samplers which unit to read.
 */
#include "gpu/Material.h"

namespace {

void BindTexture(const std::shared_ptr<Texture>& texture, GLint location, int unit)
{
    if (!texture || location == -1)
        return;
    // glBindTexture acts on the active unit, which stays selected afterwards.
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture->textureName);
    glUniform1i(location, unit);
}

} // namespace

// glUniform1i writes to the program in use, so the given program must already be current.
void Material::bind(const std::shared_ptr<Shader>& program)
{
    BindTexture(diffuseMap, program->uni_DiffuseMap, TextureUnit::Diffuse);
    BindTexture(normalMap, program->uni_NormalMap, TextureUnit::Normal);
    BindTexture(specularMap, program->uni_SpecularMap, TextureUnit::Specular);
    BindTexture(diffuseMap2, program->uni_DiffuseMap2, TextureUnit::Diffuse2);
    BindTexture(specularMap2, program->uni_SpecularMap2, TextureUnit::Specular2);
}
