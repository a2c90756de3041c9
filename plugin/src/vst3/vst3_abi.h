// Our declarations of the VST3 interfaces Tarvo-Ku implements and calls: the
// base types, IDs and interfaces and the factory here; the component and
// audio processor in vst3_processing_abi.h, the edit controller and the
// host's side in vst3_controller_abi.h.
//
// The VST3 ABI is COM-like: every interface is a class of pure virtual
// functions whose vtable order is the published declaration order, the first
// three slots being queryInterface/addRef/release. On Linux and macOS the
// calls use the default C++ calling convention; on Windows they are
// __stdcall. Records use the compiler's natural layout on Linux; the
// published headers pack them to 16 (64-bit) or 8 (32-bit) on Windows and
// 16 on 64-bit macOS, which for these records gives the same offsets on
// 64-bit targets. The static_asserts below pin the Linux x86_64 layout.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define TARVOKU_VST3_API __stdcall
#define TARVOKU_VST3_COM_ORDER 1
#else
#define TARVOKU_VST3_API
#define TARVOKU_VST3_COM_ORDER 0
#endif

#include "vst3_pack_push.h"

namespace tarvoku::vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using TBool = uint8;
using tresult = int32;
using FIDString = const char8*;
using TUID = char[16];
using String128 = TChar[128];

using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;

// Result codes. Windows uses the COM HRESULT values.
#if defined(_WIN32)
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002L);
inline constexpr tresult kResultOk = 0;
// Success is 0, so test results against kResultOk and not as booleans: "if (result)" is taken for
// kResultFalse and for errors.
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
// The literal lies above the int32 range, and the cast keeps its 32 bits: 0x80070057 becomes
// -2147024809. The error codes here are therefore negative, while kResultFalse stays positive.
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057L);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001L);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005L);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFL);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000EL);
#else
// Outside Windows only this code is negative; errors such as kInvalidArgument are small positive
// numbers. A COM-style "result < 0" test would miss them, so compare with the named constants.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// A 16-byte interface or class identifier.
struct Uid {
  // Wrapping the array in a struct lets constexpr functions return an identifier by value, which a
  // bare char[16] does not allow.
  char bytes[16];
};

// An interface ID is published as four 32-bit words. Outside Windows the
// bytes are the words in big-endian order; Windows lays out the first 8
// bytes as a COM GUID (Data1 as a little-endian 32-bit word, Data2 and Data3
// as little-endian 16-bit words), the last 8 stay big-endian.
constexpr Uid make_uid_in_order(bool com_order, uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
  // Extracts one byte of a word: for 0xE831FF31 and shift 16, the shift leaves 0xE831 and the mask
  // 0x31. Going through uint8 keeps the bit pattern when char is signed.
  auto b = [](uint32 v, int shift) { return static_cast<char>(static_cast<uint8>((v >> shift) & 0xFFu)); };
  Uid u{};
  // For the words 0xE831FF31 and 0xF2D54301 this gives 31 FF 31 E8, then D5 F2 and 01 43. The
  // second word is split into two 16-bit halves, each reversed on its own, so it is not simply
  // reversed as a whole.
  const char com_head[8] = {b(l1, 0), b(l1, 8), b(l1, 16), b(l1, 24), b(l2, 16), b(l2, 24), b(l2, 0), b(l2, 8)};
  const char plain_head[8] = {b(l1, 24), b(l1, 16), b(l1, 8), b(l1, 0), b(l2, 24), b(l2, 16), b(l2, 8), b(l2, 0)};
  for (int i = 0; i < 8; ++i) u.bytes[i] = com_order ? com_head[i] : plain_head[i];
  const uint32 tail[2] = {l3, l4};
  // Writes l3 and l4 to bytes 8 to 15, high byte first, in both orders. For w = 1 and i = 2 the
  // target is byte 14 and the shift is 8, so 0x25697802 yields 0x78.
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < 4; ++i) u.bytes[8 + 4 * w + i] = b(tail[w], 24 - 8 * i);
  return u;
}

// Fixes the order for the target platform. The order is a parameter of make_uid_in_order so that
// both layouts can be checked at compile time on whichever platform is building.
constexpr Uid make_uid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
  return make_uid_in_order(TARVOKU_VST3_COM_ORDER != 0, l1, l2, l3, l4);
}

