// The parameter surface: IDs hosts store automation under, normalisation,
// and text both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "instrument_params.h"
#include "stem_ramps.h"

namespace tarvoku {
namespace {

// Checks the static conversions of InstrumentParams against tables of worked values, then the
// values an instance stores and the gain ramps fed from them. Tests that need stored values build
// their own InstrumentParams, so no state passes between tests and their order does not matter.
// Expected numbers are written out, not computed by the code under test, so a change in IDs, curve
// or text format shows as a failure.
TEST(ParamIds, NumericIdsFollowFromTextIds) {
  // Worked out by hand from h = h * 31 + byte, top bit cleared.
  const std::pair<ParamIndex, std::uint32_t> expected[] = {
      {kSoundParam, 109627663u}, {kBeatParam, 3019702u},  {kDrumsParam, 95864205u},
      {kBassParam, 3016415u},    {kMusicParam, 104263205u}, {kVoiceParam, 112386354u},
  };
  std::set<std::uint32_t> distinct;
  // For "beat" the hash runs 98, 98 * 31 + 101 = 3139, 3139 * 31 + 97 = 97406, 97406 * 31 + 116 =
  // 3019702. Both lookups must lead back to the same index.
  for (const auto& [index, id] : expected) {
    SCOPED_TRACE(std::string(kParamInfos[index].id));
    EXPECT_EQ(kParamInfos[index].numeric_id, id);
    EXPECT_EQ(InstrumentParams::find_by_numeric_id(id), index);
    EXPECT_EQ(InstrumentParams::find_by_text_id(kParamInfos[index].id), index);
    distinct.insert(kParamInfos[index].numeric_id);
  }
  // Fails when two parameters share an ID, and also when a new parameter is missing from the table
  // above.
  EXPECT_EQ(distinct.size(), kParamCount);
  // "volume" hashes to 0xcfaae71a: the top bit must go.
  EXPECT_EQ(param_numeric_id("volume"), 0x4faae71au);
  // A valid hash that belongs to no parameter finds nothing, rather than falling back to some
  // index.
  EXPECT_FALSE(InstrumentParams::find_by_numeric_id(0x4faae71au).has_value());
}

TEST(ParamIds, HostOrderNamesAndSteps) {
  const char* names[] = {"Sound", "Beat number", "Drums", "Bass", "Music", "Voice"};
  // The step count is the number of values less one: beats 1 to 9999 give 9998. Zero marks a
  // continuous gain. Both arrays are indexed up to kParamCount, so a new parameter needs an entry
  // in each.
  const std::int32_t steps[] = {6, 9998, 0, 0, 0, 0};
  for (std::size_t i = 0; i < kParamCount; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(kParamInfos[i].name, names[i]);
    EXPECT_EQ(kParamInfos[i].step_count, steps[i]);
  }
}

struct NormCase {
  ParamIndex index;
  double plain;
  double normalized;
  double tolerance;
};

TEST(ParamNormalisation, SamplePoints) {
  // The stepped parameters map linearly: beat 5000 gives (5000 - 1) / 9998 = 0.5. Gains follow a
  // curve, which puts 1.0, about half the maximum gain, at 0.88.
  const NormCase cases[] = {
      {kSoundParam, 0.0, 0.0, 0.0},        {kSoundParam, 3.0, 0.5, 0.0},
      {kSoundParam, 6.0, 1.0, 0.0},        {kBeatParam, 1.0, 0.0, 0.0},
      {kBeatParam, 9999.0, 1.0, 0.0},      {kBeatParam, 5000.0, 0.5, 0.0},
      {kDrumsParam, 0.0, 0.0, 0.0},        {kDrumsParam, 1.0, 0.8822352, 1e-6},
      {kDrumsParam, 1.9952624, 1.0, 1e-7},
  };
  for (const NormCase& c : cases) {
    SCOPED_TRACE(testing::Message() << kParamInfos[c.index].id << " " << c.plain);
    EXPECT_NEAR(InstrumentParams::plain_to_normalized(c.index, c.plain), c.normalized, c.tolerance);
    // Going back magnifies errors: near gain 1.0 the curve turns 1e-6 of normalised value into
    // about 6e-6 of gain, hence the wider tolerance. Where the tolerance is zero it stays zero, so
    // those points must be exact both ways.
    EXPECT_NEAR(InstrumentParams::normalized_to_plain(c.index, c.normalized), c.plain,
                c.tolerance * 10);
  }
  // The skew puts these dB values at quarter points of a gain control.
  const std::pair<double, double> db_at[] = {{0.25, -60.4}, {0.5, -27.2}, {0.75, -7.8}, {1.0, 6.0}};
  // Each halving of the normalised value lowers the gain by the same 33.2 dB, from 6.0 to -27.2 to
  // -60.4, as a power curve does.
  for (const auto& [n, db] : db_at) {
    SCOPED_TRACE(n);
    EXPECT_NEAR(20.0 * std::log10(InstrumentParams::normalized_to_plain(kMusicParam, n)), db, 0.05);
  }
}

TEST(ParamNormalisation, IntegersRoundHalfAwayAndClamp) {
  // 0.25 * 9998 = 2499.5 exactly: half a step rounds away from zero.
  EXPECT_EQ(InstrumentParams::normalized_to_plain(kBeatParam, 0.25), 2501.0);
  // 0.49 and 0.51 of a step lie on either side of the rounding point.
  EXPECT_EQ(InstrumentParams::normalized_to_plain(kSoundParam, 0.49 / 6.0), 0.0);
  EXPECT_EQ(InstrumentParams::normalized_to_plain(kSoundParam, 0.51 / 6.0), 1.0);
  EXPECT_EQ(InstrumentParams::normalized_to_plain(kSoundParam, -3.0), 0.0);
  EXPECT_EQ(InstrumentParams::normalized_to_plain(kSoundParam, 7.0), 6.0);
  // NaN compares false with both limits, so an ordinary clamp could let it through; it has to end
  // at the low end of the range.
  EXPECT_EQ(InstrumentParams::normalized_to_plain(kBeatParam, std::nan("")), 1.0);
  EXPECT_EQ(InstrumentParams::plain_to_normalized(kBeatParam, 20000.0), 1.0);
  EXPECT_EQ(InstrumentParams::plain_to_normalized(kBeatParam, -5.0), 0.0);
  EXPECT_EQ(InstrumentParams::plain_to_normalized(kVoiceParam, 50.0), 1.0);
}

struct TextOutCase {
  ParamIndex index;
  double plain;
  bool with_unit;
  const char* text;
};

TEST(ParamText, ValueToText) {
  // An unknown sound index shows the first name, and the unit is added to gains alone. Gain text
  // is 20 * log10(gain) to one decimal, so 0.5 gives -6.02 and shows as -6.0. The 0.99999 case is
  // a tiny negative dB value that must not show as "-0.0".
  const TextOutCase cases[] = {
      {kSoundParam, 0, false, "Soul School"}, {kSoundParam, 3, true, "Cold 808"},
      {kSoundParam, 6, false, "Gospel"},      {kSoundParam, 42, false, "Soul School"},
      {kBeatParam, 42, false, "42"},          {kBeatParam, 9999, true, "9999"},
      {kDrumsParam, 1.0, false, "0.0"},       {kDrumsParam, 1.0, true, "0.0 dB"},
      {kDrumsParam, 0.99999, false, "0.0"},   {kBassParam, 0.5, true, "-6.0 dB"},
      {kBassParam, 1.9952624, true, "6.0 dB"}, {kMusicParam, 0.0, false, "-inf"},
      {kMusicParam, 0.0, true, "-inf dB"},    {kMusicParam, 9.9e-6, false, "-inf"},
      {kVoiceParam, 1.12202e-5, false, "-99.0"}, {kVoiceParam, 1.0e-5, false, "-100.0"},
      // The float nearest 1e-5 lies just below it, and is not below the threshold.
      {kVoiceParam, 1.0e-5f, false, "-100.0"}, {kVoiceParam, 9.999999e-6f, false, "-inf"},
      // -0.05 dB rounds away from zero to -0.1; -0.04 dB to 0.0.
      {kVoiceParam, 0.994260, false, "-0.1"}, {kVoiceParam, 0.995405, false, "0.0"},
      {kVoiceParam, 1.0057731, false, "0.1"},
  };
  for (const TextOutCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(InstrumentParams::value_to_text(c.index, c.plain, c.with_unit), c.text);
  }
}

// An empty `plain` means the text must be refused; the tolerance then plays no part.
struct TextInCase {
  ParamIndex index;
  const char* text;
  std::optional<double> plain;
  double tolerance;
};

TEST(ParamText, TextToValue) {
  // Refusing differs from clamping. "12345" is a whole number and is held to 9999, while
  // "2147483648" is one past the 32-bit signed maximum and is refused. Sound names must match in
  // full and in case once outer blanks are trimmed. For gains, -100 dB and below become 0.0, so
  // the "-100.0" shown for a gain of 1e-5 does not read back as that gain.
  const TextInCase cases[] = {
      {kSoundParam, "Cold 808", 3.0, 0},       {kSoundParam, "  Gospel\t", 6.0, 0},
      {kSoundParam, "cold 808", std::nullopt, 0}, {kSoundParam, "cold", std::nullopt, 0},
      {kSoundParam, "3", std::nullopt, 0},     {kSoundParam, "", std::nullopt, 0},
      {kBeatParam, "0", 1.0, 0},               {kBeatParam, "12345", 9999.0, 0},
      {kBeatParam, "12.5", std::nullopt, 0},   {kBeatParam, " 42 ", 42.0, 0},
      {kBeatParam, "+7", 7.0, 0},              {kBeatParam, "-7", 1.0, 0},
      {kBeatParam, "2147483648", std::nullopt, 0}, {kBeatParam, "1e3", std::nullopt, 0},
      {kBeatParam, "", std::nullopt, 0},       {kBeatParam, "+", std::nullopt, 0},
      {kDrumsParam, "-inf", 0.0, 0},           {kDrumsParam, "-INF dB", 0.0, 0},
      {kDrumsParam, "-Inf dBFS", 0.0, 0},      {kDrumsParam, "-100", 0.0, 0},
      {kDrumsParam, "-150 dB", 0.0, 0},        {kDrumsParam, "-99", 1.1220185e-5, 1e-10},
      {kDrumsParam, "+12 dB", 1.9952624f, 0},  {kDrumsParam, "12", 1.9952624f, 0},
      {kDrumsParam, "-6", 0.5011872, 1e-7},    {kDrumsParam, " 0 dB ", 1.0, 0},
      {kDrumsParam, "loud", std::nullopt, 0},  {kDrumsParam, "dB", std::nullopt, 0},
      {kDrumsParam, "nan", std::nullopt, 0},   {kDrumsParam, "inf", std::nullopt, 0},
      {kDrumsParam, "-inff", 0.0, 0},          {kDrumsParam, "--3", std::nullopt, 0},
  };
  for (const TextInCase& c : cases) {
    SCOPED_TRACE(testing::Message() << kParamInfos[c.index].id << " '" << c.text << "'");
    const auto plain = InstrumentParams::text_to_plain(c.index, c.text);
    // Has to be an ASSERT: the comparison below dereferences both optionals, and the expected one
    // may be empty.
    ASSERT_EQ(plain.has_value(), c.plain.has_value());
    if (plain) {
      EXPECT_NEAR(*plain, *c.plain, c.tolerance);
    }
  }
  // The -99 dB entry displays back as itself.
  const auto minus99 = InstrumentParams::text_to_plain(kBassParam, "-99");
  ASSERT_TRUE(minus99.has_value());
  EXPECT_EQ(InstrumentParams::value_to_text(kBassParam, *minus99, false), "-99.0");
}

TEST(ParamValues, SettersStoreAndClamp) {
  InstrumentParams params;
  EXPECT_EQ(params.plain(kBeatParam), 1.0);
  EXPECT_EQ(params.plain(kDrumsParam), 1.0);
  EXPECT_NEAR(params.normalized(kVoiceParam), 0.8822352, 1e-6);

  // The input is held to 1.0 before it is stored, so the plain value is 9999 and reads back as
  // exactly 1.0.
  params.set_normalized(kBeatParam, 1.5);
  EXPECT_EQ(params.beat_number(), 9999);
  EXPECT_EQ(params.normalized(kBeatParam), 1.0);

  params.set_normalized(kSoundParam, 0.5);
  EXPECT_EQ(params.sound_index(), 3);

  // A loaded plain value is kept as given; the normalised one is clamped,
  // and the audio thread plays style 0 for an index out of range.
  params.set_plain(kSoundParam, 9.0);
  EXPECT_EQ(params.plain(kSoundParam), 9.0);
  EXPECT_EQ(params.normalized(kSoundParam), 1.0);
  EXPECT_EQ(params.sound_index(), 0);

  params.set_plain(kBassParam, 0.1);
  // Values are stored as float, so 0.1 comes back as the nearest float, which differs from the
  // double 0.1.
  EXPECT_EQ(params.plain(kBassParam), static_cast<double>(0.1f));
}

}  // namespace
}  // namespace tarvoku

