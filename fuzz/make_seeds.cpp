// Writes the fuzz targets' seed corpora from the inputs the codec tests use:
//   zorva_make_seeds SEEDS_DIR
// SEEDS_DIR/<target>/ must exist; each seed is written as <name>.bin. The seeds stay small
// (a few KB, 16 KB at most), so that libFuzzer's mutations reach every part of them.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "codec/member_format.h"
#include "tests/codec/codec_test_util.h"
#include "tests/package/package_test_util.h"

namespace zorva {
namespace {

using Bytes = std::vector<uint8_t>;
using Seeds = std::vector<std::pair<std::string, Bytes>>;

// Gives 512 bytes, 0 up to 255 and then 255 down to 0, so each value occurs twice and 0xFF stands
// twice in a row in the middle.
Bytes AllByteValues() {
  Bytes v;
  for (int b = 0; b < 256; ++b) v.push_back(uint8_t(b));
  for (int b = 255; b >= 0; --b) v.push_back(uint8_t(b));
  return v;
}

// The plain inputs: the shapes the round-trip tests use, cut down to seed size.
Seeds PlainInputs() {
  // These go to the round_trip target as they are, and Members() encodes the non-empty ones, so an
  // input added or renamed here changes the decode_member seeds too.
  return {
      {"empty", {}},
      {"one_byte", {0x41}},
      {"two_bytes", {0x00, 0xFF}},
      {"text_200", SampleText(200)},
      {"text_3000", SampleText(3000)},
      {"random_1500", RandomBytes(1500, 7)},
      {"run_of_a", Bytes(5000, 'a')},
      {"zeros", Bytes(2000, 0)},
      {"all_byte_values", AllByteValues()},
      {"text_noise_zeros", Concat({SampleText(1000), RandomBytes(1000, 99), Bytes(500, 0)})},
  };
}

// Members: the decoder tests' worked examples, encoded inputs, and members damaged the ways a
// download damages them.
Seeds Members() {
  // Each row is the declared size, four bytes with the lowest first, then the code stream, read
  // from the top bit of each byte down. In two_literals, 0x20 0x90 0x80 splits into 0 01000001 and
  // 0 01000010: flag 0 means a literal in eight bits, so it spells "AB", the declared 2 bytes.
  // last_bit_past_the_end holds eight of the nine bits its literal needs; the reference decoder
  // takes the ninth as 1, which gives 0x41.
  Seeds seeds = {
      {"two_literals", {0x02, 0, 0, 0, 0x20, 0x90, 0x80}},
      {"entries_extend_by_single_bytes", {0x06, 0, 0, 0, 0x30, 0x98, 0xAC}},
      {"width_3_after_four_entries", {0x08, 0, 0, 0, 0x30, 0x98, 0xAD, 0x20}},
      {"runs_of_one_byte", {0x09, 0, 0, 0, 0x30, 0x98, 0x6A, 0x80}},
      {"crossing_string_written_whole", {0x03, 0, 0, 0, 0x30, 0x98, 0xA0}},
      {"last_bit_past_the_end", {0x01, 0, 0, 0, 0x20}},
      {"declared_size_0", {0, 0, 0, 0, 0xFF, 0x12}},
      {"entry_before_any_entry", {0x05, 0, 0, 0, 0xC0}},
      {"declared_size_cut", {0x05, 0}},
  };
  // The prefix keeps these names apart from the ones above: a name becomes a file name, so a
  // repeat would overwrite the earlier seed. The empty input is left out; declared_size_0 already
  // covers a member that decodes to nothing.
  for (const auto& [name, plain] : PlainInputs()) {
    if (!plain.empty()) seeds.push_back({"encoded_" + name, EncodeToMember(plain)});
  }
  // Random bytes fill all 3840 entries quickly: this member takes entries over.
  seeds.push_back({"encoded_random_take_overs", EncodeToMember(RandomBytes(12000, 3))});

  Bytes text = EncodeToMember(SampleText(3000));
  // The half that is kept includes the size field, so the member still declares the whole text
  // while its stream breaks off early.
  Bytes cut(text.begin(), text.begin() + long(text.size() / 2));
  seeds.push_back({"cut_in_half", cut});
  Bytes huge = cut;
  huge[0] = huge[1] = huge[2] = huge[3] = 0xFF;  // declares 4 GiB
  seeds.push_back({"declares_4_gib", huge});
  Bytes flipped = text;
  // Starting at byte 10 leaves the four size bytes and the first six stream bytes intact. Bytes
  // 10, 107, 204 and so on then have four bits inverted each.
  for (size_t i = 10; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
  seeds.push_back({"damaged_bits", flipped});

  // Width 12, NO_CODE, then a literal that makes no entry.
  CodeStreamBuilder b;
  b.FillToWidth(MAX_CODE_WIDTH);
  b.Entry(NO_CODE);
  b.Literal('q');
  // Has to follow the last code, because the size is taken from what the builder has decoded so
  // far.
  b.SetDeclaredSize(uint32_t(b.Decoded().size()));
  seeds.push_back({"no_code_at_width_12", b.Member()});
  return seeds;
}

using testing::FileSpec;
using testing::MakePackage;
using testing::PackageBytes;

// Packages: the shapes the package tests use, well-formed and broken, with real members.
Seeds Packages() {
  const Bytes installer = EncodeToMember(
      Concat({{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}, SampleText(300)}));
  const Bytes text = EncodeToMember(SampleText(1200));
  const Bytes noise = EncodeToMember(RandomBytes(400, 5));
  // Offsets and sizes in the records count encoded bytes. The installer lies at 0, the text at i
  // and the noise at i + t, so the records below depend on the order in which data is joined.
  const uint32_t i = uint32_t(installer.size());
  const uint32_t t = uint32_t(text.size());
  const uint32_t n = uint32_t(noise.size());
  const Bytes data = Concat({installer, text, noise});

  Seeds seeds;
  seeds.push_back({"empty_package", MakePackage({}, {}, {}).bytes()});
  seeds.push_back(
      {"one_directory_one_file", MakePackage({"\\d"}, {{"\\d\\f", 0, t}}, text).bytes()});
  // readme.txt and copy.txt share one member, and empty.txt has size 0, less than the four bytes a
  // declared size takes.
  seeds.push_back({"setup_tree", MakePackage({"\\data", "\\data\\img", "\\docs"},
                                             {{"\\Installer.exe", 0, i},
                                              {"\\data\\readme.txt", i, t},
                                              {"\\data\\img\\logo.bin", i + t, n},
                                              {"\\docs\\copy.txt", i, t},
                                              {"\\empty.txt", 0, 0}},
                                             data)
                                     .bytes()});
  // Negative counts read no records.
  seeds.push_back({"negative_counts", PackageBytes()
                                          .Number(0x80000000u)
                                          .Number(0xFFFFFFFFu)
                                          .Record("\\x", 0, 4)
                                          .Bytes(text)
                                          .bytes()});
  // Every record points at the same member at offset 0, so the records differ in nothing but their
  // names.
  seeds.push_back({"unsafe_names", MakePackage({"\\..", "up"},
                                               {{"\\..\\escape.txt", 0, t},
                                                {"noslash.txt", 0, t},
                                                {"\\a/../b.txt", 0, t},
                                                {"\\ok.txt", 0, t}},
                                               text)
                                       .bytes()});
  seeds.push_back(
      {"parent_after_child",
       MakePackage({"\\p\\c", "\\p"}, {{"\\p\\c\\f", 0, t}, {"\\p\\g", 0, t}}, text).bytes()});
  // The two "\f" records point at different members, so the content shows which one was taken.
  // "\d" is listed twice as a directory and once as a file.
  seeds.push_back({"duplicates_and_clashes",
                   MakePackage({"\\d", "\\d"}, {{"\\f", 0, t}, {"\\f", t, n}, {"\\d", 0, t}},
                               Concat({text, noise}))
                       .bytes()});
  seeds.push_back({"member_past_the_end", MakePackage({}, {{"\\f", 0, t + 5000}}, text).bytes()});
  // 0x80000000 is 2147483648, one more than a signed 32-bit number can hold.
  seeds.push_back({"member_at_2_gib", MakePackage({}, {{"\\f", 0x80000000u, t}}, text).bytes()});
  seeds.push_back(
      {"name_too_long", MakePackage({}, {{"\\" + std::string(300, 'n'), 0, t}}, text).bytes()});
  PackageBytes whole = MakePackage({"\\d"}, {{"\\d\\f", 0, t}}, text);
  // The cut is made on a copy, because the next seed needs the whole package.
  seeds.push_back({"catalogue_cut", PackageBytes(whole).Cut(20).bytes()});
  seeds.push_back({"member_damaged", [&] {
                     Bytes b = whole.bytes();
                     // The member's data ends the package, so b.size() - t is where it starts.
                     // Adding 8 passes over its size field and the first four stream bytes, which
                     // leaves the damage to the codes after them.
                     for (size_t k = b.size() - t + 8; k < b.size(); k += 31) b[k] ^= 0x5A;
                     return b;
                   }()});
  return seeds;
}

// Code stream bytes for the block boundary of the file target: they follow a fixed stream that
// has already filled the dictionary to width 12.
Seeds StreamTails() {
  const Bytes text = EncodeToMember(SampleText(2000));
  const Bytes noise = EncodeToMember(RandomBytes(600, 9));
  // The encoded streams lose their size field, since they continue a stream that has already
  // begun. In the zeros, each nine bits read from a code's start make the literal 0 at any width;
  // in the ones, a code is the flag and the highest offset its width can express.
  return {
      {"text_stream", Bytes(text.begin() + DECLARED_SIZE_BYTES, text.end())},
      {"noise_stream", Bytes(noise.begin() + DECLARED_SIZE_BYTES, noise.end())},
      {"zeros", Bytes(64, 0)},
      {"ones", Bytes(64, 0xFF)},
      {"random", RandomBytes(256, 21)},
  };
}

// Stops at the first failure and leaves the files written before it. An existing file of the same
// name is replaced.
bool WriteSeeds(const std::string& dir, const Seeds& seeds) {
  for (const auto& [name, bytes] : seeds) {
    std::string path = dir + "/" + name + ".bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
      std::fprintf(stderr, "make_seeds: %s: cannot create\n", path.c_str());
      return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write. It
    // also flushes, so a full disk may show only here.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
      std::fprintf(stderr, "make_seeds: %s: write failed\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace zorva

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zorva_make_seeds SEEDS_DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  // The first directory that fails ends the chain, and the later ones are not written. The exit
  // status is then 1, while 2 is kept for a wrong argument count.
  bool ok = zorva::WriteSeeds(dir + "/decode_member", zorva::Members()) &&
            zorva::WriteSeeds(dir + "/decode_file", zorva::StreamTails()) &&
            zorva::WriteSeeds(dir + "/round_trip", zorva::PlainInputs()) &&
            zorva::WriteSeeds(dir + "/unpack_package", zorva::Packages()) &&
            zorva::WriteSeeds(dir + "/qpk_inspect", zorva::Packages());
  return ok ? 0 : 1;
}
