#version 330 core
// Shows a render target as it is; with DEPTH_AS_GREY, a depth target's one channel as a grey.
in vec2 texCoord;
uniform sampler2D uni_RTT_Texture;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

void main()
{
#ifdef DEPTH_AS_GREY
    frag_Color = vec4(vec3(texture(uni_RTT_Texture, texCoord).r), 1.0);
#else
    frag_Color = vec4(texture(uni_RTT_Texture, texCoord).rgb, 1.0);
#endif
    frag_LSOcclusion = vec4(0.0);
}
