// Text in the fixed-size fields of VST3 records: 8-bit fields hold UTF-8,
// 16-bit fields UTF-16. Every copy is cut to fit and always terminated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvoku::vst3 {

// Copies at most size - 1 bytes, never splitting a UTF-8 sequence.
void copy_cut(char* dst, std::size_t size, std::string_view utf8);

// Converts UTF-8 to UTF-16, cut to size - 1 code units without splitting a
// surrogate pair. Malformed bytes become U+FFFD.
void copy_cut_utf16(char16_t* dst, std::size_t size, std::string_view utf8);

// Reads a terminated UTF-16 string of at most max_units code units.
std::string utf16_to_utf8(const char16_t* src, std::size_t max_units);

}  // namespace tarvoku::vst3
