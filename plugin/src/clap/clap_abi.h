// The CLAP 1.2 C ABI as this plug-in speaks it: the entry, the plug-in
// factory, the plug-in and host records, processing, events and streams; the
// extensions we implement or call are in clap_extensions_abi.h. Layouts,
// field orders, constants and extension IDs follow the published interface;
// the static_asserts pin the ones a mistake would silently break.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// The convention is part of each function pointer's type below. 32-bit Windows has several
// conventions that differ in who cleans the stack, so a mismatch there corrupts it at the first
// call. On 64-bit targets the platform has one default, so the macro is empty.
#define TARVOKU_CLAP_ABI __cdecl
#else
#define TARVOKU_CLAP_ABI
#endif

extern "C" {

// ---- version ---------------------------------------------------------------

struct clap_version_t {
  std::uint32_t major;
  std::uint32_t minor;
  std::uint32_t revision;
};

inline constexpr std::uint32_t CLAP_VERSION_MAJOR = 1;
inline constexpr std::uint32_t CLAP_VERSION_MINOR = 2;
inline constexpr std::uint32_t CLAP_VERSION_REVISION = 2;
// The entry in clap_entry.cpp announces this value, 1.2.2, as its first field. Raising it changes
// what a host believes the library was built against, not only a label.
inline constexpr clap_version_t CLAP_VERSION = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};

// Every 1.x is compatible; 0.x releases were not.
constexpr bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }

// ---- ids and string sizes --------------------------------------------------

using clap_id = std::uint32_t;
// All 32 bits set. No parameter, port or configuration may use it as a real ID, because it stands
// for "none" where an ID is optional.
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

// These two are array lengths inside records that cross the ABI, not adjustable limits. A changed
// value moves every field behind such an array: in clap_param_info_t, module starts at 16 + 256 =
// 272.
inline constexpr std::size_t CLAP_NAME_SIZE = 256;
inline constexpr std::size_t CLAP_PATH_SIZE = 1024;

// ---- fixed-point time ------------------------------------------------------

using clap_beattime = std::int64_t;
using clap_sectime = std::int64_t;
// Times are fixed-point with 31 fractional bits: 1.5 beats is stored as 1.5 * 2^31 = 3221225472,
// and dividing by the factor as a double gives beats again. The 64-bit one matters, since 2^31
// does not fit a 32-bit int.
inline constexpr std::int64_t CLAP_BEATTIME_FACTOR = std::int64_t{1} << 31;
inline constexpr std::int64_t CLAP_SECTIME_FACTOR = std::int64_t{1} << 31;

// ---- events ----------------------------------------------------------------

struct clap_event_header_t {
  std::uint32_t size;  // of the whole event, header included
  std::uint32_t time;  // sample offset within the block
  // The type number has a meaning only within its space. Check space_id before type, and both
  // before casting the header to a larger event, or another space's event 5 would be read as a
  // parameter value.
  std::uint16_t space_id;
  std::uint16_t type;
  std::uint32_t flags;
};

inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum : std::uint32_t {
  CLAP_EVENT_IS_LIVE = 1u << 0,
  CLAP_EVENT_DONT_RECORD = 1u << 1,
};

// Plain numbers, not bits, so compare them for equality. The underlying type matches the 16-bit
// type field of the header. Each number selects which of the records below the header pointer
// really points to.
enum : std::uint16_t {
  CLAP_EVENT_NOTE_ON = 0,
  CLAP_EVENT_NOTE_OFF = 1,
  CLAP_EVENT_NOTE_CHOKE = 2,
  CLAP_EVENT_NOTE_END = 3,
  CLAP_EVENT_NOTE_EXPRESSION = 4,
  CLAP_EVENT_PARAM_VALUE = 5,
  CLAP_EVENT_PARAM_MOD = 6,
  CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
  CLAP_EVENT_PARAM_GESTURE_END = 8,
  CLAP_EVENT_TRANSPORT = 9,
  CLAP_EVENT_MIDI = 10,
  CLAP_EVENT_MIDI_SYSEX = 11,
  CLAP_EVENT_MIDI2 = 12,
};

