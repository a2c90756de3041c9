// The VST3 component and audio processor as Tarvo-Ku implements them: buses,
// events, parameter changes, the process context and the process call.
// Conventions and packing as in vst3_abi.h.
#pragma once

#include <cstddef>

#include "vst3_abi.h"

#include "vst3_pack_push.h"

namespace tarvoku::vst3 {

// ---------------------------------------------------------------------------
// Component

inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
// An index alone does not name a bus: counting starts at 0 for each pair of media type and
// direction, so calls pass all three.
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;

// Three 4-byte fields and a 256-byte name put bus_type at 268; with flags the record ends at 276,
// without padding.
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

// The state pair at the end has the same signatures as in IEditController, which is why one class
// implementing both needs the two side classes. The order of the virtual methods is fixed by the
// interface.
class IComponent : public IPluginBase {
 public:
  virtual tresult TARVOKU_VST3_API getControllerClassId(TUID class_id) = 0;
  virtual tresult TARVOKU_VST3_API setIoMode(IoMode mode) = 0;
  virtual int32 TARVOKU_VST3_API getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult TARVOKU_VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult TARVOKU_VST3_API getRoutingInfo(RoutingInfo& in_info, RoutingInfo& out_info) = 0;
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
  // The two 16-bit fields fill the first four bytes, so the rest follows without gaps.
  int16 channel;
  int16 pitch;
  float tuning;
  // A fraction of full velocity, not a MIDI value of 0 to 127. collect_note_events tests for
  // greater than 0, so zero, negative and NaN velocities all become note-offs.
  float velocity;
  int32 length;
  int32 note_id;
};

// Not a prefix of NoteOnEvent: the float at offset 4 is the velocity here but the tuning there, so
// the event type must be checked before either is read.
struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  float velocity;
  int32 note_id;
  float tuning;
};

// The bytes lie outside the record, so copying an Event copies only the pointer to them.
struct DataEvent {
  uint32 size;
  uint32 type;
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

// Three 16-bit fields take 6 bytes, so on 64-bit targets 2 bytes of padding precede the pointer;
// ChordEvent has four such fields and needs none.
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

// The type field says which union member holds the data. Reading another member gives meaningless
// values, so check type first, as collect_note_events does.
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
    // The largest value a uint16 can hold, so it still fits the type field.
    kLegacyMIDICCOutEvent = 65535,
  };
  int32 bus_index;
  // Counted from the start of the block and signed. collect_note_events turns a negative offset
  // into 0 but sets no upper bound against the block length.
  int32 sample_offset;
  TQuarterNotes ppq_position;
  uint16 flags;
  uint16 type;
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
  // Fills the caller's record and can fail for a single index; collect_note_events then skips that
  // event and goes on.
  virtual tresult TARVOKU_VST3_API getEvent(int32 index, Event& e) = 0;
  virtual tresult TARVOKU_VST3_API addEvent(Event& e) = 0;
  static constexpr Uid iid = make_uid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

 protected:
  ~IEventList() = default;
};

// The points of one parameter within one block. apply_parameter_changes reads just the last: with
// 0.2 at sample 0 and 0.8 at sample 256, the whole block plays with 0.8.
class IParamValueQueue : public FUnknown {
 public:
  virtual ParamID TARVOKU_VST3_API getParameterId() = 0;
  virtual int32 TARVOKU_VST3_API getPointCount() = 0;
  // Both references are outputs, to be used only when the result is kResultOk.
  virtual tresult TARVOKU_VST3_API getPoint(int32 index, int32& sample_offset, ParamValue& value) = 0;
  virtual tresult TARVOKU_VST3_API addPoint(int32 sample_offset, ParamValue value, int32& index) = 0;
  static constexpr Uid iid = make_uid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

