// Loads the built VST3 package the way a VST3 host does and drives it
// through the factory: class info, instances, buses and layouts, parameters,
// processing with a transport, automation through parameter queues, notes,
// state streams, reactivation, odd call orders and teardown while renders
// still run. Every wait for a render is bounded in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "alloc_trap.h"
#include "child_process.h"
#include "library_loader.h"
#include "vst3_controller_abi.h"
#include "vst3_processing_abi.h"

namespace {

using namespace std::chrono_literals;
using namespace tarvoku::vst3;

constexpr auto kRenderWait = 120s;  // sanitizer builds render slowly
// Tarvo-Ku's class ID as hosts print and save it: the same text on every
// system, so a project moves between them ("TarvoKuBeatMach1" in hex).
constexpr std::string_view kClassIdText = "546172766F4B75426561744D61636831";

// How this platform's hosts print a class ID: the bytes in order, except on
// Windows, where it is a COM GUID whose first three fields are
// little-endian words printed as numbers.
std::string host_text_of(const char (&cid)[16]) {
  // Entry i names the stored byte that is printed in place i, so on Windows the first pair printed
  // comes from byte 3. The permutation is its own inverse, which lets host_uid_of undo it with
  // plain reversals.
  static constexpr int kWindowsOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string text;
  for (int i = 0; i < 16; ++i) {
    // Two hex digits and the terminating zero that snprintf writes.
    char digits[3];
    // Without the cast a byte of 0x80 or more would, where char is signed, be promoted to a
    // negative int and print as FFFFFF80, cut to "FF" by the buffer size.
    std::snprintf(digits, sizeof digits, "%02X",
                  static_cast<unsigned char>(cid[TARVOKU_VST3_COM_ORDER ? kWindowsOrder[i] : i]));
    text += digits;
  }
  return text;
}

// The bytes a host passes to createInstance for the printed ID `text`.
Uid host_uid_of(std::string_view text) {
  // Expects 32 hex digits: substr throws when the text is too short to reach a pair, and stoi
  // throws on a pair that does not start with a hex digit.
  Uid u{};
  for (int i = 0; i < 16; ++i) {
    // Each pair of digits becomes one byte. For i = 3 the pair starts at character 6, and in
    // kClassIdText that is "76", stored as 0x76.
    u.bytes[i] = static_cast<char>(std::stoi(std::string(text.substr(2 * i, 2)), nullptr, 16));
  }
  // The printed text holds the first three fields as numbers, while memory holds them
  // little-endian. The leading 54 61 72 76 is therefore stored as 76 72 61 54, the next two pairs
  // are swapped likewise, and bytes 8 to 15 stay put. host_text_of then prints the same text
  // again.
  if (TARVOKU_VST3_COM_ORDER) {
    std::reverse(u.bytes, u.bytes + 4);
    std::reverse(u.bytes + 4, u.bytes + 6);
    std::reverse(u.bytes + 6, u.bytes + 8);
  }
  return u;
}

// Computed once during static initialisation, before any test runs, so a malformed ID text would
// throw there and not inside a test.
const Uid kClassId = host_uid_of(kClassIdText);
constexpr double kTempo = 120.0;

// A base-31 polynomial hash in wrapping unsigned arithmetic, with the top bit cleared so that the
// result is also a non-negative int32. "beat" gives 98, then 3139, 97406 and 3019702. The plug-in
// has to derive the same numbers, which ParametersDescribeThemselvesUnderTheirNumericIds checks,
// since the other tests address parameters through this function.
std::uint32_t numeric_id(std::string_view text_id) {
  std::uint32_t h = 0;
  for (char c : text_id) h = h * 31u + static_cast<unsigned char>(c);
  return h & 0x7FFFFFFFu;
}

const ParamID kSoundId = numeric_id("sound");
const ParamID kBeatId = numeric_id("beat");
const ParamID kDrumsId = numeric_id("drums");
// "Cold 808": its synthesiser pad sounds in every bar, recordings or not.
constexpr double kSoundingStyle = 3.0 / 6.0;

// Stops at the first zero unit or after `max` units, so an array shorter than `max` has to be
// terminated. A unit outside ASCII becomes '?', which makes a comparison with the expected ASCII
// text fail visibly.
std::string narrow(const char16_t* s, std::size_t max = 128) {
  std::string out;
  for (std::size_t i = 0; i < max && s[i] != 0; ++i) out.push_back(s[i] < 128 ? static_cast<char>(s[i]) : '?');
  return out;
}

// Copies unit by unit, which is right for ASCII only; the typed parameter texts keep to that.
std::u16string widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// ---- host objects ---------------------------------------------------------

// Host objects live on the test's stack: the count is kept, nothing deleted.
template <typename Interface>
class HostObject : public Interface {
 public:
  // Answers for the base interface and the one it implements. Success adds a reference that the
  // caller has to release, and a refusal clears *obj so that no stale pointer is left behind.
  tresult TARVOKU_VST3_API queryInterface(const TUID iid, void** obj) override {
    if (uid_equal(iid, FUnknown::iid) || uid_equal(iid, Interface::iid)) {
      addRef();
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  // Both calls return the count after the change. The count is atomic, so calls from several
  // threads at once do not lose an update.
  uint32 TARVOKU_VST3_API addRef() override { return ++refs; }
  uint32 TARVOKU_VST3_API release() override { return --refs; }
  // Starts at one for the test's own hold on the object.
  std::atomic<uint32> refs{1};
};

class HostApp final : public HostObject<IHostApplication> {
 public:
  tresult TARVOKU_VST3_API getName(String128 name) override {
    // Seventeen characters plus the terminator, well inside the 128 units of a String128.
    // std::copy does not add the terminator, so the next line does.
    const std::u16string n = u"tarvoku-test-host";
    std::copy(n.begin(), n.end(), name);
    name[n.size()] = 0;
    return kResultOk;
  }
  // This host offers no objects of its own; a plug-in that asks for one gets null and has to
  // manage without.
  tresult TARVOKU_VST3_API createInstance(TUID, TUID, void** obj) override {
    *obj = nullptr;
    return kResultFalse;
  }
};

// Accepts edit gestures without recording them and records restart requests, which is how the
// state tests see that the plug-in told its host about changed values.
class Handler final : public HostObject<IComponentHandler> {
 public:
  tresult TARVOKU_VST3_API beginEdit(ParamID) override { return kResultOk; }
  tresult TARVOKU_VST3_API performEdit(ParamID, ParamValue) override { return kResultOk; }
  tresult TARVOKU_VST3_API endEdit(ParamID) override { return kResultOk; }
  tresult TARVOKU_VST3_API restartComponent(int32 flags) override {
    // Flags accumulate over several requests, so a test has to look at them through a mask.
    // Resetting `restarts` does not clear them.
    restart_flags |= flags;
    ++restarts;
    return kResultOk;
  }
  std::atomic<int32> restart_flags{0};
  std::atomic<int> restarts{0};
};

// A growable memory stream that counts the calls made on it. Like some
// hosts' streams it may move at most `chunk` bytes per call, and take
// nothing past `limit` bytes.
class MemoryStream final : public HostObject<IBStream> {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string_view bytes) : bytes_(bytes) {}

  // The end of the data is reported as success with a count of zero, so a reader has to stop on
  // the count and not on the result code. With a chunk of 5 and 3 bytes left, a request for 1024
  // yields 3 and the next one yields 0.
  tresult TARVOKU_VST3_API read(void* buffer, int32 n, int32* got) override {
    ++reads;
    n = std::min(n, chunk);
    const int64 left = static_cast<int64>(bytes_.size()) - pos_;
    // The lower bound of zero covers a negative request and a position beyond the end, where
    // `left` is negative.
    const int32 k = static_cast<int32>(std::max<int64>(0, std::min<int64>(n, left)));
    if (k > 0) std::memcpy(buffer, bytes_.data() + pos_, static_cast<std::size_t>(k));
    pos_ += k;
    if (got != nullptr) *got = k;
    return kResultOk;
  }
  tresult TARVOKU_VST3_API write(void* buffer, int32 n, int32* written) override {
    // Counted before the arguments are looked at, so refused calls and calls that move nothing
    // count too.
    ++writes;
    if (n < 0) return kInvalidArgument;
    // Once the position reaches `limit` the stream accepts zero bytes and still returns kResultOk.
    // With a limit of 20 a long document gets 20 bytes in and then zero on each further try, so
    // the writer has to treat zero progress as a failure or it would loop for ever.
    n = static_cast<int32>(std::min<int64>({n, chunk, std::max<int64>(0, limit - pos_)}));
    // Grows only when the write ends past the present end, so writing after a rewind overwrites in
    // place and does not truncate. If the position was moved beyond the end, resize fills the gap
    // with zero bytes.
    if (static_cast<std::size_t>(pos_) + static_cast<std::size_t>(n) > bytes_.size())
      bytes_.resize(static_cast<std::size_t>(pos_) + static_cast<std::size_t>(n));
    std::memcpy(bytes_.data() + pos_, buffer, static_cast<std::size_t>(n));
    pos_ += n;
    if (written != nullptr) *written = n;
    return kResultOk;
  }
  tresult TARVOKU_VST3_API seek(int64 pos, int32 mode, int64* result) override {
    // A mode that is neither "set" nor "current" counts from the end.
    const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? pos_ : static_cast<int64>(bytes_.size());
    // A target before the first byte is refused with the position unchanged, while one past the
    // end is allowed: read then returns nothing and write fills the gap.
    if (base + pos < 0) return kInvalidArgument;
    pos_ = base + pos;
    if (result != nullptr) *result = pos_;
    return kResultOk;
  }
  tresult TARVOKU_VST3_API tell(int64* pos) override {
    if (pos == nullptr) return kInvalidArgument;
    *pos = pos_;
    return kResultOk;
  }

  const std::string& bytes() const { return bytes_; }
  // Sets the position directly with no range check. A non-zero value places the stream behind
  // bytes that do not belong to the document.
  void rewind(int64 to = 0) { pos_ = to; }
  int writes = 0;
  int reads = 0;
  // The default values of both limits leave the stream unrestricted.
  int32 chunk = std::numeric_limits<int32>::max();
  int64 limit = std::numeric_limits<int64>::max();

 private:
  std::string bytes_;
  int64 pos_ = 0;
};

class ParamQueue final : public HostObject<IParamValueQueue> {
 public:
  // Points are handed out in the order given here. Nothing sorts them, so a test has to list them
  // by rising sample offset.
  ParamQueue(ParamID id, std::vector<std::pair<int32, double>> points) : id_(id), points_(std::move(points)) {}
  ParamID TARVOKU_VST3_API getParameterId() override { return id_; }
  int32 TARVOKU_VST3_API getPointCount() override { return static_cast<int32>(points_.size()); }
  tresult TARVOKU_VST3_API getPoint(int32 i, int32& offset, ParamValue& value) override {
    if (i < 0 || i >= getPointCount()) return kInvalidArgument;
    offset = points_[static_cast<std::size_t>(i)].first;
    value = points_[static_cast<std::size_t>(i)].second;
    return kResultOk;
  }
  // The queue is input for the plug-in, so attempts to add points to it are refused.
  tresult TARVOKU_VST3_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

