/*
 * Makes the inputs, members, temporary files and hand-written code streams that codec tests run
 * on. Inputs come from fixed-seed generators, apart from the running program's own file, so a
 * failing case can be repeated. Decoded output and hand-built members both reach their vectors
 * through the one sink, AppendBytes. The stream builder advances a reference dictionary with each
 * code sent, because a code's width depends on the codes before it, and packs the collected bits
 * into bytes only when a member is asked for.
 */
#include "tests/codec/codec_test_util.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zorva {

std::vector<uint8_t> SampleText(size_t n) {
  static const char* const words[] = {
      "the ",        "setup ",     "package ",   "member ",  "decoder ", "of ",
      "and ",        "installer ", "window ",    "file ",    "a ",       "to ",
      "dictionary ", "code ",      "entry ",     "is ",      "in ",      "Windows ",
      "bitmap ",     "splash.\n",  "temporary ", "folder, ", "each ",    "byte "};
  std::vector<uint8_t> out;
  out.reserve(n);
  uint32_t seed = 1;
  while (out.size() < n) {
    // The unsigned product wraps modulo 2^32. The low bits of such a generator repeat quickly, so
    // the index comes from the upper half: the first seed is 1015568748, whose upper half 15496
    // leaves 16 modulo 24, and the text starts with "in ".
    seed = seed * 1664525u + 1013904223u;
    const char* w = words[(seed >> 16) % (sizeof words / sizeof words[0])];
    for (; *w != 0 && out.size() < n; ++w) out.push_back(uint8_t(*w));
  }
  return out;
}

// A xorshift generator, which stays at zero once there: `seed` must not be 0, or every byte would
// be 0.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (uint8_t& b : out) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b = uint8_t(seed >> 7);
  }
  return out;
}

std::vector<uint8_t> AllByteValues() {
  std::vector<uint8_t> v;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) v.push_back(uint8_t(round == 1 ? 255 - b : b));
  return v;
}

std::vector<uint8_t> OwnProgram(size_t maxSize) {
#ifdef _WIN32
  char path[260];
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::vector<uint8_t> program = ReadFileBytes(path);
#else
  std::vector<uint8_t> program = ReadFileBytes("/proc/self/exe");
#endif
  if (program.size() > maxSize) program.resize(maxSize);
  return program;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t>& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  cases.push_back({"empty", {}, 0});
  cases.push_back({"one byte", {0x41}, 0});
  cases.push_back({"two bytes", {0x00, 0xFF}, 0});
  cases.push_back({"long run of one byte", std::vector<uint8_t>(300000, 'a'), 0});
  cases.push_back({"run of zero bytes", std::vector<uint8_t>(70001, 0), 0});
  cases.push_back({"all byte values", AllByteValues(), 0});
  cases.push_back({"random bytes", RandomBytes(200000, 7), 1000});
  cases.push_back({"text", SampleText(600000), 1000});
  cases.push_back({"program file", OwnProgram(3000000), 1000});
  cases.push_back(
      {"text, noise, zeros",
       Concat({SampleText(100000), RandomBytes(100000, 99), std::vector<uint8_t>(5000, 0)}), 100});
  return cases;
}

std::vector<uint8_t> EncodeToMember(const std::vector<uint8_t>& data, int level) {
  std::vector<uint8_t> member;
  EncodeOptions options;
  options.level = level;
  EncodeBuffer(data.data(), data.size(), member, options);
  return member;
}

bool AppendBytes(void* context, const uint8_t* data, size_t size) {
  auto* v = static_cast<std::vector<uint8_t>*>(context);
  v->insert(v->end(), data, data + size);
  return true;
}

// Each byte is widened before its shift; as a plain int, a fourth byte of 0x80 or more would not
// fit when shifted by 24.
uint32_t DeclaredSize(const std::vector<uint8_t>& member) {
  return uint32_t(member[0]) | uint32_t(member[1]) << 8 | uint32_t(member[2]) << 16 |
         uint32_t(member[3]) << 24;
}

// `out` is replaced whatever the status, so after a failed decode it holds the bytes delivered
// until then.
DecodeResult DecodeMemory(const std::vector<uint8_t>& member, std::vector<uint8_t>* out) {
  std::vector<uint8_t> sink;
  DecodeResult r = DecodeMemberToSink(member.data(), member.size(), AppendBytes, &sink);
  if (out != nullptr) *out = std::move(sink);
  return r;
}