// As in every event, the header is the first member, so a pointer to the header is also a pointer
// to the whole event and the lists can pass mixed types. The key ends at byte 26 and the double
// needs 8-byte alignment, so six bytes of padding put velocity at 32.
struct clap_event_note_t {
  clap_event_header_t header;
  std::int32_t note_id;  // -1 when unspecified
  std::int16_t port_index;
  std::int16_t channel;  // 0..15, -1 for wildcard
  std::int16_t key;      // 0..127, -1 for wildcard
  double velocity;       // 0..1
};

struct clap_event_param_value_t {
  clap_event_header_t header;
  clap_id param_id;
  // The pointer that the plug-in gave out in clap_param_info_t::cookie, handed back to spare it a
  // lookup by ID. It may be null, so param_id has to be enough on its own.
  void* cookie;
  // The four fields from here to key narrow the change to certain notes, with -1 matching
  // anything. When all are -1 the event addresses the parameter as a whole.
  std::int32_t note_id;
  std::int16_t port_index;
  std::int16_t channel;
  std::int16_t key;
  double value;
};

// Byte for byte the same layout as clap_event_param_value_t, so only header.type tells them apart.
// The amount is an offset on top of the parameter's value and does not replace it; treating it as
// a value would overwrite the user's setting.
struct clap_event_param_mod_t {
  clap_event_header_t header;
  clap_id param_id;
  void* cookie;
  std::int32_t note_id;
  std::int16_t port_index;
  std::int16_t channel;
  std::int16_t key;
  double amount;
};

struct clap_event_param_gesture_t {
  clap_event_header_t header;
  clap_id param_id;
};

// Apart from the playing states, these bits say which transport fields hold something: without
// CLAP_TRANSPORT_HAS_TEMPO, tempo must not be used. A playing host that gives tempo and beats
// sends 1 + 2 + 16 = 19.
enum : std::uint32_t {
  CLAP_TRANSPORT_HAS_TEMPO = 1u << 0,
  CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1,
  CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2,
  CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3,
  CLAP_TRANSPORT_IS_PLAYING = 1u << 4,
  CLAP_TRANSPORT_IS_RECORDING = 1u << 5,
  CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6,
  CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7,
};

struct clap_event_transport_t {
  clap_event_header_t header;
  // Holds the CLAP_TRANSPORT_ bits and is separate from header.flags, which holds the CLAP_EVENT_
  // bits. Both names compile in either place, so a mix-up goes unnoticed.
  std::uint32_t flags;
  clap_beattime song_pos_beats;
  clap_sectime song_pos_seconds;
  double tempo;      // BPM
  double tempo_inc;  // per sample, until the next transport event
  clap_beattime loop_start_beats;
  clap_beattime loop_end_beats;
  clap_sectime loop_start_seconds;
  clap_sectime loop_end_seconds;
  clap_beattime bar_start;
  std::int32_t bar_number;
  std::uint16_t tsig_num;
  std::uint16_t tsig_denom;
};

struct clap_event_midi_t {
  clap_event_header_t header;
  std::uint16_t port_index;
  std::uint8_t data[3];
};

// The event carries only the address of its bytes. Copying the record does not copy the message,
// so data needed after the call that delivered it has to be copied from buffer, size bytes long.
struct clap_event_midi_sysex_t {
  clap_event_header_t header;
  std::uint16_t port_index;
  const std::uint8_t* buffer;
  std::uint32_t size;
};

struct clap_event_midi2_t {
  clap_event_header_t header;
  std::uint16_t port_index;
  std::uint32_t data[4];
};

