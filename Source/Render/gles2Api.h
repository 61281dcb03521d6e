// The OpenGL ES 2.0 calls of the shader renderer, wherever it is built. Linux and the web
// page have them in the ES 2.0 header and its library. Windows' opengl32 exports only
// OpenGL 1.1: there the header is the desktop one with its extension types, and every
// later call goes through a pointer the driver hands out (wglGetProcAddress), under the
// ES name. Main thread, with the context current for loadGles2Api.
#pragma once

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <GL/gl.h>
#include <GL/glext.h>

// The calls beyond OpenGL 1.1, as (pointer type, name without its "gl").
#define MEADOW_GLES2_LOADED_CALLS(X)                                   \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                         \
    X(PFNGLATTACHSHADERPROC, AttachShader)                           \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)               \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                               \
    X(PFNGLBUFFERDATAPROC, BufferData)                               \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                         \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                         \
    X(PFNGLCREATESHADERPROC, CreateShader)                           \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                         \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                         \
    X(PFNGLDELETESHADERPROC, DeleteShader)                           \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)   \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)     \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                               \
    X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)                       \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                           \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                             \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)               \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                             \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                           \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                 \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                 \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                 \
    X(PFNGLUNIFORM3FPROC, Uniform3f)                                 \
    X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv)                   \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                   \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                               \
    X(PFNGLVERTEXATTRIB2FPROC, VertexAttrib2f)                       \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                       \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)

// One table of the driver's pointers for the process: every context the program makes
// comes from the same driver.
struct Gles2Calls {
#define MEADOW_GLES2_MEMBER(type, name) type name = nullptr;
    MEADOW_GLES2_LOADED_CALLS(MEADOW_GLES2_MEMBER)
#undef MEADOW_GLES2_MEMBER
};
extern Gles2Calls gles2Calls;

#define glActiveTexture gles2Calls.ActiveTexture
#define glAttachShader gles2Calls.AttachShader
#define glBindAttribLocation gles2Calls.BindAttribLocation
#define glBindBuffer gles2Calls.BindBuffer
#define glBufferData gles2Calls.BufferData
#define glCompileShader gles2Calls.CompileShader
#define glCreateProgram gles2Calls.CreateProgram
#define glCreateShader gles2Calls.CreateShader
#define glDeleteBuffers gles2Calls.DeleteBuffers
#define glDeleteProgram gles2Calls.DeleteProgram
#define glDeleteShader gles2Calls.DeleteShader
#define glDisableVertexAttribArray gles2Calls.DisableVertexAttribArray
#define glEnableVertexAttribArray gles2Calls.EnableVertexAttribArray
#define glGenBuffers gles2Calls.GenBuffers
#define glGenerateMipmap gles2Calls.GenerateMipmap
#define glGetProgramiv gles2Calls.GetProgramiv
#define glGetShaderiv gles2Calls.GetShaderiv
#define glGetUniformLocation gles2Calls.GetUniformLocation
#define glLinkProgram gles2Calls.LinkProgram
#define glShaderSource gles2Calls.ShaderSource
#define glUniform1f gles2Calls.Uniform1f
#define glUniform1i gles2Calls.Uniform1i
#define glUniform2f gles2Calls.Uniform2f
#define glUniform3f gles2Calls.Uniform3f
#define glUniformMatrix3fv gles2Calls.UniformMatrix3fv
#define glUniformMatrix4fv gles2Calls.UniformMatrix4fv
#define glUseProgram gles2Calls.UseProgram
#define glVertexAttrib2f gles2Calls.VertexAttrib2f
#define glVertexAttrib4f gles2Calls.VertexAttrib4f
#define glVertexAttribPointer gles2Calls.VertexAttribPointer

// Fills gles2Calls from the current context's driver; false when any call is missing.
bool loadGles2Api();
#else
#include <GLES2/gl2.h>

inline bool loadGles2Api() { return true; }
#endif