DecodeStatus StatusOf(const reference::Result& r) {
  // The order of the tests matters: an invalid code met after reading past the end counts as
  // truncation, since its bits were not all in the member.
  if (r.shortMember) return DecodeStatus::kShort;
  if (r.invalidCode) return r.readPastEnd ? DecodeStatus::kTruncated : DecodeStatus::kBadCode;
  return r.output.size() == r.declaredSize ? DecodeStatus::kOk : DecodeStatus::kOverrun;
}

std::string DecodeToString(const std::vector<uint8_t>& member) {
  std::vector<uint8_t> out;
  DecodeMemory(member, &out);
  return std::string(out.begin(), out.end());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void Put(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  WriteFile(path.string(), bytes);
}

// A file that cannot be opened gives an empty vector, the same as an empty file. The stream buffer
// iterators keep whitespace bytes, which formatted reading would skip.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string ReadFileString(const std::string& path) {
  std::vector<uint8_t> b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string text;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    text += two;
  }
  return text;
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto candidate =
        base / ("zorva-test-" + std::to_string(std::rand()) + "-" + std::to_string(counter++));
    std::error_code ec;
    // False when the name already exists, for instance from another process with the same rand()
    // sequence; the loop then tries the next name, so a directory is never shared.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

CodeStreamBuilder::CodeStreamBuilder() : dict_(new reference::Dictionary) {
  dict_->Reset();
}

void CodeStreamBuilder::Send(Code code) {
  // The width must be settled before the code is stored, as a decoder settles it before reading.
  ApplyWidthRule(dict_->nextFreeCode, dict_->codeWidth, dict_->widthThreshold);
  if (code < FIRST_ENTRY_CODE) {
    bits_.push_back({uint32_t(code), LITERAL_CODE_BITS});
  } else {
    // A leading 1 bit marks an entry, followed by its index in codeWidth bits. At width 2, index 2
    // gives 4 | 2 = 6, sent as the three bits 110.
    bits_.push_back(
        {(1u << dict_->codeWidth) | uint32_t(code - FIRST_ENTRY_CODE), 1 + dict_->codeWidth});
  }
  int length = dict_->ExpandCode(code);
  const uint8_t* s = dict_->StackString(length);
  decoded_.append(reinterpret_cast<const char*>(s), size_t(length));
  dict_->AddEntries(s, length, code == NO_CODE ? NO_CODE : prev_, prevLength_);
  // NO_CODE breaks the chain: neither it nor the code after it has a previous string to extend.
  if (code == NO_CODE) {
    prev_ = NO_CODE;
    prevLength_ = 0;
  } else {
    prev_ = code;
    prevLength_ = length;
  }
}

void CodeStreamBuilder::Literal(int byte) {
  Send(Code(byte));
}
void CodeStreamBuilder::Entry(Code code) {
  Send(code);
}

void CodeStreamBuilder::FillToWidth(int width) {
  // Literals stepping by an odd stride that changes every 256 codes never repeat a pair, so
  // each one adds an entry.
  int x = 0;
  for (int i = 0;; ++i) {
    // The rule runs on copies, because Send applies it to the dictionary itself when the next code
    // goes out.
    int nextWidth = dict_->codeWidth, threshold = dict_->widthThreshold;
    ApplyWidthRule(dict_->nextFreeCode, nextWidth, threshold);
    if (nextWidth >= width) return;
    Literal(x);
    // The stride is 1 for the first 256 literals, then 3, then 5. An odd stride visits all 256
    // values and brings x back to 0 for the next round.
    x = (x + 2 * (i / 256) + 1) & 0xFF;
  }
}

std::vector<uint8_t> CodeStreamBuilder::Member() {
  std::vector<uint8_t> member;
  ByteWriter out;
  out.AttachSink(AppendBytes, &member);
  // Low byte first, as DeclaredSize reads it. The value is the one set by the test, not the
  // decoded length, so the two may differ on purpose.
  for (int i = 0; i < DECLARED_SIZE_BYTES; ++i) out.WriteByte(uint8_t(declaredSize_ >> (8 * i)));
  BitWriter bw(out);
  for (const auto& [value, n] : bits_) bw.Put(value, n);
  bw.Finish();
  out.Detach();
  return member;
}

}  // namespace zorva
