// The source-filter singing voice: vowel and consonant shapes, the score of
// a phrase and its rendering.
#include "voice_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "forge_random.h"

namespace tarvoku::forge {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kFormants = 5;
constexpr double kFirstConsonant = 0.005;  // seconds

// Vocal tract shape: formant frequencies and bandwidths in Hz, and the
// nasal zero (equal to the nasal pole, 270 Hz, when the velum is closed).
struct TractShape {
  std::array<double, kFormants> freq;
  std::array<double, kFormants> width;
  double nasal_zero = 270.0;
};

// A female singer's vowels.
TractShape vowel_shape(char vowel) {
  switch (vowel) {
    case 'a': return {{800, 1150, 2800, 3500, 4950}, {80, 90, 120, 130, 140}};
    case 'e': return {{580, 1800, 2650, 3500, 4950}, {70, 90, 120, 150, 180}};
    case 'i': return {{340, 2400, 3000, 3800, 4950}, {50, 100, 120, 150, 200}};
    case 'o': return {{470, 820, 2830, 3500, 4950}, {70, 80, 100, 130, 135}};
    case 'u': return {{340, 720, 2530, 3500, 4950}, {50, 60, 170, 180, 200}};
    case 'U': return {{430, 1020, 2600, 3500, 4950}, {60, 80, 140, 160, 200}};
    case 'A': return {{700, 1350, 2750, 3600, 4950}, {80, 90, 130, 150, 180}};
    default: throw std::invalid_argument("unknown vowel");
  }
}

TractShape consonant_shape(char onset, const TractShape& next_vowel) {
  TractShape s = next_vowel;
  switch (onset) {
    case 'm': s = {{280, 1100, 2500, 3500, 4950}, {100, 250, 300, 300, 300}, 500}; break;
    case 'n': s = {{280, 1700, 2600, 3500, 4950}, {100, 250, 300, 300, 300}, 600}; break;
    case 'l': s = {{360, 1100, 2700, 3500, 4950}, {80, 150, 200, 250, 250}}; break;
    case 'y': s = {{300, 2300, 3000, 3700, 4950}, {60, 120, 150, 200, 250}}; break;
    case 'w': s = {{320, 650, 2500, 3500, 4950}, {60, 80, 150, 200, 250}}; break;
    case 'd': s.freq[1] = 1800; s.freq[0] = 300; break;  // alveolar locus
    case 'b': s.freq[1] = 850; s.freq[0] = 300; break;   // labial locus
    default: break;  // 'h', 's' and a fresh onset take the vowel's shape
  }
  return s;
}

// What the larynx and the mouth do at a moment: the targets the sound glides to.
struct Controls {
  TractShape tract;
  double voicing = 0.0;     // glottal pulse amplitude
  double aspiration = 0.0;  // breath noise through the tract
  double frication = 0.0;   // noise from a narrow constriction
  double frication_hz = 5000.0;
};

struct Keyframe {
  double time;
  Controls controls;
};

Controls blend(const Controls& a, const Controls& b, double w) {
  Controls c;
  for (int k = 0; k < kFormants; ++k) {
    c.tract.freq[k] = a.tract.freq[k] + w * (b.tract.freq[k] - a.tract.freq[k]);
    c.tract.width[k] = a.tract.width[k] + w * (b.tract.width[k] - a.tract.width[k]);
  }
  c.tract.nasal_zero = a.tract.nasal_zero + w * (b.tract.nasal_zero - a.tract.nasal_zero);
  c.voicing = a.voicing + w * (b.voicing - a.voicing);
  c.aspiration = a.aspiration + w * (b.aspiration - a.aspiration);
  c.frication = a.frication + w * (b.frication - a.frication);
  c.frication_hz = a.frication_hz + w * (b.frication_hz - a.frication_hz);
  return c;
}

// Klatt's two-pole resonator (unity gain at DC) and its inverse.
struct Resonator {
  double a = 1, b = 0, c = 0, y1 = 0, y2 = 0;
  void tune(double freq, double width, double rate) {
    c = -std::exp(-2.0 * kPi * width / rate);
    b = 2.0 * std::exp(-kPi * width / rate) * std::cos(2.0 * kPi * freq / rate);
    a = 1.0 - b - c;
  }
  double run(double x) {
    const double y = a * x + b * y1 + c * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

struct AntiResonator {
  double a = 1, b = 0, c = 0, x1 = 0, x2 = 0;
  void tune(double freq, double width, double rate) {
    const double rc = -std::exp(-2.0 * kPi * width / rate);
    const double rb = 2.0 * std::exp(-kPi * width / rate) * std::cos(2.0 * kPi * freq / rate);
    const double ra = 1.0 - rb - rc;
    a = 1.0 / ra;
    b = -rb / ra;
    c = -rc / ra;
  }
  double run(double x) {
    const double y = a * x + b * x1 + c * x2;
    x2 = x1;
    x1 = x;
    return y;
  }
};

// Rosenberg's glottal flow over one period (phase 0..1): a smooth opening,
// a faster closing, then the closed phase.
double glottal_flow(double phase, double open_quotient) {
  const double rise = open_quotient * 0.72;
  const double fall = open_quotient * 0.28;
  if (phase < rise) return 0.5 - 0.5 * std::cos(kPi * phase / rise);
  if (phase < rise + fall) return std::cos(0.5 * kPi * (phase - rise) / fall);
  return 0.0;
}

double onset_seconds(char onset) {
  switch (onset) {
    case 'h': return 0.06;
    case 'm': case 'n': return 0.06;
    case 'l': return 0.05;
    case 'y': case 'w': return 0.055;
    case 'd': return 0.045;
    case 'b': return 0.05;
    case 's': return 0.11;
    default: return 0.0;
  }
}

// The score of a phrase as keyframes of the controls, and the pitch targets.
struct Score {
  std::vector<Keyframe> keys;
  std::vector<std::pair<double, double>> pitch;  // (start time, MIDI), in order
  std::vector<double> note_starts;
  double end_time = 0.0;
};

Score score_phrase(const SungPhrase& phrase, double available_seconds) {
  double total_beats = 0.0;
  for (const Syllable& s : phrase.syllables) {
    for (const SungNote& n : s.notes) total_beats += n.beats;
  }
  const double seconds_per_beat = available_seconds / total_beats;
  Score score;
  Controls silence;
  silence.tract = vowel_shape(phrase.syllables.front().vowels.front());
  double t = phrase.lead_in_seconds;
  score.keys.push_back({0.0, silence});

  const double breath = phrase.breathiness;
  for (std::size_t si = 0; si < phrase.syllables.size(); ++si) {
    const Syllable& syl = phrase.syllables[si];
    double beats = 0.0;
    for (const SungNote& n : syl.notes) beats += n.beats;
    const double length = beats * seconds_per_beat;
    const bool first = si == 0;
    // The first syllable lands on the beat: its consonant is only a touch
    // before the vowel, which sounds within a few milliseconds.
    const double consonant = std::min({onset_seconds(syl.onset), 0.4 * length, first ? kFirstConsonant : 1.0});
    const TractShape first_vowel = vowel_shape(syl.vowels.front());
    Controls vowel;
    vowel.tract = first_vowel;
    vowel.voicing = syl.loudness;
    // A little air under the vowel; the breath itself is kept for the h and
    // the release, where a singer breathes.
    vowel.aspiration = 0.012 + 0.03 * breath;

    Controls cons;
    cons.tract = consonant_shape(syl.onset, first_vowel);
    cons.aspiration = vowel.aspiration;
    switch (syl.onset) {
      case 'h':
        cons.voicing = 0.0;
        cons.aspiration = 0.45 + 0.3 * breath;
        break;
      // Consonants close the tract well down from the vowel, so that each
      // syllable is heard as a new one.
      case 'm': case 'n': cons.voicing = 0.22 * syl.loudness; break;
      case 'l': cons.voicing = 0.4 * syl.loudness; break;
      case 'y': case 'w': cons.voicing = 0.3 * syl.loudness; break;
      case 'd': case 'b': cons.voicing = 0.0; break;
      case 's':
        cons.voicing = 0.0;
        cons.frication = 0.5;
        cons.frication_hz = 6200.0;
        break;
      default:
        // A fresh vowel: on the first syllable it starts at once; after a
        // vowel the glottis closes briefly and re-attacks.
        cons.voicing = (first ? 0.3 : 0.08) * syl.loudness;
        cons.aspiration = vowel.aspiration;
        break;
    }
    // A voiced consonant that opens a phrase is sung out, not murmured.
    if (first && syl.onset != 'h' && syl.onset != 'd' && syl.onset != 'b') {
      cons.voicing = std::max(cons.voicing, 0.45 * syl.loudness);
    }
    if (first && syl.onset == 0) {
      score.keys.push_back({t + 0.001, cons});
    } else if (syl.onset != 0 || first) {
      // Reach the consonant quickly, hold it, release into the vowel.
      if (first && syl.onset != 0) {
        Controls start = cons;
        start.voicing = 0.0;
        score.keys.push_back({t, start});
        score.keys.push_back({t + 0.35 * consonant, cons});
      } else {
        score.keys.push_back({t + 0.012, cons});
      }
      score.keys.push_back({t + 0.75 * consonant, cons});
      if (syl.onset == 'd' || syl.onset == 'b') {
        // The burst as the closure opens.
        Controls burst = cons;
        burst.frication = syl.onset == 'd' ? 0.12 : 0.08;
        burst.frication_hz = syl.onset == 'd' ? 4200.0 : 1500.0;
        score.keys.push_back({t + consonant, burst});
        Controls after = cons;
        after.voicing = 0.7 * syl.loudness;
        score.keys.push_back({t + consonant + 0.008, after});
      }
    } else {
      score.keys.push_back({t + 0.015, cons});
    }
    // The vowels, each held for its share, with glides between them.
    const double vowel_start = t + consonant + (first ? 0.002 : 0.02);
    const double vowel_span = t + length - vowel_start;
    const std::size_t count = syl.vowels.size();
    for (std::size_t v = 0; v < count; ++v) {
      Controls held = vowel;
      held.tract = vowel_shape(syl.vowels[v]);
      // The voice swells a little through a syllable.
      const double a = vowel_start + vowel_span * static_cast<double>(v) / static_cast<double>(count) +
                       (v == 0 ? 0.0 : 0.06);
      const double b = vowel_start + vowel_span * static_cast<double>(v + 1) / static_cast<double>(count) - 0.03;
      held.voicing = syl.loudness * (0.92 + 0.08 * static_cast<double>(v) / static_cast<double>(count));
      score.keys.push_back({a, held});
      held.voicing = syl.loudness * (0.97 + 0.05 * static_cast<double>(v + 1) / static_cast<double>(count));
      score.keys.push_back({std::max(a + 0.01, b), held});
    }

    double note_time = t;
    for (const SungNote& n : syl.notes) {
      score.pitch.emplace_back(note_time, n.midi);
      score.note_starts.push_back(note_time);
      note_time += n.beats * seconds_per_beat;
    }
    t += length;
  }
  // A breathy release: voicing dies first, then the breath.
  Controls last = score.keys.back().controls;
  Controls release = last;
  release.voicing = 0.0;
  release.aspiration = 0.12 + 0.15 * breath;
  score.keys.push_back({t + 0.09, release});
  release.aspiration = 0.0;
  score.keys.push_back({t + 0.16, release});
  score.end_time = t;
  std::stable_sort(score.keys.begin(), score.keys.end(),
                   [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
  return score;
}

// Controls at time t, linear between keyframes.
Controls controls_at(const std::vector<Keyframe>& keys, std::size_t& cursor, double t) {
  while (cursor + 1 < keys.size() && keys[cursor + 1].time <= t) ++cursor;
  if (cursor + 1 >= keys.size()) return keys.back().controls;
  const Keyframe& a = keys[cursor];
  const Keyframe& b = keys[cursor + 1];
  if (t <= a.time) return a.controls;
  const double span = b.time - a.time;
  return blend(a.controls, b.controls, span > 0.0 ? (t - a.time) / span : 1.0);
}

// Halves the rate with a windowed-sinc low-pass at 0.45 of the new rate.
std::vector<float> decimate_by_two(const std::vector<double>& x) {
  constexpr int kTaps = 127;
  constexpr int kHalf = kTaps / 2;
  std::array<double, kTaps> h{};
  double sum = 0.0;
  for (int i = 0; i < kTaps; ++i) {
    const double m = i - kHalf;
    const double cutoff = 0.45 * 0.5;  // of the input rate
    const double sinc = m == 0 ? 2.0 * cutoff : std::sin(2.0 * kPi * cutoff * m) / (kPi * m);
    const double window = 0.42 - 0.5 * std::cos(2.0 * kPi * i / (kTaps - 1)) +
                          0.08 * std::cos(4.0 * kPi * i / (kTaps - 1));
    h[static_cast<std::size_t>(i)] = sinc * window;
    sum += h[static_cast<std::size_t>(i)];
  }
  for (double& v : h) v /= sum;
  std::vector<float> out(x.size() / 2);
  for (std::size_t o = 0; o < out.size(); ++o) {
    double acc = 0.0;
    const auto centre = static_cast<std::ptrdiff_t>(2 * o);
    for (int i = 0; i < kTaps; ++i) {
      const std::ptrdiff_t j = centre + i - kHalf;
      if (j >= 0 && j < static_cast<std::ptrdiff_t>(x.size())) acc += h[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(j)];
    }
    out[o] = static_cast<float>(acc);
  }
  return out;
}

}  // namespace

std::vector<float> synthesize_sung_phrase(const SungPhrase& phrase, std::size_t frames, double rate) {
  if (phrase.syllables.empty()) throw std::invalid_argument("a phrase needs syllables");
  const double out_seconds = static_cast<double>(frames) / rate;
  const double tail = 0.2;
  const Score score = score_phrase(phrase, out_seconds - phrase.lead_in_seconds - tail);

  // Everything runs at twice the output rate so the pulse's upper harmonics
  // do not fold back into the band.
  const double fs = 2.0 * rate;
  const std::size_t n = 2 * frames;
  std::vector<double> out(n, 0.0);

  ForgeRandom noise(phrase.seed * 2654435761u + 17u);
  SmoothNoise jitter(phrase.seed + 101u, 28.0, fs);
  SmoothNoise drift(phrase.seed + 202u, 1.6, fs);
  SmoothNoise shimmer(phrase.seed + 303u, 35.0, fs);
  SmoothNoise vibrato_rate_wander(phrase.seed + 404u, 0.7, fs);
  SmoothNoise vibrato_depth_wander(phrase.seed + 505u, 0.9, fs);
  ForgeRandom glide_random(phrase.seed + 606u);

  std::array<Resonator, kFormants> cascade;
  Resonator nasal_pole;
  AntiResonator nasal_zero;
  Resonator fric_a, fric_b, breath_band;
  Resonator upper_a, upper_b;
  upper_a.tune(6300.0, 900.0, fs);
  upper_b.tune(8200.0, 1400.0, fs);
  nasal_pole.tune(270.0, 100.0, fs);
  breath_band.tune(6500.0, 3500.0, fs);

  // Smoothed state: formants move like a tongue, not in steps.
  std::size_t cursor = 0;
  Controls smooth = controls_at(score.keys, cursor, 0.0);
  const double tract_coeff = 1.0 - std::exp(-1.0 / (0.016 * fs));
  const double level_coeff = 1.0 - std::exp(-1.0 / (0.004 * fs));

  // Pitch: a damped spring toward each note, so glides overshoot a little.
  std::size_t note = 0;
  double cents = (score.pitch.front().second - 64.0) * 100.0 - 90.0;  // scoop into the first note
  double cents_velocity = 0.0;
  double spring_hz = 9.0;
  double vibrato_phase = 0.0;
  double vibrato_depth = 0.0;
  double glottal_phase = 0.0;
  ForgeRandom cycle_random(phrase.seed + 707u);
  double cycle_jitter = 1.0;
  double cycle_shimmer = 1.0;
  double previous_flow = 0.0;
  double tilt = 0.0;
  double presence = 0.0;
  const double presence_coeff = 1.0 - std::exp(-2.0 * kPi * 3000.0 / fs);
  double hp_state = 0.0, hp_prev = 0.0;
  const double dt = 1.0 / fs;

  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * dt;
    const Controls target = controls_at(score.keys, cursor, t);
    for (int k = 0; k < kFormants; ++k) {
      smooth.tract.freq[k] += tract_coeff * (target.tract.freq[k] - smooth.tract.freq[k]);
      smooth.tract.width[k] += tract_coeff * (target.tract.width[k] - smooth.tract.width[k]);
    }
    smooth.tract.nasal_zero += tract_coeff * (target.tract.nasal_zero - smooth.tract.nasal_zero);
    smooth.voicing += level_coeff * (target.voicing - smooth.voicing);
    smooth.aspiration += level_coeff * (target.aspiration - smooth.aspiration);
    smooth.frication += 2.0 * level_coeff * (target.frication - smooth.frication);
    smooth.frication_hz = target.frication_hz;

    // Pitch target of the current note; the last one sags as the voice lets go.
    while (note + 1 < score.pitch.size() && score.pitch[note + 1].first <= t) {
      ++note;
      spring_hz = 8.0 + 3.0 * glide_random.uniform();
    }
    double target_cents = (score.pitch[note].second - 64.0) * 100.0;
    if (t > score.end_time - 0.05) target_cents -= 45.0 * std::min(1.0, (t - score.end_time + 0.05) / 0.2);
    const double w = 2.0 * kPi * spring_hz;
    cents_velocity += dt * (w * w * (target_cents - cents) - 2.0 * 0.7 * w * cents_velocity);
    cents += dt * cents_velocity;

    // Vibrato grows in on held notes and wanders in rate and depth.
    const double held = t - score.pitch[note].first;
    const double note_length = (note + 1 < score.pitch.size() ? score.pitch[note + 1].first : score.end_time) -
                               score.pitch[note].first;
    const double grow = std::clamp((held - 0.07) / 0.2, 0.0, 1.0) * std::clamp((note_length - 0.15) / 0.2, 0.0, 1.0);
    const double depth_target = phrase.vibrato_depth_cents * grow * (1.0 + 0.25 * vibrato_depth_wander.next());
    vibrato_depth += (1.0 - std::exp(-1.0 / (0.05 * fs))) * (depth_target - vibrato_depth);
    vibrato_phase += 2.0 * kPi * (phrase.vibrato_rate_hz + 0.35 * vibrato_rate_wander.next()) * dt;
    const double sung_cents = cents + vibrato_depth * std::sin(vibrato_phase) + 3.0 * jitter.next() + 4.0 * drift.next();
    const double f0 = 329.6275569128699 * std::exp2(sung_cents / 1200.0);

    // Glottal source: the derivative of the flow (lip radiation included).
    // Each glottal cycle differs a little from the last in length and
    // strength, as no larynx is a clock.
    glottal_phase += f0 * cycle_jitter * dt;
    if (glottal_phase >= 1.0) {
      glottal_phase -= 1.0;
      cycle_jitter = 1.0 + 0.004 * cycle_random.bipolar();
      cycle_shimmer = 1.0 + 0.05 * cycle_random.bipolar();
    }
    const double open_quotient = 0.5 + 0.3 * phrase.breathiness;
    const double flow = glottal_flow(glottal_phase, open_quotient);
    const double flow_derivative = (flow - previous_flow) * fs / (kPi * f0);
    previous_flow = flow;
    // Softer singing is darker: a one-pole tilt that opens with the voicing.
    const double tilt_hz = 2500.0 + 6000.0 * std::min(1.0, smooth.voicing);
    tilt += (1.0 - std::exp(-2.0 * kPi * tilt_hz * dt)) * (flow_derivative - tilt);
    const double voiced = smooth.voicing * cycle_shimmer * (1.0 + 0.05 * shimmer.next()) * (0.15 * tilt + 0.85 * flow_derivative);

    // Breath: white noise, high-passed, pulsing with the open glottis.
    const double white = noise.bipolar();
    hp_state = 0.97 * (hp_state + white - hp_prev);
    hp_prev = white;
    const double breath = hp_state * (smooth.aspiration + 0.15 * phrase.breathiness * smooth.voicing * (0.3 + 0.7 * flow));

    // The vocal tract: nasal pole-zero pair, then five formants in cascade.
    // Singers raise the first formant above the sung pitch.
    nasal_zero.tune(smooth.tract.nasal_zero, 120.0, fs);
    double x = nasal_pole.run(nasal_zero.run(voiced + 0.5 * breath));
    for (int k = kFormants - 1; k >= 0; --k) {
      double f = smooth.tract.freq[k] * phrase.formant_scale;
      // The fourth and fifth formants cluster near the third, as in trained
      // singing: the ring around 3-4 kHz.
      if (k == 3) f = std::min(f, 3350.0 * phrase.formant_scale);
      if (k == 4) f = std::min(f, 4300.0 * phrase.formant_scale);
      if (k == 0) f = std::max(f, 1.08 * f0);
      // Sung vowels are damped more than the textbook's spoken ones.
      cascade[k].tune(f, 1.6 * smooth.tract.width[k], fs);
      x = cascade[k].run(x);
    }
    // Air above the formants, and any hiss from a constriction.
    // The tract's resonances above the fifth formant, wide and fixed: they keep
    // the upper harmonics and the breath above 5 kHz.
    x = upper_b.run(upper_a.run(x));
    // Presence: a shelf of about +11 dB above 3 kHz, where a singer carries.
    presence += presence_coeff * (x - presence);
    x += 2.5 * (x - presence);
    x += 0.45 * breath_band.run(breath);
    if (smooth.frication > 1e-4) {
      fric_a.tune(smooth.frication_hz, 0.35 * smooth.frication_hz, fs);
      fric_b.tune(smooth.frication_hz * 1.45, 0.4 * smooth.frication_hz, fs);
      x += smooth.frication * (fric_a.run(white) + 0.6 * fric_b.run(white));
    } else {
      fric_a.run(0.0);
      fric_b.run(0.0);
    }
    out[i] = x;
  }
  return decimate_by_two(out);
}

}  // namespace tarvoku::forge
