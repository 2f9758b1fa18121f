// Put in front of every OpenGL shader file before it is compiled.
#version 110

// The standard matrices, uploaded whenever a shader is used and after every world change:
// ModelMatrix * v applies the world transform, ViewProjectionMatrix * v the view and then the
// projection, WorldRotMatrix * n turns a normal by the world's rotation. ModelView holds the view
// alone, laid out for row vectors (v * ModelView).
uniform mat4 ModelMatrix;
uniform mat4 ModelView;
uniform mat4 ViewProjectionMatrix;
uniform mat3 WorldRotMatrix;
