// Our declarations of the VST3 interfaces Tarvo-Ku implements and calls.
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
// 64-bit Windows compilers accept this keyword and ignore it. It matters in 32-bit builds, where
// the callee pops its own arguments and a mismatch with the host would leave the stack pointer
// wrong after a call.
#define TARVOKU_VST3_API __stdcall
// Picks the byte order make_uid uses, and so the bytes of each iid below. With the wrong value the
// code would still compile, but the host's interface queries would no longer match.
#define TARVOKU_VST3_COM_ORDER 1
#else
#define TARVOKU_VST3_API
#define TARVOKU_VST3_COM_ORDER 0
#endif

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
// Component

inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
// Media types, directions and bus types are all plain int32 aliases with the values 0 and 1, so
// the compiler does not notice swapped arguments in calls such as getBusCount(type, dir).
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;

struct BusInfo {
  enum BusFlags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
  MediaType media_type;
  BusDirection direction;
  int32 channel_count;
  String128 name;
  BusType bus_type;
  uint32 flags;
};

struct RoutingInfo {
  MediaType media_type;
  int32 bus_index;
  int32 channel;
};

// Its own functions start at slot 5, after three from FUnknown and two from IPluginBase. Inserting
// or reordering one would make the host call the wrong function without any compile error.
class IComponent : public IPluginBase {
 public:
  // An array parameter is really a pointer, so the callee writes its 16 bytes straight into the
  // caller's buffer.
  virtual tresult TARVOKU_VST3_API getControllerClassId(TUID class_id) = 0;
  virtual tresult TARVOKU_VST3_API setIoMode(IoMode mode) = 0;
  virtual int32 TARVOKU_VST3_API getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult TARVOKU_VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult TARVOKU_VST3_API getRoutingInfo(RoutingInfo& in_info, RoutingInfo& out_info) = 0;
  // TBool is a full byte and not a C++ bool. Test it against zero, since a comparison with 1 would
  // misread other non-zero values.
  virtual tresult TARVOKU_VST3_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult TARVOKU_VST3_API setActive(TBool state) = 0;
  virtual tresult TARVOKU_VST3_API setState(IBStream* state) = 0;
  virtual tresult TARVOKU_VST3_API getState(IBStream* state) = 0;
  static constexpr Uid iid = make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

 protected:
  ~IComponent() = default;
};

// ---------------------------------------------------------------------------
// Events, parameter changes, process context

struct NoteOnEvent {
  int16 channel;
  int16 pitch;
  float tuning;
  float velocity;
  int32 length;
  int32 note_id;
};

// The members are not in NoteOnEvent's order: velocity sits at offset 4 and tuning at 12, against
// 8 and 4 there. The two records cannot be read through one shared layout.
struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  float velocity;
  int32 note_id;
  float tuning;
};

struct DataEvent {
  uint32 size;
  uint32 type;
  // The event holds only this pointer, so copying an event does not copy the bytes. The same goes
  // for the text pointers of the events below.
  const uint8* bytes;
};

struct PolyPressureEvent {
  int16 channel;
  int16 pitch;
  float pressure;
  int32 note_id;
};

struct NoteExpressionValueEvent {
  uint32 type_id;
  int32 note_id;
  double value;
};

struct NoteExpressionTextEvent {
  uint32 type_id;
  int32 note_id;
  uint32 text_len;
  const TChar* text;
};

struct ChordEvent {
  int16 root;
  int16 bass_note;
  int16 mask;
  uint16 text_len;
  const TChar* text;
};

struct ScaleEvent {
  int16 root;
  int16 mask;
  uint16 text_len;
  const TChar* text;
};

struct LegacyMIDICCOutEvent {
  uint8 control_number;
  int8 channel;
  int8 value;
  int8 value2;
};

// The header fields end at byte 20, but the union holds pointers and a double and so starts at 24
// on 64-bit targets. Its largest member is NoteExpressionTextEvent, with 12 bytes, 4 of padding
// and an 8-byte pointer, which brings the whole event to 48.
struct Event {
  enum EventFlags : uint16 { kIsLive = 1 << 0, kUserReserved1 = 1 << 14, kUserReserved2 = 1 << 15 };
  enum EventTypes : uint16 {
    kNoteOnEvent = 0,
    kNoteOffEvent = 1,
    kDataEvent = 2,
    kPolyPressureEvent = 3,
    kNoteExpressionValueEvent = 4,
    kNoteExpressionTextEvent = 5,
    kChordEvent = 6,
    kScaleEvent = 7,
    // Far outside the run 0 to 7, so type cannot index a table without a range check. It is also
    // the largest value a uint16 holds.
    kLegacyMIDICCOutEvent = 65535,
  };
  int32 bus_index;
  int32 sample_offset;
  TQuarterNotes ppq_position;
  uint16 flags;
  uint16 type;
  // There is no other tag than type above: check it first, then read only the matching member.
  union {
    NoteOnEvent note_on;
    NoteOffEvent note_off;
    DataEvent data;
    PolyPressureEvent poly_pressure;
    NoteExpressionValueEvent note_expression_value;
    NoteExpressionTextEvent note_expression_text;
    ChordEvent chord;
    ScaleEvent scale;
    LegacyMIDICCOutEvent midi_cc_out;
  };
};

