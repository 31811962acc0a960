#version 330 core
// The shadow map stores depth only; there is no colour to write.
void main()
{
}
