#pragma once

// Mesa keeps compiled shaders in a cache on disk ($MESA_SHADER_CACHE_DIR,
// else $XDG_CACHE_HOME/mesa_shader_cache, else ~/.cache/mesa_shader_cache)
// and writes its index through a memory mapping of a sparse file: on a full
// file system that write kills the process (SIGBUS) at the first frame.
namespace shadercache {

// Below this much free space (bytes) on the cache's file system, the cache
// is not used.
constexpr unsigned long long kMinFreeBytes = 64ull << 20;

// Call before the first OpenGL context exists. Turns Mesa's disk cache off
// for this run (MESA_SHADER_CACHE_DISABLE) when its file system is nearly
// full or cannot be written; shaders are then compiled at each start, which
// costs time but nothing else. A choice the user made in the environment is
// kept.
void avoidFullDisk();

} // namespace shadercache
