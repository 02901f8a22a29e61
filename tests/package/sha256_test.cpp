// SHA-256 against published digests (FIPS 180-4's examples) and digests of messages whose
// lengths fall on either side of the padding's and the blocks' boundaries, given whole and in
// pieces of every awkward size.
#include "package/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codec/codec_test_util.h"

namespace zorva {
namespace {

// The digest of `message` given in pieces of `piece` bytes (0: all at once).
std::string Digest(const std::vector<uint8_t>& message, size_t piece) {
  Sha256 hash;
  if (piece == 0) piece = message.size() + 1;
  for (size_t at = 0; at < message.size(); at += piece) {
    hash.Update(message.data() + at, std::min(piece, message.size() - at));
  }
  uint8_t digest[SHA256_SIZE];
  hash.Finish(digest);
  return Hex(digest, SHA256_SIZE);
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// (i * 7 + 3) mod 256 for i below n.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + 3);
  return bytes;
}

TEST(Sha256, KnownDigestsWholeAndInPieces) {
  struct Case {
    const char* what;
    std::vector<uint8_t> message;
    const char* digest;
  };
  const Case cases[] = {
      {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", Bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"55 bytes: the padding fits", Pattern(55),
       "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {"56 bytes: the length needs a block of its own", Pattern(56),
       "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {"63 bytes", Pattern(63), "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {"64 bytes: one whole block", Pattern(64),
       "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {"65 bytes", Pattern(65), "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {"119 bytes", Pattern(119),
       "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
      {"1000 bytes", Pattern(1000),
       "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371"},
      {"a million a's", std::vector<uint8_t>(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t(0), size_t(1), size_t(3), size_t(55), size_t(63), size_t(64),
                         size_t(65), size_t(4096)}) {
      if (c.message.size() > 100000 && piece < 55) continue;  // a million calls tell nothing more
      EXPECT_EQ(Digest(c.message, piece), c.digest) << c.what << ", in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace zorva
