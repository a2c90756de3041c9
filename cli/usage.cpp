// The usage text and the version, describing the build they come with:
// formats and mastering appear only where this build has them.
#include <string>

#include "build_features.h"
#include "options.h"
#include "output_names.h"

namespace tarvoku::cli {

// Builds the version and usage texts as plain strings and prints nothing itself. The usage text
// grows from front to back: the parts that depend on the build (page format, format list,
// extensions) are prepared first, then spliced between fixed passages. Further down, the loudness
// flag adds the mastering options and the extra JSON keys, and the list of sounds comes near the
// end.
std::string version_text() { return "tarvo-ku " TARVOKU_VERSION "\n"; }

std::string usage_text() { return usage_text(this_build()); }

std::string usage_text(const BuildFeatures& build) {
  const std::string page_format_text = std::string(format_title(page_format(build)));
  std::string formats;  // one a line
  // Entries keep the table's order. Formats the build cannot write are skipped before the
  // separator is added, so no blank entry or stray line break appears.
  for (const FormatSpec& f : kFormatSpecs) {
    if (!can_write(build, f.format)) continue;
    // The first entry continues the "--format F" line; later ones are indented 20 spaces, the
    // column where option descriptions start.
    formats += formats.empty() ? "" : "\n                    ";
    formats += std::string(f.name) + ": " + std::string(f.what);
    // The mark is tied to float32 here rather than read from the option defaults, so a new default
    // format needs this line changed too.
    if (f.format == SampleFormat::float32) formats += " (default)";
    if (f.format == SampleFormat::opus) formats += ", at --rate 8000, 12000, 16000, 24000 or 48000";
  }
  // Unlike the format list, this one is not built from kFormatSpecs: a format with a new extension
  // must be added here as well.
  std::string extensions = ".wav";
  if (build.flac) extensions += ", .flac";
  if (build.opus) extensions += ", .opus";

  // In a raw literal the first )" ends the text, so "()" before a splice prints only the opening
  // bracket, and the next literal supplies the closing one: "Its extension (.wav, .flac) picks".
  std::string text = R"(tarvo-ku: render a beat from a sound and a beat number.

Usage:
  tarvo-ku render --sound SOUND --beat N [options]   write the mix (and stems, MIDI)
  tarvo-ku info   --sound SOUND --beat N [options]   describe the beat, render nothing
  tarvo-ku midi   --sound SOUND --beat N [options]   write only the MIDI file
  tarvo-ku page   --sound SOUND --beat LIST --out DIR|FILE.html [options]
                                                     render the beats and an audition page:
                                                     DIR/index.html, or FILE.html with its
                                                     media beside it ()" + page_format_text +
                     R"( unless --format)
  tarvo-ku help | --help | --version

Options:
  --sound SOUND     a name such as "Cold 808", a key such as cold, or 0..6
  --beat N|LIST     beat number, 1 to 9999, or a list and ranges such as 1-50 or 3,7,20-24;
                    a list renders on all cores, each beat to its own files
  --tempo BPM       host tempo (limited to 60..180); absent: the sound picks its own
  --rate HZ         sample rate, 8000 to 384000 (default 48000)
  --out FILE        the mix (default <sound>-<beat>.wav); for midi, the MIDI file.
                    Its extension ()" + extensions + R"() picks the format unless
                    --format is given, and must agree with it.
                    <sound> and <beat> in FILE are replaced; with a list of beats, a
                    FILE without <beat> is the directory the default names go into
  --stems DIR       also write Drums, Bass, Music and Voice files into DIR; with a list
                    of beats, a DIR without <beat> holds one <sound>-<beat>-stems/ each
                    (page: offered for download on each card)
  --format F        )" + formats;
  // Opens with a line break because the format list ends without one.
  text += R"(
  --midi FILE       also write the composed parts as a Standard MIDI File
                    (midi: the MIDI file, default <sound>-<beat>.mid; page: offered
                    for download on each card)
  --json            print the beat's description as one JSON object (one a line for a list)
)";
  if (build.loudness) {
    // Starts at the option itself, since the passage before ends its line; this one must end its
    // own line too, or the blank line after the options is lost.
    text += R"(  --master [LUFS]   master the mix (render, page, info --measure): a bus
                    compressor, make-up gain to the loudness target and a
                    lookahead true-peak limiter, keeping the form; stems get the
                    mix's gain at every moment, so they sum to the mastered mix
                    (--master -14 is --master --loudness -14)
  --loudness LUFS   integrated loudness of the mastered mix (default -10)
  --ceiling DBTP    true-peak ceiling of the mastered mix (default -1.0)
  --measure         info: render the mix and report its loudness and true peak
                    (with --master: before and after mastering)
)";
  }
  // The flat and sharp signs are UTF-8 bytes in an ordinary literal, as raw ones ignore escapes. A
  // hex escape swallows every hex digit after it, so the next character must not be 0-9 or a-f.
  text += R"(
An option a command does not use is refused, and so is a file name whose
extension is not the format written.

info (and every render) tells the key, the chords, the tempo, the loop and the
form: which bars are Intro, Verse, Chorus and Outro, and the chord of each bar
(bars count from 1). )"
          "Text spells notes with signs (B\xE2\x99\xAD minor, F\xE2\x99\xAFm7),\n"
          R"(JSON and MIDI files in ASCII (Bb minor, F#m7). The JSON object has the keys
style, beat, sample_rate, tempo, key_offset, title, chords, bars, loop_frames,
sections (each with name, first_bar and bars) and bar_chords (one per bar))";
  // The sentence about JSON keys is still open here: it either goes on with the measured keys or
  // gets its full stop.
  text += build.loudness ? R"(;
measured, also loudness (integrated_lufs, true_peak_dbtp) and, mastered,
mastered (integrated_lufs, true_peak_dbtp, makeup_db, limiter_db, compressor_db,
limited_percent: the share of the loop limited by more than 3 dB, stem_trim_db:
how far integer stems were lowered so that none clips).)"
                         : ".";
  // Neither ending above breaks its line, so the first line break ends it and the second leaves a
  // blank line.
  text += "\n\nSounds: " + style_list() +
          "\n\nNothing is written unless every option is valid and every output can be written.\n"
          "A beat's files appear together when all of them are complete; Ctrl-C keeps the\n"
          "beats already written and leaves no partial file.\n";
  return text;
}

}  // namespace tarvoku::cli
