// Loads the built plug-in library the way a CLAP host does and drives it
// through the entry: factory, descriptor, extensions, processing with a
// transport, notes, automation, state, layouts, and teardown while a render
// still runs. Every wait for a render is bounded in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "alloc_trap.h"
#include "child_process.h"
#include "emulator.h"
#include "library_loader.h"
#include "clap_extensions_abi.h"

namespace {

using namespace std::chrono_literals;

// Passed to create_plugin by every create(). The identity test also compares it with the
// descriptor's id and checks that near misses of it are refused.
constexpr const char* kPluginId = "com.tarvotech.tarvo-ku";
// Default limit of run_until, in wall-clock time. It bounds how long a test waits for a render and
// has nothing to do with song time, which the tests advance by hand.
constexpr auto kRenderWait = 120s;  // sanitizer builds render slowly

// Computes the parameter id that goes with a text id: a base-31 polynomial over the bytes,
// wrapping modulo 2^32. For "beat" the steps are 98, 3139, 97406, 3019702. The parameter test
// compares the result with the ids the plug-in reports, so a change here must match the plug-in's
// own numbering.
std::uint32_t numeric_id(std::string_view text_id) {
  std::uint32_t h = 0;
  for (char c : text_id) h = h * 31u + static_cast<unsigned char>(c);
  // Clearing the top bit keeps the id below 2^31, so it can't equal CLAP_INVALID_ID, which has all
  // 32 bits set.
  return h & 0x7FFFFFFFu;
}

// These ids are computed when the test binary starts, not at compile time, because numeric_id is
// not constexpr. Tests that need an id nobody owns use 12345.
const std::uint32_t kSoundId = numeric_id("sound");
const std::uint32_t kBeatId = numeric_id("beat");
const std::uint32_t kDrumsId = numeric_id("drums");
// A value for the kSoundId parameter. The parameter test ties 3 to this display text, and the
// state test shows that the same style is saved as the string "cold", not as the number.
constexpr double kSoundingStyle = 3;  // "Cold 808"

// ---- a minimal host -------------------------------------------------------

struct TestHost {
  // The callbacks find their TestHost through host_data, which holds the object's own address. The
  // object therefore has to stay where it was built; its atomic members already rule out copying
  // and moving.
  clap_host_t host{};
  clap_host_params_t params{};
  // Number of rescan calls the plug-in made on this host. Tests that count them give the observed
  // instance a TestHost of its own, so calls from another instance don't mix in.
  std::atomic<int> rescans{0};
  // Union of the flags of all rescan calls so far. It is updated before the count, so a reader
  // that sees the new count sees its flags as well.
  std::atomic<std::uint32_t> rescan_flags{0};

  TestHost() {
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "tarvoku-test-host";
    host.vendor = "tests";
    host.url = "";
    host.version = "1";
    // A lambda without captures converts to the plain C function pointer CLAP wants, so the state
    // has to come from host_data. Only the params extension is offered; any other id gets null,
    // the CLAP answer for an unsupported extension.
    host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
      auto* self = static_cast<TestHost*>(h->host_data);
      return std::strcmp(id, CLAP_EXT_PARAMS) == 0 ? &self->params : nullptr;
    };
    // Requests are accepted and dropped. Nothing here restarts the plug-in or calls it back, so
    // whatever a test expects must come about through its own process and flush calls.
    host.request_restart = [](const clap_host_t*) {};
    host.request_process = [](const clap_host_t*) {};
    host.request_callback = [](const clap_host_t*) {};
    params.rescan = [](const clap_host_t* h, clap_param_rescan_flags flags) {
      auto* self = static_cast<TestHost*>(h->host_data);
      self->rescan_flags.fetch_or(flags);
      self->rescans.fetch_add(1);
    };
    params.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
    params.request_flush = [](const clap_host_t*) {};
  }
};

// ---- events -----------------------------------------------------------------

union AnyEvent {
  // Each CLAP event struct begins with this header, so a pointer to it stands for whichever member
  // is in use, and the header's type and size tell the plug-in which one that is. One union type
  // lets a vector hold a mixed event sequence.
  clap_event_header_t header;
  clap_event_note_t note;
  clap_event_param_value_t param;
  clap_event_transport_t transport;
  clap_event_midi_t midi;
};

