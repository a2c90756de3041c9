// Packs mono 16-bit PCM WAV recordings, in the order given, into one
// SampleCodec stream.
//   tarvoku-pack -o OUTPUT [--list LISTFILE] [INPUT.wav ...]
// A list file names one recording per line (relative to the list file);
// blank lines and lines starting with '#' are skipped. Nothing is written
// unless every input is readable, mono, 16-bit PCM WAV at 32000 Hz.
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tarvoku/sample_packer.h"

namespace {

namespace fs = std::filesystem;

// Recordings at another rate are refused, not resampled.
constexpr int kBankRate = 32000;

struct Options {
  std::string output;
  std::vector<std::string> inputs;
};

void usage() {
  std::cerr << "usage: tarvoku-pack -o OUTPUT [--list LISTFILE] [INPUT.wav ...]\n";
}

// Appends to `inputs` where the option stands, so listed and directly named recordings keep their
// command-line order. That order fixes the offsets in the packed stream.
bool read_list(const std::string& list_path, std::vector<std::string>& inputs) {
  std::ifstream list(list_path);
  if (!list) {
    std::cerr << "tarvoku-pack: cannot read list file " << list_path << "\n";
    return false;
  }
  // Relative entries are resolved from the list's own directory, so the working directory does not
  // matter to them.
  const fs::path base = fs::path(list_path).parent_path();
  std::string line;
  while (std::getline(list, line)) {
    // getline leaves the carriage return of a CRLF line, which would otherwise become part of the
    // file name.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') {
      continue;
    }
    const auto last = line.find_last_not_of(" \t");
    // Only the ends are trimmed; spaces inside a name survive.
    const fs::path entry = line.substr(first, last - first + 1);
    inputs.push_back((entry.is_absolute() ? entry : base / entry).string());
  }
  return true;
}

// An empty result tells main to stop with status 2, and the message has already been printed. A
// request for help ends the same way.
std::optional<Options> parse_args(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Tested before either option is handled, so the ++i below cannot step past the last argument.
    if ((arg == "-o" || arg == "--list") && i + 1 >= argc) {
      std::cerr << "tarvoku-pack: " << arg << " needs a value\n";
      return std::nullopt;
    }
    if (arg == "-o") {
      options.output = argv[++i];
    } else if (arg == "--list") {
      if (!read_list(argv[++i], options.inputs)) {
        return std::nullopt;
      }
    } else if (arg == "-h" || arg == "--help") {
      usage();
      return std::nullopt;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "tarvoku-pack: unknown option " << arg << "\n";
      return std::nullopt;
    } else {
      options.inputs.push_back(arg);
    }
  }
  if (options.output.empty() || options.inputs.empty()) {
    usage();
    return std::nullopt;
  }
  return options;
}

// Appends one recording's samples; false (with a message) when it is not
// a readable mono 16-bit PCM WAV file at the bank rate.
bool read_recording(const std::string& path, std::vector<std::int32_t>& samples) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    // There is no handle after a failed open, so libsndfile is asked with a null one for the error
    // of that open.
    std::cerr << "tarvoku-pack: " << path << ": cannot read: " << sf_strerror(nullptr) << "\n";
    return false;
  }
  // The format word packs container and encoding into separate bits, so each is masked out before
  // comparing.
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  std::string problem;
  if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) {
    problem = "not a WAV file";
  } else if (info.channels != 1) {
    problem = "has " + std::to_string(info.channels) + " channels, needs mono";
  } else if (subtype != SF_FORMAT_PCM_16) {
    problem = "is not 16-bit PCM";
  } else if (info.samplerate != kBankRate) {
    problem = "is at " + std::to_string(info.samplerate) + " Hz, needs " +
              std::to_string(kBankRate) + " Hz";
  }
  if (!problem.empty()) {
    std::cerr << "tarvoku-pack: " << path << ": " << problem << "\n";
    sf_close(file);
    return false;
  }
  // The file is known to be mono here, so frames and samples are the same count.
  std::vector<short> buffer(static_cast<std::size_t>(info.frames));
  const sf_count_t got = sf_read_short(file, buffer.data(), info.frames);
  sf_close(file);
  if (got != info.frames) {
    std::cerr << "tarvoku-pack: " << path << ": read " << got << " of " << info.frames
              << " samples\n";
    return false;
  }
  // Printed before the insert, while samples.size() is still this recording's offset. Recordings
  // of 100 and 50 samples print "0 100" and "100 50".
  std::cout << samples.size() << ' ' << buffer.size() << ' ' << path << '\n';
  samples.insert(samples.end(), buffer.begin(), buffer.end());
  return true;
}

// Writes beside the target and then renames, so a failed write leaves an existing output as it
// was. The temporary name shares the directory, which keeps the rename within one file system.
bool write_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::string temp = path + ".tmp";
  {
    // The inner block ends the stream's life, so the file is closed before it is renamed.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::cerr << "tarvoku-pack: cannot write " << temp << "\n";
      // Closed before removal because some platforms refuse to delete an open file.
      out.close();
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::cerr << "tarvoku-pack: cannot write " << path << "\n";
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_args(argc, argv);
  if (!options) {
    // Status 2 means the arguments gave nothing to do; failures of input, packing or output return
    // 1.
    return 2;
  }
  // Prints "offset length path" per recording: the manifest's last columns.
  std::vector<std::int32_t> samples;
  // Every input is read before the output is touched, and the first bad one ends the run. Lines
  // for earlier recordings may already have been printed.
  for (const std::string& input : options->inputs) {
    if (!read_recording(input, samples)) {
      return 1;
    }
  }
  // Turns an exception from packing into a message and status 1.
  try {
    const auto bytes = tarvoku::pack_samples(samples);
    if (!write_atomically(options->output, bytes)) {
      return 1;
    }
    std::cout << samples.size() << " samples, " << bytes.size() << " bytes -> " << options->output
              << '\n';
  } catch (const std::exception& e) {
    std::cerr << "tarvoku-pack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
