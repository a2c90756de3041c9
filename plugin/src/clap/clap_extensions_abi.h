// The CLAP 1.2 extensions this plug-in implements or calls: params, state,
// audio ports and their configurations, note ports, latency, tail and
// render. Layouts, field orders, constants and extension IDs follow the
// published interface; the static_asserts pin the ones a mistake would
// silently break.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clap_abi.h"

extern "C" {

// ---- extension: params -----------------------------------------------------

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";

// Bits to be combined in clap_param_info_t::flags. A list of named choices that a host may
// automate is stepped, automatable and enum: 1 + 32 + 65536 = 65569. The enum bit needs the
// stepped bit with it.
enum : std::uint32_t {
  CLAP_PARAM_IS_STEPPED = 1u << 0,
  CLAP_PARAM_IS_PERIODIC = 1u << 1,
  CLAP_PARAM_IS_HIDDEN = 1u << 2,
  CLAP_PARAM_IS_READONLY = 1u << 3,
  CLAP_PARAM_IS_BYPASS = 1u << 4,
  CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
  CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1u << 6,
  CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1u << 7,
  CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1u << 8,
  CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1u << 9,
  CLAP_PARAM_IS_MODULATABLE = 1u << 10,
  CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1u << 11,
  CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1u << 12,
  CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1u << 13,
  CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1u << 14,
  CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
  CLAP_PARAM_IS_ENUM = 1u << 16,
};
using clap_param_info_flags = std::uint32_t;

// The host owns the record and the plug-in fills it in. Both strings are stored in place and need
// their terminating null within the array. The sizes add up as 16 bytes, 256 for name, 1024 for
// module and three doubles: 1320.
struct clap_param_info_t {
  // Events, saved automation and most calls below refer to a parameter by this ID and not by its
  // position, so it must stay the same when parameters are added or reordered.
  clap_id id;
  clap_param_info_flags flags;
  void* cookie;
  char name[CLAP_NAME_SIZE];
  char module[CLAP_PATH_SIZE];
  double min_value;
  double max_value;
  double default_value;
};

// Only get_info takes an index, from 0 to count - 1; the other calls that name a parameter take
// the clap_id found there. Both are 32-bit unsigned integers, so the compiler does not notice one
// passed for the other.
struct clap_plugin_params_t {
  std::uint32_t(TARVOKU_CLAP_ABI* count)(const clap_plugin_t* plugin);
  bool(TARVOKU_CLAP_ABI* get_info)(const clap_plugin_t* plugin, std::uint32_t param_index,
                                   clap_param_info_t* param_info);
  bool(TARVOKU_CLAP_ABI* get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
  // The capacity is in bytes and includes the terminating null, so a capacity of 8 leaves room for
  // 7 characters.
  bool(TARVOKU_CLAP_ABI* value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value,
                                        char* out_buffer, std::uint32_t out_buffer_capacity);
  bool(TARVOKU_CLAP_ABI* text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                                        double* out_value);
  // Carries parameter events in both directions when no process call does. It never runs at the
  // same time as process, and the events mean the same in both, so one handler can serve the two
  // paths.
  void(TARVOKU_CLAP_ABI* flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                                const clap_output_events_t* out);
};

// What the host has to read again after a change on the plug-in's side. CLAP_PARAM_RESCAN_ALL
// covers changes such as added or removed parameters and is allowed only while the plug-in is
// deactivated.
enum : std::uint32_t {
  CLAP_PARAM_RESCAN_VALUES = 1u << 0,
  CLAP_PARAM_RESCAN_TEXT = 1u << 1,
  CLAP_PARAM_RESCAN_INFO = 1u << 2,
  CLAP_PARAM_RESCAN_ALL = 1u << 3,
};
using clap_param_rescan_flags = std::uint32_t;

enum : std::uint32_t {
  CLAP_PARAM_CLEAR_ALL = 1u << 0,
  CLAP_PARAM_CLEAR_AUTOMATIONS = 1u << 1,
  CLAP_PARAM_CLEAR_MODULATIONS = 1u << 2,
};
using clap_param_clear_flags = std::uint32_t;

struct clap_host_params_t {
  void(TARVOKU_CLAP_ABI* rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
  void(TARVOKU_CLAP_ABI* clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
  void(TARVOKU_CLAP_ABI* request_flush)(const clap_host_t* host);
};

// ---- extension: state ------------------------------------------------------

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

// Both work through streams that may move only part of the data per call, so one write or read is
// not enough to count on. A false result tells the host that the state was not saved or not
// restored.
struct clap_plugin_state_t {
  bool(TARVOKU_CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
  bool(TARVOKU_CLAP_ABI* load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};

struct clap_host_state_t {
  void(TARVOKU_CLAP_ABI* mark_dirty)(const clap_host_t* host);
};

// ---- extension: audio-ports ------------------------------------------------

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";

enum : std::uint32_t {
  CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
  CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
  CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};

// The name ends at 4 + 256 = 260, where flags starts. After channel_count at 264, four bytes of
// padding align port_type to 272, and four more behind in_place_pair make 288.
struct clap_audio_port_info_t {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  std::uint32_t flags;
  std::uint32_t channel_count;
  // Only the pointer is passed, so the string must outlive the call; the constants above do.
  // Compare port types by content, because host and plug-in each have their own copy of "stereo".
  const char* port_type;
  // The ID of the port in the other direction that may share its buffer with this one, or
  // CLAP_INVALID_ID if there is none. With a pair, input and output pointers can be equal, so
  // writing a sample may overwrite input not yet read.
  clap_id in_place_pair;
};

// Inputs and outputs are two separate lists, each with its own indices from 0. The same is_input
// has to go to count and to get.
struct clap_plugin_audio_ports_t {
  std::uint32_t(TARVOKU_CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
  bool(TARVOKU_CLAP_ABI* get)(const clap_plugin_t* plugin, std::uint32_t index, bool is_input,
                              clap_audio_port_info_t* info);
};

enum : std::uint32_t {
  CLAP_AUDIO_PORTS_RESCAN_NAMES = 1u << 0,
  CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1u << 1,
  CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1u << 2,
  CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1u << 3,
  CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1u << 4,
  CLAP_AUDIO_PORTS_RESCAN_LIST = 1u << 5,
};

struct clap_host_audio_ports_t {
  bool(TARVOKU_CLAP_ABI* is_rescan_flag_supported)(const clap_host_t* host, std::uint32_t flag);
  void(TARVOKU_CLAP_ABI* rescan)(const clap_host_t* host, std::uint32_t flags);
};

// ---- extension: audio-ports-config -----------------------------------------

inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";
inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG_INFO[] = "clap.audio-ports-config-info/1";
// The ID that the same interface had as a draft. A host that knows only this one asks for it by
// this string, so a plug-in serving both answers either ID with the same table.
inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT[] = "clap.audio-ports-config-info/draft-0";

// Each bool is followed by three bytes of padding before its channel count: has_main_input at 268
// and the count at 272, has_main_output at 288 and the count at 292. The channel count and port
// type of a side matter only if its bool is true.
struct clap_audio_ports_config_t {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  std::uint32_t input_port_count;
  std::uint32_t output_port_count;
  bool has_main_input;
  std::uint32_t main_input_channel_count;
  const char* main_input_port_type;
  bool has_main_output;
  std::uint32_t main_output_channel_count;
  const char* main_output_port_type;
};

struct clap_plugin_audio_ports_config_t {
  std::uint32_t(TARVOKU_CLAP_ABI* count)(const clap_plugin_t* plugin);
  bool(TARVOKU_CLAP_ABI* get)(const clap_plugin_t* plugin, std::uint32_t index, clap_audio_ports_config_t* config);
  // Replaces the whole port layout at once and takes a configuration ID, not an index. It is
  // called only while the plug-in is deactivated, so no process call sees the ports change.
  bool(TARVOKU_CLAP_ABI* select)(const clap_plugin_t* plugin, clap_id config_id);
};

// Describes the ports of any configuration by its ID without selecting it, so a host can compare
// layouts first.
struct clap_plugin_audio_ports_config_info_t {
  clap_id(TARVOKU_CLAP_ABI* current_config)(const clap_plugin_t* plugin);
  bool(TARVOKU_CLAP_ABI* get)(const clap_plugin_t* plugin, clap_id config_id, std::uint32_t port_index,
                              bool is_input, clap_audio_port_info_t* info);
};

struct clap_host_audio_ports_config_t {
  void(TARVOKU_CLAP_ABI* rescan)(const clap_host_t* host);
};

// ---- extension: note-ports -------------------------------------------------

inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

// supported_dialects is a mask of these, while preferred_dialect is exactly one of them and has to
// be in that mask. A port that takes CLAP and plain MIDI notes has 1 + 2 = 3 as its mask.
enum : std::uint32_t {
  CLAP_NOTE_DIALECT_CLAP = 1u << 0,
  CLAP_NOTE_DIALECT_MIDI = 1u << 1,
  CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2,
  CLAP_NOTE_DIALECT_MIDI2 = 1u << 3,
};

struct clap_note_port_info_t {
  clap_id id;
  std::uint32_t supported_dialects;
  std::uint32_t preferred_dialect;
  char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports_t {
  std::uint32_t(TARVOKU_CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
  bool(TARVOKU_CLAP_ABI* get)(const clap_plugin_t* plugin, std::uint32_t index, bool is_input,
                              clap_note_port_info_t* info);
};

// ---- extensions: latency, tail, render -------------------------------------

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";
// The delay in samples, which the host uses to line this plug-in up with other tracks. A new value
// must be reported through changed in the host's table below, or the host keeps compensating by
// the old one.
struct clap_plugin_latency_t {
  std::uint32_t(TARVOKU_CLAP_ABI* get)(const clap_plugin_t* plugin);
};
struct clap_host_latency_t {
  void(TARVOKU_CLAP_ABI* changed)(const clap_host_t* host);
};

inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";
struct clap_plugin_tail_t {
  std::uint32_t(TARVOKU_CLAP_ABI* get)(const clap_plugin_t* plugin);  // UINT32_MAX: infinite
};
struct clap_host_tail_t {
  void(TARVOKU_CLAP_ABI* changed)(const clap_host_t* host);
};

inline constexpr char CLAP_EXT_RENDER[] = "clap.render";
using clap_plugin_render_mode = std::int32_t;
inline constexpr clap_plugin_render_mode CLAP_RENDER_REALTIME = 0;
inline constexpr clap_plugin_render_mode CLAP_RENDER_OFFLINE = 1;
// The host uses set to say whether it renders live or offline, where a block may take longer than
// its playing time. A plug-in that returns true from has_hard_realtime_requirement cannot be run
// faster or slower than real time.
struct clap_plugin_render_t {
  bool(TARVOKU_CLAP_ABI* has_hard_realtime_requirement)(const clap_plugin_t* plugin);
  bool(TARVOKU_CLAP_ABI* set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
};

}  // extern "C"

// ---- layout checks (LP64 / LLP64 with 8-byte pointers) ---------------------

#if UINTPTR_MAX == UINT64_MAX
static_assert(offsetof(clap_param_info_t, cookie) == 8);
static_assert(offsetof(clap_param_info_t, name) == 16);
static_assert(offsetof(clap_param_info_t, module) == 272);
static_assert(offsetof(clap_param_info_t, min_value) == 1296);
static_assert(sizeof(clap_param_info_t) == 1320);
static_assert(offsetof(clap_audio_port_info_t, flags) == 260);
static_assert(offsetof(clap_audio_port_info_t, port_type) == 272);
static_assert(offsetof(clap_audio_port_info_t, in_place_pair) == 280);
static_assert(sizeof(clap_audio_port_info_t) == 288);
static_assert(offsetof(clap_audio_ports_config_t, input_port_count) == 260);
static_assert(offsetof(clap_audio_ports_config_t, has_main_input) == 268);
static_assert(offsetof(clap_audio_ports_config_t, main_input_port_type) == 280);
static_assert(offsetof(clap_audio_ports_config_t, has_main_output) == 288);
static_assert(offsetof(clap_audio_ports_config_t, main_output_port_type) == 296);
static_assert(sizeof(clap_audio_ports_config_t) == 304);
static_assert(offsetof(clap_note_port_info_t, name) == 12);
static_assert(sizeof(clap_note_port_info_t) == 268);
// As with the core tables, a function is found by its position alone, 8 bytes per entry. Where
// neighbours differ in type a swap may still reach a host that was compiled separately, so the
// offsets are pinned here.
static_assert(offsetof(clap_plugin_params_t, get_info) == 8);
static_assert(offsetof(clap_plugin_params_t, get_value) == 16);
static_assert(offsetof(clap_plugin_params_t, value_to_text) == 24);
static_assert(offsetof(clap_plugin_params_t, text_to_value) == 32);
static_assert(offsetof(clap_plugin_params_t, flush) == 40);
static_assert(offsetof(clap_host_params_t, clear) == 8);
static_assert(offsetof(clap_host_params_t, request_flush) == 16);
static_assert(offsetof(clap_plugin_state_t, load) == 8);
static_assert(offsetof(clap_plugin_audio_ports_t, get) == 8);
static_assert(offsetof(clap_host_audio_ports_t, rescan) == 8);
static_assert(offsetof(clap_plugin_audio_ports_config_t, get) == 8);
static_assert(offsetof(clap_plugin_audio_ports_config_t, select) == 16);
static_assert(offsetof(clap_plugin_audio_ports_config_info_t, get) == 8);
static_assert(offsetof(clap_plugin_note_ports_t, get) == 8);
static_assert(offsetof(clap_plugin_render_t, set) == 8);
#endif
