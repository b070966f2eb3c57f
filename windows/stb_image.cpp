// stb_image's implementation, compiled once for the Windows build (Debian's libstb is a
// library for the build machine only).
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
