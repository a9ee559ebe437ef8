#version 450
#extension GL_EXT_demote_to_helper_invocation : require
#include "common.glsl"
#define uSize pc.size
#define uPass pc.pass
#define uDither pc.dither
// A discarded fragment is demoted: it writes nothing, and its neighbours' derivatives stay sound.
#define discard demote
#include "scene_frag.glsl"