class IEventList : public FUnknown {
 public:
  virtual int32 TARVOKU_VST3_API getEventCount() = 0;
  virtual tresult TARVOKU_VST3_API getEvent(int32 index, Event& e) = 0;
  virtual tresult TARVOKU_VST3_API addEvent(Event& e) = 0;
  static constexpr Uid iid = make_uid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

 protected:
  ~IEventList() = default;
};

class IParamValueQueue : public FUnknown {
 public:
  virtual ParamID TARVOKU_VST3_API getParameterId() = 0;
  virtual int32 TARVOKU_VST3_API getPointCount() = 0;
  virtual tresult TARVOKU_VST3_API getPoint(int32 index, int32& sample_offset, ParamValue& value) = 0;
  virtual tresult TARVOKU_VST3_API addPoint(int32 sample_offset, ParamValue value, int32& index) = 0;
  static constexpr Uid iid = make_uid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

 protected:
  ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
 public:
  virtual int32 TARVOKU_VST3_API getParameterCount() = 0;
  // Takes a position in the list, not a parameter ID; the ID comes from the returned queue's
  // getParameterId.
  virtual IParamValueQueue* TARVOKU_VST3_API getParameterData(int32 index) = 0;
  // The ID is passed by reference, which the ABI turns into an address. Taking it by value would
  // look the same at the call site but break calls across the library boundary.
  virtual IParamValueQueue* TARVOKU_VST3_API addParameterData(const ParamID& id, int32& index) = 0;
  static constexpr Uid iid = make_uid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

 protected:
  ~IParameterChanges() = default;
};

struct Chord {
  uint8 key_note;
  uint8 root_note;
  int16 chord_mask;
};

struct FrameRate {
  uint32 frames_per_second;
  uint32 flags;
};

struct ProcessContext {
  // Says which fields below may be used. A state of 0x402 has bits 1 and 10 set: the transport is
  // playing and tempo is valid, but the time signature, bit 13, must not be relied on.
  enum StatesAndFlags : uint32 {
    kPlaying = 1 << 1,
    kCycleActive = 1 << 2,
    kRecording = 1 << 3,
    kSystemTimeValid = 1 << 8,
    kProjectTimeMusicValid = 1 << 9,
    kTempoValid = 1 << 10,
    kBarPositionValid = 1 << 11,
    kCycleValid = 1 << 12,
    kTimeSigValid = 1 << 13,
    kSmpteValid = 1 << 14,
    kClockValid = 1 << 15,
    kContTimeValid = 1 << 17,
    kChordValid = 1 << 18,
  };
  uint32 state;
  double sample_rate;
  TSamples project_time_samples;  // always valid: there is no flag for it
  int64 system_time;
  TSamples continous_time_samples;
  TQuarterNotes project_time_music;
  TQuarterNotes bar_position_music;
  TQuarterNotes cycle_start_music;
  TQuarterNotes cycle_end_music;
  double tempo;
  int32 time_sig_numerator;
  int32 time_sig_denominator;
  Chord chord;
  int32 smpte_offset_subframes;
  FrameRate frame_rate;
  int32 samples_to_next_clock;
};

// ---------------------------------------------------------------------------
// Audio processor

inline constexpr int32 kSample32 = 0;
inline constexpr int32 kSample64 = 1;
inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;
inline constexpr uint32 kNoTail = 0;
// A marker and not a length: adding even 1 to it wraps round to 0, which is kNoTail.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;
// The shift is done in int and widened afterwards. That works for these low bits, but a speaker
// bit from 31 up would need a 64-bit literal.
inline constexpr SpeakerArrangement kSpeakerL = 1 << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1 << 1;
// One bit per speaker, so stereo is 3 and the number of set bits is the channel count.
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

struct ProcessSetup {
  int32 process_mode;
  int32 symbolic_sample_size;
  int32 max_samples_per_block;
  SampleRate sample_rate;
};