 private:
  ParamID id_;
  std::vector<std::pair<int32, double>> points_;
};

class ParamChanges final : public HostObject<IParameterChanges> {
 public:
  void add(ParamID id, std::vector<std::pair<int32, double>> points) { queues_.emplace_back(id, std::move(points)); }
  int32 TARVOKU_VST3_API getParameterCount() override { return static_cast<int32>(queues_.size()); }
  // The pointer is lent: the queue stays owned by this object, and an index out of range gives
  // null.
  IParamValueQueue* TARVOKU_VST3_API getParameterData(int32 i) override {
    return i >= 0 && i < getParameterCount() ? &queues_[static_cast<std::size_t>(i)] : nullptr;
  }
  IParamValueQueue* TARVOKU_VST3_API addParameterData(const ParamID&, int32&) override { return nullptr; }

 private:
  // A ParamQueue holds an atomic count and so can be neither copied nor moved. A vector could not
  // grow with such elements, while a deque appends without touching those it has, and pointers
  // already lent out stay valid.
  std::deque<ParamQueue> queues_;  // queues stay where they are
};

class EventList final : public HostObject<IEventList> {
 public:
  // Adds a note of channel 0 and pitch 60, with -1 as the note ID in both directions, so the on
  // and the off are matched by channel and pitch. The two structs order their fields differently:
  // velocity comes fourth in the note-on but third in the note-off.
  void note(bool on, float velocity = 0.8f, int32 offset = 0) {
    // Zeroes the event first, then fills just the member that its type announces.
    Event e{};
    e.sample_offset = offset;
    e.type = on ? Event::kNoteOnEvent : Event::kNoteOffEvent;
    if (on) {
      e.note_on = NoteOnEvent{0, 60, 0.0f, velocity, 0, -1};
    } else {
      e.note_off = NoteOffEvent{0, 60, velocity, -1, 0.0f};
    }
    events_.push_back(e);
  }
  int32 TARVOKU_VST3_API getEventCount() override { return static_cast<int32>(events_.size()); }
  tresult TARVOKU_VST3_API getEvent(int32 i, Event& e) override {
    if (i < 0 || i >= getEventCount()) return kInvalidArgument;
    e = events_[static_cast<std::size_t>(i)];
    return kResultOk;
  }
  tresult TARVOKU_VST3_API addEvent(Event&) override { return kResultFalse; }

 private:
  std::vector<Event> events_;
};

// ---- the library and an instance ------------------------------------------

struct Library {
  void* handle = nullptr;
  IPluginFactory* factory = nullptr;

  // Looks up both exports before calling the entry function, so a library that lacks either is
  // refused without being started. The factory is asked for after the entry function has
  // succeeded. A failure part-way leaves `handle` set, and close() copes with that.
  bool open() {
    handle = tarvoku::test::open_library(TARVOKU_VST3_BINARY);
    if (handle == nullptr) return false;
    auto get_factory = reinterpret_cast<GetFactoryProc>(tarvoku::test::library_symbol(handle, "GetPluginFactory"));
#if defined(_WIN32)
    auto entry = reinterpret_cast<bool (*)()>(tarvoku::test::library_symbol(handle, "InitDll"));
    if (entry == nullptr || get_factory == nullptr || !entry()) return false;
#else
    // On POSIX systems the entry function receives the library handle; the Windows one above takes
    // no argument.
    auto entry = reinterpret_cast<bool (*)(void*)>(tarvoku::test::library_symbol(handle, "ModuleEntry"));
    if (entry == nullptr || get_factory == nullptr || !entry(handle)) return false;
#endif
    factory = get_factory();
    return factory != nullptr;
  }
  // The order matters: the factory's code lives in the library, so its reference goes first, then
  // the exit function runs, then the library is unmapped. Clearing both members makes a second
  // close() do nothing, which the tests that close and reopen the library rely on when TearDown
  // closes it again.
  void close() {
    if (factory != nullptr) factory->release();
    if (handle != nullptr) {
#if defined(_WIN32)
      const char* exit_name = "ExitDll";
#else
      const char* exit_name = "ModuleExit";
#endif
      auto exit = reinterpret_cast<bool (*)()>(tarvoku::test::library_symbol(handle, exit_name));
      // A missing exit function is recorded as a failure and not called; the library is closed in
      // either case.
      EXPECT_TRUE(exit != nullptr && exit());
      tarvoku::test::close_library(handle);
    }
    handle = nullptr;
    factory = nullptr;
  }
};

// Returns the interface with a reference that the caller has to release, or null when the object
// is null or refuses. The cast from void* is valid because queryInterface stores the address of
// exactly the interface that was asked for.
template <typename I>
I* query(FUnknown* object) {
  void* p = nullptr;
  if (object == nullptr || object->queryInterface(I::iid.bytes, &p) != kResultOk) return nullptr;
  return static_cast<I*>(p);
}

// Three views of one plug-in object, each holding its own reference. Copying the struct adds no
// references, so just one copy may call destroy(). In the fixture that is the copy in
// `instances_`; those the tests hold are borrowed and dangle once it has been destroyed.
struct Instance {
  IComponent* component = nullptr;
  IAudioProcessor* processor = nullptr;
  IEditController* controller = nullptr;

  explicit operator bool() const { return component != nullptr && processor != nullptr && controller != nullptr; }

  // Terminates once, through the component, because the same object answers for the other roles
  // too. It does not deactivate first, so it also serves the tests that drop a running instance.
  // Missing roles are skipped, and clearing the pointers makes a second call harmless.
  void destroy() {
    if (component != nullptr) component->terminate();
    if (controller != nullptr) controller->release();
    if (processor != nullptr) processor->release();
    if (component != nullptr) component->release();
    component = nullptr;
    processor = nullptr;
    controller = nullptr;
  }
  // Announces at most 4096 frames per block, so a Blocks object for this instance must not use
  // more; the largest here uses 1024.
  tresult setup(double sample_rate, int32 mode = kRealtime) const {
    ProcessSetup s{mode, kSample32, 4096, sample_rate};
    return processor->setupProcessing(s);
  }
  // A failed ASSERT leaves start() and not the calling test, which carries on with the failure
  // recorded.
  void start(double sample_rate, int32 mode = kRealtime) const {
    ASSERT_EQ(setup(sample_rate, mode), kResultOk);
    ASSERT_EQ(component->setActive(1), kResultOk);
    ASSERT_EQ(processor->setProcessing(1), kResultOk);
  }
  // Undoes start() in the opposite order: processing ends before the instance is deactivated.
  void stop() const {
    processor->setProcessing(0);
    component->setActive(0);
  }
  tresult arrange(std::vector<SpeakerArrangement> outputs, std::vector<SpeakerArrangement> inputs = {}) const {
    return processor->setBusArrangements(inputs.data(), static_cast<int32>(inputs.size()), outputs.data(),
                                         static_cast<int32>(outputs.size()));
  }
  // Turns a refused query into a visible name, so that comparing lists of names shows a missing
  // bus instead of stopping there.
  std::string bus_name(MediaType type, BusDirection dir, int32 index) const {
    BusInfo info{};
    if (component->getBusInfo(type, dir, index, info) != kResultOk) return "<none>";
    return narrow(info.name);
  }
};

// Output buffers, a transport and the ProcessData for one instance.
class Blocks {
 public:
  // Each bus is stereo, so bus b owns channels 2b and 2b + 1; bus 3 uses 6 and 7. `data_` is sized
  // once and not resized later, which keeps the pointers in `ptrs_` and `buffers_` valid. A copy
  // of a Blocks object would still point into the buffers of the object it was copied from, so
  // pass it by reference.
  Blocks(const Instance& instance, int32 buses, std::uint32_t frames, double sample_rate)
      : processor_(instance.processor), frames_(frames), rate_(sample_rate),
        data_(static_cast<std::size_t>(buses) * 2, std::vector<float>(frames)),
        ptrs_(static_cast<std::size_t>(buses) * 2), buffers_(static_cast<std::size_t>(buses)) {
    for (std::size_t c = 0; c < ptrs_.size(); ++c) ptrs_[c] = data_[c].data();
    for (std::size_t b = 0; b < buffers_.size(); ++b) {
      buffers_[b].num_channels = 2;
      buffers_[b].silence_flags = 0;
      buffers_[b].channel_buffers32 = &ptrs_[2 * b];
    }
  }

