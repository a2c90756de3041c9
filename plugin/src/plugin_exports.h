// Marks the few symbols the loadable library offers to hosts. Everything
// else is hidden (and the linker's export list enforces it).
#pragma once

#if defined(_WIN32)
#define TARVOKU_EXPORT __declspec(dllexport)
#else
#define TARVOKU_EXPORT __attribute__((visibility("default")))
#endif
