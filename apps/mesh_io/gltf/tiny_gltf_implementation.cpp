// tinygltf's code, built here with our own flags (see CMakeLists.txt: images
// are kept as bytes, never decoded or encoded, so stb is left out)
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