  // One block at song position `samples`; the buffers are first filled with
  // garbage the plug-in must overwrite or clear.
  tresult run(int64 samples, bool playing = true, IParameterChanges* changes = nullptr, IEventList* events = nullptr,
              int32 mode = kRealtime) {
    // A channel the plug-in leaves untouched counts as sounding, so a check for silence also
    // proves that the buffer was cleared.
    for (auto& channel : data_) std::fill(channel.begin(), channel.end(), 12345.0f);
    context_ = ProcessContext{};
    // The tempo field is filled in even when its flag is off, so a plug-in that ignores the flag
    // would be noticed.
    context_.state = (tempo_valid ? ProcessContext::kTempoValid : 0u) | ProcessContext::kProjectTimeMusicValid |
                     (playing ? ProcessContext::kPlaying : 0u);
    context_.sample_rate = rate_;
    context_.project_time_samples = samples;
    // The position in quarter notes: 22050 samples at 22050 Hz are one second, which at 120 beats
    // per minute is 2.0. An unusable tempo such as NaN therefore spoils this field as well.
    context_.project_time_music = static_cast<double>(samples) / rate_ * tempo / 60.0;
    context_.tempo = tempo;
    // Starts each block from an empty struct, so no queue or event list of an earlier block is
    // delivered twice.
    data_block_ = ProcessData{};
    data_block_.process_mode = mode;
    data_block_.symbolic_sample_size = kSample32;
    data_block_.num_samples = static_cast<int32>(frames_);
    data_block_.num_outputs = static_cast<int32>(buffers_.size());
    data_block_.outputs = buffers_.data();
    data_block_.input_parameter_changes = changes;
    data_block_.input_events = events;
    data_block_.process_context = &context_;
    return processor_->process(data_block_);
  }

  // The transport's tempo, and whether the context flags it as valid.
  double tempo = kTempo;
  bool tempo_valid = true;

  // Plays on from `position` with a running transport until the main output
  // sounds; returns the position of that block, or -1 on time-out.
  int64 play_until_sound(int64 position = 0) {
    // The sleep between blocks leaves time for the background render. Blocks pass faster or slower
    // than real time, so the position returned differs from run to run and serves as a reference
    // for later blocks, not as an expected value.
    const auto deadline = std::chrono::steady_clock::now() + kRenderWait;
    while (std::chrono::steady_clock::now() < deadline) {
      run(position);
      if (!main_is_silent()) return position;
      position += frames_;
      std::this_thread::sleep_for(2ms);
    }
    return -1;
  }

  // The block at `position` once two runs in a row agree (the fade-in is over).
  std::vector<float> steady_main_at(int64 position) {
    // Each run sets the transport back to the same position, so a settled beat repeats bit for bit
    // while a fade makes two runs differ. After the first run up to 16 more are tried; if no two
    // neighbours agree, a failure is recorded and the last block is returned so that the test can
    // finish.
    run(position);
    std::vector<float> previous = main();
    for (int i = 0; i < 16; ++i) {
      run(position);
      if (main() == previous) return previous;
      previous = main();
    }
    ADD_FAILURE() << "output at " << position << " never settled";
    return previous;
  }

  const std::vector<float>& channel(std::size_t bus, std::size_t c) const { return data_[2 * bus + c]; }
  // The left channel followed by the right, so comparing two results compares both channels at
  // once.
  std::vector<float> main() const {
    std::vector<float> both = channel(0, 0);
    both.insert(both.end(), channel(0, 1).begin(), channel(0, 1).end());
    return both;
  }
  bool main_is_silent() const { return silent(channel(0, 0)) && silent(channel(0, 1)); }
  // Exact zero is required, with no threshold. Negative zero passes, and NaN does not.
  static bool silent(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
  }
  AudioBusBuffers& bus(std::size_t b) { return buffers_[b]; }
  std::uint32_t frames() const { return frames_; }

 private:
  IAudioProcessor* processor_;
  std::uint32_t frames_;
  double rate_;
  std::vector<std::vector<float>> data_;
  std::vector<float*> ptrs_;
  std::vector<AudioBusBuffers> buffers_;
  ProcessContext context_{};
  ProcessData data_block_{};
};

// Gives each test a freshly opened library and takes it down again even when the test stopped
// early.
class Vst3HostThreaded : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(library_.open()) << tarvoku::test::library_error(); }

  void TearDown() override {
    // Instances go before the library, because the code that releases them is inside it.
    for (Instance& i : instances_) i.destroy();
    library_.close();
  }

  // Created, initialised and with its three roles, as a host sets it up.
  Instance create(Handler* handler = nullptr) {
    Instance i;
    void* obj = nullptr;
    // On failure the returned Instance has null roles and tests false, which is why callers assert
    // it before use.
    if (library_.factory->createInstance(kClassId.bytes, IComponent::iid.bytes, &obj) != kResultOk || obj == nullptr) {
      ADD_FAILURE() << "no instance";
      return i;
    }
    i.component = static_cast<IComponent*>(obj);
    EXPECT_EQ(i.component->initialize(&host_), kResultOk);
    i.processor = query<IAudioProcessor>(i.component);
    i.controller = query<IEditController>(i.component);
    EXPECT_TRUE(i) << "the component does not answer for every role";
    if (i.controller != nullptr && handler != nullptr) {
      EXPECT_EQ(i.controller->setComponentHandler(handler), kResultOk);
    }
    // Kept even when a role is missing, so that TearDown releases whatever was obtained.
    instances_.push_back(i);
    return i;
  }

  Instance create_sounding(Handler* handler = nullptr) {
    // The style is set before the caller activates the instance, so it is in place when the first
    // block asks for a beat.
    Instance i = create(handler);
    if (i) {
      EXPECT_EQ(i.controller->setParamNormalized(kSoundId, kSoundingStyle), kResultOk);
    }
    return i;
  }

  HostApp host_;
  Handler handler_;  // outlives the instances that hold it
  Library library_;
  // The owning copies. A test that destroys instances itself also clears this list before it
  // closes the library.
  std::vector<Instance> instances_;
};

// ---- identity -----------------------------------------------------------------