struct AudioBusBuffers {
  int32 num_channels;
  // One bit per channel, the lowest for channel 0: a stereo bus with both channels silent has the
  // value 3.
  uint64 silence_flags;
  // Both pointers share the same storage, and nothing in this record says which one applies. That
  // is decided by symbolic_sample_size in ProcessData.
  union {
    Sample32** channel_buffers32;
    Sample64** channel_buffers64;
  };
};

struct ProcessData {
  int32 process_mode;
  int32 symbolic_sample_size;
  // May be 0 when a host only wants to deliver parameter changes, so processing must cope with a
  // block that has no audio.
  int32 num_samples;
  int32 num_inputs;
  int32 num_outputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  // Hosts may leave optional pointers null, such as output_events or process_context, so check
  // them before use.
  IParameterChanges* input_parameter_changes;
  IParameterChanges* output_parameter_changes;
  IEventList* input_events;
  IEventList* output_events;
  ProcessContext* process_context;
};

class IAudioProcessor : public FUnknown {
 public:
  virtual tresult TARVOKU_VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 num_ins,
                                                      SpeakerArrangement* outputs, int32 num_outs) = 0;
  virtual tresult TARVOKU_VST3_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  // Answers with kResultTrue or kResultFalse. Since kResultTrue is 0, returning a C++ true would
  // convert to 1 and mean "no".
  virtual tresult TARVOKU_VST3_API canProcessSampleSize(int32 symbolic_sample_size) = 0;
  virtual uint32 TARVOKU_VST3_API getLatencySamples() = 0;
  // Comes before activation: the usual order is setupProcessing, setActive(1), setProcessing(1)
  // and then process, with the last two switched off in reverse.
  virtual tresult TARVOKU_VST3_API setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult TARVOKU_VST3_API setProcessing(TBool state) = 0;
  virtual tresult TARVOKU_VST3_API process(ProcessData& data) = 0;
  virtual uint32 TARVOKU_VST3_API getTailSamples() = 0;
  static constexpr Uid iid = make_uid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

 protected:
  ~IAudioProcessor() = default;
};

// Which ProcessContext fields the plug-in needs; hosts may fill only those.
class IProcessContextRequirements : public FUnknown {
 public:
  // These bits do not line up with ProcessContext::StatesAndFlags. Tempo is bit 6 here and bit 10
  // there, while bit 10 here asks for the transport state, so the two sets must never be mixed.
  enum Flags : uint32 {
    kNeedSystemTime = 1 << 0,
    kNeedContinousTimeSamples = 1 << 1,
    kNeedProjectTimeMusic = 1 << 2,
    kNeedBarPositionMusic = 1 << 3,
    kNeedCycleMusic = 1 << 4,
    kNeedSamplesToNextClock = 1 << 5,
    kNeedTempo = 1 << 6,
    kNeedTimeSignature = 1 << 7,
    kNeedChord = 1 << 8,
    kNeedFrameRate = 1 << 9,
    kNeedTransportState = 1 << 10,
  };
  virtual uint32 TARVOKU_VST3_API getProcessContextRequirements() = 0;
  static constexpr Uid iid = make_uid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

 protected:
  ~IProcessContextRequirements() = default;
};

// ---------------------------------------------------------------------------
// Edit controller

inline constexpr UnitID kRootUnitId = 0;

struct ParameterInfo {
  enum ParameterFlags : int32 {
    kNoFlags = 0,
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16,
  };
  ParamID id;
  String128 title;
  String128 short_title;
  String128 units;
  // 0 stands for a continuous parameter. Otherwise it is one less than the number of values: a
  // list of four choices has 3 steps.
  int32 step_count;
  // On the 0 to 1 scale, not in the parameter's plain units.
  ParamValue default_normalized_value;
  UnitID unit_id;
  int32 flags;
};

enum RestartFlags : int32 {
  kReloadComponent = 1 << 0,
  kIoChanged = 1 << 1,
  kParamValuesChanged = 1 << 2,
  kLatencyChanged = 1 << 3,
  kParamTitlesChanged = 1 << 4,
  kMidiCCAssignmentChanged = 1 << 5,
  kNoteExpressionChanged = 1 << 6,
  kIoTitlesChanged = 1 << 7,
  kPrefetchableSupportChanged = 1 << 8,
  kRoutingInfoChanged = 1 << 9,
  kKeyswitchChanged = 1 << 10,
};

class IComponentHandler : public FUnknown {
 public:
  virtual tresult TARVOKU_VST3_API beginEdit(ParamID id) = 0;
  // Belongs between beginEdit and endEdit for the same ID, so that the host can treat a whole
  // gesture as one edit. The value is normalized.
  virtual tresult TARVOKU_VST3_API performEdit(ParamID id, ParamValue value_normalized) = 0;
  virtual tresult TARVOKU_VST3_API endEdit(ParamID id) = 0;
  virtual tresult TARVOKU_VST3_API restartComponent(int32 flags) = 0;
  static constexpr Uid iid = make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