 protected:
  ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
 public:
  virtual int32 TARVOKU_VST3_API getParameterCount() = 0;
  // The result can be null and is checked for that. apply_parameter_changes does not release the
  // queue, so the pointer is borrowed for the call.
  virtual IParamValueQueue* TARVOKU_VST3_API getParameterData(int32 index) = 0;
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

// The state bits say which optional fields hold data. With state 0x402 (kPlaying and kTempoValid),
// transport_from_context takes the tempo but leaves the position in beats at its default.
struct ProcessContext {
  enum StatesAndFlags : uint32 {
    // The bit positions have gaps (0, 4 to 7 and 16 are unnamed), so they must not be renumbered
    // in sequence.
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
  // Not used for the transport, which takes its rate from setupProcessing.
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
// Blocks of this size are cleared as doubles but not played; process_host_block then returns
// false.
inline constexpr int32 kSample64 = 1;
inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;
inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;
inline constexpr SpeakerArrangement kSpeakerL = 1 << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1 << 1;
// A mask of speakers, not a channel count: 1 | 2 gives 3 for two channels.
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

struct ProcessSetup {
  int32 process_mode;
  int32 symbolic_sample_size;
  int32 max_samples_per_block;
  SampleRate sample_rate;
};

// The buffers are an array of channel pointers, any of which may be null, so the code checks each
// one before writing.
struct AudioBusBuffers {
  int32 num_channels;
  // One bit per channel, set for silence. clear_bus writes 0 because the engine may fill the
  // buffers afterwards, and a stale bit could make the host ignore that sound.
  uint64 silence_flags;
  // Both names share one pointer. symbolic_sample_size in ProcessData decides which is right; the
  // wrong one would misread the sample width.
  union {
    Sample32** channel_buffers32;
    Sample64** channel_buffers64;
  };
};

struct ProcessData {
  int32 process_mode;
  int32 symbolic_sample_size;
  // Zero or less becomes 0 frames. Parameter changes still apply and an active instrument still
  // gets the 32-bit block, so a host can deliver changes without audio.
  int32 num_samples;
  int32 num_inputs;
  int32 num_outputs;
  AudioBusBuffers* inputs;
  // Bus 0 is the main mix and stem k uses bus k + 1. Null is treated as no outputs, whatever
  // num_outputs says.
  AudioBusBuffers* outputs;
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
  virtual tresult TARVOKU_VST3_API canProcessSampleSize(int32 symbolic_sample_size) = 0;
  virtual uint32 TARVOKU_VST3_API getLatencySamples() = 0;
  // Comes before activation and processing: the rate and mode given here are what later blocks
  // rely on.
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
  // Numbered apart from ProcessContext::StatesAndFlags: tempo is bit 6 here but bit 10 there, so
  // the two sets must not be mixed.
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
  // The mask should cover what transport_from_context reads: play state, tempo and musical
  // position. A field left out may arrive without its valid bit, and the transport then keeps its
  // default.
  virtual uint32 TARVOKU_VST3_API getProcessContextRequirements() = 0;
  static constexpr Uid iid = make_uid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

 protected:
  ~IProcessContextRequirements() = default;
};

// ---------------------------------------------------------------------------
// Layout checks for the 64-bit targets (LP64 and LLP64 agree here).

#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__) || defined(_M_ARM64)
static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, bus_type) == 268);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(NoteOnEvent) == 20);
static_assert(sizeof(NoteOffEvent) == 16);
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, ppq_position) == 8);
static_assert(offsetof(Event, flags) == 16);
static_assert(offsetof(Event, type) == 18);
// The fields before the union end at byte 20; its 8-byte alignment moves it to 24. The largest
// member, NoteExpressionTextEvent, takes 24 bytes, giving the total of 48.
static_assert(offsetof(Event, note_on) == 24);
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, sample_rate) == 8);
static_assert(offsetof(ProcessContext, project_time_samples) == 16);
static_assert(offsetof(ProcessContext, project_time_music) == 40);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, frame_rate) == 96);
// The last field ends at 108, and the 8-byte alignment of the record rounds its size up to 112.
static_assert(offsetof(ProcessContext, samples_to_next_clock) == 104);
static_assert(sizeof(ProcessSetup) == 24);
// Three int32 fields end at 12, so 4 bytes of padding precede the double.
static_assert(offsetof(ProcessSetup, sample_rate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, channel_buffers32) == 16);
static_assert(sizeof(ProcessData) == 80);
// Five int32 fields end at 20 and are padded to 24; seven 8-byte pointers then bring the record to
// 80.
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, process_context) == 72);
#endif

}  // namespace tarvoku::vst3

#include "vst3_pack_pop.h"
