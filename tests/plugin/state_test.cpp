// The saved state: the document's exact bytes, its containers, what loads
// and what fails, and a load into a playing instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fake_render.h"
#include "host_driver.h"
#include "instrument.h"
#include "instrument_params.h"
#include "clap_state_container.h"
#include "saved_state.h"

namespace tarvoku {
namespace {

using namespace std::chrono_literals;

// 164 bytes of ASCII, with the params in alphabetical key order rather than host order. The count
// byte 164 and the container size 172 in the tests below both rest on this length.
constexpr std::string_view kFreshDocument =
    R"({"version":"0.1.0","params":{"bass":{"f32":1.0},"beat":{"i32":1},"drums":{"f32":1.0},)"
    R"("music":{"f32":1.0},"sound":{"string":"soul"},"voice":{"f32":1.0}},"fields":{}})";

// A host's output stream that takes at most `chunk` bytes per call, and
// nothing after `limit` bytes.
class ChunkedOutput {
 public:
  // The default limit is the largest 64-bit value, so unless a test passes its own limit only the
  // chunk size restricts a call.
  explicit ChunkedOutput(std::uint64_t chunk, std::uint64_t limit = ~0ull) : chunk_(chunk), limit_(limit) {}
  std::string bytes;
  // A lambda without captures converts to the plain function pointer the C struct wants, so the
  // object is reached through `ctx`. That pointer is `this` at construction: a copied or moved
  // ChunkedOutput would still write into the old one.
  const clap_ostream_t stream{this, [](const clap_ostream_t* s, const void* data, std::uint64_t size) {
                                auto* self = static_cast<ChunkedOutput*>(s->ctx);
                                // Stored bytes never exceed the limit, so the subtraction cannot
                                // wrap. With chunk 1000 and limit 100, the third term is 0 once
                                // 100 bytes are stored, and later calls take nothing.
                                const std::uint64_t n =
                                    std::min({size, self->chunk_, self->limit_ - self->bytes.size()});
                                self->bytes.append(static_cast<const char*>(data), n);
                                // The count taken may be less than asked, even 0; the writer has
                                // to go on from there or give up.
                                return static_cast<std::int64_t>(n);
                              }};