// The cast to unsigned char is needed where char is signed: a stored 0xE8 would otherwise be
// promoted to -24 and never equal the expected 232.
constexpr bool uid_bytes_are(const Uid& u, const unsigned char (&expected)[16]) {
  for (int i = 0; i < 16; ++i)
    if (static_cast<unsigned char>(u.bytes[i]) != expected[i]) return false;
  return true;
}

// IComponent's ID in both orders.
static_assert(uid_bytes_are(make_uid_in_order(false, 0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802),
                            {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01, 0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69,
                             0x78, 0x02}));
static_assert(uid_bytes_are(make_uid_in_order(true, 0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802),
                            {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43, 0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69,
                             0x78, 0x02}));

// Compares an identifier received through the ABI with one of ours. A null pointer matches
// nothing; otherwise a must point at 16 readable bytes, as the length is not passed. Zero bytes
// are ordinary content here, so a string comparison could stop too early.
inline bool uid_equal(const char* a, const Uid& b) {
  if (a == nullptr) return false;
  for (int i = 0; i < 16; ++i)
    if (a[i] != b.bytes[i]) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Base interfaces

class FUnknown {
 public:
  // Under the COM rules, a pointer handed out through obj carries a reference that the caller must
  // release. These three functions must stay first and in this order, since callers reach them by
  // vtable slot and not by name.
  virtual tresult TARVOKU_VST3_API queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 TARVOKU_VST3_API addRef() = 0;
  virtual uint32 TARVOKU_VST3_API release() = 0;
  // These are the words of COM's IUnknown. The first eight bytes are zero, so both byte orders
  // give the same result. An interface derived from this one must declare its own iid, or the name
  // would silently resolve to its base's.
  static constexpr Uid iid = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

 protected:
  // Protected, so nobody can delete an object through an interface pointer; its lifetime ends
  // through release. Non-virtual, because a virtual destructor would add entries to the vtable and
  // shift the slots of derived interfaces.
  ~FUnknown() = default;
};

class IPluginBase : public FUnknown {
 public:
  virtual tresult TARVOKU_VST3_API initialize(FUnknown* context) = 0;
  virtual tresult TARVOKU_VST3_API terminate() = 0;
  static constexpr Uid iid = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

 protected:
  ~IPluginBase() = default;
};

class IBStream : public FUnknown {
 public:
  enum SeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
  // A stream may deliver fewer bytes than asked for, so go by num_bytes_read and not by the
  // request. The count is signed 32-bit, which limits a single call to 2,147,483,647 bytes.
  virtual tresult TARVOKU_VST3_API read(void* buffer, int32 num_bytes, int32* num_bytes_read) = 0;
  // The buffer is not const although a write only takes bytes from it, so a caller holding const
  // text has to cast.
  virtual tresult TARVOKU_VST3_API write(void* buffer, int32 num_bytes, int32* num_bytes_written) = 0;
  virtual tresult TARVOKU_VST3_API seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult TARVOKU_VST3_API tell(int64* pos) = 0;
  static constexpr Uid iid = make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

 protected:
  ~IBStream() = default;
};

// ---------------------------------------------------------------------------
// Factory

struct PFactoryInfo {
  // Bit 2 is skipped on purpose: the values belong to the ABI, so they must not be renumbered to
  // close the gap.
  enum FactoryFlags : int32 {
    kNoFlags = 0,
    kClassesDiscardable = 1 << 0,
    kLicenseCheck = 1 << 1,
    kComponentNonDiscardable = 1 << 3,
    kUnicode = 1 << 4,
  };
  // Static constants take no room in the record, so its size is just 64 + 256 + 128 + 4 = 452
  // bytes. Text written into these arrays has to leave one element for the terminator.
  static constexpr int kURLSize = 256;
  static constexpr int kEmailSize = 128;
  static constexpr int kNameSize = 64;
  char8 vendor[kNameSize];
  char8 url[kURLSize];
  char8 email[kEmailSize];
  int32 flags;
};

// All members align to 4 bytes or less and leave no gaps: 16 + 4 + 32 + 64 = 116 bytes.
struct PClassInfo {
  // The largest int32, used as a cardinality to say that the number of instances is not limited.
  static constexpr int32 kManyInstances = 0x7FFFFFFF;
  static constexpr int kCategorySize = 32;
  static constexpr int kNameSize = 64;
  TUID cid;
  int32 cardinality;
  char8 category[kCategorySize];
  char8 name[kNameSize];
};

// Begins with the same members as PClassInfo, so the first 116 bytes have the same layout and
// class_flags follows at offset 116.
struct PClassInfo2 {
  static constexpr int kVendorSize = 64;
  static constexpr int kVersionSize = 64;
  static constexpr int kSubCategoriesSize = 128;
  TUID cid;
  int32 cardinality;
  char8 category[PClassInfo::kCategorySize];
  char8 name[PClassInfo::kNameSize];
  uint32 class_flags;
  char8 sub_categories[kSubCategoriesSize];
  char8 vendor[kVendorSize];
  char8 version[kVersionSize];
  char8 sdk_version[kVersionSize];
};

// The UTF-16 variant. The identifier, category and sub_categories keep their narrow forms, while
// name, vendor and the two versions double in bytes. The name takes 128 bytes from offset 52,
// which moves class_flags to 180. The size constants count characters here, so a copy bounded by
// sizeof must not treat the result as a character count.
struct PClassInfoW {
  TUID cid;
  int32 cardinality;
  char8 category[PClassInfo::kCategorySize];
  char16 name[PClassInfo::kNameSize];
  uint32 class_flags;
  char8 sub_categories[PClassInfo2::kSubCategoriesSize];
  char16 vendor[PClassInfo2::kVendorSize];
  char16 version[PClassInfo2::kVersionSize];
  char16 sdk_version[PClassInfo2::kVersionSize];
};

class IPluginFactory : public FUnknown {
 public:
  virtual tresult TARVOKU_VST3_API getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 TARVOKU_VST3_API countClasses() = 0;
  virtual tresult TARVOKU_VST3_API getClassInfo(int32 index, PClassInfo* info) = 0;
  // Both identifiers are typed as strings but hold 16 raw bytes with no terminator, and may
  // contain zeros: FUnknown's starts with eight of them. Compare them with uid_equal, not with
  // string functions.
  virtual tresult TARVOKU_VST3_API createInstance(FIDString cid, FIDString iid, void** obj) = 0;
  static constexpr Uid iid = make_uid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

 protected:
  ~IPluginFactory() = default;
};

// Single inheritance appends slots: IPluginFactory ends after slot 6, counting from 0, this
// interface adds slot 7 and IPluginFactory3 adds 8 and 9. One IPluginFactory3 pointer can
// therefore answer queries for all three identifiers.
class IPluginFactory2 : public IPluginFactory {
 public:
  virtual tresult TARVOKU_VST3_API getClassInfo2(int32 index, PClassInfo2* info) = 0;
  static constexpr Uid iid = make_uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

 protected:
  ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
 public:
  virtual tresult TARVOKU_VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult TARVOKU_VST3_API setHostContext(FUnknown* context) = 0;
  static constexpr Uid iid = make_uid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

 protected:
  ~IPluginFactory3() = default;
};

// Class flags of PClassInfo2 (the component flags).
inline constexpr uint32 kDistributable = 1 << 0;
inline constexpr uint32 kSimpleModeSupported = 1 << 1;

// ---------------------------------------------------------------------------
// Layout checks for the 64-bit targets (LP64 and LLP64 agree here).

#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__) || defined(_M_ARM64)
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, class_flags) == 116);
static_assert(offsetof(PClassInfo2, sub_categories) == 120);
static_assert(offsetof(PClassInfo2, sdk_version) == 376);
static_assert(sizeof(PClassInfoW) == 696);
static_assert(offsetof(PClassInfoW, name) == 52);
static_assert(offsetof(PClassInfoW, class_flags) == 180);
static_assert(offsetof(PClassInfoW, sub_categories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312);
static_assert(offsetof(PClassInfoW, sdk_version) == 568);
#endif

}  // namespace tarvoku::vst3

#include "vst3_pack_pop.h"