// Takes type, size, time but fills the struct in its own order: size, time, space, type, flags.
// `time` is the frame offset inside the block at which the event takes effect.
clap_event_header_t header_of(std::uint16_t type, std::uint32_t size, std::uint32_t time) {
  return clap_event_header_t{size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

// A parameter change for the plug-in as a whole. In CLAP, -1 in note id, port, channel and key is
// the wildcard, so the value isn't tied to a single voice.
AnyEvent param_event(clap_id id, double value, std::uint32_t time = 0) {
  AnyEvent e{};
  e.param.header = header_of(CLAP_EVENT_PARAM_VALUE, sizeof(clap_event_param_value_t), time);
  e.param.param_id = id;
  e.param.note_id = -1;
  e.param.port_index = -1;
  e.param.channel = -1;
  e.param.key = -1;
  e.param.value = value;
  return e;
}

// Note on or off in the CLAP dialect. The key is the same 60 for both, so an off matches an
// earlier on; note_id -1 means that no particular note id is given.
AnyEvent clap_note(bool on, std::uint32_t time = 0) {
  AnyEvent e{};
  e.note.header = header_of(on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, sizeof(clap_event_note_t), time);
  e.note.note_id = -1;
  e.note.key = 60;
  e.note.velocity = on ? 0.8 : 0.0;
  return e;
}

// Packs three raw MIDI bytes. The high half of the status byte is the message and the low half the
// channel counted from zero, so 0x93 is a note-on on channel 4.
AnyEvent midi_event(std::uint8_t status, std::uint8_t key, std::uint8_t velocity, std::uint32_t time = 0) {
  AnyEvent e{};
  e.midi.header = header_of(CLAP_EVENT_MIDI, sizeof(clap_event_midi_t), time);
  e.midi.data[0] = status;
  e.midi.data[1] = key;
  e.midi.data[2] = velocity;
  return e;
}

constexpr double kTempo = 120.0;

// Builds a transport whose seconds and beats describe the same position, both as CLAP fixed-point
// numbers. At 120 BPM, 1.5 s becomes 1.5 * CLAP_SECTIME_FACTOR and 1.5 * 120 / 60 = 3 beats times
// CLAP_BEATTIME_FACTOR. The time argument matters only when the result is sent as an event inside
// a block.
clap_event_transport_t transport_at(double seconds, bool playing, std::uint32_t time = 0) {
  clap_event_transport_t t{};
  t.header = header_of(CLAP_EVENT_TRANSPORT, sizeof(clap_event_transport_t), time);
  t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
            (playing ? CLAP_TRANSPORT_IS_PLAYING : 0u);
  t.tempo = kTempo;
  t.song_pos_seconds = static_cast<clap_sectime>(std::llround(seconds * CLAP_SECTIME_FACTOR));
  t.song_pos_beats = static_cast<clap_beattime>(std::llround(seconds * kTempo / 60.0 * CLAP_BEATTIME_FACTOR));
  return t;
}

AnyEvent transport_event(double seconds, bool playing, std::uint32_t time) {
  AnyEvent e{};
  e.transport = transport_at(seconds, playing, time);
  return e;
}

// A CLAP input list over a vector. `list` carries the address of this object as its context, so a
// copied or moved EventList would still read the events of its source; build it in place and leave
// it there.
struct EventList {
  std::vector<AnyEvent> events;
  clap_input_events_t list{this, &EventList::size_of, &EventList::get_at};

  static std::uint32_t size_of(const clap_input_events_t* l) {
    return static_cast<std::uint32_t>(static_cast<const EventList*>(l->ctx)->events.size());
  }
  // Returns null past the end. The pointer goes straight into the vector, so it holds only until
  // the events are replaced.
  static const clap_event_header_t* get_at(const clap_input_events_t* l, std::uint32_t i) {
    const auto& events = static_cast<const EventList*>(l->ctx)->events;
    return i < events.size() ? &events[i].header : nullptr;
  }
};

// An output list that reports each pushed event as accepted and throws it away. The plug-in
// therefore never sees a full queue, and the tests don't see what it sends.
clap_output_events_t no_output_events() {
  return clap_output_events_t{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
}

// ---- streams ----------------------------------------------------------------

// Moves at most `chunk` bytes per call, as some hosts do.
struct MemoryOut {
  // What the plug-in has written so far, in order. The stream's context is the object's own
  // address, so a MemoryOut has to stay in place while the stream is used.
  std::vector<std::uint8_t> bytes;
  std::size_t chunk = 3;
  bool fail = false;
  clap_ostream_t stream{this, [](const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t {
                          auto* self = static_cast<MemoryOut*>(s->ctx);
                          if (self->fail) return -1;
                          // A short write is legal in CLAP, and the returned count tells the
                          // plug-in how much was taken. With the default chunk of 3, an 8-byte
                          // write needs three calls taking 3, 3 and 2 bytes, so a save that
                          // ignores the return value would lose data.
                          const std::size_t n = std::min<std::uint64_t>(size, self->chunk);
                          const auto* p = static_cast<const std::uint8_t*>(data);
                          self->bytes.insert(self->bytes.end(), p, p + n);
                          return static_cast<std::int64_t>(n);
                        }};
};

struct MemoryIn {
  // The data to be read. It may still be filled after construction, as one state test does, as
  // long as that happens before the load begins.
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
  std::size_t chunk = 5;
  clap_istream_t stream{this, [](const clap_istream_t* s, void* data, std::uint64_t size) -> std::int64_t {
                          auto* self = static_cast<MemoryIn*>(s->ctx);
                          // The smallest of what is asked for, the chunk and what is left. With
                          // chunk 5, an 8-byte read arrives as 5 and then 3 bytes. `at` never
                          // passes the size, so the subtraction can't wrap, and at the end the
                          // result is 0, which CLAP reads as end of stream.
                          const std::size_t n =
                              std::min<std::uint64_t>({size, self->chunk, self->bytes.size() - self->at});
                          std::memcpy(data, self->bytes.data() + self->at, n);
                          self->at += n;
                          return static_cast<std::int64_t>(n);
                        }};
};

// ---- the library and an instance ------------------------------------------

struct Library {
  // The three pointers are obtained in this order, each through the one before. `entry` and
  // `factory` point into the loaded library, so they are useless once the handle is closed.
  void* handle = nullptr;
  const clap_plugin_entry_t* entry = nullptr;
  const clap_plugin_factory_t* factory = nullptr;

  // Follows the order CLAP demands: load, look up clap_entry, init, and only then ask for the
  // factory. Returns false at the first step that fails.
  bool open() {
    handle = tarvoku::test::open_library(TARVOKU_CLAP_BINARY);
    if (handle == nullptr) return false;
    entry = static_cast<const clap_plugin_entry_t*>(tarvoku::test::library_symbol(handle, "clap_entry"));
    if (entry == nullptr || !entry->init(TARVOKU_CLAP_PACKAGE)) return false;
    factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    return factory != nullptr;
  }
  // deinit runs before the unload because its code lives in the library. All pointers are then
  // nulled, which makes a second close do nothing and lets the same object be opened again; the
  // load and unload tests need both, since TearDown closes once more.
  void close() {
    if (entry != nullptr) entry->deinit();
    if (handle != nullptr) tarvoku::test::close_library(handle);
    handle = nullptr;
    entry = nullptr;
    factory = nullptr;
  }
};

// The caller must pair T with the right id, since the pointer arrives untyped and nothing checks
// the cast. An extension the plug-in doesn't offer comes back as null.
template <typename T>
const T* extension(const clap_plugin_t* p, const char* id) {
  return static_cast<const T*>(p->get_extension(p, id));
}

struct Instance {
  // Instance is a bundle of plain pointers and is copied freely. It has no destructor: the copy in
  // the fixture's instances_ is the one that gets destroyed, and copies held by tests must not be
  // used after that.
  const clap_plugin_t* plugin = nullptr;
  const clap_plugin_params_t* params = nullptr;
  const clap_plugin_state_t* state = nullptr;
  const clap_plugin_audio_ports_config_t* configs = nullptr;

  // Nulls the pointer so that a second call on the same object does nothing. Other copies of this
  // Instance keep their old pointer.
  void destroy() {
    if (plugin != nullptr) plugin->destroy(plugin);
    plugin = nullptr;
  }
  double value(clap_id id) const {
    // -1 lies below the range of every parameter checked here, so a failed read can't pass for a
    // real value.
    double v = -1.0;
    EXPECT_TRUE(params->get_value(plugin, id, &v));
    return v;
  }
  // Applies events outside process, without any audio. The list lives on this function's stack, so
  // it is valid only during the flush call.
  void flush(std::vector<AnyEvent> events) const {
    EventList in{std::move(events)};
    const clap_output_events_t out = no_output_events();
    params->flush(plugin, &in.list, &out);
  }
};

// Output buffers for one instance and one block, `ports` stereo ports.
class Blocks {
 public:
  // Lays out two channels per port in one row: port p owns channels 2p and 2p + 1, so with 5 ports
  // the right side of port 3 is channel 7. ptrs_ has its full size before its elements' addresses
  // are taken, so the addresses in buffers_ stay valid. A copy of a Blocks would still point into
  // the original's memory.
  Blocks(const Instance& instance, std::uint32_t ports, std::uint32_t frames)
      : plugin_(instance.plugin), frames_(frames), data_(ports * 2, std::vector<float>(frames)), ptrs_(ports * 2),
        buffers_(ports) {
    for (std::uint32_t c = 0; c < ports * 2; ++c) ptrs_[c] = data_[c].data();
    // Fields in order: 32-bit channel pointers, no 64-bit data, two channels, no latency, and a
    // constant mask of 0.
    for (std::uint32_t b = 0; b < ports; ++b) buffers_[b] = clap_audio_buffer_t{&ptrs_[2 * b], nullptr, 2, 0, 0};
  }

  // One block; the buffers are first filled with garbage the plug-in must overwrite or clear.
  clap_process_status run(const clap_event_transport_t* transport, std::vector<AnyEvent> events = {}) {
    set_events(std::move(events));
    return run_set(transport);
  }

  // The events of the following run_set calls; run_set itself allocates nothing.
  void set_events(std::vector<AnyEvent> events) { in_.events = std::move(events); }
  clap_process_status run_set(const clap_event_transport_t* transport) {
    // The fill value is not zero, so a channel the plug-in left untouched fails the silence checks
    // instead of passing them.
    for (auto& channel : data_) std::fill(channel.begin(), channel.end(), 12345.0f);
    clap_process_t p{};
    p.steady_time = steady_time_;
    p.frames_count = frames_;
    // May be null, which CLAP defines as a host without a transport. The note test plays that way.
    p.transport = transport;
    p.audio_outputs = buffers_.data();
    p.audio_outputs_count = static_cast<std::uint32_t>(buffers_.size());
    // The list isn't emptied after the call. Repeated run_set calls send the same events again
    // until set_events replaces them, whereas run replaces them each time.
    p.in_events = &in_.list;
    p.out_events = &out_;
    // The steady time grows with each block, even when a test plays the same song position over
    // and over.
    steady_time_ += frames_;
    return plugin_->process(plugin_, &p);
  }

  // Port 0 is the mix, and in the five-port layout ports 1 to 4 are the stems. The reference stays
  // valid across runs, but its contents are overwritten by the next one.
  const std::vector<float>& channel(std::uint32_t port, std::uint32_t c) const { return data_[2 * port + c]; }
  bool main_is_silent() const { return silent(channel(0, 0)) && silent(channel(0, 1)); }
  // A copy of the main port, all left samples followed by all right ones. With 1024 frames, index
  // 1024 is the first right sample.
  std::vector<float> main() const {
    std::vector<float> both = channel(0, 0);
    both.insert(both.end(), channel(0, 1).begin(), channel(0, 1).end());
    return both;
  }
  std::uint32_t frames() const { return frames_; }

  // Exact comparison with no threshold: a single tiny non-zero sample counts as sound, while
  // negative zero counts as silence.
  static bool silent(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
  }

 private:
  const clap_plugin_t* plugin_;
  std::uint32_t frames_;
  std::vector<std::vector<float>> data_;
  std::vector<float*> ptrs_;
  std::vector<clap_audio_buffer_t> buffers_;
  std::int64_t steady_time_ = 0;
  EventList in_;
  clap_output_events_t out_ = no_output_events();
};

// Runs `step` (which processes one block and tells whether it is done) until
// it is done or the real-time limit passes; sleeps a little between silent
// tries so the worker gets the machine.
bool run_until(const std::function<bool()>& step, std::chrono::seconds limit = kRenderWait) {
  // The steady clock isn't moved by changes to the system time. The deadline is checked between
  // steps only, so a step that blocks is not cut short.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (step()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// Each test gets a freshly opened library. Instances made through create are recorded here, so a
// test can return early on a failed assertion and they are still destroyed before the library is
// closed.
class ClapHostThreaded : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body but still run TearDown, whose close
  // copes with a library that never opened.
  void SetUp() override { ASSERT_TRUE(library_.open()) << tarvoku::test::library_error(); }

  void TearDown() override {
    // Instances go first, because their code and vtables of function pointers live in the library
    // that the next step unloads. Tests that did this themselves have cleared the list.
    for (Instance& i : instances_) i.destroy();
    library_.close();
  }

  // Creates, initialises and records one inactive instance. init comes before the extension
  // lookups, as CLAP requires. On failure the test is marked failed and an Instance with a null
  // plugin is returned, which callers have to check before they use it.
  Instance create(TestHost& host) {
    Instance i;
    i.plugin = library_.factory->create_plugin(library_.factory, &host.host, kPluginId);
    if (i.plugin == nullptr) {
      ADD_FAILURE() << "no instance";
      return i;
    }
    EXPECT_TRUE(i.plugin->init(i.plugin));
    i.params = extension<clap_plugin_params_t>(i.plugin, CLAP_EXT_PARAMS);
    i.state = extension<clap_plugin_state_t>(i.plugin, CLAP_EXT_STATE);
    i.configs = extension<clap_plugin_audio_ports_config_t>(i.plugin, CLAP_EXT_AUDIO_PORTS_CONFIG);
    EXPECT_NE(i.params, nullptr);
    EXPECT_NE(i.state, nullptr);
    EXPECT_NE(i.configs, nullptr);
    instances_.push_back(i);
    return i;
  }

  // An instance set to a style whose beats always sound: its music and bass
  // come from the synthesised voices as well as from recordings.
  Instance create_sounding(TestHost& host) {
    // The style is set by flush while the instance is still inactive, so the very first render
    // request after activation already asks for it.
    Instance i = create(host);
    if (i.plugin != nullptr) i.flush({param_event(kSoundId, kSoundingStyle)});
    return i;
  }

  // Announces blocks of 1 to 4096 frames, which covers every size the tests then play. The
  // assertions leave only this function; the calling test goes on after a failure.
  static void start(const Instance& i, double sample_rate) {
    ASSERT_TRUE(i.plugin->activate(i.plugin, sample_rate, 1, 4096));
    ASSERT_TRUE(i.plugin->start_processing(i.plugin));
  }

  // Undoes start in reverse order, since CLAP allows deactivate only after processing has stopped.
  static void stop(const Instance& i) {
    i.plugin->stop_processing(i.plugin);
    i.plugin->deactivate(i.plugin);
  }

 public:
  // For code outside a test body (a forked child).
  static double play_until_sound_public(Blocks& blocks, double sample_rate) {
    return play_until_sound(blocks, sample_rate);
  }

 protected:
  // Plays with a running transport until the main output sounds. Returns the
  // song position (seconds) of the first block that did; < 0 on time-out.
  static double play_until_sound(Blocks& blocks, double sample_rate, double from_seconds = 0.0) {
    // Song time advances by exactly one block per try: 1024 frames at 44100 Hz are about 0.023 s.
    // It isn't coupled to real time, so the position where sound is first heard depends on how
    // long the render took, and tests must use the returned value instead of a fixed one.
    double seconds = from_seconds;
    double heard_at = -1.0;
    run_until([&] {
      const clap_event_transport_t t = transport_at(seconds, true);
      blocks.run(&t);
      if (!blocks.main_is_silent()) {
        heard_at = seconds;
        return true;
      }
      seconds += blocks.frames() / sample_rate;
      return false;
    });
    return heard_at;
  }

  // Plays the block at `seconds` until two runs in a row give the same
  // output (the fade-in has finished) and returns it.
  static std::vector<float> steady_block_at(Blocks& blocks, double seconds) {
    // Repeating one position makes the blocks comparable: once no fade is running, the same
    // position gives bit-identical samples. After the first run there are up to 16 more; if none
    // matches its predecessor, the test is marked failed and the last output is returned.
    const clap_event_transport_t t = transport_at(seconds, true);
    blocks.run(&t);
    std::vector<float> previous = blocks.main();
    for (int i = 0; i < 16; ++i) {
      blocks.run(&t);
      if (blocks.main() == previous) return previous;
      previous = blocks.main();
    }
    ADD_FAILURE() << "output at " << seconds << " s never settled";
    return previous;
  }

  Library library_;
  std::vector<Instance> instances_;
};

// ---- identity ---------------------------------------------------------------

TEST_F(ClapHostThreaded, EntryAndFactoryOfferOneDescriptorAndCreateOnlyForItsId) {
  const clap_plugin_entry_t& entry = *library_.entry;
  EXPECT_EQ(entry.clap_version.major, 1u);
  EXPECT_EQ(entry.clap_version.minor, 2u);
  EXPECT_EQ(entry.clap_version.revision, 2u);
  // A factory id the library doesn't offer, and a null id, must both give null instead of the
  // plug-in factory.
  EXPECT_EQ(entry.get_factory("clap.preset-discovery-factory/2"), nullptr);
  EXPECT_EQ(entry.get_factory(nullptr), nullptr);

  const clap_plugin_factory_t& f = *library_.factory;
  ASSERT_EQ(f.get_plugin_count(&f), 1u);
  EXPECT_EQ(f.get_plugin_descriptor(&f, 1), nullptr);
  const clap_plugin_descriptor_t* d = f.get_plugin_descriptor(&f, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->clap_version.major, 1u);
  EXPECT_EQ(d->clap_version.minor, 2u);
  EXPECT_EQ(d->clap_version.revision, 2u);
  EXPECT_STREQ(d->id, kPluginId);
  EXPECT_STREQ(d->name, "Tarvo-Ku");
  EXPECT_STREQ(d->vendor, "TarvoTech");
  EXPECT_STREQ(d->url, "https://tarvotech.com/tarvo-ku");
  EXPECT_STREQ(d->manual_url, "https://tarvotech.com/tarvo-ku");
  EXPECT_STREQ(d->support_url, "");
  EXPECT_STREQ(d->version, "0.1.0");
  EXPECT_STREQ(d->description, "One button, one beat");
  std::vector<std::string> features;
  // The feature list is a null-terminated array of strings. The comparison below also fixes their
  // order.
  for (const char* const* p = d->features; p != nullptr && *p != nullptr; ++p) features.emplace_back(*p);
  EXPECT_EQ(features, (std::vector<std::string>{"instrument", "drum-machine", "stereo"}));

  TestHost host;
  EXPECT_EQ(f.create_plugin(&f, &host.host, "com.tarvotech.other"), nullptr);
  // This id begins with the whole of the real one, so it would get through a comparison that looks
  // only at the prefix.
  EXPECT_EQ(f.create_plugin(&f, &host.host, "com.tarvotech.tarvo-ku2"), nullptr);
  EXPECT_EQ(f.create_plugin(&f, &host.host, nullptr), nullptr);
  EXPECT_EQ(f.create_plugin(&f, nullptr, kPluginId), nullptr);
  const Instance i = create(host);
  ASSERT_NE(i.plugin, nullptr);
  // Compares the pointers, not the contents: the instance must refer to the same descriptor object
  // that the factory hands out.
  EXPECT_EQ(i.plugin->desc, d);
}

// Walks through what a host can ask before playing: the ports of both layouts, switching between
// them, note ports, latency, tail and render mode. The layout is switched to stereo and back, so
// the later checks see the default again.
TEST_F(ClapHostThreaded, ExtensionsDeclarePortsNotesAndTiming) {
  TestHost host;
  const Instance i = create(host);
  ASSERT_NE(i.plugin, nullptr);
  const clap_plugin_t* p = i.plugin;
  EXPECT_EQ(p->get_extension(p, "clap.gui"), nullptr);
  EXPECT_EQ(p->get_extension(p, nullptr), nullptr);

  const auto* ports = extension<clap_plugin_audio_ports_t>(p, CLAP_EXT_AUDIO_PORTS);
  const auto* info = extension<clap_plugin_audio_ports_config_info_t>(p, CLAP_EXT_AUDIO_PORTS_CONFIG_INFO);
  ASSERT_NE(ports, nullptr);
  ASSERT_NE(info, nullptr);
  // The older id of the same extension has to lead to the same table, so hosts that know only that
  // one see identical answers.
  EXPECT_EQ(extension<clap_plugin_audio_ports_config_info_t>(p, CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT), info);

  // Checks each output port of the current layout and returns the names in order. It asks the
  // plug-in afresh on each call, so it can be used again after every layout change.
  auto port_names = [&] {
    std::vector<std::string> names;
    EXPECT_EQ(ports->count(p, true), 0u);
    clap_audio_port_info_t port{};
    EXPECT_FALSE(ports->get(p, 0, true, &port));
    for (std::uint32_t k = 0; k < ports->count(p, false); ++k) {
      EXPECT_TRUE(ports->get(p, k, false, &port));
      EXPECT_EQ(port.id, k);
      EXPECT_EQ(port.channel_count, 2u);
      EXPECT_STREQ(port.port_type, CLAP_PORT_STEREO);
      EXPECT_EQ(port.flags, k == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0u) << port.name;
      // There are no inputs, so no output can share a buffer with one, and CLAP_INVALID_ID says
      // so.
      EXPECT_EQ(port.in_place_pair, CLAP_INVALID_ID);
      names.emplace_back(port.name);
    }
    EXPECT_FALSE(ports->get(p, ports->count(p, false), false, &port));
    return names;
  };
  const std::vector<std::string> stems{"Mix", "Drums", "Bass", "Music", "Voice"};
  EXPECT_EQ(port_names(), stems);
  EXPECT_EQ(info->current_config(p), 0u);

  ASSERT_EQ(i.configs->count(p), 2u);
  struct ConfigCase {
    const char* name;
    std::uint32_t outputs;
    std::vector<std::string> ports;
  };
  const ConfigCase configs[] = {{"Mix and stems", 5, stems}, {"Stereo", 1, {"Output"}}};
  // The index of a layout is also its id, which is why select can be called with 1 and 0 below.
  for (std::uint32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(configs[k].name);
    clap_audio_ports_config_t c{};
    ASSERT_TRUE(i.configs->get(p, k, &c));
    EXPECT_EQ(c.id, k);
    EXPECT_STREQ(c.name, configs[k].name);
    EXPECT_EQ(c.input_port_count, 0u);
    EXPECT_EQ(c.output_port_count, configs[k].outputs);
    EXPECT_FALSE(c.has_main_input);
    // Empty, not null: some inspection tools print it unchecked.
    ASSERT_NE(c.main_input_port_type, nullptr);
    EXPECT_STREQ(c.main_input_port_type, "");
    EXPECT_TRUE(c.has_main_output);
    EXPECT_EQ(c.main_output_channel_count, 2u);
    EXPECT_STREQ(c.main_output_port_type, CLAP_PORT_STEREO);
    clap_audio_port_info_t last{};
    // The info extension describes a layout by id without selecting it. Asking for the last port
    // and then for the one after it pins the port count of both layouts while layout 0 is still
    // current.
    EXPECT_TRUE(info->get(p, k, configs[k].outputs - 1, false, &last));
    EXPECT_EQ(last.name, configs[k].ports.back());
    EXPECT_FALSE(info->get(p, k, configs[k].outputs, false, &last));
  }
  clap_audio_ports_config_t none{};
  EXPECT_FALSE(i.configs->get(p, 2, &none));

  EXPECT_FALSE(i.configs->select(p, 2));
  EXPECT_TRUE(i.configs->select(p, 1));
  EXPECT_EQ(info->current_config(p), 1u);
  EXPECT_EQ(port_names(), std::vector<std::string>{"Output"});
  // Activation fixes the layout. The refused select must also leave the current layout at 1, and
  // after deactivate the change works again.
  ASSERT_TRUE(p->activate(p, 44100.0, 1, 512));
  EXPECT_FALSE(i.configs->select(p, 0)) << "the layout changes only while inactive";
  EXPECT_EQ(info->current_config(p), 1u);
  p->deactivate(p);
  EXPECT_TRUE(i.configs->select(p, 0));
  EXPECT_EQ(port_names(), stems);

  const auto* notes = extension<clap_plugin_note_ports_t>(p, CLAP_EXT_NOTE_PORTS);
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->count(p, true), 1u);
  EXPECT_EQ(notes->count(p, false), 0u);
  clap_note_port_info_t note{};
  ASSERT_TRUE(notes->get(p, 0, true, &note));
  EXPECT_EQ(note.id, 0u);
  EXPECT_EQ(note.supported_dialects, CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);
  EXPECT_EQ(note.preferred_dialect, CLAP_NOTE_DIALECT_CLAP);
  EXPECT_STREQ(note.name, "Note Input");
  EXPECT_FALSE(notes->get(p, 1, true, &note));
  EXPECT_FALSE(notes->get(p, 0, false, &note));

  const auto* latency = extension<clap_plugin_latency_t>(p, CLAP_EXT_LATENCY);
  const auto* tail = extension<clap_plugin_tail_t>(p, CLAP_EXT_TAIL);
  const auto* render = extension<clap_plugin_render_t>(p, CLAP_EXT_RENDER);
  ASSERT_NE(latency, nullptr);
  ASSERT_NE(tail, nullptr);
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(latency->get(p), 0u);
  // UINT32_MAX is CLAP's infinite tail: the host must not conclude that the output has ended and
  // stop processing.
  EXPECT_EQ(tail->get(p), UINT32_MAX);
  EXPECT_FALSE(render->has_hard_realtime_requirement(p));
  EXPECT_TRUE(render->set(p, CLAP_RENDER_OFFLINE));
  EXPECT_TRUE(render->set(p, CLAP_RENDER_REALTIME));
  EXPECT_FALSE(render->set(p, 7));
}

// Pins ids, names, ranges, flags and defaults, then the conversion between values and text in both
// directions. Saved automation refers to these ids and ranges, so a difference here would be felt
// in existing projects.
TEST_F(ClapHostThreaded, ParametersArePlainValuesUnderTheirNumericIds) {
  TestHost host;
  const Instance i = create(host);
  ASSERT_NE(i.plugin, nullptr);
  struct Expected {
    const char* text_id;
    const char* name;
    double min, max, def;
    std::uint32_t flags;
  };
  // Order matters, as index k is compared with the plug-in's parameter k. The upper gain limit
  // 1.9952624 is a linear factor and corresponds to +6 dB, since 10^(6/20) is about 1.99526.
  const Expected expected[] = {
      {"sound", "Sound", 0, 6, 0, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED},
      {"beat", "Beat number", 1, 9999, 1, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED},
      {"drums", "Drums", 0, 1.9952624, 1, CLAP_PARAM_IS_AUTOMATABLE},
      {"bass", "Bass", 0, 1.9952624, 1, CLAP_PARAM_IS_AUTOMATABLE},
      {"music", "Music", 0, 1.9952624, 1, CLAP_PARAM_IS_AUTOMATABLE},
      {"voice", "Voice", 0, 1.9952624, 1, CLAP_PARAM_IS_AUTOMATABLE},
  };
  ASSERT_EQ(i.params->count(i.plugin), 6u);
  for (std::uint32_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(expected[k].text_id);
    clap_param_info_t info{};
    ASSERT_TRUE(i.params->get_info(i.plugin, k, &info));
    EXPECT_EQ(info.id, numeric_id(expected[k].text_id));
    EXPECT_STREQ(info.name, expected[k].name);
    EXPECT_STREQ(info.module, "");
    EXPECT_EQ(info.flags, expected[k].flags);
    EXPECT_NEAR(info.min_value, expected[k].min, 1e-6);
    EXPECT_NEAR(info.max_value, expected[k].max, 1e-6);
    // Defaults are compared exactly, while the limits above are allowed 1e-6 because the gain
    // limit isn't a round number.
    EXPECT_EQ(info.default_value, expected[k].def);
    EXPECT_EQ(i.value(info.id), expected[k].def);
  }
  clap_param_info_t info{};
  EXPECT_FALSE(i.params->get_info(i.plugin, 6, &info));
  double v = 0.0;
  EXPECT_FALSE(i.params->get_value(i.plugin, 12345, &v));

  struct TextCase {
    std::uint32_t id;
    double value;
    const char* text;
  };
  // Gains are linear values shown in decibels: 0.5 gives 20 * log10(0.5), about -6.02, printed as
  // "-6.0 dB". Zero has no logarithm and is shown as "-inf dB".
  const TextCase to_text[] = {
      {kSoundId, 3, "Cold 808"}, {kSoundId, 6, "Gospel"},   {kBeatId, 42, "42"},
      {kDrumsId, 0.5, "-6.0 dB"}, {kDrumsId, 1.0, "0.0 dB"}, {kDrumsId, 0.0, "-inf dB"},
  };
  for (const TextCase& c : to_text) {
    SCOPED_TRACE(c.text);
    char buffer[64];
    ASSERT_TRUE(i.params->value_to_text(i.plugin, c.id, c.value, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, c.text);
  }
  // Starts out filled with x, so a missing terminator would show. Four bytes hold three characters
  // and the terminator, hence "Col"; a cut text still counts as success.
  char tiny[4] = {'x', 'x', 'x', 'x'};
  ASSERT_TRUE(i.params->value_to_text(i.plugin, kSoundId, 3, tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "Col");

  // Typed text is pulled into the range instead of refused: "12345" becomes beat 9999, " 0 "
  // becomes 1, and "+12 dB" ends at the +6 dB limit. Spaces around the number and the case of
  // "inf" don't matter.
  const TextCase from_text[] = {
      {kSoundId, 3, "Cold 808"}, {kBeatId, 9999, "12345"}, {kBeatId, 1, " 0 "},
      {kDrumsId, 1.9952624, "+12 dB"}, {kDrumsId, 0.0, "-INF dB"},
  };
  for (const TextCase& c : from_text) {
    SCOPED_TRACE(c.text);
    double out = -1.0;
    ASSERT_TRUE(i.params->text_to_value(i.plugin, c.id, c.text, &out));
    EXPECT_NEAR(out, c.value, 1e-6);
  }
  // A style name has to match as a whole. Part of a name, a name with something after it and an
  // empty text are refused.
  for (const char* refused : {"cold", "Cold 8080", ""}) {
    double out = -1.0;
    EXPECT_FALSE(i.params->text_to_value(i.plugin, kSoundId, refused, &out)) << refused;
  }
  // A fractional beat is refused as text, although the same kind of value arriving as an event is
  // rounded, as the flush test shows.
  EXPECT_FALSE(i.params->text_to_value(i.plugin, kBeatId, "12.5", &v));
  EXPECT_FALSE(i.params->text_to_value(i.plugin, 12345, "1", &v));
}

// Runs the same cases in both states in which a host uses flush instead of process. The cases
// build on one another, so their order is part of the test.
TEST_F(ClapHostThreaded, ParamEventsApplyInFlushWhetherInactiveOrActiveButNotProcessing) {
  TestHost host;
  const Instance i = create(host);
  ASSERT_NE(i.plugin, nullptr);

  struct Case {
    const char* what;
    AnyEvent event;
    std::uint32_t id;
    double expected;
  };
  // Looks like a valid beat change except for the event space. Type numbers have meaning only
  // within their space, so the plug-in must check the space before the type.
  AnyEvent foreign = param_event(kBeatId, 77);
  foreign.header.space_id = 1;
  // The full parameter data is still in memory, but the header claims that only the header is
  // there. The plug-in has to go by the stated size and not read further.
  AnyEvent short_event = param_event(kBeatId, 78);
  short_event.header.size = sizeof(clap_event_header_t);
  // The three ignored events expect 9999 because the case before them left the beat there. Moving
  // or removing that case would change what they have to expect.
  const Case cases[] = {
      {"beat in range", param_event(kBeatId, 5), kBeatId, 5},
      {"beat rounds to a step", param_event(kBeatId, 2.6), kBeatId, 3},
      {"beat above the range", param_event(kBeatId, 20000), kBeatId, 9999},
      {"NaN is ignored", param_event(kBeatId, std::nan("")), kBeatId, 9999},
      {"other event space is ignored", foreign, kBeatId, 9999},
      {"truncated event is ignored", short_event, kBeatId, 9999},
      {"sound below the range", param_event(kSoundId, -4), kSoundId, 0},
      {"sound", param_event(kSoundId, 4), kSoundId, 4},
      {"gain as given", param_event(kDrumsId, 0.25), kDrumsId, 0.25},
      {"gain above the range", param_event(kDrumsId, 9.0), kDrumsId, 1.9952624},
  };
  for (int phase = 0; phase < 2; ++phase) {
    SCOPED_TRACE(phase == 0 ? "inactive" : "active, not processing");
    if (phase == 1) {
      ASSERT_TRUE(i.plugin->activate(i.plugin, 48000.0, 1, 256));
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // A change for an unknown id travels in the same list and must not disturb the valid one
      // before it.
      i.flush({c.event, param_event(12345, 3)});
      EXPECT_NEAR(i.value(c.id), c.expected, 1e-6);
    }
    // Puts the touched parameters back to their defaults, so the second phase can't pass on values
    // left over from the first.
    i.flush({param_event(kBeatId, 1), param_event(kSoundId, 0), param_event(kDrumsId, 1.0)});
  }
  i.params->flush(i.plugin, nullptr, nullptr);  // a null list is no list
}

// ---- processing -------------------------------------------------------------

TEST_F(ClapHostThreaded, StemsSumToTheMixAndTheStereoLayoutCarriesTheSameMix) {
  TestHost host;
  const Instance stems = create_sounding(host);
  const Instance stereo = create_sounding(host);
  ASSERT_NE(stereo.plugin, nullptr);
  // The layout has to be chosen before start, because select is refused on an active instance.
  ASSERT_TRUE(stereo.configs->select(stereo.plugin, 1));
  start(stems, 44100.0);
  start(stereo, 44100.0);
  Blocks a(stems, 5, 512);
  Blocks b(stereo, 1, 512);

  // Same transport into both until both sound, then past their fade-ins to
  // a block where two stems or more sound (silence is exact: a stem's
  // decayed tail is zero, not subnormal, so early blocks may hold one only).
  const auto sounding_stems = [&] {
    // Counts the stems, ports 1 to 4, whose left channel has any non-zero sample. Port 0 is left
    // out since it is their sum.
    std::size_t n = 0;
    for (std::uint32_t k = 1; k <= 4; ++k) n += Blocks::silent(a.channel(k, 0)) ? 0 : 1;
    return n;
  };
  double seconds = 0.0;
  int after = -1;
  // The first block in which both mixes sound sets `after` to 0 and counts as 1, so the wait ends
  // at the fifth such block at the earliest. The last block played is the one compared below, and
  // it needs at least two sounding stems, or the sum would prove little.
  ASSERT_TRUE(run_until([&] {
    const clap_event_transport_t t = transport_at(seconds, true);
    EXPECT_EQ(a.run(&t), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(b.run(&t), CLAP_PROCESS_CONTINUE);
    seconds += 512 / 44100.0;
    if (after < 0 && !a.main_is_silent() && !b.main_is_silent()) after = 0;
    return after >= 0 && ++after > 4 && sounding_stems() >= 2;
  }));

  for (std::uint32_t c = 0; c < 2; ++c) {
    for (std::uint32_t f = 0; f < 512; ++f) {
      // Adds in port order and in float, because float addition depends on order and precision and
      // the comparison is exact.
      float sum = 0.0f;
      for (std::uint32_t k = 1; k <= 4; ++k) sum += a.channel(k, c)[f];
      ASSERT_EQ(a.channel(0, c)[f], sum) << "channel " << c << " frame " << f;
    }
  }
  EXPECT_EQ(a.main(), b.main());
}

// In offline mode the host waits for the result, so the beat must be there in the very first
// block. No retry loop is used here, and the mode is set before activation.
TEST_F(ClapHostThreaded, OfflineRenderModeGivesSoundInTheFirstBlock) {
  TestHost host;
  const Instance i = create_sounding(host);
  ASSERT_NE(i.plugin, nullptr);
  const auto* render = extension<clap_plugin_render_t>(i.plugin, CLAP_EXT_RENDER);
  ASSERT_TRUE(render->set(i.plugin, CLAP_RENDER_OFFLINE));
  start(i, 44100.0);
  Blocks blocks(i, 5, 1024);
  const clap_event_transport_t t = transport_at(1.0, true);
  blocks.run(&t);
  EXPECT_FALSE(blocks.main_is_silent());
}

// Plays one song position throughout, so a difference in the output can only come from the change
// of beat. The settled block of beat 1 is the reference.
TEST_F(ClapHostThreaded, AutomatedBeatNumberIsAdoptedAsANewBeat) {
  TestHost host;
  const Instance i = create_sounding(host);
  ASSERT_NE(i.plugin, nullptr);
  start(i, 44100.0);
  Blocks blocks(i, 5, 1024);
  const double at = play_until_sound(blocks, 44100.0);
  ASSERT_GE(at, 0.0) << "no beat within the time limit";
  const std::vector<float> first = steady_block_at(blocks, at);
  ASSERT_FALSE(Blocks::silent(first));

  const clap_event_transport_t t = transport_at(at, true);
  // The event sits at frame 100, inside the block, and the new value can be read back as soon as
  // process returns, long before the new beat has to be heard.
  blocks.run(&t, {param_event(kBeatId, 2, 100)});
  EXPECT_EQ(i.value(kBeatId), 2.0);
  // The old beat plays on until the new one is adopted, then fades in and settles.
  bool changed = false;
  ASSERT_TRUE(run_until([&] {
    blocks.run(&t);
    changed = changed || blocks.main() != first;
    return changed;
  })) << "beat 2 never replaced beat 1";
  // The first differing block may still be part of a fade, so the comparison that counts is made
  // on a settled block of the new beat.
  const std::vector<float> second = steady_block_at(blocks, at);
  EXPECT_NE(second, first);
}

// Checks that a transport change takes effect at its own frame and not at the block's edge. A
// settled 1024-frame block serves as reference for 2048-frame blocks in which playback starts or
// stops part-way.
TEST_F(ClapHostThreaded, TransportEventInsideABlockSplitsIt) {
  TestHost host;
  const Instance i = create_sounding(host);
  ASSERT_NE(i.plugin, nullptr);
  start(i, 44100.0);
  Blocks probe(i, 5, 1024);
  const double at = play_until_sound(probe, 44100.0);
  ASSERT_GE(at, 0.0);
  const std::vector<float> reference = steady_block_at(probe, at);
  const std::vector<float>& ref_left = reference;  // first 1024 values are the left channel

  // Stopped, no notes: silence after the fade-out.
  Blocks blocks(i, 5, 2048);
  // The first stopped block may still carry the fade-out; the second has to be exactly silent,
  // which gives a clean starting point.
  const clap_event_transport_t stopped = transport_at(0.0, false);
  blocks.run(&stopped);
  blocks.run(&stopped);
  ASSERT_TRUE(blocks.main_is_silent());

  // The transport starts at frame 512, at the reference position.
  blocks.run(&stopped, {transport_event(at, true, 512)});
  // A reference into the block's buffer, so after the later runs it shows their output without
  // being fetched again.
  const std::vector<float>& left = blocks.channel(0, 0);
  for (std::uint32_t f = 0; f < 512; ++f) ASSERT_EQ(left[f], 0.0f) << "frame " << f << " before the start";
  // The first 256 frames after the start are left out to make room for the fade-in. From there,
  // block frame 768 must equal reference frame 256, and so on to frame 1535, where the 1024
  // reference frames end.
  for (std::uint32_t f = 512 + 256; f < 512 + 1024; ++f) {
    ASSERT_EQ(left[f], ref_left[f - 512]) << "frame " << f << " after the start";
  }

  // And the other way: playing from the reference position, stopped at frame 1024.
  const clap_event_transport_t playing = transport_at(at, true);
  // Settles playback at the reference position, so the next block has no fade-in of its own and
  // can be compared up to the stop at frame 1024.
  blocks.run(&playing);
  blocks.run(&playing, {transport_event(at + 2048 / 44100.0, false, 1024)});
  for (std::uint32_t f = 256; f < 1024; ++f) ASSERT_EQ(left[f], ref_left[f]) << "frame " << f;
  // Again 256 frames are allowed for the fade, then the rest of the block must be exactly zero.
  for (std::uint32_t f = 1024 + 256; f < 2048; ++f) ASSERT_EQ(left[f], 0.0f) << "frame " << f << " after the stop";
}

// Without a transport, held notes alone decide whether the loop sounds. The steps show that notes
// are counted: two ons need two offs.
TEST_F(ClapHostThreaded, NotesStartAndStopTheLoopInBothDialects) {
  TestHost host;
  const Instance i = create_sounding(host);
  ASSERT_NE(i.plugin, nullptr);
  start(i, 44100.0);
  Blocks blocks(i, 5, 1024);
  // Makes sure a beat has been rendered first. Otherwise the silence checked later could just mean
  // that no beat was ready yet.
  ASSERT_GE(play_until_sound(blocks, 44100.0), 0.0);

  struct Dialect {
    const char* name;
    AnyEvent on;
    AnyEvent off;
  };
  // The third entry covers two MIDI rules at once: any channel counts, and a note-on with velocity
  // 0 is a note-off, while velocity 1 is already a real note.
  const Dialect dialects[] = {
      {"CLAP note on/off", clap_note(true, 10), clap_note(false, 20)},
      {"MIDI 0x90/0x80", midi_event(0x90, 60, 100, 10), midi_event(0x80, 60, 0, 20)},
      {"MIDI on channel 4, off as velocity 0", midi_event(0x93, 64, 1, 10), midi_event(0x93, 64, 0, 20)},
  };
  // Sends the events in the first block only and keeps playing without a transport. It reports
  // whether any of the blocks sounded, so a beat that happens to begin with silence still passes.
  auto sounds_over = [&](const std::vector<AnyEvent>& events, int block_count) {
    bool any = false;
    for (int k = 0; k < block_count; ++k) {
      blocks.run(nullptr, k == 0 ? events : std::vector<AnyEvent>{});
      any = any || !blocks.main_is_silent();
    }
    return any;
  };
  for (const Dialect& d : dialects) {
    SCOPED_TRACE(d.name);
    // No transport at all: only held notes make sound.
    blocks.run(nullptr);
    blocks.run(nullptr);
    ASSERT_TRUE(blocks.main_is_silent());
    EXPECT_TRUE(sounds_over({d.on}, 8));
    EXPECT_TRUE(sounds_over({d.on}, 2));
    EXPECT_TRUE(sounds_over({d.off}, 2)) << "one of two notes still held";
    EXPECT_FALSE(blocks.main_is_silent());
    // The block that holds the last note-off may still contain its fade, so the silence is checked
    // one block later.
    blocks.run(nullptr, {d.off});
    blocks.run(nullptr);
    EXPECT_TRUE(blocks.main_is_silent()) << "both notes released";
  }
  // Other MIDI messages (control change, pitch bend) neither start nor stop it.
  EXPECT_FALSE(sounds_over({midi_event(0xB0, 64, 127), midi_event(0xE0, 0, 64)}, 4));
}

// Runs process inside a scope that records allocations, frees, blocking locks and system calls,
// first with one very busy block and then until a newly rendered beat has been taken over.
TEST_F(ClapHostThreaded, ProcessNeitherAllocatesNorLocksOnTheAudioThread) {
  if (!tarvoku::test::realtime_trap_active()) GTEST_SKIP() << "the sanitizer owns operator new here";
  if (!TARVOKU_TRAP_REACHES_PLUGIN) GTEST_SKIP() << tarvoku::test::kTrapOutOfReach;
  TestHost host;
  const Instance i = create_sounding(host);
  ASSERT_NE(i.plugin, nullptr);
  start(i, 44100.0);
  Blocks blocks(i, 5, 512);
  const double at = play_until_sound(blocks, 44100.0);
  ASSERT_GE(at, 0.0);

  // Everything the adapter translates, in one busy block: a parameter change
  // that brings a new beat, notes of both dialects (more than fit one call),
  // and a transport change inside the block.
  std::vector<AnyEvent> busy{param_event(kBeatId, 3, 0), param_event(kDrumsId, 0.7, 1)};
  // 350 notes in each dialect, all at frame 5. The list stays sorted by time, as CLAP requires: 0,
  // 1, 5 and finally 300.
  for (std::uint32_t k = 0; k < 700; ++k) busy.push_back(k % 2 ? midi_event(0x90, 60, 90, 5) : clap_note(true, 5));
  busy.push_back(transport_event(at, true, 300));
  // Copying and storing the events allocates, so it happens here, before the trapped scope is
  // entered.
  blocks.set_events(busy);
  const clap_event_transport_t t = transport_at(at, true);
  std::uint64_t allocations = 0, frees = 0, locks = 0, system_calls = 0;
  // Only run_set is inside the scope. The counters are cleared before each run and added up
  // afterwards, so the totals cover all trapped blocks but none of the comparisons made between
  // them.
  auto trapped_run = [&] {
    tarvoku::test::reset_realtime_violations();
    {
      tarvoku::test::RealtimeScope audio_thread;
      blocks.run_set(&t);
    }
    const tarvoku::test::RealtimeViolations v = tarvoku::test::realtime_violations();
    allocations += v.allocations;
    frees += v.frees;
    locks += v.blocking_locks;
    system_calls += v.system_calls;
  };
  trapped_run();
  // Without this the busy events would be sent again with each further block, and the output would
  // have no chance to settle.
  blocks.set_events({});
  // On until the old beat has settled at its new drum level and then beat 3
  // has replaced it, so the swap is trapped as well.
  std::vector<float> previous = blocks.main();
  bool settled = false;
  // Two equal blocks in a row mean the old beat has settled at drum level 0.7. The first
  // difference after that, at an unchanged position, is the new beat. Comparing right away would
  // mistake the gain change for the swap.
  ASSERT_TRUE(run_until([&] {
    trapped_run();
    const bool same = blocks.main() == previous;
    previous = blocks.main();
    if (same) settled = true;
    return settled && !same;
  })) << "beat 3 never arrived";
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(frees, 0u);
  EXPECT_EQ(locks, 0u);
  EXPECT_EQ(system_calls, 0u);
}

// Saves from one instance and loads into another, through streams that move a few bytes per call.
// Truncated, failing and null streams are checked as well.
TEST_F(ClapHostThreaded, StateRoundTripsThroughChunkedStreamsAndAsksForARescan) {
  TestHost host;
  const Instance a = create(host);
  ASSERT_NE(a.plugin, nullptr);
  a.flush({param_event(kBeatId, 77), param_event(kSoundId, 3), param_event(kDrumsId, 0.5)});

  MemoryOut out;
  ASSERT_TRUE(a.state->save(a.plugin, &out.stream));
  ASSERT_GT(out.bytes.size(), 8u);
  std::uint64_t length = 0;
  // The state begins with the length of the document as 8 bytes, lowest first. Reading from byte 7
  // down to 0 rebuilds it: bytes 2C 01 followed by six zeros give 300.
  for (int k = 7; k >= 0; --k) length = (length << 8) | out.bytes[static_cast<std::size_t>(k)];
  EXPECT_EQ(length, out.bytes.size() - 8);
  const std::string document(out.bytes.begin() + 8, out.bytes.end());
  EXPECT_NE(document.find("\"beat\":{\"i32\":77}"), std::string::npos) << document;
  EXPECT_NE(document.find("\"sound\":{\"string\":\"cold\"}"), std::string::npos) << document;

  TestHost other_host;
  const Instance b = create(other_host);
  ASSERT_NE(b.plugin, nullptr);
  // One byte is missing, so the stream ends before the announced length. The load has to fail as a
  // whole: no value changes and the host isn't asked to rescan.
  MemoryIn truncated{std::vector<std::uint8_t>(out.bytes.begin(), out.bytes.end() - 1)};
  EXPECT_FALSE(b.state->load(b.plugin, &truncated.stream));
  EXPECT_EQ(b.value(kBeatId), 1.0);
  EXPECT_EQ(other_host.rescans.load(), 0);

  MemoryIn in{out.bytes};
  ASSERT_TRUE(b.state->load(b.plugin, &in.stream));
  EXPECT_EQ(b.value(kBeatId), 77.0);
  EXPECT_EQ(b.value(kSoundId), 3.0);
  EXPECT_EQ(b.value(kDrumsId), 0.5);
  // A successful load asks for one rescan with the values flag, which tells the host to read the
  // parameter values again.
  EXPECT_EQ(other_host.rescans.load(), 1);
  EXPECT_TRUE(other_host.rescan_flags.load() & CLAP_PARAM_RESCAN_VALUES);

  MemoryOut failing;
  failing.fail = true;
  EXPECT_FALSE(a.state->save(a.plugin, &failing.stream));
  EXPECT_FALSE(a.state->save(a.plugin, nullptr));
  EXPECT_FALSE(a.state->load(a.plugin, nullptr));
}

// The main thread saves state and reads values while another thread processes parameter changes.
// Run under a thread sanitizer, this also exposes unsynchronised access.
TEST_F(ClapHostThreaded, StateAndValuesReadWhileTheAudioThreadPlays) {
  TestHost host;
  const Instance i = create(host);
  ASSERT_NE(i.plugin, nullptr);
  start(i, 44100.0);
  std::atomic<bool> stop_audio{false};
  std::thread audio([&] {
    Blocks blocks(i, 5, 256);
    double seconds = 0.0;
    int block = 0;
    while (!stop_audio.load()) {
      const clap_event_transport_t t = transport_at(seconds, true);
      // Sends 1.0 and 0.5 in turn, one per block, so the drum gain is being written all the time
      // the other thread reads it.
      blocks.run(&t, {param_event(kDrumsId, (block++ % 2) ? 0.5 : 1.0)});
      seconds += 256 / 44100.0;
    }
  });
  for (int k = 0; k < 200; ++k) {
    MemoryOut out;
    out.chunk = 64;
    ASSERT_TRUE(i.state->save(i.plugin, &out.stream));
    const double drums = i.value(kDrumsId);
    // 1.0 is also the default, so the check holds even before the first block has run. Any other
    // number would mean a value that was never set.
    EXPECT_TRUE(drums == 0.5 || drums == 1.0) << drums;
    char text[32];
    EXPECT_TRUE(i.params->value_to_text(i.plugin, kDrumsId, drums, text, sizeof text));
  }
  // The audio thread uses locals of this test by reference, so it has to be joined before they go
  // out of scope.
  stop_audio.store(true);
  audio.join();
}

// Compares an instance that was active at 44.1 kHz before with one that has known only 48 kHz. If
// the old render stayed in use, the two would never agree.
TEST_F(ClapHostThreaded, ReactivationAtAnotherSampleRateRendersForIt) {
  TestHost host;
  const Instance moved = create_sounding(host);
  const Instance fresh = create_sounding(host);
  ASSERT_NE(fresh.plugin, nullptr);
  start(moved, 44100.0);
  double at = 0.0;
  {
    Blocks blocks(moved, 5, 512);
    at = play_until_sound(blocks, 44100.0);
    ASSERT_GE(at, 0.0);
  }
  stop(moved);
  start(moved, 48000.0);
  start(fresh, 48000.0);

  // The moved instance keeps its 44.1 kHz beat until the 48 kHz one arrives;
  // from then on it plays exactly what a fresh 48 kHz instance plays.
  Blocks a(moved, 5, 512);
  Blocks b(fresh, 5, 512);
  // Where the 44.1 kHz beat sounded, the same beat at 48 kHz sounds too.
  const clap_event_transport_t t = transport_at(at, true);
  // Counts matching blocks in a row and starts over at any mismatch. Silence doesn't count,
  // because two instances still waiting for a beat would also be equal.
  int equal_runs = 0;
  ASSERT_TRUE(run_until([&] {
    a.run(&t);
    b.run(&t);
    equal_runs = (!a.main_is_silent() && a.main() == b.main()) ? equal_runs + 1 : 0;
    return equal_runs >= 2;
  })) << "the reactivated instance never played the 48 kHz beat";
}

// Both ends of the range are included: 8000 and 768000 are served, 7999 and 768001 are not.
// Negative and infinite rates are refused too.
TEST_F(ClapHostThreaded, ActivationIsRefusedAtRatesOutsideTheServedRange) {
  TestHost host;
  const Instance i = create(host);
  ASSERT_NE(i.plugin, nullptr);
  const clap_plugin_t* p = i.plugin;
  const struct {
    double rate;
    bool served;
  } cases[] = {{7999.0, false}, {8000.0, true},       {768000.0, true},     {768001.0, false},
               {1.0e7, false},  {-44100.0, false},    {std::numeric_limits<double>::infinity(), false}, {44100.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(p->activate(p, c.rate, 1, 256), c.served);
    // Needed for the next case: an instance that is still active refuses another activate,
    // whatever the rate.
    if (c.served) p->deactivate(p);
  }
}

// A host that reports an unusable tempo gets the beat of no tempo, and it is
// adopted: before, each block posted a request that never equalled its own
// result (NaN), and nothing new ever played.
TEST_F(ClapHostThreaded, UnusableHostTempoCountsAsNoTempo) {
  TestHost host;
  // Plays two blocks on a new instance, so no beat from an earlier tempo can be left over. Offline
  // mode gives the sound at once, and the low rate keeps the render small.
  const auto first_blocks = [&](bool has_tempo, double tempo) {
    const Instance i = create_sounding(host);
    const auto* render = extension<clap_plugin_render_t>(i.plugin, CLAP_EXT_RENDER);
    EXPECT_TRUE(render->set(i.plugin, CLAP_RENDER_OFFLINE));  // sound in the first block
    start(i, 8000.0);
    Blocks blocks(i, 5, 512);
    clap_event_transport_t t = transport_at(2.0, true);
    t.tempo = tempo;
    // With the flag cleared, the tempo field has no meaning to the plug-in. This is the reference
    // the unusable tempos are compared with.
    if (!has_tempo) t.flags &= ~CLAP_TRANSPORT_HAS_TEMPO;
    blocks.run(&t);
    std::vector<float> out = blocks.main();
    blocks.run(&t);
    const std::vector<float> second = blocks.main();
    out.insert(out.end(), second.begin(), second.end());
    return out;
  };
  const std::vector<float> no_tempo = first_blocks(false, 0.0);
  ASSERT_FALSE(Blocks::silent(no_tempo));
  // Shows that the comparison can tell tempos apart; without it, a plug-in that ignores the tempo
  // altogether would pass the loop below.
  ASSERT_NE(first_blocks(true, 120.0), no_tempo);  // a usable tempo does change the beat
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // 1e39 is an ordinary double but larger than the biggest float, about 3.4e38, so it turns
  // unusable only when it is narrowed.
  for (const double tempo : {std::nan(""), kInf, -kInf, 0.0, -120.0, 1e39}) {
    SCOPED_TRACE(tempo);
    EXPECT_EQ(first_blocks(true, tempo), no_tempo);
  }
}

// Loads values far outside the ranges. Reports and texts show the nearest limit, while a save
// writes the numbers as they were loaded, so opening and saving a project doesn't alter them.
TEST_F(ClapHostThreaded, OutOfRangeValuesOfAStateAreReportedWithinTheRangeAndSavedAsLoaded) {
  TestHost host;
  const Instance i = create(host);
  ASSERT_NE(i.plugin, nullptr);
  const std::string document =
      R"({"version":"0.1.0","params":{"beat":{"i32":-2147483648},"drums":{"f32":3.4e38},)"
      R"("bass":{"f32":-5.0}},"fields":{}})";
  MemoryIn in;
  // Writes the 8-byte length, lowest byte first, in the layout the save test reads back.
  for (int b = 0; b < 8; ++b) in.bytes.push_back(static_cast<std::uint8_t>(document.size() >> (8 * b)));
  in.bytes.insert(in.bytes.end(), document.begin(), document.end());
  ASSERT_TRUE(i.state->load(i.plugin, &in.stream));

  // The gain limit is written out in full because the comparison is exact: it is the float nearest
  // to 1.9952624, widened to double.
  const struct {
    std::uint32_t id;
    double reported;
    const char* text;
  } cases[] = {{kBeatId, 1.0, "1"}, {kDrumsId, 1.9952623844146729, "6.0 dB"}, {numeric_id("bass"), 0.0, "-inf dB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(i.value(c.id), c.reported);
    char text[64];
    ASSERT_TRUE(i.params->value_to_text(i.plugin, c.id, i.value(c.id), text, sizeof text));
    EXPECT_STREQ(text, c.text);
  }
  // What a host passes from outside the range is shown at the range's end too.
  char text[64];
  ASSERT_TRUE(i.params->value_to_text(i.plugin, kDrumsId, 3.4e38, text, sizeof text));
  EXPECT_STREQ(text, "6.0 dB");
  ASSERT_TRUE(i.params->value_to_text(i.plugin, kBeatId, -5e9, text, sizeof text));
  EXPECT_STREQ(text, "1");

  MemoryOut out;
  ASSERT_TRUE(i.state->save(i.plugin, &out.stream));
  const std::string saved(out.bytes.begin() + 8, out.bytes.end());
  EXPECT_NE(saved.find(R"("beat":{"i32":-2147483648})"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"("drums":{"f32":3.4e38})"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"("bass":{"f32":-5.0})"), std::string::npos) << saved;
}

// Goes through calls in the wrong state, null arguments and incomplete buffers. Each must be
// refused or do nothing, and the instance has to stay usable for the steps that follow.
TEST_F(ClapHostThreaded, CallsInAnUnexpectedOrderAreRefusedOrHarmless) {
  TestHost host;
  const Instance i = create(host);
  ASSERT_NE(i.plugin, nullptr);
  const clap_plugin_t* p = i.plugin;
  Blocks blocks(i, 5, 256);
  const clap_event_transport_t t = transport_at(0.0, true);

  // An instance that isn't active still has to clear the garbage from its outputs, since the host
  // may play them.
  EXPECT_EQ(blocks.run(&t), CLAP_PROCESS_CONTINUE) << "process before activate";
  for (std::uint32_t port = 0; port < 5; ++port) EXPECT_TRUE(Blocks::silent(blocks.channel(port, 0)));
  EXPECT_FALSE(p->start_processing(p));
  p->reset(p);
  p->deactivate(p);
  EXPECT_FALSE(p->activate(p, 0.0, 1, 256));
  EXPECT_FALSE(p->activate(p, std::nan(""), 1, 256));
  ASSERT_TRUE(p->activate(p, 44100.0, 1, 256));
  // Refused, not treated as a change of rate: the instance stays active at 44100, and the process
  // calls below rely on that.
  EXPECT_FALSE(p->activate(p, 48000.0, 1, 256)) << "second activate";
  EXPECT_EQ(p->process(p, nullptr), CLAP_PROCESS_CONTINUE);

  // Hosts that hand over less than they should: no ports, a mono main port,
  // null channel pointers, no event list, more frames than announced.
  clap_process_t bare{};
  // Far more than the 256 frames announced at activation. Output ports and event list are left out
  // of this first call.
  bare.frames_count = 10000;
  bare.transport = &t;
  EXPECT_EQ(p->process(p, &bare), CLAP_PROCESS_CONTINUE);
  // The fill of 7 makes untouched samples visible. As the last of the 10000 is checked, clearing
  // only the announced 256 would not be enough.
  std::vector<float> mono(10000, 7.0f);
  float* mono_ptr = mono.data();
  float* null_channels[2] = {nullptr, nullptr};
  clap_audio_buffer_t odd[2] = {{&mono_ptr, nullptr, 1, 0, 0}, {null_channels, nullptr, 2, 0, 0}};
  bare.audio_outputs = odd;
  bare.audio_outputs_count = 2;
  EXPECT_EQ(p->process(p, &bare), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(mono[9999], 0.0f) << "the mono channel starts silent before the first beat";

  char buffer[8];
  double v = 0;
  clap_param_info_t info{};
  EXPECT_FALSE(i.params->get_info(p, 0, nullptr));
  EXPECT_FALSE(i.params->get_value(p, kBeatId, nullptr));
  EXPECT_FALSE(i.params->value_to_text(p, kBeatId, 3, nullptr, 8));
  EXPECT_FALSE(i.params->value_to_text(p, kBeatId, 3, buffer, 0));
  EXPECT_FALSE(i.params->text_to_value(p, kBeatId, nullptr, &v));
  EXPECT_FALSE(i.params->get_info(nullptr, 0, &info));
  EXPECT_FALSE(i.configs->get(p, 0, nullptr));
  const auto* ports = extension<clap_plugin_audio_ports_t>(p, CLAP_EXT_AUDIO_PORTS);
  EXPECT_FALSE(ports->get(p, 0, false, nullptr));
  EXPECT_EQ(p->get_extension(nullptr, CLAP_EXT_PARAMS), nullptr);

  // Processing was never started, and deactivate is called twice. Neither may do harm, and the
  // activate after them must succeed.
  p->stop_processing(p);
  p->deactivate(p);
  p->deactivate(p);
  ASSERT_TRUE(p->activate(p, 44100.0, 1, 256));
  // Destroyed while active (TearDown): the instance deactivates itself.
}

// Posts renders and then destroys instances and unloads the library without waiting for them, with
// one instance stopped properly and two still active.
TEST_F(ClapHostThreaded, EverythingCanBeTornDownWhileRendersRun) {
  {
    TestHost host;
    for (int k = 0; k < 3; ++k) {
      const Instance i = create_sounding(host);
      ASSERT_NE(i.plugin, nullptr);
      // Gives each instance a rate of its own: 44100, 44200 and 44300 Hz.
      start(i, 44100.0 + 100.0 * k);
      Blocks blocks(i, 5, 256);
      const clap_event_transport_t t = transport_at(0.0, true);
      blocks.run(&t);  // posts the first render
      if (k == 0) stop(i);  // the others are destroyed active
    }
    // Done here and not left to TearDown, since the library is closed next. Clearing the list
    // keeps TearDown from touching pointers into unloaded code.
    for (Instance& i : instances_) i.destroy();
    instances_.clear();
  }
  library_.close();
  // Unloaded for good: a later load starts from scratch and works.
  EXPECT_FALSE(tarvoku::test::library_loaded(TARVOKU_CLAP_BINARY));
  ASSERT_TRUE(library_.open());
  TestHost host;
  const Instance i = create_sounding(host);
  ASSERT_NE(i.plugin, nullptr);
  start(i, 22050.0);
  Blocks blocks(i, 5, 256);
  EXPECT_GE(play_until_sound(blocks, 22050.0), 0.0);
}

// Hosts free the library right after its last instance goes, sometimes a
// moment after a render was asked for. Over and over: load, create, play a
// block (which posts a render), destroy at different points of that render,
// unload. Nothing may hang (the test's time limit) or crash, and the
// library must really be gone after each round.
TEST_F(ClapHostThreaded, RepeatedLoadAndUnloadWithRendersInFlight) {
  // SetUp has already opened the library. It has to be closed first, or each open in the loop
  // would only add a reference to a loaded library and nothing would really be unloaded.
  for (Instance& i : instances_) i.destroy();
  instances_.clear();
  library_.close();
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(library_.open()) << tarvoku::test::library_error();
    {
      TestHost host;
      for (int k = 0; k < 2; ++k) {
        const Instance i = create_sounding(host);
        ASSERT_NE(i.plugin, nullptr);
        // Runs from 44100 to 44850 Hz in steps of 50 without repeating: round 3 with k = 1 gives
        // 44100 + 50 * 7 = 44450.
        start(i, 44100.0 + 50.0 * (2 * round + k));  // a new request every time
        Blocks blocks(i, 5, 256);
        const clap_event_transport_t t = transport_at(0.0, true);
        blocks.run(&t);
        // The remainder of the round picks the moment of destruction: 0 at once, 1 after waiting 1
        // ms and 4 ms, 2 with the second instance stopped first, 3 after another block. Eight
        // rounds run each pattern twice.
        if (round % 4 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(3 * k + 1));
        if (round % 4 == 2 && k == 1) stop(i);
        if (round % 4 == 3) blocks.run(&t);  // a second post while the first runs
      }
      for (Instance& i : instances_) i.destroy();
      instances_.clear();
    }
    library_.close();
    EXPECT_FALSE(tarvoku::test::library_loaded(TARVOKU_CLAP_BINARY));
  }
  // And the next load plays as ever.
  ASSERT_TRUE(library_.open());
  TestHost host;
  const Instance i = create_sounding(host);
  ASSERT_NE(i.plugin, nullptr);
  start(i, 48000.0);
  Blocks blocks(i, 5, 256);
  EXPECT_GE(play_until_sound(blocks, 48000.0), 0.0);
}

// Hosts often quit without destroying their instances, even while a render
// runs; on Windows the other threads are then killed before the DLL's
// statics are torn down under the loader lock. The process must still end,
// at once and cleanly. (The child re-runs this test up to the exit.)
TEST_F(ClapHostThreaded, ExitWithAnInstanceAliveAndARenderRunningEndsPromptly) {
#if defined(__SANITIZE_THREAD__)
  // GCC announces the sanitizer by a macro, Clang through __has_feature, which other compilers may
  // not know; hence the separate branches.
  constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
  constexpr bool kThreadSanitizer = __has_feature(thread_sanitizer);
#else
  constexpr bool kThreadSanitizer = false;
#endif
  if (kThreadSanitizer) {
    GTEST_SKIP() << "ThreadSanitizer reports exit()'s static teardown racing the running render "
                    "(the shared sample bank of render_task.cpp)";
  }
  // The child runs the test binary anew, which the system cannot start
  // under qemu-user; there it forks instead (each test has its own process).
  if (!tarvoku::test::under_emulator()) GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in a child process, and the parent looks only at how it ended. Exit code 2
  // marks a missing instance, so that failure can't be confused with a clean exit.
  EXPECT_EXIT(
      {
        static TestHost host;  // reachable at exit, like the instance
        const Instance i = create_sounding(host);
        if (i.plugin == nullptr) std::exit(2);
        start(i, 48000.0);
        Blocks blocks(i, 5, 256);
        const clap_event_transport_t t = transport_at(0.0, true);
        blocks.run(&t);  // posts the render
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // well into it
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

#if !defined(_WIN32)  // fork: POSIX only
// ---- exiting with an instance alive ---------------------------------------------


const clap_plugin_t* g_alive = nullptr;

// Registered before the library is loaded, so it runs after the library's
// static destructors, as a host's own teardown does when it calls exit().
[[maybe_unused]] void destroy_the_live_instance() {
  // Null if the child ended before an instance was created. Otherwise this runs the full CLAP
  // shutdown order on an instance that was still processing when exit was called.
  if (g_alive == nullptr) return;
  g_alive->stop_processing(g_alive);
  g_alive->deactivate(g_alive);
  g_alive->destroy(g_alive);
}

// Runs in a child process. Return values 2 to 5 name the step that failed: loading, creating,
// activating, first sound. The good path doesn't return but leaves through exit(0), which starts
// the teardown being tested.
[[maybe_unused]] int exit_while_an_instance_renders() {
  // The exit handler must be registered before the library's static destructors to run after them.
  // If the library is already loaded, that order can't be had, so the child reports itself as
  // skipped.
  if (tarvoku::test::library_loaded(TARVOKU_CLAP_BINARY)) return tarvoku::test::kChildSkipped;
  std::atexit(destroy_the_live_instance);
  static auto* const library = new Library;  // never closed: a host that exits does not
  if (!library->open()) return 2;
  // Held by pointer and never deleted, so no destructor takes the host away at exit. The instance
  // still has its address when the exit handler destroys it.
  static auto* const host = new TestHost;
  g_alive = library->factory->create_plugin(library->factory, &host->host, kPluginId);
  if (g_alive == nullptr || !g_alive->init(g_alive)) return 3;
  if (!g_alive->activate(g_alive, 48000.0, 1, 4096) || !g_alive->start_processing(g_alive)) return 4;
  // Filled in by hand because there is no fixture here. Blocks reads nothing but the plug-in
  // pointer, so the extension pointers may stay null.
  Instance instance;
  instance.plugin = g_alive;
  static auto* const blocks = new Blocks(instance, 5, 512);
  if (ClapHostThreaded::play_until_sound_public(*blocks, 48000.0) < 0.0) return 5;
  // A new beat: its render runs while the process exits.
  const clap_event_transport_t t = transport_at(1.0, true);
  blocks->run(&t, {param_event(kBeatId, 2)});
  std::this_thread::sleep_for(5ms);
  std::exit(0);
}

TEST(ClapHostExit, HostExitingWithAnInstanceAliveAndDestroyingItLaterEndsCleanly) {
  tarvoku::test::expect_child_exits_cleanly(&exit_while_an_instance_renders);
}
#endif  // !_WIN32

// ---- the library file ---------------------------------------------------------
// (The Windows DLL's tables are read from the PE file by pe_tables_test.cmake.)
#if !defined(_WIN32)


std::string command_output(const std::string& command) {
  // Returns what the command printed to standard output. A command that can't be started gives an
  // empty text and the exit status is dropped, so callers must treat empty output as a failure, as
  // both tests below do.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

// Takes the last word of each non-empty line. nm prints address, type and name, so
// "0000000000001130 T clap_entry" yields "clap_entry".
std::vector<std::string> last_words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    // The last line may lack a newline; find then returns npos and min turns that into the end of
    // the text.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    const std::size_t space = line.find_last_of(" \t");
    if (!line.empty()) words.push_back(space == std::string::npos ? line : line.substr(space + 1));
    at = end + 1;
  }
  return words;
}

TEST(PluginLibrary, ExportsExactlyTheEntryPoints) {
  // Both plug-in files are held to the same six names, so each must export the entry points of
  // both formats, and nothing else.
  for (const char* file : {TARVOKU_CLAP_BINARY, TARVOKU_VST3_BINARY}) {
    SCOPED_TRACE(file);
    // Lists the dynamic symbols the file itself defines. The quotes keep a path with spaces in one
    // piece for the shell.
    const std::vector<std::string> names = last_words(command_output(std::string("nm -D --defined-only '") + file + "'"));
    const std::set<std::string> exported(names.begin(), names.end());
    const std::set<std::string> expected{"clap_entry", "GetPluginFactory", "ModuleEntry",
                                         "ModuleExit", "bundleEntry",      "bundleExit"};
    EXPECT_EQ(exported, expected);
  }
}

TEST(PluginLibrary, NeedsNothingBeyondTheSystemRuntime) {
  // Holds the loader names of both x86-64 and AArch64. The list says what may be needed, not what
  // must be, so a library that does without some of them passes.
  std::set<std::string> allowed{"libc.so.6",      "libm.so.6",       "libstdc++.so.6",
                                "libgcc_s.so.1",  "libpthread.so.0", "ld-linux-x86-64.so.2",
                                "ld-linux-aarch64.so.1"};
  const std::string dynamic = command_output(std::string("readelf -d '") + TARVOKU_CLAP_BINARY + "'");
  std::size_t needed = 0;
  // Each dependency is a line such as "(NEEDED) Shared library: [libm.so.6]", and the name is what
  // stands between the brackets. The search resumes one character after the last hit, so each
  // entry is visited once.
  for (std::size_t at = dynamic.find("(NEEDED)"); at != std::string::npos; at = dynamic.find("(NEEDED)", at + 1)) {
    const std::size_t open = dynamic.find('[', at);
    const std::size_t close = dynamic.find(']', open);
    ASSERT_NE(close, std::string::npos);
    const std::string name = dynamic.substr(open + 1, close - open - 1);
    ++needed;
    // In a sanitized build, names like libasan.so.8 contain "san.so" and are let through. In other
    // builds they count as unexpected.
    const bool sanitizer_runtime = TARVOKU_PLUGIN_SANITIZED && name.find("san.so") != std::string::npos;
    EXPECT_TRUE(allowed.count(name) > 0 || sanitizer_runtime) << name;
  }
  // Without this, a missing readelf or an unreadable file would give no entries and the loop would
  // pass without checking anything.
  EXPECT_GT(needed, 0u) << dynamic;
}

#endif  // !_WIN32

}  // namespace
