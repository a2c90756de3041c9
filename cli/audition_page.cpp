/*
 * Builds a single HTML string for a set of beats, with its style sheet and script inline. Per-bar
 * loudness is measured apart from the page: bar_levels_db turns a stem's samples into dBFS values,
 * which reach the page inside each PageCard. audition_page_html first scans the cards for their
 * loudest bar, then draws each card's picture against that shared level, so the scan has to come
 * before any drawing. The picture carries its own geometry in data attributes, from which the
 * script turns clicks into playing positions and playing positions into a moving line.
 */
#include "audition_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvoku::cli {

namespace {

// Doubles as the mark for silence: form_picture gives a bar at exactly this level no height at
// all, while anything above it stays visible.
constexpr float kFloorDb = -90.0f;
// The picture: a label column, then one column per bar; one lane per stem.
constexpr int kLabelWidth = 34;
// Bar b, counted from 0, starts at x = 34 + 12b, so bar 4 starts at 82. The drawn block is 2 units
// narrower, which leaves a gap of one unit on each side.
constexpr int kBarWidth = 12;
constexpr int kLaneHeight = 15;
constexpr int kLaneGap = 3;
constexpr int kAxisHeight = 11;
constexpr int kSectionHeight = 11;
// Levels drawn over this range below the loudest bar of any stem on the page,
// so that the stems compare across beats and builds and drops stand out.
constexpr float kRangeDb = 30.0f;

// Indexed by stem in the same order as kStemNames, for both lanes and legend. A further stem needs
// a colour here, because a missing entry would be a null pointer that is then made into a
// std::string.
constexpr const char* kStemColours[kStemCount] = {"#ff9f43", "#a55eea", "#26c6da", "#ff6b9d"};

// Replaces both kinds of quote as well, so the result fits element text and quoted attributes
// alike. The input is read once, so the ampersands written here are not escaped again; text that
// is already escaped would be.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// An href from a relative path: every byte but letters, digits and -._~/
// percent-encoded, so spaces, '#' and '?' in names stay part of the path.
std::string href_of(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    // Where char is signed, bytes from 0x80 up are negative and would index kHex out of range
    // below.
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
        std::string_view("-._~/").find(c) != std::string_view::npos) {
      out += c;
    } else {
      // '#' is 0x23 and becomes %23. A UTF-8 character is written byte by byte, so a flat sign (E2
      // 99 AD) becomes %E2%99%AD. '%' and ':' are encoded too, so the path must come in unencoded
      // and without a URL scheme.
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// The format must take exactly one double. Output beyond 47 characters is cut, not overrun. The
// decimal mark follows the C locale, and the SVG coordinates and data-seconds need a point.
std::string number(const char* format, double value) {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Whole seconds, cut as browsers' players cut them, so that the card and
// its player show the same length.
std::string clock(double seconds) {
  // 125.9 s gives 125, shown as 2:05. Minutes are not carried into hours, so 3600 s reads 60:00.
  const long s = long(std::floor(seconds));
  return std::to_string(s / 60) + ":" + number("%02.0f", double(s % 60));
}

std::string form_picture(const PageCard& card, float loudest_db) {
  // The first stem sets the bar count for the whole picture, and the other stems are read with the
  // same index, so each must hold at least as many levels.
  const std::size_t bars = card.bar_levels_db[0].size();
  const int width = kLabelWidth + int(bars) * kBarWidth;
  const int lanes_top = kSectionHeight;
  // With four stems the lanes end at 11 + 4 * 18 = 83 and the picture is 94 high; 24 bars make it
  // 322 wide. These are viewBox units, which the style sheet scales to the card's width.
  const int lanes_bottom = lanes_top + int(kStemCount) * (kLaneHeight + kLaneGap);
  const int height = lanes_bottom + kAxisHeight;
  const auto x_of = [](std::size_t bar) { return std::to_string(kLabelWidth + int(bar) * kBarWidth); };
  std::string svg = "<svg class=\"form\" viewBox=\"0 0 " + std::to_string(width) + " " +
                    std::to_string(height) + "\" data-bars=\"" + std::to_string(bars) +
                    "\" data-x0=\"" + std::to_string(kLabelWidth) + "\" data-bw=\"" +
                    std::to_string(kBarWidth) +
                    "\" role=\"img\" aria-label=\"the form: loudness of each stem per bar\">";
  // The sections, every other one shaded, named above the lanes.
  for (std::size_t k = 0; k < card.sections.size(); ++k) {
    const PageSection& section = card.sections[k];
    // Besides leaving out sections past the end, this keeps the unsigned subtraction below from
    // wrapping.
    if (section.first_bar >= bars) continue;
    // A section of 8 bars starting at bar 20 of 24 is drawn 4 bars wide.
    const std::size_t span = std::min<std::size_t>(section.bars, bars - section.first_bar);
    svg += "<rect class=\"section" + std::string(k % 2 ? " odd" : "") + "\" x=\"" +
           x_of(section.first_bar) + "\" y=\"0\" width=\"" + std::to_string(int(span) * kBarWidth) +
           "\" height=\"" + std::to_string(lanes_bottom) + "\"/><text class=\"name\" x=\"" +
           std::to_string(kLabelWidth + int(section.first_bar) * kBarWidth + 2) + "\" y=\"" +
           std::to_string(kSectionHeight - 3) + "\">" + escaped(section.name) + "</text>";
  }
  for (std::size_t s = 0; s < kStemCount; ++s) {
    const int top = lanes_top + int(s) * (kLaneHeight + kLaneGap);
    // The blocks inherit fill from the group. The label needs color as well, because the style
    // sheet dims all text in the picture and restores lane labels through currentColor.
    svg += "<g class=\"lane\" data-stem=\"" + std::string(kStemNames[s]) + "\" fill=\"" +
           kStemColours[s] + "\" color=\"" + kStemColours[s] + "\">";
    svg += "<text x=\"0\" y=\"" + std::to_string(top + kLaneHeight - 4) + "\">" +
           std::string(kStemNames[s]) + "</text>";
    for (std::size_t b = 0; b < bars; ++b) {
      const float db = card.bar_levels_db[s][b];
      // With the loudest bar at -10 dB the scale runs from -40 to -10, so -25 dB gives 0.5 and a
      // block 7.5 units high.
      const float level = std::clamp((db - (loudest_db - kRangeDb)) / kRangeDb, 0.0f, 1.0f);
      // A bar below the drawn range but above the floor keeps a height of 1, which tells very
      // quiet from silent.
      const double h = db > kFloorDb ? std::max(1.0, double(level) * kLaneHeight) : 0.0;
      svg += "<rect class=\"bar\" x=\"" + std::to_string(kLabelWidth + int(b) * kBarWidth + 1) +
             "\" y=\"" + number("%.1f", top + kLaneHeight - h) + "\" width=\"" +
             std::to_string(kBarWidth - 2) + "\" height=\"" + number("%.1f", h) +
             "\" fill-opacity=\"" + number("%.2f", 0.35 + 0.65 * level) + "\"/>";
    }
    svg += "</g>";
  }
  // Labels every fourth bar, counted from 1: 1, 5, 9 and so on.
  for (std::size_t b = 0; b < bars; b += 4) {
    svg += "<text class=\"axis\" x=\"" + std::to_string(kLabelWidth + int(b) * kBarWidth + 1) +
           "\" y=\"" + std::to_string(height - 1) + "\">" + std::to_string(b + 1) + "</text>";
  }
  // One invisible column per bar, with its chord as a tooltip.
  for (std::size_t b = 0; b < bars && b < card.bar_chords.size(); ++b) {
    // Written after the blocks so that it lies on top of them and receives the pointer; a
    // transparent fill still does, where a fill of none would not. Clicks bubble up to the svg
    // element, where the script listens.
    svg += "<rect class=\"hit\" x=\"" + x_of(b) + "\" y=\"0\" width=\"" +
           std::to_string(kBarWidth) + "\" height=\"" + std::to_string(lanes_bottom) +
           "\"><title>bar " + std::to_string(b + 1) + ": " + escaped(card.bar_chords[b]) +
           "</title></rect>";
  }
  // The play line, hidden by the style sheet until the card has the class playing. The script
  // moves x1 and x2 together.
  svg += "<line class=\"head\" x1=\"" + std::to_string(kLabelWidth) + "\" x2=\"" +
         std::to_string(kLabelWidth) + "\" y1=\"" + std::to_string(lanes_top) + "\" y2=\"" +
         std::to_string(lanes_bottom) + "\"/></svg>";
  return svg;
}

std::string chord_chips(const std::string& chords) {
  std::string out = "<div class=\"chords\">";
  const std::string separator = " \u00b7 ";
  std::size_t at = 0;
  // The test allows at == size, which happens after a trailing separator; substr then returns an
  // empty string, and empty pieces get no chip.
  while (at <= chords.size()) {
    const std::size_t next = chords.find(separator, at);
    const std::string chord = chords.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (!chord.empty()) out += "<span>" + escaped(chord) + "</span>";
    if (next == std::string::npos) break;
    at = next + separator.size();
  }
  return out + "</div>";
}

// The raw string ends at the first closing parenthesis followed by a double quote, so the CSS must
// not contain that pair. The same holds for the script below.
constexpr const char* kStyle = R"(
:root{color-scheme:dark;--bg:#101217;--card:#191c24;--line:#272b36;--text:#e9ebf0;--dim:#8c93a3;--accent:#ffcf5a}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--text);font:14px/1.4 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}
header{padding:22px 28px 10px;display:flex;flex-wrap:wrap;align-items:baseline;gap:8px 22px}
h1{margin:0;font-size:22px;font-weight:650;letter-spacing:.2px}
h1 small{color:var(--dim);font-weight:400;font-size:14px;margin-left:8px}
.legend{display:flex;gap:14px;color:var(--dim);font-size:12px}
.legend i{display:inline-block;width:10px;height:10px;border-radius:2px;margin-right:5px;vertical-align:-1px}
.hint{color:var(--dim);font-size:12px;flex-basis:100%}
main{display:grid;grid-template-columns:repeat(auto-fill,minmax(360px,1fr));gap:14px;padding:10px 28px 28px}
.card{background:var(--card);border:1px solid var(--line);border-radius:10px;padding:12px 14px 10px;display:flex;flex-direction:column;gap:8px}
.card.playing{border-color:var(--accent);box-shadow:0 0 0 1px var(--accent) inset}
.top{display:flex;align-items:baseline;gap:10px}
.num{font-size:22px;font-weight:700;color:var(--accent);min-width:52px;font-variant-numeric:tabular-nums}
.title{font-size:15px;font-weight:600}
.meta{margin-left:auto;color:var(--dim);font-size:12px;font-variant-numeric:tabular-nums;white-space:nowrap}
.chords{display:flex;flex-wrap:wrap;gap:5px}
.chords span{background:#232734;border:1px solid #2e3342;border-radius:5px;padding:1px 7px;font-size:12px}
.form{width:100%;height:auto;cursor:pointer;display:block}
.form text{font-size:8px;fill:var(--dim)}
.form .lane text{fill:currentColor}
.form .section{fill:#ffffff05}
.form .section.odd{fill:#ffffff0d}
.form .name{font-size:7.5px;fill:#aab1c0;letter-spacing:.3px}
.form .hit{fill:transparent}
.form .head{stroke:var(--accent);stroke-width:1.2;opacity:0}
.card.playing .form .head{opacity:1}
audio{width:100%;height:32px}
.files{display:flex;flex-wrap:wrap;gap:4px 12px;font-size:12px;color:var(--dim)}
.files a{color:var(--text)}
.daw{font-size:12px;color:var(--dim)}
.daw b{color:var(--text);font-weight:600}
)";

// The inverse screen matrix turns a click's pixels into viewBox units: x = 100 gives (100 - 34) /
// 12 = 5.5, so bar 5, which starts at 12.5 s in a 60 s beat of 24 bars. Clicks on the label column
// are clamped to the first bar. Pausing the other players fires their pause events, which clear
// their highlights.
constexpr const char* kScript = R"(
const cards=[...document.querySelectorAll('.card')];
for(const card of cards){
  const audio=card.querySelector('audio'),svg=card.querySelector('svg'),head=svg.querySelector('.head');
  const seconds=+card.dataset.seconds,bars=+svg.dataset.bars,x0=+svg.dataset.x0,bw=+svg.dataset.bw;
  audio.addEventListener('play',()=>{for(const c of cards){if(c!==card){c.querySelector('audio').pause();}}card.classList.add('playing');});
  audio.addEventListener('pause',()=>card.classList.remove('playing'));
  audio.addEventListener('timeupdate',()=>{const x=x0+bars*bw*Math.min(audio.currentTime/seconds,1);head.setAttribute('x1',x);head.setAttribute('x2',x);});
  svg.addEventListener('click',e=>{
    const p=svg.createSVGPoint();p.x=e.clientX;p.y=e.clientY;
    const bar=Math.max(0,Math.min(bars-1,Math.floor((p.matrixTransform(svg.getScreenCTM().inverse()).x-x0)/bw)));
    audio.currentTime=bar*seconds/bars;audio.play();
  });
}
)";

// The beat's files, each a download link under its label.
std::string files_line(const PageCard& card) {
  if (card.downloads.empty()) return {};
  std::string out = "<div class=\"files\">Download:";
  for (const PageDownload& d : card.downloads) {
    // Only the href is percent-encoded; the download name is plain text, where %20 would be taken
    // literally.
    out += " <a href=\"" + escaped(href_of(d.href)) + "\" download=\"" + escaped(d.name) + "\">" +
           escaped(d.label) + "</a>";
  }
  return out + "</div>";
}

}  // namespace

// Levels start at the floor, so an empty stem or a silent bar needs no case of its own.
std::vector<float> bar_levels_db(std::span<const float> stem, std::uint32_t bars) {
  std::vector<float> levels(bars, kFloorDb);
  const std::size_t frames = stem.size() / 2;
  for (std::uint32_t b = 0; b < bars && frames > 0; ++b) {
    // Multiplying before dividing spreads the remainder, and each part ends where the next begins:
    // 10 frames in 4 bars split at 0, 2, 5, 7, 10.
    const std::size_t from = frames * b / bars;
    const std::size_t to = frames * (b + 1) / bars;
    double sum = 0.0;
    for (std::size_t i = 2 * from; i < 2 * to; ++i) sum += double(stem[i]) * double(stem[i]);
    // With fewer frames than bars some parts are empty, and the test avoids dividing by zero. Both
    // channels count towards one mean.
    const double mean = to > from ? sum / double(2 * (to - from)) : 0.0;
    // Ten times the log of the mean square equals twenty times the log of the RMS: a constant 0.5
    // gives 0.25, about -6 dB. The test keeps zero away from log10.
    if (mean > 0.0) levels[b] = std::max(kFloorDb, float(10.0 * std::log10(mean)));
  }
  return levels;
}

std::string audition_page_html(const std::string& heading, const std::vector<PageCard>& cards) {
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                     "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                     "<link rel=\"icon\" href=\"data:,\"><title>" +
                     escaped(heading) + " \u2014 Tarvo-Ku beats</title><style>" + kStyle +
                     "</style></head><body>\n<header><h1>" + escaped(heading) + "<small>" +
                     std::to_string(cards.size()) + (cards.size() == 1 ? " beat" : " beats") +
                     "</small></h1><div class=\"legend\">";
  for (std::size_t s = 0; s < kStemCount; ++s) {
    html += "<span><i style=\"background:" + std::string(kStemColours[s]) + "\"></i>" +
            std::string(kStemNames[s]) + "</span>";
  }
  html += "</div><div class=\"hint\">Each picture shows how loud each stem is in each of the "
          "beat's bars. Click a bar to play from there; one beat plays at a time.</div>"
          "</header>\n<main>\n";
  // Starting at -60 keeps the bottom of the drawn range from falling below the floor, even when
  // every beat is nearly silent.
  float loudest_db = kFloorDb + kRangeDb;
  for (const PageCard& card : cards) {
    for (const std::vector<float>& levels : card.bar_levels_db) {
      for (const float db : levels) loudest_db = std::max(loudest_db, db);
    }
  }
  for (const PageCard& card : cards) {
    std::string meta = number("%g BPM", double(card.tempo)) + " \u00b7 " + clock(card.seconds);
    // A measurement of minus infinity, as silence can give, is left out instead of being printed.
    if (card.loudness_lufs && std::isfinite(*card.loudness_lufs)) {
      meta += " \u00b7 " + number("%.1f LUFS", *card.loudness_lufs);
    }
    const std::string picture = form_picture(card, loudest_db);
    html += "<section class=\"card\" id=\"beat-" + std::to_string(card.beat) +
            "\" data-seconds=\"" + number("%.3f", card.seconds) + "\"><div class=\"top\">"
            "<span class=\"num\">#" + std::to_string(card.beat) + "</span><span class=\"title\">" +
            escaped(card.key) + "</span><span class=\"meta\">" + meta + "</span></div>" +
            chord_chips(card.chords) + picture +
            // The header only, so the player knows the length before play.
            "<audio controls preload=\"metadata\" src=\"" + escaped(href_of(card.file)) +
            "\"></audio>" + files_line(card) + "<div class=\"daw\">In a DAW: set <b>Sound</b> to <b>" +
            escaped(card.style_name) + "</b> and <b>Beat number</b> to <b>" +
            std::to_string(card.beat) + "</b>, at a project tempo of " +
            number("%g", double(card.tempo)) + " BPM</div></section>\n";
  }
  // The script comes after the cards because it collects them as soon as it runs.
  html += "</main>\n<script>" + std::string(kScript) + "</script></body></html>\n";
  return html;
}

}  // namespace tarvoku::cli
