#include "storage/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace welinor {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The examples of FIPS 180-4 and its companion test vectors, handed in whole and
// in pieces of every size that meets a block's edge differently.
TEST(Sha256, GivesTheStandardsDigests) {
  const struct {
    std::string message;
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 55, 56 and 64 bytes: the length just fits, just does not, a whole block.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const auto& c : cases) {
    Sha256 whole;
    whole.Add(Bytes(c.message));
    EXPECT_EQ(whole.FinishHex(), c.digest) << c.message.size();
    for (const std::size_t piece : {1, 3, 63, 64, 65, 1025}) {
      if (c.message.size() > 100000 && piece < 63) continue;
      Sha256 pieces;
      for (std::size_t at = 0; at < c.message.size(); at += piece)
        pieces.Add(Bytes(std::string_view(c.message).substr(at, piece)));
      EXPECT_EQ(pieces.FinishHex(), c.digest) << c.message.size() << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace welinor