// Each function takes the list itself as its first argument, through which the implementation
// finds ctx. Ask size once, then get with indices 0 to size - 1. Events come ordered by
// header.time, so a block can be rendered in pieces between them.
struct clap_input_events_t {
  void* ctx;
  std::uint32_t(TARVOKU_CLAP_ABI* size)(const clap_input_events_t* list);
  const clap_event_header_t*(TARVOKU_CLAP_ABI* get)(const clap_input_events_t* list, std::uint32_t index);
};

struct clap_output_events_t {
  void* ctx;
  // A false result means the event was not taken, for example for lack of room, so the sender must
  // not assume that the host saw it. Events have to be pushed in order of their time.
  bool(TARVOKU_CLAP_ABI* try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};

// ---- audio buffers and process ---------------------------------------------

struct clap_audio_buffer_t {
  // Indexed as data32[channel][frame]. A buffer uses either this or data64, so the pointer in use
  // has to be checked before reading samples of that width.
  float** data32;
  double** data64;
  std::uint32_t channel_count;
  std::uint32_t latency;
  // One bit per channel, lowest bit first: a mask of 2 says that channel 1 holds one value
  // throughout the block. It is a hint, and the samples must still be written; a stale bit on an
  // output may make a host skip real sound.
  std::uint64_t constant_mask;
};

using clap_process_status = std::int32_t;
inline constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
inline constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
inline constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

// One block of work. Every channel of every buffer has frames_count samples, and event times count
// from the block's start. The buffers, lists and transport belong to the host and are lent for the
// call only.
struct clap_process_t {
  std::int64_t steady_time;  // -1 when unknown
  std::uint32_t frames_count;
  const clap_event_transport_t* transport;  // null for a free-running host
  const clap_audio_buffer_t* audio_inputs;
  clap_audio_buffer_t* audio_outputs;
  std::uint32_t audio_inputs_count;
  std::uint32_t audio_outputs_count;
  const clap_input_events_t* in_events;
  const clap_output_events_t* out_events;
};

// ---- host ------------------------------------------------------------------

struct clap_host_t {
  clap_version_t clap_version;
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  // The result is an untyped pointer to the function table that belongs to the ID, or null if the
  // host lacks it. The cast must match the ID exactly, since nothing checks it. A plug-in may ask
  // from its init on, not while being created.
  const void*(TARVOKU_CLAP_ABI* get_extension)(const clap_host_t* host, const char* extension_id);
  void(TARVOKU_CLAP_ABI* request_restart)(const clap_host_t* host);
  void(TARVOKU_CLAP_ABI* request_process)(const clap_host_t* host);
  // The host answers by calling the plug-in's on_main_thread later. This lets code on the audio
  // thread move work that may block or allocate to the main thread.
  void(TARVOKU_CLAP_ABI* request_callback)(const clap_host_t* host);
};

// ---- plug-in ---------------------------------------------------------------

struct clap_plugin_descriptor_t {
  clap_version_t clap_version;
  // The factory's create call compares the requested ID with this string by content, so it must
  // stay the same between releases or saved projects no longer find the plug-in.
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  const char* const* features;  // null-terminated
};

// Two pointers and ten functions, 12 * 8 = 96 bytes. The calls nest: init, activate,
// start_processing, process, then stop_processing, deactivate and destroy. Each function gets this
// record back, and plugin_data leads from it to the instance.
struct clap_plugin_t {
  const clap_plugin_descriptor_t* desc;
  void* plugin_data;
  bool(TARVOKU_CLAP_ABI* init)(const clap_plugin_t* plugin);
  void(TARVOKU_CLAP_ABI* destroy)(const clap_plugin_t* plugin);
  // The bounds hold for frames_count until deactivate, so buffers can be sized for
  // max_frames_count here and process need not allocate.
  bool(TARVOKU_CLAP_ABI* activate)(const clap_plugin_t* plugin, double sample_rate, std::uint32_t min_frames_count,
                                   std::uint32_t max_frames_count);
  void(TARVOKU_CLAP_ABI* deactivate)(const clap_plugin_t* plugin);
  bool(TARVOKU_CLAP_ABI* start_processing)(const clap_plugin_t* plugin);
  void(TARVOKU_CLAP_ABI* stop_processing)(const clap_plugin_t* plugin);
  void(TARVOKU_CLAP_ABI* reset)(const clap_plugin_t* plugin);
  clap_process_status(TARVOKU_CLAP_ABI* process)(const clap_plugin_t* plugin, const clap_process_t* process);
  const void*(TARVOKU_CLAP_ABI* get_extension)(const clap_plugin_t* plugin, const char* id);
  void(TARVOKU_CLAP_ABI* on_main_thread)(const clap_plugin_t* plugin);
};

// ---- factory and entry -----------------------------------------------------

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_factory_t {
  std::uint32_t(TARVOKU_CLAP_ABI* get_plugin_count)(const clap_plugin_factory_t* factory);
  const clap_plugin_descriptor_t*(TARVOKU_CLAP_ABI* get_plugin_descriptor)(const clap_plugin_factory_t* factory,
                                                                           std::uint32_t index);
  const clap_plugin_t*(TARVOKU_CLAP_ABI* create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                                        const char* plugin_id);
};

// The host looks up an exported object of this type, not a function, and reads clap_version before
// calling anything. The functions take no instance, since they act for the whole library;
// get_factory is the way on to the plug-in itself.
struct clap_plugin_entry_t {
  clap_version_t clap_version;
  bool(TARVOKU_CLAP_ABI* init)(const char* plugin_path);
  void(TARVOKU_CLAP_ABI* deinit)();
  const void*(TARVOKU_CLAP_ABI* get_factory)(const char* factory_id);
};

// ---- streams ---------------------------------------------------------------

// Both return the number of bytes moved, 0 at end of stream, negative on error.
struct clap_istream_t {
  void* ctx;
  // May move fewer bytes than asked for without being at the end, so a reader loops until it has
  // enough or gets 0 or less. The result is signed for the error case; test it before converting
  // it to an unsigned size.
  std::int64_t(TARVOKU_CLAP_ABI* read)(const clap_istream_t* stream, void* buffer, std::uint64_t size);
};

struct clap_ostream_t {
  void* ctx;
  std::int64_t(TARVOKU_CLAP_ABI* write)(const clap_ostream_t* stream, const void* buffer, std::uint64_t size);
};

}  // extern "C"