TEST_F(Vst3HostThreaded, FactoryAnswersEveryClassInfoQueryForItsOneClass) {
  IPluginFactory& f = *library_.factory;
  PFactoryInfo fi{};
  ASSERT_EQ(f.getFactoryInfo(&fi), kResultOk);
  EXPECT_STREQ(fi.vendor, "TarvoTech");
  EXPECT_STREQ(fi.url, "https://tarvotech.com/tarvo-ku");
  EXPECT_STREQ(fi.email, "contact@tarvotech.com");
  EXPECT_EQ(fi.flags, 16);
  ASSERT_EQ(f.countClasses(), 1);

  PClassInfo ci{};
  ASSERT_EQ(f.getClassInfo(0, &ci), kResultOk);
  // The raw bytes differ between Windows and other systems; the printed text is what has to agree.
  EXPECT_EQ(host_text_of(ci.cid), kClassIdText);
  EXPECT_EQ(ci.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(ci.category, "Audio Module Class");
  EXPECT_STREQ(ci.name, "Tarvo-Ku");
  EXPECT_NE(f.getClassInfo(1, &ci), kResultOk);
  EXPECT_NE(f.getClassInfo(0, nullptr), kResultOk);

  // Each successful query adds a reference to the factory, so each section releases its own before
  // moving on.
  auto* f2 = query<IPluginFactory2>(&f);
  ASSERT_NE(f2, nullptr);
  PClassInfo2 c2{};
  ASSERT_EQ(f2->getClassInfo2(0, &c2), kResultOk);
  EXPECT_EQ(host_text_of(c2.cid), kClassIdText);
  EXPECT_EQ(c2.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(c2.category, "Audio Module Class");
  EXPECT_STREQ(c2.name, "Tarvo-Ku");
  EXPECT_EQ(c2.class_flags, 2u);
  EXPECT_STREQ(c2.sub_categories, "Instrument|Drum|Stereo");
  EXPECT_STREQ(c2.vendor, "TarvoTech");
  EXPECT_STREQ(c2.version, "0.1.0");
  EXPECT_STREQ(c2.sdk_version, "VST 3.6.14");
  EXPECT_NE(f2->getClassInfo2(1, &c2), kResultOk);
  f2->release();

  auto* f3 = query<IPluginFactory3>(&f);
  ASSERT_NE(f3, nullptr);
  PClassInfoW cw{};
  ASSERT_EQ(f3->getClassInfoUnicode(0, &cw), kResultOk);
  EXPECT_EQ(host_text_of(cw.cid), kClassIdText);
  EXPECT_EQ(cw.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(cw.category, "Audio Module Class");
  EXPECT_EQ(narrow(cw.name), "Tarvo-Ku");
  EXPECT_EQ(cw.class_flags, 2u);
  EXPECT_STREQ(cw.sub_categories, "Instrument|Drum|Stereo");
  EXPECT_EQ(narrow(cw.vendor), "TarvoTech");
  EXPECT_EQ(narrow(cw.version), "0.1.0");
  EXPECT_EQ(narrow(cw.sdk_version), "VST 3.6.14");
  EXPECT_NE(f3->getClassInfoUnicode(1, &cw), kResultOk);
  EXPECT_EQ(f3->setHostContext(&host_), kResultOk);
  f3->release();
}

// Hosts that find Contents/Resources/moduleinfo.json list and create the
// class from it without asking the factory, so it must say what the factory
// says, in the text every system's hosts print.
TEST_F(Vst3HostThreaded, PackagedModuleInfoMatchesTheFactory) {
  std::ifstream file(std::string(TARVOKU_VST3_PACKAGE) + "/Contents/Resources/moduleinfo.json");
  ASSERT_TRUE(file) << "no moduleinfo.json in the package";
  std::stringstream text;
  text << file.rdbuf();
  // With exceptions turned off, malformed text gives a discarded value, which the next line
  // reports with a message of its own.
  const nlohmann::json info = nlohmann::json::parse(text.str(), nullptr, false);
  ASSERT_FALSE(info.is_discarded()) << "moduleinfo.json is not JSON";

  auto* f2 = query<IPluginFactory2>(library_.factory);
  ASSERT_NE(f2, nullptr);
  PFactoryInfo fi{};
  PClassInfo2 ci{};
  ASSERT_EQ(f2->getFactoryInfo(&fi), kResultOk);
  ASSERT_EQ(f2->getClassInfo2(0, &ci), kResultOk);
  // The structs are filled by now, so the interface is released before the checks that may end the
  // test.
  f2->release();

  const nlohmann::json& factory = info.at("Factory Info");
  EXPECT_EQ(factory.at("Vendor"), fi.vendor);
  EXPECT_EQ(factory.at("URL"), fi.url);
  EXPECT_EQ(factory.at("E-Mail"), fi.email);
  const nlohmann::json& flags = factory.at("Flags");
  EXPECT_EQ(flags.at("Unicode").get<bool>(), (fi.flags & PFactoryInfo::kUnicode) != 0);
  EXPECT_EQ(flags.at("Classes Discardable").get<bool>(), (fi.flags & PFactoryInfo::kClassesDiscardable) != 0);
  EXPECT_EQ(flags.at("Component Non Discardable").get<bool>(),
            (fi.flags & PFactoryInfo::kComponentNonDiscardable) != 0);

  ASSERT_EQ(info.at("Classes").size(), 1u);
  const nlohmann::json& cls = info.at("Classes").at(0);
  // The same text as the factory's ID printed by a host, on every system.
  EXPECT_EQ(cls.at("CID").get<std::string>(), kClassIdText);
  EXPECT_EQ(host_text_of(ci.cid), kClassIdText);
  EXPECT_EQ(cls.at("Category"), ci.category);
  EXPECT_EQ(cls.at("Name"), ci.name);
  EXPECT_EQ(cls.at("Vendor"), ci.vendor);
  EXPECT_EQ(cls.at("Version"), ci.version);
  EXPECT_EQ(cls.at("SDKVersion"), ci.sdk_version);
  // The JSON keeps the sub-categories as an array while the factory joins them with '|'. Joining
  // "Instrument", "Drum" and "Stereo" the same way gives "Instrument|Drum|Stereo".
  std::string sub;
  for (const auto& s : cls.at("Sub Categories")) sub += (sub.empty() ? "" : "|") + s.get<std::string>();
  EXPECT_EQ(sub, ci.sub_categories);
  EXPECT_EQ(cls.at("Class Flags").get<std::uint32_t>(), ci.class_flags);
  EXPECT_EQ(cls.at("Cardinality").get<std::int32_t>(), ci.cardinality);
  EXPECT_EQ(info.at("Name"), ci.name);
  EXPECT_EQ(info.at("Version"), ci.version);
}

TEST_F(Vst3HostThreaded, CreatesOnlyItsClassAndOneObjectAnswersForEveryRole) {
  IPluginFactory& f = *library_.factory;
  // Starts from a non-null marker, so the check for null proves that the factory cleared the
  // pointer and did not merely leave it alone.
  void* obj = reinterpret_cast<void*>(0x1);
  // Sixteen bytes that are no class of this factory: a well-formed ID that has to be refused.
  EXPECT_NE(f.createInstance("TarvoKuBeatMach2", IComponent::iid.bytes, &obj), kResultOk);
  EXPECT_EQ(obj, nullptr);
  obj = reinterpret_cast<void*>(0x1);
  EXPECT_NE(f.createInstance(nullptr, IComponent::iid.bytes, &obj), kResultOk);
  EXPECT_EQ(obj, nullptr);
  // The right class asked for an interface it does not have: nothing, and no leak.
  obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(f.createInstance(kClassId.bytes, IBStream::iid.bytes, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_NE(f.createInstance(kClassId.bytes, IComponent::iid.bytes, nullptr), kResultOk);

  const Instance i = create();
  ASSERT_TRUE(i);
  // Initialised a second time (as the controller), nothing changes.
  EXPECT_EQ(i.controller->initialize(&host_), kResultOk);
  TUID controller_cid{};
  // No separate controller class exists. A host that is refused here asks the component itself for
  // the controller interface, as create() does.
  EXPECT_NE(i.component->getControllerClassId(controller_cid), kResultOk);
  // Getting back the very pointer that create() stored shows that the roles belong to one object
  // and are not separate ones linked together.
  for (FUnknown* role : {static_cast<FUnknown*>(i.processor), static_cast<FUnknown*>(i.controller)}) {
    auto* back = query<IComponent>(role);
    EXPECT_EQ(back, i.component);
    if (back != nullptr) back->release();
  }
  auto* base = query<IPluginBase>(i.controller);
  ASSERT_NE(base, nullptr);
  base->release();
  auto* unknown = query<FUnknown>(i.processor);
  ASSERT_NE(unknown, nullptr);
  unknown->release();
  EXPECT_EQ(query<IPluginFactory>(i.component), nullptr);
  EXPECT_EQ(i.controller->createView("editor"), nullptr);
  EXPECT_EQ(i.processor->getLatencySamples(), 0u);
  // An infinite tail tells the host to keep calling process() even when no input arrives.
  EXPECT_EQ(i.processor->getTailSamples(), kInfiniteTail);
  EXPECT_EQ(i.processor->canProcessSampleSize(kSample32), kResultOk);
  EXPECT_NE(i.processor->canProcessSampleSize(kSample64), kResultOk);
}

// ---- buses --------------------------------------------------------------------

TEST_F(Vst3HostThreaded, BusArrangementsChooseBetweenMixAndStemsAndStereo) {
  const Instance i = create();
  ASSERT_TRUE(i);
  auto output_names = [&] {
    std::vector<std::string> names;
    for (int32 b = 0; b < i.component->getBusCount(kAudio, kOutput); ++b) names.push_back(i.bus_name(kAudio, kOutput, b));
    return names;
  };
  // The order is part of the contract: bus 0 is the mix and buses 1 to 4 are the stems, and the
  // processing tests index them that way.
  const std::vector<std::string> stems{"Mix", "Drums", "Bass", "Music", "Voice"};
  const std::vector<std::string> stereo{"Output"};
  EXPECT_EQ(i.component->getBusCount(kAudio, kInput), 0);
  EXPECT_EQ(output_names(), stems);
  BusInfo info{};
  ASSERT_EQ(i.component->getBusInfo(kAudio, kOutput, 0, info), kResultOk);
  EXPECT_EQ(info.bus_type, kMain);
  EXPECT_EQ(info.channel_count, 2);
  ASSERT_EQ(i.component->getBusInfo(kAudio, kOutput, 4, info), kResultOk);
  EXPECT_EQ(info.bus_type, kAux);
  EXPECT_EQ(info.channel_count, 2);
  EXPECT_NE(i.component->getBusInfo(kAudio, kOutput, 5, info), kResultOk);

  // The note input, and no event outputs.
  ASSERT_EQ(i.component->getBusCount(kEvent, kInput), 1);
  EXPECT_EQ(i.component->getBusCount(kEvent, kOutput), 0);
  ASSERT_EQ(i.component->getBusInfo(kEvent, kInput, 0, info), kResultOk);
  EXPECT_EQ(narrow(info.name), "Note Input");
  EXPECT_EQ(info.channel_count, 16);
  EXPECT_EQ(info.bus_type, kMain);
  EXPECT_NE(info.flags & BusInfo::kDefaultActive, 0u);
  EXPECT_EQ(i.component->activateBus(kEvent, kInput, 0, 1), kResultOk);
  EXPECT_NE(i.component->activateBus(kEvent, kInput, 1, 1), kResultOk);

  struct Case {
    const char* what;
    std::vector<SpeakerArrangement> outputs;
    std::vector<SpeakerArrangement> inputs;
    bool accepted;
    std::vector<std::string> buses_after;
  };
  // The cases share one instance and build on each other, because a refused request has to leave
  // the previous layout standing. The second case therefore still sees the stereo layout of the
  // first, and the last four see the stems that the third restored. Reordering them changes what
  // `buses_after` must say.
  const std::vector<Case> cases{
      {"one stereo output", {kStereo}, {}, true, stereo},
      {"two stereo outputs", {kStereo, kStereo}, {}, false, stereo},
      {"five stereo outputs", {kStereo, kStereo, kStereo, kStereo, kStereo}, {}, true, stems},
      {"one mono output", {kSpeakerL}, {}, false, stems},
      {"no outputs", {}, {}, false, stems},
      {"an input as well", {kStereo}, {kStereo}, false, stems},
      {"five outputs, one of them mono", {kStereo, kStereo, kStereo, kSpeakerL, kStereo}, {}, false, stems},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(i.arrange(c.outputs, c.inputs) == kResultOk, c.accepted);
    EXPECT_EQ(output_names(), c.buses_after);
    SpeakerArrangement arr = 0;
    EXPECT_EQ(i.processor->getBusArrangement(kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, kStereo);
    // The index equal to the number of buses is the first invalid one: 1 in the stereo layout and
    // 5 with stems.
    EXPECT_NE(i.processor->getBusArrangement(kOutput, static_cast<int32>(c.buses_after.size()), arr), kResultOk);
  }

  // While active the buses stay as they are.
  i.start(44100.0);
  EXPECT_NE(i.arrange({kStereo}), kResultOk);
  EXPECT_EQ(output_names(), stems);
}

// ---- parameters -----------------------------------------------------------------

TEST_F(Vst3HostThreaded, ParametersDescribeThemselvesUnderTheirNumericIds) {
  const Instance i = create();
  ASSERT_TRUE(i);
  struct Expected {
    const char* id;
    const char* title;
    const char* units;
    int32 steps;
    bool list;
    double default_normalized;
  };
  // The normalised value is (gain / 1.9952624) raised to 0.1813854, where 1.9952624 is the gain at
  // +6 dB. A gain of 1.0 gives about 0.882.
  const double unity = std::pow(1.0 / 1.9952624, 0.1813854);  // 0 dB on the skewed range
  // The rows follow the plug-in's parameter index. A step count is one less than the number of
  // values: 6 for seven styles, 9998 for beats 1 to 9999, and 0 for a continuous level.
  const std::array<Expected, 6> expected{{
      {"sound", "Sound", "", 6, true, 0.0},
      {"beat", "Beat number", "", 9998, false, 0.0},
      {"drums", "Drums", "dB", 0, false, unity},
      {"bass", "Bass", "dB", 0, false, unity},
      {"music", "Music", "dB", 0, false, unity},
      {"voice", "Voice", "dB", 0, false, unity},
  }};
  ASSERT_EQ(i.controller->getParameterCount(), 6);
  for (int32 k = 0; k < 6; ++k) {
    const Expected& e = expected[static_cast<std::size_t>(k)];
    SCOPED_TRACE(e.id);
    ParameterInfo info{};
    ASSERT_EQ(i.controller->getParameterInfo(k, info), kResultOk);
    EXPECT_EQ(info.id, numeric_id(e.id));
    EXPECT_EQ(narrow(info.title), e.title);
    EXPECT_EQ(narrow(info.units), e.units);
    EXPECT_EQ(info.step_count, e.steps);
    EXPECT_NEAR(info.default_normalized_value, e.default_normalized, 1e-6);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | (e.list ? ParameterInfo::kIsList : 0));
    EXPECT_NEAR(i.controller->getParamNormalized(info.id), e.default_normalized, 1e-6);
  }
  ParameterInfo info{};
  EXPECT_NE(i.controller->getParameterInfo(6, info), kResultOk);
  EXPECT_NE(i.controller->getParameterInfo(-1, info), kResultOk);
}

TEST_F(Vst3HostThreaded, ParameterTextAndValuesConvertBothWays) {
  const Instance i = create();
  ASSERT_TRUE(i);
  IEditController& c = *i.controller;
  const ParamID music = numeric_id("music");

  struct Shown {
    ParamID id;
    double normalized;
    const char* text;
  };
  // Two nearby values that must not be mixed up: a gain of 0.5 is about -6.02 dB and normalises to
  // 0.7780, while exactly -6 dB normalises to 0.7783. Both display as "-6.0", but the tolerance of
  // 1e-4 used for typed text tells them apart.
  const double half_gain = std::pow(0.5 / 1.9952624, 0.1813854);
  const double minus_6_db = std::pow(std::pow(10.0, -6.0 / 20.0) / 1.9952624, 0.1813854);
  // A discrete value is its step divided by the step count: 0.5 of 6 steps is style 3, and 41 /
  // 9998 is the 41st step after beat 1, shown as "42".
  for (const Shown& s : std::vector<Shown>{{kSoundId, 0.5, "Cold 808"},
                                           {kSoundId, 1.0, "Gospel"},
                                           {kBeatId, 41.0 / 9998.0, "42"},
                                           {music, half_gain, "-6.0"},
                                           {music, 1.0, "6.0"},
                                           {music, 0.0, "-inf"}}) {
    SCOPED_TRACE(s.text);
    String128 text{};
    ASSERT_EQ(c.getParamStringByValue(s.id, s.normalized, text), kResultOk);
    EXPECT_EQ(narrow(text), s.text);
  }

  struct Typed {
    ParamID id;
    const char* text;
    bool accepted;
    double normalized;
  };
  // Text has to match a display name, so "cold" is refused here although saved states use it.
  // Blanks around a number and the case of "-INF" do not matter, 12345 is clamped to the last
  // beat, and a fraction is no beat number.
  for (const Typed& t : std::vector<Typed>{{kSoundId, "Cold 808", true, 0.5},
                                           {kSoundId, "cold", false, 0.0},
                                           {kBeatId, " 12345 ", true, 1.0},
                                           {kBeatId, "12.5", false, 0.0},
                                           {music, "-6 dB", true, minus_6_db},
                                           {music, "-INF", true, 0.0},
                                           {music, "loud", false, 0.0}}) {
    SCOPED_TRACE(t.text);
    std::u16string typed = widen(t.text);
    // Lies outside the normalised range, so a call that reports success without writing a value
    // fails the comparison.
    ParamValue value = -1.0;
    EXPECT_EQ(c.getParamValueByString(t.id, typed.data(), value) == kResultOk, t.accepted);
    if (t.accepted) {
      EXPECT_NEAR(value, t.normalized, 1e-4);
    }
  }
  String128 text{};
  EXPECT_NE(c.getParamStringByValue(12345, 0.5, text), kResultOk);
  ParamValue value = 0.0;
  EXPECT_NE(c.getParamValueByString(kBeatId, nullptr, value), kResultOk);

  // Style 0.5 × 6 is 3, and beat 1 + 1.0 × 9998 is 9999; plain beat 1 maps back to 0.
  EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(kSoundId, 0.5), 3.0);
  EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(kBeatId, 1.0), 9999.0);
  EXPECT_DOUBLE_EQ(c.plainParamToNormalized(kBeatId, 1.0), 0.0);
  EXPECT_NEAR(c.normalizedParamToPlain(music, 1.0), 1.9952624, 1e-6);
  EXPECT_NEAR(c.plainParamToNormalized(music, 0.5), half_gain, 1e-7);

  // What the host sets is what the controller reports back, clamped.
  ASSERT_EQ(c.setParamNormalized(kBeatId, 2.0), kResultOk);
  EXPECT_DOUBLE_EQ(c.getParamNormalized(kBeatId), 1.0);
  // NaN cannot be clamped, so it is refused and the value set before it stays.
  EXPECT_NE(c.setParamNormalized(kBeatId, std::nan("")), kResultOk);
  EXPECT_DOUBLE_EQ(c.getParamNormalized(kBeatId), 1.0);
  EXPECT_NE(c.setParamNormalized(12345, 0.5), kResultOk);
}

// ---- processing -----------------------------------------------------------------

TEST_F(Vst3HostThreaded, StemsSumToTheMixAndTheStereoLayoutCarriesTheSameMix) {
  const Instance stems = create_sounding();
  const Instance stereo = create_sounding();
  ASSERT_TRUE(stems && stereo);
  ASSERT_EQ(stereo.arrange({kStereo}), kResultOk);
  stems.start(44100.0);
  stereo.start(44100.0);
  Blocks a(stems, 5, 512, 44100.0);
  Blocks b(stereo, 1, 512, 44100.0);

  // The same transport into both until both sound, then past their fade-ins
  // to a block where two stems or more sound (silence is exact: a stem's
  // decayed tail is zero, not subnormal, so early blocks may hold one only).
  const auto sounding_stems = [&] {
    // Counts sounding stems by their left channels, starting at bus 1 because bus 0 is the mix.
    std::size_t n = 0;
    for (std::size_t k = 1; k <= 4; ++k) n += Blocks::silent(a.channel(k, 0)) ? 0 : 1;
    return n;
  };
  int64 position = 0;
  // Stays at -1 until both instances sound. It becomes 0 in that round and is incremented in the
  // same expression, so the search can end at the fifth common block at the earliest, about 58 ms
  // of audio after the beats came in.
  int after = -1;
  bool found = false;
  const auto deadline = std::chrono::steady_clock::now() + kRenderWait;
  while (std::chrono::steady_clock::now() < deadline && !found) {
    EXPECT_EQ(a.run(position), kResultOk);
    EXPECT_EQ(b.run(position), kResultOk);
    position += 512;
    if (after < 0 && !a.main_is_silent() && !b.main_is_silent()) after = 0;
    found = after >= 0 && ++after > 4 && sounding_stems() >= 2;
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(found) << "no beat with two stems sounding within the time limit";

  for (std::size_t ch = 0; ch < 2; ++ch) {
    for (std::size_t f = 0; f < 512; ++f) {
      float sum = 0.0f;
      // Float addition depends on its order, and the comparison is exact. Adding the stems in
      // another order here could make the sum differ from the mix in the last bit.
      for (std::size_t k = 1; k <= 4; ++k) sum += a.channel(k, ch)[f];
      ASSERT_EQ(a.channel(0, ch)[f], sum) << "channel " << ch << " frame " << f;
    }
  }
  EXPECT_EQ(a.main(), b.main());
}

TEST_F(Vst3HostThreaded, AutomatedBeatNumberIsAdoptedAndTheControllerFollows) {
  const Instance i = create_sounding();
  ASSERT_TRUE(i);
  i.start(48000.0);
  Blocks blocks(i, 5, 1024, 48000.0);
  const int64 at = blocks.play_until_sound();
  ASSERT_GE(at, 0) << "no beat within the time limit";
  // The reference for the rest of the test: beat 1 at a fixed position, after its fade-in.
  const std::vector<float> first = blocks.steady_main_at(at);
  ASSERT_FALSE(Blocks::silent(first));

  // The queue's last point wins and applies from the start of its block.
  ParamChanges changes;
  // The first point stands for beat 5 and the second for beat 2, both inside the 1024-frame block,
  // so the controller value shows which one was taken.
  changes.add(kBeatId, {{0, 4.0 / 9998.0}, {700, 1.0 / 9998.0}});
  blocks.run(at, true, &changes);
  EXPECT_DOUBLE_EQ(i.controller->getParamNormalized(kBeatId), 1.0 / 9998.0);
  EXPECT_DOUBLE_EQ(i.controller->normalizedParamToPlain(kBeatId, i.controller->getParamNormalized(kBeatId)), 2.0);

  // The old beat plays on until the new one arrives, fades in and settles.
  bool changed = false;
  const auto deadline = std::chrono::steady_clock::now() + kRenderWait;
  while (!changed && std::chrono::steady_clock::now() < deadline) {
    blocks.run(at);
    // A settled beat repeats exactly at this position, so the first difference means that the swap
    // has begun.
    changed = blocks.main() != first;
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(changed) << "beat 2 never replaced beat 1";
  const std::vector<float> second = blocks.steady_main_at(at);
  // The difference seen above may have been just a fade, so the settled blocks are compared again.
  EXPECT_NE(second, first);
  EXPECT_FALSE(Blocks::silent(second));
}

TEST_F(Vst3HostThreaded, NoteOnsPlayWhileStoppedAndAZeroVelocityNoteOnEndsThem) {
  const Instance i = create_sounding();
  ASSERT_TRUE(i);
  i.start(44100.0);
  Blocks blocks(i, 5, 512, 44100.0);
  // Let the first beat arrive with the transport stopped: it stays silent.
  const auto deadline = std::chrono::steady_clock::now() + kRenderWait;
  EventList on;
  on.note(true);
  bool heard = false;
  // A held note makes the stopped engine play; keep it held until the beat is in.
  blocks.run(0, false, nullptr, &on);
  while (!heard && std::chrono::steady_clock::now() < deadline) {
    // These blocks carry no events, so the plug-in has to remember the held note from the earlier
    // block.
    blocks.run(0, false);
    heard = !blocks.main_is_silent();
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(heard) << "a held note never sounded";

  EventList off;
  off.note(true, 0.0f);  // velocity 0: a note-off
  blocks.run(0, false, nullptr, &off);
  // One block of 512 frames lasts about 11.6 ms at 44.1 kHz, so even the first of these outlasts
  // the fade.
  for (int k = 0; k < 4; ++k) blocks.run(0, false);  // past the 5 ms fade-out
  EXPECT_TRUE(blocks.main_is_silent());
  for (std::size_t b = 1; b <= 4; ++b) EXPECT_TRUE(Blocks::silent(blocks.channel(b, 0))) << "stem " << b;
}

TEST_F(Vst3HostThreaded, OfflineProcessingSoundsFromTheFirstBlock) {
  // Announced in setupProcessing, or only in the blocks (as Ardour's export does).
  for (bool per_block : {false, true}) {
    SCOPED_TRACE(per_block ? "offline blocks" : "offline setup");
    const Instance i = create_sounding();
    ASSERT_TRUE(i);
    // Just one of the two calls says offline in each round; the other says real time. Sound is
    // expected from a single block with no waiting, so the beat has to be ready within that
    // process() call.
    i.start(22050.0, per_block ? kRealtime : kOffline);
    Blocks blocks(i, 5, 1024, 22050.0);
    blocks.run(22050, true, nullptr, nullptr, per_block ? kOffline : kRealtime);
    EXPECT_FALSE(blocks.main_is_silent());
  }
}

TEST_F(Vst3HostThreaded, ProcessNeitherAllocatesNorLocksOnTheAudioThread) {
  if (!tarvoku::test::realtime_trap_active()) GTEST_SKIP() << "the sanitizer owns operator new here";
  if (!TARVOKU_TRAP_REACHES_PLUGIN) GTEST_SKIP() << tarvoku::test::kTrapOutOfReach;
  const Instance i = create_sounding();
  ASSERT_TRUE(i);
  i.start(44100.0);
  Blocks blocks(i, 5, 512, 44100.0);
  const int64 at = blocks.play_until_sound();
  ASSERT_GE(at, 0);

  // A busy block: parameter queues that bring a new beat, and more notes than
  // one block takes.
  ParamChanges changes;
  changes.add(kBeatId, {{0, 2.0 / 9998.0}});
  changes.add(kDrumsId, {{0, 0.3}, {10, 0.7}});
  EventList notes;
  // Odd steps are note-offs. Even steps are note-ons, every second one with velocity 0, which also
  // ends the note. Each real note-on is followed directly by a note-off, so nothing is held after
  // the block.
  for (int k = 0; k < 3000; ++k) notes.note(k % 2 == 0, k % 4 == 0 ? 0.0f : 0.7f, 5);
  std::uint64_t allocations = 0, frees = 0, locks = 0, system_calls = 0;
  // Violations are added up over the calls, since the counters are reset before each one and a
  // single block rarely tells the whole story.
  auto trapped_run = [&](IParameterChanges* p, IEventList* e) {
    tarvoku::test::reset_realtime_violations();
    {
      // The trap covers Blocks::run and the host objects it leads to, not just the plug-in, so
      // run() and the queue and event getters must not allocate either. Calls to main() allocate
      // and stay outside the scope.
      tarvoku::test::RealtimeScope audio_thread;
      blocks.run(at, true, p, e);
    }
    const tarvoku::test::RealtimeViolations v = tarvoku::test::realtime_violations();
    allocations += v.allocations;
    frees += v.frees;
    locks += v.blocking_locks;
    system_calls += v.system_calls;
  };
  trapped_run(&changes, &notes);
  // On until the old beat has settled at its new drum level and then beat 3
  // has replaced it, so the swap is trapped as well.
  std::vector<float> previous = blocks.main();
  // The new drum level changes the output too, so a difference by itself does not prove a new
  // beat. Two equal blocks in a row show that the level has settled, and the next difference is
  // then the swap.
  bool settled = false;
  bool swapped = false;
  const auto deadline = std::chrono::steady_clock::now() + kRenderWait;
  while (!swapped && std::chrono::steady_clock::now() < deadline) {
    trapped_run(nullptr, nullptr);
    const bool same = blocks.main() == previous;
    previous = blocks.main();
    if (same) settled = true;
    swapped = settled && !same;
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(swapped) << "beat 3 never arrived";
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(frees, 0u);
  EXPECT_EQ(locks, 0u);
  EXPECT_EQ(system_calls, 0u);
}

// ---- state ------------------------------------------------------------------------

TEST_F(Vst3HostThreaded, StateRoundTripsThroughStreamsAndTellsTheHost) {
  Handler& handler = handler_;
  const Instance i = create(&handler);
  ASSERT_TRUE(i);
  IEditController& c = *i.controller;
  ASSERT_EQ(c.setParamNormalized(kSoundId, 0.5), kResultOk);
  ASSERT_EQ(c.setParamNormalized(kBeatId, 41.0 / 9998.0), kResultOk);
  ASSERT_EQ(c.setParamNormalized(kDrumsId, 0.25), kResultOk);
  // Read back and not assumed, because the comparison after loading is with the value the plug-in
  // really held when it saved.
  const double drums = c.getParamNormalized(kDrumsId);

  MemoryStream saved;
  ASSERT_EQ(i.component->getState(&saved), kResultOk);
  EXPECT_EQ(saved.writes, 1);
  ASSERT_FALSE(saved.bytes().empty());
  EXPECT_EQ(saved.bytes().front(), '{');
  // The document stores plain values: the style by its text ID and the beat as 42, not as the
  // normalised 41 / 9998.
  EXPECT_NE(saved.bytes().find("\"sound\":{\"string\":\"cold\"}"), std::string::npos) << saved.bytes();
  EXPECT_NE(saved.bytes().find("\"beat\":{\"i32\":42}"), std::string::npos) << saved.bytes();

  // Moves each parameter away from its saved value, so that the load below has something to
  // restore.
  ASSERT_EQ(c.setParamNormalized(kSoundId, 0.0), kResultOk);
  ASSERT_EQ(c.setParamNormalized(kBeatId, 0.0), kResultOk);
  ASSERT_EQ(c.setParamNormalized(kDrumsId, 1.0), kResultOk);
  // The document runs from where the stream stands to its end.
  MemoryStream framed("HEADER" + saved.bytes());
  framed.rewind(6);
  ASSERT_EQ(i.component->setState(&framed), kResultOk);
  EXPECT_DOUBLE_EQ(c.getParamNormalized(kSoundId), 0.5);
  EXPECT_DOUBLE_EQ(c.getParamNormalized(kBeatId), 41.0 / 9998.0);
  EXPECT_NEAR(c.getParamNormalized(kDrumsId), drums, 1e-6);
  EXPECT_NE(handler.restart_flags.load() & kParamValuesChanged, 0);

  // The controller path applies the document too (some hosts send it there as well).
  handler.restarts = 0;
  // Here the style is given as a number, which has to work as well as its text ID; 6 is the last
  // style and normalises to 1.0.
  MemoryStream other(R"({"version":"0.1.0","params":{"beat":{"i32":7},"sound":{"i32":6}},"fields":{}})");
  ASSERT_EQ(c.setComponentState(&other), kResultOk);
  EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(kBeatId, c.getParamNormalized(kBeatId)), 7.0);
  EXPECT_DOUBLE_EQ(c.getParamNormalized(kSoundId), 1.0);
  EXPECT_EQ(handler.restarts.load(), 1);

  // A document that does not parse changes nothing and tells nobody.
  handler.restarts = 0;
  // The first document is well-formed JSON without "fields", the second is empty and the third is
  // cut short. Beat 9 in the first would show if a refused document were applied in part.
  for (const char* bad : {R"({"version":"0.1.0","params":{"beat":{"i32":9}}})", "", "{\"version\""}) {
    SCOPED_TRACE(bad);
    MemoryStream broken(bad);
    EXPECT_NE(i.component->setState(&broken), kResultOk);
    // Needs a stream of its own, since the first attempt may have moved the other one away from
    // the start.
    MemoryStream broken_again(bad);
    EXPECT_NE(c.setComponentState(&broken_again), kResultOk);
    EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(kBeatId, c.getParamNormalized(kBeatId)), 7.0);
  }
  EXPECT_EQ(handler.restarts.load(), 0);
  EXPECT_NE(i.component->setState(nullptr), kResultOk);
  EXPECT_NE(i.component->getState(nullptr), kResultOk);

  // Streams that move a few bytes per call get the whole document both
  // ways; one that stops taking bytes fails the save instead of hanging.
  MemoryStream whole;
  ASSERT_EQ(i.component->getState(&whole), kResultOk);
  MemoryStream trickle;
  trickle.chunk = 7;
  ASSERT_EQ(i.component->getState(&trickle), kResultOk);
  EXPECT_EQ(trickle.bytes(), whole.bytes());
  EXPECT_GT(trickle.writes, 1);
  // Saving left the position at the end, so without the rewind the load would find no bytes.
  trickle.rewind();
  trickle.chunk = 5;
  ASSERT_EQ(i.component->setState(&trickle), kResultOk);
  EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(kBeatId, c.getParamNormalized(kBeatId)), 7.0);
  MemoryStream full;
  full.limit = 20;
  EXPECT_NE(i.component->getState(&full), kResultOk);

  // The controller keeps no state of its own: it writes nothing and takes anything.
  MemoryStream controller_state;
  EXPECT_EQ(c.getState(&controller_state), kResultOk);
  EXPECT_TRUE(controller_state.bytes().empty());
  EXPECT_EQ(c.setState(&controller_state), kResultOk);
}

TEST_F(Vst3HostThreaded, StateLoadedWhilePlayingBringsTheLoadedBeat) {
  const Instance i = create_sounding();
  ASSERT_TRUE(i);
  i.start(22050.0);
  Blocks blocks(i, 5, 1024, 22050.0);
  const int64 at = blocks.play_until_sound();
  ASSERT_GE(at, 0);
  const std::vector<float> first = blocks.steady_main_at(at);

  // The style is the one already playing, so a settled block that differs from `first` can come
  // from the beat number alone.
  MemoryStream doc(R"({"version":"0.1.0","params":{"beat":{"i32":5},"sound":{"string":"cold"}},"fields":{}})");
  ASSERT_EQ(i.component->setState(&doc), kResultOk);
  // The load restarts the old beat with a fade-in, so only settled blocks count.
  bool changed = false;
  const auto deadline = std::chrono::steady_clock::now() + kRenderWait;
  while (!changed && std::chrono::steady_clock::now() < deadline) {
    const std::vector<float> now = blocks.steady_main_at(at);
    changed = !Blocks::silent(now) && now != first;
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(changed) << "beat 5 never came";
}

// ---- lifecycle ----------------------------------------------------------------------

TEST_F(Vst3HostThreaded, ReactivationAtAnotherSampleRateRendersForIt) {
  // A beat is a function of its sample rate: what a fresh instance plays at
  // 22050 Hz is what a reactivated one must end up playing.
  const Instance fresh = create_sounding();
  ASSERT_TRUE(fresh);
  fresh.start(22050.0);
  Blocks fresh_blocks(fresh, 5, 512, 22050.0);
  // Starts one second in. The sample position found here is used for the other instance too,
  // because only blocks at equal positions can be compared.
  const int64 at = fresh_blocks.play_until_sound(22050);
  ASSERT_GE(at, 0);
  const std::vector<float> expected = fresh_blocks.steady_main_at(at);

  const Instance i = create_sounding();
  ASSERT_TRUE(i);
  i.start(44100.0);
  Blocks at_44k(i, 5, 512, 44100.0);
  ASSERT_GE(at_44k.play_until_sound(), 0);
  // A control: the 44.1 kHz beat must differ at this position, or the match awaited below would
  // prove nothing.
  EXPECT_NE(at_44k.steady_main_at(at), expected);
  i.stop();

  i.start(22050.0);
  Blocks at_22k(i, 5, 512, 22050.0);
  // The 44.1 kHz beat plays on until the new one is adopted.
  bool same = false;
  const auto deadline = std::chrono::steady_clock::now() + kRenderWait;
  while (!same && std::chrono::steady_clock::now() < deadline) {
    same = at_22k.steady_main_at(at) == expected;
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(same) << "the reactivated instance never played the 22050 Hz beat";
}

TEST_F(Vst3HostThreaded, SetupIsRefusedAtRatesOutsideTheServedRange) {
  const Instance i = create();
  ASSERT_TRUE(i);
  // Both limits, 8000 and 768000, are accepted themselves. The last row shows that a refusal does
  // not spoil a later valid setup.
  const struct {
    double rate;
    tresult result;
  } cases[] = {{7999.0, kResultFalse}, {8000.0, kResultOk},   {768000.0, kResultOk},
               {768001.0, kResultFalse}, {1.0e7, kResultFalse}, {44100.0, kResultOk}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(i.setup(c.rate), c.result);
  }
}

// An unusable tempo is no tempo: the beat is the one of a host without one,
// and it is adopted (a NaN request never equalled its own result before).
TEST_F(Vst3HostThreaded, UnusableHostTempoCountsAsNoTempo) {
  // Plays two blocks at the same position in a new instance and returns them joined, so a beat
  // that changes or drops out after its first block shows as well. Setting up offline removes the
  // wait for a background render.
  const auto first_blocks = [&](bool tempo_valid, double tempo) {
    const Instance i = create_sounding();
    i.start(8000.0, kOffline);  // sound in the first block
    Blocks blocks(i, 5, 512, 8000.0);
    blocks.tempo_valid = tempo_valid;
    blocks.tempo = tempo;
    blocks.run(16000);
    std::vector<float> out = blocks.main();
    blocks.run(16000);
    const std::vector<float> second = blocks.main();
    out.insert(out.end(), second.begin(), second.end());
    return out;
  };
  const std::vector<float> no_tempo = first_blocks(false, 120.0);
  ASSERT_FALSE(Blocks::silent(no_tempo));
  // A control: a valid tempo has to change the sound, otherwise the equalities below would hold
  // for a plug-in that ignores the tempo.
  ASSERT_NE(first_blocks(true, 120.0), no_tempo);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // 1e39 is finite as a double but exceeds the largest float, about 3.4e38, so it would become
  // infinite if narrowed.
  for (const double tempo : {std::nan(""), kInf, -kInf, 0.0, -120.0, 1e39}) {
    SCOPED_TRACE(tempo);
    EXPECT_EQ(first_blocks(true, tempo), no_tempo);
  }
}

TEST_F(Vst3HostThreaded, OutOfRangeValuesOfAStateAreReportedWithinTheRange) {
  const Instance i = create();
  ASSERT_TRUE(i);
  MemoryStream doc(R"({"version":"0.1.0","params":{"beat":{"i32":-2147483648},"drums":{"f32":3.4e38},)"
                   R"("bass":{"f32":-5.0}},"fields":{}})");
  // The load succeeds although the values are out of range: they are clamped, not refused. The
  // smallest int32 becomes beat 1, the huge gain becomes the top of the range, and the negative
  // gain becomes zero.
  ASSERT_EQ(i.component->setState(&doc), kResultOk);
  IEditController& c = *i.controller;
  const struct {
    ParamID id;
    double normalized;
    const char* text;
  } cases[] = {{kBeatId, 0.0, "1"}, {kDrumsId, 1.0, "6.0"}, {numeric_id("bass"), 0.0, "-inf"}};
  for (const auto& e : cases) {
    SCOPED_TRACE(e.id);
    EXPECT_EQ(c.getParamNormalized(e.id), e.normalized);
    String128 text{};
    ASSERT_EQ(c.getParamStringByValue(e.id, c.getParamNormalized(e.id), text), kResultOk);
    EXPECT_EQ(narrow(text), e.text);
  }
}

TEST_F(Vst3HostThreaded, CallsInAnUnexpectedOrderAreRefusedOrHarmless) {
  const Instance i = create_sounding();
  ASSERT_TRUE(i);
  Blocks blocks(i, 5, 256, 44100.0);
  // Before setupProcessing and setActive: silence, every buffer cleared.
  EXPECT_EQ(blocks.run(0), kResultOk);
  EXPECT_TRUE(blocks.main_is_silent());
  for (std::size_t b = 1; b <= 4; ++b) EXPECT_TRUE(Blocks::silent(blocks.channel(b, 1)));

  // Neither refused setup may leave its rate behind, since the activation that follows runs on the
  // default.
  ProcessSetup bad{kRealtime, kSample32, 512, std::nan("")};
  EXPECT_NE(i.processor->setupProcessing(bad), kResultOk);
  bad.sample_rate = -48000.0;
  EXPECT_NE(i.processor->setupProcessing(bad), kResultOk);
  EXPECT_EQ(i.component->setActive(1), kResultOk);  // no setup yet: the default rate
  EXPECT_EQ(i.component->setActive(1), kResultOk);
  EXPECT_EQ(i.processor->setProcessing(1), kResultOk);

  // Null and empty pieces of a block.
  ProcessData empty{};
  EXPECT_EQ(i.processor->process(empty), kResultOk);
  empty.num_samples = 128;
  empty.num_outputs = 5;  // but no buffers
  EXPECT_EQ(i.processor->process(empty), kResultOk);
  ProcessData no_context{};
  no_context.num_samples = 64;
  no_context.num_outputs = 1;
  // A bus with no channels and no buffer pointers, in a block that has no transport context
  // either.
  AudioBusBuffers nothing{};
  no_context.outputs = &nothing;
  EXPECT_EQ(i.processor->process(no_context), kResultOk);
  EXPECT_EQ(blocks.run(0, true, nullptr, nullptr), kResultOk);

  // Claims one output but passes no array to read it from.
  EXPECT_NE(i.processor->setBusArrangements(nullptr, 0, nullptr, 1), kResultOk);
  EXPECT_EQ(i.component->setActive(0), kResultOk);
  EXPECT_EQ(i.component->setActive(0), kResultOk);
  EXPECT_EQ(i.controller->setComponentHandler(nullptr), kResultOk);
  // Destroyed active in TearDown.
  i.start(44100.0);
  EXPECT_EQ(blocks.run(0), kResultOk);
}

// Hosts free the library right after its last instance goes, sometimes a
// moment after a render was asked for. Over and over: load, create, process
// a block (which posts a render), release at different points of that
// render, unload. Nothing may hang (the test's time limit) or crash, and
// the library must really be gone after each round.
TEST_F(Vst3HostThreaded, RepeatedLoadAndUnloadWithRendersInFlight) {
  // SetUp has already loaded the library, so the rounds have to begin by unloading it.
  for (Instance& i : instances_) i.destroy();
  instances_.clear();
  library_.close();
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(library_.open()) << tarvoku::test::library_error();
    for (int k = 0; k < 2; ++k) {
      const Instance i = create_sounding();
      ASSERT_TRUE(i);
      // Runs from 44100 to 44850 Hz in steps of 50 with no repeats; round 3 with k = 1 gives
      // 44450.
      const double rate = 44100.0 + 50.0 * (2 * round + k);  // a new request every time
      i.start(rate);
      // The buffers go at the end of this iteration while the instance lives on and may still be
      // rendering, so a render must not touch the output buffers of a finished block.
      Blocks blocks(i, 5, 256, rate);
      blocks.run(0);
      // Releases at varied moments: a quarter of the rounds go on at once, these wait 1 ms after
      // the first instance and 4 ms after the second, and the next two kinds stop one instance or
      // ask for another block.
      if (round % 4 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(3 * k + 1));
      if (round % 4 == 2 && k == 1) i.stop();
      if (round % 4 == 3) blocks.run(0);  // a second post while the first runs
    }
    for (Instance& i : instances_) i.destroy();
    instances_.clear();
    library_.close();
    EXPECT_FALSE(tarvoku::test::library_loaded(TARVOKU_VST3_BINARY));
  }
  // And the next load plays as ever.
  ASSERT_TRUE(library_.open());
  const Instance i = create_sounding();
  ASSERT_TRUE(i);
  i.start(48000.0);
  Blocks blocks(i, 5, 256, 48000.0);
  EXPECT_GE(blocks.play_until_sound(), 0);
}

TEST_F(Vst3HostThreaded, EverythingCanBeTornDownWhileRendersRun) {
  for (int k = 0; k < 3; ++k) {
    const Instance i = create_sounding();
    ASSERT_TRUE(i);
    i.start(44100.0 + 100.0 * k);
    Blocks blocks(i, 5, 256, 44100.0 + 100.0 * k);
    blocks.run(0);  // posts the first render
    if (k == 0) i.stop();  // the others go while active
  }
  for (Instance& i : instances_) i.destroy();
  instances_.clear();
  library_.close();
  // Unloaded for good: a later load starts from scratch and works.
  EXPECT_FALSE(tarvoku::test::library_loaded(TARVOKU_VST3_BINARY));
  ASSERT_TRUE(library_.open());
  const Instance i = create_sounding();
  ASSERT_TRUE(i);
  i.start(22050.0);
  Blocks blocks(i, 5, 256, 22050.0);
  EXPECT_GE(blocks.play_until_sound(), 0);
}

// ---- exiting with an instance alive ---------------------------------------------

#if !defined(_WIN32)  // fork: POSIX only

Instance g_alive;

// Registered before the library is loaded, so it runs after the library's
// static destructors: a host that calls exit() with an instance alive and
// releases it from its own teardown.
[[maybe_unused]] void release_the_live_instance() {
  // Nothing to do when the child ended before all three roles were obtained.
  if (!g_alive) return;
  g_alive.processor->setProcessing(0);
  g_alive.component->setActive(0);
  g_alive.destroy();
}

// Runs in a child process and uses a different exit code for each step, so the code tells how far
// it came. Codes 2 to 7 are failures, and 0 comes from std::exit at the end.
[[maybe_unused]] int exit_while_an_instance_renders() {
  // In a process that already holds the library, its static destructors would be registered before
  // the handler below, and the order this test is about could not be produced.
  if (tarvoku::test::library_loaded(TARVOKU_VST3_BINARY)) return tarvoku::test::kChildSkipped;
  std::atexit(release_the_live_instance);
  static auto* const library = new Library;  // never closed: a host that exits does not
  if (!library->open()) return 2;
  // Allocated and not freed, because the instance still refers to its host when the exit handler
  // releases it.
  static auto* const host = new HostApp;
  void* obj = nullptr;
  if (library->factory->createInstance(kClassId.bytes, IComponent::iid.bytes, &obj) != kResultOk) return 3;
  Instance& i = g_alive;
  i.component = static_cast<IComponent*>(obj);
  if (i.component->initialize(host) != kResultOk) return 4;
  i.processor = query<IAudioProcessor>(i.component);
  i.controller = query<IEditController>(i.component);
  if (!i) return 5;
  i.controller->setParamNormalized(kSoundId, kSoundingStyle);
  // Calls the steps directly instead of start(), so that a failure becomes an exit code of the
  // child.
  if (i.setup(48000.0) != kResultOk || i.component->setActive(1) != kResultOk) return 6;
  i.processor->setProcessing(1);
  static auto* const blocks = new Blocks(i, 5, 512, 48000.0);
  const int64 at = blocks->play_until_sound();
  if (at < 0) return 7;
  // A new beat: its render runs while the process exits.
  i.controller->setParamNormalized(kBeatId, 1.0 / 9998.0);
  blocks->run(at);
  // Gives the render a moment to begin, so that the exit meets it under way.
  std::this_thread::sleep_for(5ms);
  // Runs the exit handlers and static destructors without unwinding this function, just as a host
  // calling exit() would.
  std::exit(0);
}

// A plain test without the fixture: SetUp would load the library in the parent, a forked child
// would inherit it, and the check at its start would skip the test.
TEST(Vst3HostExit, HostExitingWithAnInstanceAliveAndReleasingItLaterEndsCleanly) {
  tarvoku::test::expect_child_exits_cleanly(&exit_while_an_instance_renders);
}
#endif  // !_WIN32

}  // namespace