 protected:
  ~IComponentHandler() = default;
};

// The declaration alone is enough for createView to return a pointer; calling anything on the view
// needs the full definition.
class IPlugView;

// A class implementing both this and IComponent contains two IPluginBase and two FUnknown
// subobjects. A direct cast to FUnknown is then ambiguous and has to go through one chosen base,
// the same one each time, because COM compares FUnknown pointers to identify an object.
class IEditController : public IPluginBase {
 public:
  // Receives the state that the component wrote, whereas setState and getState below carry the
  // controller's own. Those two have the same signatures as in IComponent, so in a class
  // implementing both interfaces a single override serves both.
  virtual tresult TARVOKU_VST3_API setComponentState(IBStream* state) = 0;
  virtual tresult TARVOKU_VST3_API setState(IBStream* state) = 0;
  virtual tresult TARVOKU_VST3_API getState(IBStream* state) = 0;
  virtual int32 TARVOKU_VST3_API getParameterCount() = 0;
  virtual tresult TARVOKU_VST3_API getParameterInfo(int32 param_index, ParameterInfo& info) = 0;
  // The String128 parameter is a pointer, so sizeof gives the pointer's size and not 256 bytes.
  // Limit the text to 127 characters and a terminator explicitly.
  virtual tresult TARVOKU_VST3_API getParamStringByValue(ParamID id, ParamValue value_normalized,
                                                         String128 string) = 0;
  virtual tresult TARVOKU_VST3_API getParamValueByString(ParamID id, TChar* string,
                                                         ParamValue& value_normalized) = 0;
  // This and the next two functions return the value itself, leaving no result code to report an
  // unknown ID.
  virtual ParamValue TARVOKU_VST3_API normalizedParamToPlain(ParamID id, ParamValue value_normalized) = 0;
  virtual ParamValue TARVOKU_VST3_API plainParamToNormalized(ParamID id, ParamValue plain_value) = 0;
  virtual ParamValue TARVOKU_VST3_API getParamNormalized(ParamID id) = 0;
  virtual tresult TARVOKU_VST3_API setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult TARVOKU_VST3_API setComponentHandler(IComponentHandler* handler) = 0;
  virtual IPlugView* TARVOKU_VST3_API createView(FIDString name) = 0;
  static constexpr Uid iid = make_uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

 protected:
  ~IEditController() = default;
};

// ---------------------------------------------------------------------------
// Host side

class IHostApplication : public FUnknown {
 public:
  virtual tresult TARVOKU_VST3_API getName(String128 name) = 0;
  // Unlike the factory's createInstance, this takes non-const identifiers, so the bytes of a
  // constexpr iid must be copied to a mutable array or cast.
  virtual tresult TARVOKU_VST3_API createInstance(TUID cid, TUID iid, void** obj) = 0;
  static constexpr Uid iid = make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

 protected:
  ~IHostApplication() = default;
};

using GetFactoryProc = IPluginFactory* (TARVOKU_VST3_API*)();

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
static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, bus_type) == 268);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(NoteOnEvent) == 20);
static_assert(sizeof(NoteOffEvent) == 16);
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, ppq_position) == 8);
static_assert(offsetof(Event, flags) == 16);
static_assert(offsetof(Event, type) == 18);
static_assert(offsetof(Event, note_on) == 24);
// The last field ends at byte 108, and the 8-byte alignment of the doubles rounds the size up to
// 112.
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, sample_rate) == 8);
static_assert(offsetof(ProcessContext, project_time_samples) == 16);
static_assert(offsetof(ProcessContext, project_time_music) == 40);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, frame_rate) == 96);
static_assert(offsetof(ProcessContext, samples_to_next_clock) == 104);
static_assert(sizeof(ProcessSetup) == 24);
static_assert(offsetof(ProcessSetup, sample_rate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, channel_buffers32) == 16);
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, inputs) == 24);
// Five int32 members take 20 bytes, 4 bytes of padding bring the first pointer to 24, and
// process_context is the seventh pointer: 24 + 6 * 8 = 72.
static_assert(offsetof(ProcessData, process_context) == 72);
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, step_count) == 772);
// The ID, three 256-byte strings and step_count add up to 776, already a multiple of 8, so no
// padding comes before the double.
static_assert(offsetof(ParameterInfo, default_normalized_value) == 776);
static_assert(offsetof(ParameterInfo, flags) == 788);
#endif

}  // namespace tarvoku::vst3

#if defined(_WIN32) || (defined(__APPLE__) && defined(__LP64__))
#pragma pack(pop)
#endif
