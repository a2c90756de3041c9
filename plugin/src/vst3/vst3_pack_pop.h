// Closes the packing vst3_pack_push.h opened; deliberately without an
// include guard.
#if defined(_WIN32) || (defined(__APPLE__) && defined(__LP64__))
#pragma pack(pop)
#endif
