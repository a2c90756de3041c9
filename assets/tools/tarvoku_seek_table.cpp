// Writes the seek table of a SampleCodec stream, so that the stream decodes
// on every core: a point every 64 blocks (16384 samples).
//   tarvoku-seek-table STREAM OUTPUT
// The embedded set's is samples/sample_set.seek; the forge writes it beside
// every set it packs, and this writes it for a set packed another way (a
// test compares the two; a stale table only makes the set decode in one pass).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "tarvoku/sample_codec.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tarvoku-seek-table STREAM OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.is_open() || !tarvoku::encoded_sample_count(stream)) {
    std::cerr << "tarvoku-seek-table: cannot read a stream from " << argv[1] << "\n";
    return 1;
  }
  const tarvoku::SeekTable table = tarvoku::find_seek_points(stream, tarvoku::kSeekPointSpacing);
  const std::vector<std::uint8_t> bytes = tarvoku::seek_table_bytes(table);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "tarvoku-seek-table: cannot write " << argv[2] << "\n";
    std::remove(argv[2]);
    return 1;
  }
  std::cout << table.points.size() << " seek points -> " << argv[2] << "\n";
  return 0;
}