 private:
  std::uint64_t chunk_;
  std::uint64_t limit_;
};

// A host's input stream that gives at most `chunk` bytes per call.
class ChunkedInput {
 public:
  // Takes its own copy of the bytes, so a test may pass a temporary such as a `substr` result.
  ChunkedInput(std::string bytes, std::uint64_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  const clap_istream_t stream{this, [](const clap_istream_t* s, void* data, std::uint64_t size) {
                                auto* self = static_cast<ChunkedInput*>(s->ctx);
                                // `at_` never passes the end, so the subtraction cannot wrap. At
                                // the end n is 0, which a CLAP stream defines as end of file.
                                const std::uint64_t n =
                                    std::min({size, self->chunk_, self->bytes_.size() - self->at_});
                                std::memcpy(data, self->bytes_.data() + self->at_, n);
                                // The read position lives in the object, so each call goes on
                                // where the last one stopped and an instance can be read through
                                // once.
                                self->at_ += n;
                                return static_cast<std::int64_t>(n);
                              }};

 private:
  std::string bytes_;
  std::uint64_t chunk_;
  std::uint64_t at_ = 0;
};

// Builds the container by hand, so the reader's tests do not depend on the writer being right.
std::string clap_bytes(std::string_view document) {
  std::string out;
  // Lowest byte first, whatever the byte order of the machine: a size of 300 (0x012C) gives 0x2C,
  // 0x01 and six zeros.
  for (int i = 0; i < 8; ++i) out += static_cast<char>((document.size() >> (8 * i)) & 0xFF);
  out += document;
  return out;
}

TEST(StateDocument, FreshInstanceSavesTheOneLineDocument) {
  InstrumentParams params;
  const std::string document = write_state_document(params);
  EXPECT_EQ(document, kFreshDocument);
  // Stated as a number of its own, so that an edit to the expected text that changes its length
  // shows up here too.
  EXPECT_EQ(document.size(), 164u);
}

// The parameters are set in another order than they are written, and each gets a value other than
// its default, so a value left out or stored under the wrong key shows.
TEST(StateDocument, WritesCurrentValuesInKeyOrder) {
  InstrumentParams params;
  params.set_plain(kSoundParam, 3);
  params.set_plain(kBeatParam, 9999);
  params.set_plain(kDrumsParam, 0.0);
  params.set_plain(kBassParam, 0.5);
  params.set_plain(kMusicParam, 1.9952624);
  params.set_plain(kVoiceParam, 1e-7);
  EXPECT_EQ(write_state_document(params),
            R"({"version":"0.1.0","params":{"bass":{"f32":0.5},"beat":{"i32":9999},)"
            R"("drums":{"f32":0.0},"music":{"f32":1.9952624},"sound":{"string":"cold"},)"
            R"("voice":{"f32":1e-7}},"fields":{}})");
}

TEST(StateDocument, ValuesNoDocumentCouldHoldStillSaveToALoadableOne) {
  InstrumentParams params;
  // Too large for any sound index, so the document falls back to "soul", the sound of a fresh
  // instance.
  params.set_plain(kSoundParam, 1e20);  // only a host layer could pass these
  // Clamped to the smallest 32-bit integer, -2147483648. One less would make the loader reject the
  // whole document, as the "i32 too small" case below shows.
  params.set_plain(kBeatParam, -1e20);
  const std::string document = write_state_document(params);
  EXPECT_NE(document.find(R"("beat":{"i32":-2147483648})"), std::string::npos) << document;
  EXPECT_NE(document.find(R"("sound":{"string":"soul"})"), std::string::npos) << document;
  EXPECT_TRUE(parse_state_document(document).has_value());
}

// Plain form covers zero and magnitudes from 1e-6 up to, not including, 1e13. Shortest means just
// enough digits to find the same float again: floats near 123456792 lie 8 apart, so 12345679
// identifies it and a zero fills the last place. Infinity and NaN have no JSON number, hence null.
TEST(StateFloat, ShortestTextInPlainOrExponentForm) {
  const std::pair<float, const char*> cases[] = {
      {0.0f, "0.0"},           {-0.0f, "-0.0"},
      {1.0f, "1.0"},           {0.5f, "0.5"},
      {0.1f, "0.1"},           {1.9952624f, "1.9952624"},
      {1e-6f, "0.000001"},     {1e-7f, "1e-7"},
      {1e12f, "1000000000000.0"}, {123456792.0f, "123456790.0"},
      {1e13f, "1e13"},         {-2.5f, "-2.5"},
      {3.4028235e38f, "3.4028235e38"},
      // The exponent takes no sign when positive and no leading zeros.
      {-1.5e-7f, "-1.5e-7"},   {1.4e-45f, "1e-45"},
      {9.999999e-7f, "9.999999e-7"}, {2.5e20f, "2.5e20"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    // Compares text, not numbers, so the sign of -0.0 counts here; the round trip below could not
    // see it, as -0.0 equals 0.0.
    EXPECT_EQ(format_state_float(value), text);
  }
}

TEST(StateFloat, EveryTextReadsBackToTheSameFloat) {
  // A fixed seed: a failure comes back with the same values on the next run.
  std::mt19937 rng(20261221);
  for (int i = 0; i < 20000; ++i) {
    // Random bits rather than random values, so every exponent is about equally likely, and tiny
    // denormals and huge numbers are tried as often as ordinary ones.
    std::uint32_t bits = rng();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    // About one draw in 256 has the exponent of infinity or NaN; those are written as null and
    // cannot be read back as a number.
    if (!std::isfinite(value)) continue;
    const std::string text = format_state_float(value);
    SCOPED_TRACE(text);
    ASSERT_EQ(std::strtof(text.c_str(), nullptr), value);
    const float magnitude = std::fabs(value);
    // The same bounds as in the table above: 1e-6 itself is plain, 1e13 itself is not.
    const bool plain = magnitude == 0.0f || (magnitude >= 1e-6f && magnitude < 1e13f);
    ASSERT_EQ(text.find('e') == std::string::npos, plain);
    if (plain) {
      // Whole numbers keep a ".0", so the text still reads as a float and not as an integer.
      ASSERT_NE(text.find('.'), std::string::npos);
    }
  }
}

TEST(StateContainer, ClapPutsTheLittleEndianCountFirst) {
  InstrumentParams params;
  const std::string document = write_state_document(params);
  // At 3 bytes a call, the 172 bytes need at least 58 calls.
  ChunkedOutput out(3);  // partial writes are repeated
  ASSERT_TRUE(clap::write_state_container(out.stream, document));
  ASSERT_EQ(out.bytes.size(), 172u);
  const unsigned char count[8] = {164, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(out.bytes.data(), count, 8), 0);
  EXPECT_EQ(out.bytes.substr(8), kFreshDocument);

  // Chunks of 5 split even the 8-byte count over two reads, so the count needs the same read loop
  // as the document.
  ChunkedInput in(out.bytes, 5);  // partial reads are repeated
  const auto read = clap::read_state_container(in.stream);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, kFreshDocument);
}

TEST(StateContainer, StreamsThatStopEarlyFail) {
  // The container needs 172 bytes, so the stream refuses in the middle of the document, after the
  // count has gone out.
  ChunkedOutput full(1000, 100);  // takes 100 bytes, then nothing
  EXPECT_FALSE(clap::write_state_container(full.stream, kFreshDocument));

  const std::string bytes = clap_bytes(kFreshDocument);
  // Nothing at all, half a count, a count with no document behind it, and a document one byte
  // short.
  for (std::size_t cut : {std::size_t{0}, std::size_t{4}, std::size_t{8}, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    ChunkedInput in(bytes.substr(0, cut), 7);
    EXPECT_FALSE(clap::read_state_container(in.stream).has_value());
  }
  // A count far beyond what the stream holds fails without reserving it.
  std::string huge = bytes;
  // Byte 7 is the highest of the little-endian count, which becomes 0x7F000000000000A4, about
  // 9.2e18, while the stream still holds 164 bytes of document.
  huge[7] = 0x7F;
  ChunkedInput in(huge, 1 << 20);
  EXPECT_FALSE(clap::read_state_container(in.stream).has_value());
}

// Both containers take documents up to the same size; white space pads a
// valid document to any length.
TEST(StateContainer, DocumentsUpToTheSizeLimitLoadAndLargerOnesFail) {
  // The limit itself must still fit; one byte more must not.
  for (const std::size_t size : {kMaxStateDocumentBytes, kMaxStateDocumentBytes + 1}) {
    SCOPED_TRACE(size);
    std::string document(kFreshDocument);
    document.append(size - document.size(), ' ');
    const bool fits = size <= kMaxStateDocumentBytes;
    // The parser keeps the limit on its own, so a document that reaches it without this container
    // is held to the same size.
    EXPECT_EQ(parse_state_document(document).has_value(), fits);
    // `clap_bytes` writes the true count even for the oversized document, so the reader fails
    // because of the size and not because bytes are missing.
    ChunkedInput in(clap_bytes(document), 1 << 16);
    const auto read = clap::read_state_container(in.stream);
    ASSERT_EQ(read.has_value(), fits);
    if (fits) {
      EXPECT_EQ(*read, document);
    }
  }
}

// For a document that fails, `values` holds the defaults, since nothing may be applied from it.
struct LoadCase {
  const char* name;
  std::string document;
  bool loads;
  // Expected plain values after applying to fresh parameters, host order.
  std::array<double, kParamCount> values;
};

// In host order, the sound comes first, with index 0 for "soul"; beat 1 and the four volumes at 1
// follow.
constexpr std::array<double, kParamCount> kDefaults{0, 1, 1, 1, 1, 1};

// Works on a copy, so an expected row differs from the defaults in one place and the check also
// catches a load that touches a neighbouring parameter.
std::array<double, kParamCount> with(std::size_t index, double value) {
  auto v = kDefaults;
  v[index] = value;
  return v;
}

// `params` is the text between the braces, while `fields` is a whole JSON value with its own, so
// that a case can pass a wrong one.
std::string doc(const std::string& params, const std::string& fields = "{}") {
  return R"({"version":"0.1.0","params":{)" + params + R"(},"fields":)" + fields + "}";
}

// Two kinds of trouble are told apart. A well-formed entry that does not suit its parameter is
// ignored and the rest loads: sound index 7 leaves the default. A broken shape or type fails the
// whole document, even after good entries: a beat of 2147483648 does not fit an i32, so nothing
// loads.
TEST(StateLoad, DocumentsThatLoadAndThatFail) {
  const std::vector<LoadCase> cases = {
      {"fresh document", std::string(kFreshDocument), true, kDefaults},
      {"stable id selects the sound", doc(R"("sound":{"string":"cold"})"), true, with(kSoundParam, 3)},
      {"display name is ignored", doc(R"("sound":{"string":"Cold 808"})"), true, kDefaults},
      {"sound by index", doc(R"("sound":{"i32":5})"), true, with(kSoundParam, 5)},
      {"sound index out of range ignored", doc(R"("sound":{"i32":7})"), true, kDefaults},
      {"sound as float ignored", doc(R"("sound":{"f32":2.0})"), true, kDefaults},
      {"beat as float ignored", doc(R"("beat":{"f32":5.0})"), true, kDefaults},
      {"beat", doc(R"("beat":{"i32":42})"), true, with(kBeatParam, 42)},
      {"beat out of range kept", doc(R"("beat":{"i32":20000})"), true, with(kBeatParam, 20000)},
      {"gain", doc(R"("music":{"f32":0.25})"), true, with(kMusicParam, 0.25)},
      {"integer where a float goes", doc(R"("voice":{"f32":0})"), true, with(kVoiceParam, 0)},
      {"exponent form", doc(R"("drums":{"f32":1e-07})"), true, with(kDrumsParam, 1e-7f)},
      {"gain as i32 ignored", doc(R"("bass":{"i32":1})"), true, kDefaults},
      {"gain as bool ignored", doc(R"("bass":{"bool":false})"), true, kDefaults},
      {"gain beyond float range ignored", doc(R"("bass":{"f32":1e39})"), true, kDefaults},
      {"unknown parameter skipped", doc(R"("tempo":{"f32":1.0},"beat":{"i32":3})"), true, with(kBeatParam, 3)},
      {"extra top-level key", R"({"version":"9","extra":[1,{}],"params":{"beat":{"i32":7}},"fields":{}})", true, with(kBeatParam, 7)},
      {"any version", R"({"version":"","params":{},"fields":{"a":"b"}})", true, kDefaults},
      {"array form", R"(["0.1.0",{"beat":{"i32":8}},{}])", true, with(kBeatParam, 8)},
      {"white space", "  {\n\"version\" : \"x\",\t\"params\":{ \"beat\" : { \"i32\" : 9 } }, \"fields\":{} }\n", true, with(kBeatParam, 9)},
      {"missing fields", R"({"version":"0.1.0","params":{"beat":{"i32":8}}})", false, kDefaults},
      {"missing params", R"({"version":"0.1.0","fields":{}})", false, kDefaults},
      {"missing version", R"({"params":{},"fields":{}})", false, kDefaults},
      {"duplicate top-level key", R"({"version":"a","params":{"beat":{"i32":4}},"fields":{},"version":"b"})", false, kDefaults},
      {"version not a string", R"({"version":1,"params":{},"fields":{}})", false, kDefaults},
      {"params not an object", R"({"version":"a","params":[],"fields":{}})", false, kDefaults},
      {"fields not strings", doc(R"("beat":{"i32":4})", R"({"a":1})"), false, kDefaults},
      {"unknown type key", doc(R"("beat":{"i32":4},"drums":{"f64":1.0})"), false, kDefaults},
      {"two type keys", doc(R"("beat":{"i32":4,"f32":4.0})"), false, kDefaults},
      {"type key given twice", doc(R"("beat":{"i32":4,"i32":5})"), false, kDefaults},
      {"type key twice, array form", R"(["0.1.0",{"beat":{"i32":4,"i32":5}},{}])", false, kDefaults},
      {"equal keys in a skipped key", R"({"version":"a","x":{"k":{"i32":1,"i32":2}},"params":{"beat":{"i32":6}},"fields":{}})", true, with(kBeatParam, 6)},
      {"parameter given twice: the last wins", doc(R"("beat":{"i32":4},"beat":{"i32":5})"), true, with(kBeatParam, 5)},
      {"empty typed value", doc(R"("beat":{})"), false, kDefaults},
      {"typed value not an object", doc(R"("beat":4)"), false, kDefaults},
      {"i32 too large", doc(R"("beat":{"i32":2147483648})"), false, kDefaults},
      {"i32 too small", doc(R"("beat":{"i32":-2147483649})"), false, kDefaults},
      {"i32 with a fraction", doc(R"("beat":{"i32":4.0})"), false, kDefaults},
      {"f32 null", doc(R"("beat":{"i32":4},"drums":{"f32":null})"), false, kDefaults},
      {"f32 string", doc(R"("drums":{"f32":"1.0"})"), false, kDefaults},
      {"string not a string", doc(R"("sound":{"string":3})"), false, kDefaults},
      {"bool not a bool", doc(R"("sound":{"bool":1})"), false, kDefaults},
      {"array of two", R"(["0.1.0",{}])", false, kDefaults},
      {"array with wrong types", R"([{},{},{}])", false, kDefaults},
      {"malformed", R"({"version":"0.1.0","params":{)", false, kDefaults},
      {"trailing garbage", std::string(kFreshDocument) + "x", false, kDefaults},
      {"not json", "version=0.1.0", false, kDefaults},
      {"empty", "", false, kDefaults},
      {"top-level number", "5", false, kDefaults},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_state_document(c.document);
    ASSERT_EQ(parsed.has_value(), c.loads);
    InstrumentParams params;
    // Parsing and applying are separate steps: the parameters are touched only once the whole
    // document has proved valid.
    if (parsed) apply_state(params, *parsed);
    for (std::size_t i = 0; i < kParamCount; ++i) {
      // Exact comparison works because gains are held as floats; this is why the exponent case
      // expects 1e-7f and not the double 1e-7.
      EXPECT_EQ(params.plain(static_cast<ParamIndex>(i)), c.values[i]) << kParamInfos[i].id;
    }
  }
}

TEST(StateLoad, SavedValuesLoadBackExactly) {
  InstrumentParams saved;
  saved.set_plain(kSoundParam, 6);
  saved.set_plain(kBeatParam, 1234);
  // Set through the normalised scale, as a host does, so the plain value is a float with no neat
  // decimal form, a harder test of the written text.
  saved.set_normalized(kDrumsParam, 0.3);
  saved.set_normalized(kBassParam, 0.77);
  // Below 1e-6, so this one travels in exponent form.
  saved.set_plain(kMusicParam, 3e-7);
  saved.set_plain(kVoiceParam, 0.0);
  const auto parsed = parse_state_document(write_state_document(saved));
  ASSERT_TRUE(parsed.has_value());
  InstrumentParams loaded;
  apply_state(loaded, *parsed);
  for (std::size_t i = 0; i < kParamCount; ++i) {
    const auto index = static_cast<ParamIndex>(i);
    // The plain value is what the document stores, so it must come back bit for bit, without a
    // tolerance.
    EXPECT_EQ(loaded.plain(index), saved.plain(index)) << kParamInfos[i].id;
    // A host's normalised gain maps to a float plain value; reading that back
    // gives the normalised value of the float, a few ulps away.
    EXPECT_NEAR(loaded.normalized(index), saved.normalized(index), 1e-6) << kParamInfos[i].id;
  }
}

// `host` holds on to `instrument`, so it is declared after it and destroyed first. The fake
// renders keep state shared by the whole process, such as the gate and the log, hence the reset on
// both sides of each test.
class StateInstrumentThreaded : public testing::Test {
 protected:
  void SetUp() override { test::FakeRenders::reset(); }
  // Runs before the members are destroyed, so the instrument is still alive at this point.
  void TearDown() override { test::FakeRenders::reset(); }
  Instrument instrument{&test::render_fake_beat};
  test::HostDriver host{instrument, 8000.0f};
};

TEST_F(StateInstrumentThreaded, DocumentRoundTripsThroughTheClapContainer) {
  instrument.params().set_plain(kBeatParam, 77);
  // The variable shares its name with the namespace. `clap::` still finds the namespace, because a
  // name before `::` is looked up among namespaces and types only.
  ChunkedOutput clap(16);
  ASSERT_TRUE(clap::write_state_container(clap.stream, instrument.save_state_document()));
  EXPECT_EQ(clap.bytes.substr(8), instrument.save_state_document());

  // A second instance with default values, so beat 77 can only come from the document.
  Instrument other{&test::render_fake_beat};
  ChunkedInput in(clap.bytes, 3);
  const auto document = clap::read_state_container(in.stream);
  ASSERT_TRUE(document.has_value());
  ASSERT_TRUE(other.load_state_document(*document));
  EXPECT_EQ(other.params().beat_number(), 77);
}

TEST_F(StateInstrumentThreaded, FailedLoadChangesNothing) {
  host.transport.playing = true;
  host.start();
  ASSERT_TRUE(host.run_until_current(16, 5s));
  // Moves playback along before the state is noted, so that a restart would show as a wrong
  // position.
  host.run(100);
  const std::string before = instrument.save_state_document();
  const PlaybackState playing = instrument.playback_state();
  // A good first entry must not be applied when a later part fails.
  EXPECT_FALSE(instrument.load_state_document(doc(R"("beat":{"i32":5},"drums":{"f64":0.5})")));
  // Saving again compares all the parameters at once.
  EXPECT_EQ(instrument.save_state_document(), before);
  host.run(16);
  const PlaybackState after = instrument.playback_state();
  EXPECT_EQ(after.last_request, playing.last_request);
  EXPECT_EQ(after.position, (playing.position + 16) % after.loop_frames);  // no restart
}

TEST_F(StateInstrumentThreaded, LoadIntoPlayingInstanceRendersTheNewBeat) {
  host.transport.playing = true;
  host.start();
  ASSERT_TRUE(host.run_until_current(16, 5s));
  // 4000 frames are half a second at 8000 Hz.
  host.run(4000);  // past the cool-down and the fade
  ASSERT_EQ(instrument.playback_state().fade_gain, 1.0f);
  ASSERT_EQ(instrument.playback_state().request_cooldown, 0u);

  // Holds the new beat's render back, so the old beat is still the one playing while the checks
  // below look at the fade.
  test::FakeRenders::close_gate();
  const std::uint64_t was_at = instrument.playback_state().position;
  // At position 0 the restarted and the fading sound would be the same, and the mix check below
  // could not tell them apart.
  ASSERT_GT(was_at, 0u);
  ASSERT_TRUE(instrument.load_state_document(
      doc(R"("beat":{"i32":5},"drums":{"f32":0.5},"sound":{"string":"gospel"})")));
  host.run(8);
  // `last_request` is what the instrument has asked for and `beat_request` is what it plays. They
  // differ while the gate is closed.
  PlaybackState state = instrument.playback_state();
  EXPECT_EQ(state.last_request.beat_number, 5);
  EXPECT_EQ(state.last_request.style_selector, 6u);
  // The old beat plays on from the start, fading in again, while the sound
  // from where it was fades out (no step); the loaded volume applies at once
  // to both rather than ramping.
  EXPECT_EQ(state.beat_request.beat_number, 1);
  EXPECT_EQ(state.position, 8u);
  // The expected main mix at frame f: the full fake mix less half of stem 0, since the loaded
  // document sets the drums to 0.5.
  const auto mix = [](std::uint64_t f) { return test::fake_mix_left(f) - 0.5f * test::fake_left(0, f); };
  // The first frame of a 40-frame crossfade, 5 ms at 8000 Hz: the restarted sound has 1/40 of its
  // level and the leaving one 39/40. The two weights add up to 1, so there is no jump.
  EXPECT_NEAR(host.left()[0], mix(0) / 40.0f + mix(was_at) * 39.0f / 40.0f, 1e-3);
  EXPECT_NEAR(host.aux_left(0)[0],
              test::fake_left(0, 0) * 0.5f / 40.0f + test::fake_left(0, was_at) * 0.5f * 39.0f / 40.0f,
              1e-4);
  // Only 8 of the 40 frames have passed, so the old sound must still be there.
  EXPECT_GT(state.leaving_gain, 0.0f);

  test::FakeRenders::open_gate();
  ASSERT_TRUE(host.run_until_current(16, 5s));
  state = instrument.playback_state();
  EXPECT_EQ(state.beat_request.beat_number, 5);
  EXPECT_EQ(state.loop_frames, 45u);
}

// A host that loads the same state thousands of times a second: a load
// that keeps the sound and the beat number neither posts the render again
// (which would leave the one in flight stale) nor restarts playback, so the
// beat it waits for arrives and plays on.
TEST_F(StateInstrumentThreaded, LoadsKeepingTheBeatNeitherRestartTheRenderNorPlayback) {
  host.transport.playing = true;
  host.start();
  ASSERT_TRUE(host.run_until_current(16, 5s));
  host.run(4000);  // past the cool-down
  // Closed before the load, so the render of beat 5 cannot finish until the loop of loads is over.
  test::FakeRenders::close_gate();
  const std::string same = doc(R"("beat":{"i32":5},"sound":{"string":"gospel"})");
  ASSERT_TRUE(instrument.load_state_document(same));  // a new beat: restarts once
  host.run(8);
  const RenderRequest wanted = instrument.playback_state().last_request;
  ASSERT_EQ(wanted.beat_number, 5u);
  // The counts below must be taken with the render already begun; otherwise its start would fall
  // between the two readings.
  ASSERT_TRUE(test::wait_for([] { return test::FakeRenders::waiting() == 1; }));  // its render has started
  const RenderTaskCounts before = render_task_counts();

  // Loads of the same beat, one every 10 ms of audio, for three cool-downs,
  // with another volume each time; the render stays held meanwhile.
  std::uint64_t position = instrument.playback_state().position;
  // Beat 1 keeps playing throughout, so its loop length is the one that positions wrap at.
  const std::uint64_t loop = instrument.playback_state().loop_frames;
  // 60 loads of 100 frames make 6000 frames, 0.75 s at 8000 Hz.
  for (int load = 0; load < 60; ++load) {
    // Alternates between 0.25 and 1.0, starting with the one not in force, so every load really
    // changes a parameter.
    const std::string volumes = load % 2 == 0 ? R"(,"drums":{"f32":0.25})" : R"(,"drums":{"f32":1.0})";
    ASSERT_TRUE(instrument.load_state_document(
        doc(R"("beat":{"i32":5},"sound":{"string":"gospel"})" + volumes)));
    host.run(100);
    const PlaybackState state = instrument.playback_state();
    ASSERT_EQ(state.last_request, wanted) << "load " << load;
    // Reckoned by hand from the position before the first load, so a restart in any round puts
    // playback off the expected frame.
    position = (position + 100) % loop;
    ASSERT_EQ(state.position % loop, position) << "load " << load << ": playback restarted";
  }
  // Still the one held render: the 60 loads have added no other.
  EXPECT_EQ(test::FakeRenders::waiting(), 1u);

  test::FakeRenders::open_gate();
  // Lets the worker finish before the counts and the log are read, so they no longer change.
  ASSERT_TRUE(wait_until_renders_idle(5s));
  ASSERT_TRUE(host.run_until_current(16, 5s));
  EXPECT_EQ(instrument.playback_state().beat_request, wanted);
  const RenderTaskCounts after = render_task_counts();
  // A render is counted as it begins, before the gate, so letting the held one finish adds
  // nothing. A difference here would mean that another render ran.
  EXPECT_EQ(after.rendered - before.rendered, 0u) << "the held render was already counted";
  EXPECT_EQ(after.skipped, before.skipped);
  EXPECT_EQ(test::FakeRenders::log().size(), 2u);  // beat 1, then beat 5 once
}

// The host is attached but not started during the load, so the values can only wait in the
// parameters.
TEST_F(StateInstrumentThreaded, LoadIntoInactiveInstanceOnlySetsValues) {
  ASSERT_TRUE(instrument.load_state_document(doc(R"("beat":{"i32":5})")));
  EXPECT_EQ(instrument.params().beat_number(), 5);
  host.start();
  host.run(16);
  // The first request after the start already carries the loaded beat; beat 1 is not asked for
  // first.
  EXPECT_EQ(instrument.playback_state().last_request.beat_number, 5);
}

}  // namespace
}  // namespace tarvoku