namespace tarvoku {
namespace {

TEST(ParamSmoothing, RetargetMidRampStartsFromWhereItIsAndLandsExactly) {
  InstrumentParams params;
  constexpr float kRate = 8000.0f;
  // The loop counts of 80 and 159 below rest on this length: 8000 Hz * 0.02 s = 160 steps.
  ASSERT_EQ(ramp_steps(kRate), 160);
  StemRamps ramps{};
  snap_ramps(ramps, params);
  ParamSmoother& drums = ramps[0];
  EXPECT_EQ(advance_smoother(drums), 1.0f);  // snapped: no ramp

  params.set_plain(kDrumsParam, 0.0);
  retarget_ramps(ramps, params, kRate);
  float value = 1.0f;
  // Half of the 160 steps from 1.0 to 0.0 leaves the ramp at 0.5.
  for (int i = 0; i < 80; ++i) value = advance_smoother(drums);
  EXPECT_NEAR(value, 0.5f, 1e-5f);

  params.set_plain(kDrumsParam, 1.0);
  retarget_ramps(ramps, params, kRate);
  // The new ramp takes the full 160 steps from 0.5, not the 80 left of the old one. Each step adds
  // 0.5 / 160 = 0.003125, so after 159 the value is about 0.9969, just short of the target.
  for (int i = 0; i < 159; ++i) value = advance_smoother(drums);
  EXPECT_LT(value, 1.0f);
  EXPECT_GT(value, 0.99f);
  // The last step must give exactly 1.0, with no rounding error left over from the additions, and
  // further calls hold it there.
  EXPECT_EQ(advance_smoother(drums), 1.0f);
  EXPECT_EQ(advance_smoother(drums), 1.0f);

  // The other stems never moved, and an unchanged value starts no ramp.
  retarget_ramps(ramps, params, kRate);
  EXPECT_EQ(drums.steps_left, 0);
  EXPECT_EQ(advance_smoother(ramps[3]), 1.0f);
  // A stored value beyond the range plays at the range's end.
  params.set_plain(kVoiceParam, 50.0);
  snap_ramps(ramps, params);
  EXPECT_EQ(advance_smoother(ramps[3]), kGainMax);
}

TEST(ParamSmoothing, RampsLastTwentyMillisecondsAtAnyRate) {
  const std::pair<float, std::int32_t> cases[] = {
      {44100.0f, 882}, {48000.0f, 960}, {8000.0f, 160}, {10.0f, 1}, {0.0f, 1}, {1e12f, 1000000000}};
  // 10 Hz would give 0.2 steps and 0 Hz none, yet a ramp has at least one. At 1e12 Hz the 2e10
  // steps would overflow 32 bits, so the count stops at 1000000000.
  for (const auto& [rate, steps] : cases) {
    SCOPED_TRACE(rate);
    EXPECT_EQ(ramp_steps(rate), steps);
  }
}

// A host's own control sets values held to the range, stepped ones on a step.
TEST(HostValues, AreHeldToTheRangeAndStepped) {
  struct Case {
    ParamIndex index;
    double from_host;
    double stored;
  };
  const Case cases[] = {
      {kBeatParam, 42.4, 42.0},      {kBeatParam, 0.0, 1.0},        {kBeatParam, 12345.0, 9999.0},
      {kSoundParam, 5.6, 6.0},       {kSoundParam, -3.0, 0.0},      {kDrumsParam, 100.0, kGainMax},
      {kDrumsParam, -1.0, 0.0},      {kMusicParam, 0.25, 0.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.index << " " << c.from_host);
    // A fresh object per case, so a value left by the case before cannot hide a setter that stored
    // nothing.
    InstrumentParams params;
    params.set_from_host(c.index, c.from_host);
    EXPECT_DOUBLE_EQ(params.plain(c.index), c.stored);
    // The value shown to the host must equal the one stored: 5.6 for the sound is 6 in both. This
    // differs from set_plain(), which keeps an out-of-range value such as 9.0.
    EXPECT_DOUBLE_EQ(InstrumentParams::as_host_shows(c.index, c.from_host), c.stored);
  }
}

}  // namespace
}  // namespace tarvoku