// ---- layout checks (LP64 / LLP64 with 8-byte pointers) ---------------------

static_assert(sizeof(clap_version_t) == 12);
// 4 + 4 + 2 + 2 + 4 bytes with no padding. The header has no pointers, so this check can stand
// outside the 64-bit condition.
static_assert(sizeof(clap_event_header_t) == 16);
static_assert(offsetof(clap_event_header_t, space_id) == 8);
static_assert(offsetof(clap_event_header_t, type) == 10);
static_assert(offsetof(clap_event_header_t, flags) == 12);

#if UINTPTR_MAX == UINT64_MAX
static_assert(offsetof(clap_event_note_t, note_id) == 16);
static_assert(offsetof(clap_event_note_t, key) == 24);
static_assert(offsetof(clap_event_note_t, velocity) == 32);
static_assert(sizeof(clap_event_note_t) == 40);
static_assert(offsetof(clap_event_param_value_t, param_id) == 16);
static_assert(offsetof(clap_event_param_value_t, cookie) == 24);
static_assert(offsetof(clap_event_param_value_t, note_id) == 32);
static_assert(offsetof(clap_event_param_value_t, key) == 40);
static_assert(offsetof(clap_event_param_value_t, value) == 48);
static_assert(sizeof(clap_event_param_value_t) == 56);
static_assert(sizeof(clap_event_param_mod_t) == 56);
static_assert(sizeof(clap_event_param_gesture_t) == 20);
static_assert(offsetof(clap_event_transport_t, flags) == 16);
static_assert(offsetof(clap_event_transport_t, song_pos_beats) == 24);
static_assert(offsetof(clap_event_transport_t, song_pos_seconds) == 32);
static_assert(offsetof(clap_event_transport_t, tempo) == 40);
static_assert(offsetof(clap_event_transport_t, bar_start) == 88);
static_assert(offsetof(clap_event_transport_t, bar_number) == 96);
static_assert(offsetof(clap_event_transport_t, tsig_denom) == 102);
static_assert(sizeof(clap_event_transport_t) == 104);
static_assert(offsetof(clap_event_midi_t, port_index) == 16);
static_assert(offsetof(clap_event_midi_t, data) == 18);
static_assert(sizeof(clap_event_midi_t) == 24);
static_assert(sizeof(clap_event_midi_sysex_t) == 40);
static_assert(sizeof(clap_event_midi2_t) == 36);

