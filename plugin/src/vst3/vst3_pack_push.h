// Opens the record packing the published VST3 declarations use: 16 (64-bit)
// or 8 (32-bit) on Windows, 16 on 64-bit macOS, the natural layout elsewhere.
// Included, with vst3_pack_pop.h after them, around each file of records;
// deliberately without an include guard.
#if defined(_WIN32)
#pragma pack(push)
#if defined(_WIN64)
#pragma pack(16)
#else
#pragma pack(8)
#endif
#elif defined(__APPLE__) && defined(__LP64__)
#pragma pack(push, 16)
#endif