static_assert(sizeof(clap_audio_buffer_t) == 32);
static_assert(offsetof(clap_audio_buffer_t, channel_count) == 16);
static_assert(offsetof(clap_audio_buffer_t, constant_mask) == 24);
static_assert(offsetof(clap_process_t, frames_count) == 8);
static_assert(offsetof(clap_process_t, transport) == 16);
static_assert(offsetof(clap_process_t, audio_inputs_count) == 40);
static_assert(offsetof(clap_process_t, in_events) == 48);
static_assert(sizeof(clap_process_t) == 64);

static_assert(offsetof(clap_host_t, host_data) == 16);
static_assert(offsetof(clap_host_t, get_extension) == 56);
static_assert(sizeof(clap_host_t) == 88);
static_assert(offsetof(clap_plugin_descriptor_t, id) == 16);
static_assert(offsetof(clap_plugin_descriptor_t, features) == 80);
static_assert(sizeof(clap_plugin_descriptor_t) == 88);
static_assert(sizeof(clap_plugin_t) == 96);
static_assert(offsetof(clap_plugin_entry_t, init) == 16);
static_assert(sizeof(clap_plugin_entry_t) == 40);

// Function tables: every entry is called by its position, and entries of the
// same type would swap without changing any size.
static_assert(offsetof(clap_plugin_entry_t, deinit) == 24);
static_assert(offsetof(clap_plugin_entry_t, get_factory) == 32);
static_assert(offsetof(clap_plugin_factory_t, get_plugin_descriptor) == 8);
static_assert(offsetof(clap_plugin_factory_t, create_plugin) == 16);
// init and start_processing have the same type, as do destroy, deactivate, stop_processing, reset
// and on_main_thread. Swapping two of them would still compile, and only these offsets would show
// it.
static_assert(offsetof(clap_plugin_t, init) == 16);
static_assert(offsetof(clap_plugin_t, destroy) == 24);
static_assert(offsetof(clap_plugin_t, activate) == 32);
static_assert(offsetof(clap_plugin_t, deactivate) == 40);
static_assert(offsetof(clap_plugin_t, start_processing) == 48);
static_assert(offsetof(clap_plugin_t, stop_processing) == 56);
static_assert(offsetof(clap_plugin_t, reset) == 64);
static_assert(offsetof(clap_plugin_t, process) == 72);
static_assert(offsetof(clap_plugin_t, get_extension) == 80);
static_assert(offsetof(clap_plugin_t, on_main_thread) == 88);
static_assert(offsetof(clap_host_t, request_restart) == 64);
static_assert(offsetof(clap_host_t, request_process) == 72);
static_assert(offsetof(clap_host_t, request_callback) == 80);
static_assert(offsetof(clap_input_events_t, size) == 8);
static_assert(offsetof(clap_input_events_t, get) == 16);
static_assert(offsetof(clap_output_events_t, try_push) == 8);
static_assert(offsetof(clap_istream_t, read) == 8);
static_assert(offsetof(clap_ostream_t, write) == 8);
#endif
