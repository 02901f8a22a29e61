// The codec's dictionary driven code by code through ExpandCode and AddEntries, the update that
// the decoder and the encoder run, with the reference decoder's dictionary driven alongside and
// compared with it after every step.
#include "codec/code_dictionary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/codec/dictionary_state.h"
#include "tests/codec/reference_decoder.h"

namespace zorva {
namespace {

// Drives both dictionaries the way a decoder does, code after code.
class DictionaryDriver {
 public:
  DictionaryDriver() : dict(new CodeDictionary), reference(new reference::Dictionary) {
    dict->Reset();
    reference->Reset();
  }

  // Decodes `code`; the two dictionaries must agree afterwards, string included.
  std::string Decode(Code code) {
    uint8_t out[MAX_STRING_LENGTH];
    const int length = ExpandCode(dict->records, code, out);
    EXPECT_EQ(reference->ExpandCode(code), length);
    const std::string string(reinterpret_cast<const char*>(out), size_t(length));
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(reference->StackString(length)), size_t(length)),
        string);
    AddEntriesToBoth(out, length, prev, prevLength);
    prev = code;
    prevLength = length;
    return string;
  }

  // AddEntries on both, with the state compared afterwards.
  void AddEntriesToBoth(const uint8_t* string, int length, Code prevCode, int prevCodeLength) {
    if (prevCode != NO_CODE) {
      NoChildIndex noIndex;
      AddEntries(dict->records, dict->children, noIndex, dict->nextFreeCode, dict->takeOvers,
                 prevCode, prevCodeLength, string, length);
    }
    reference->AddEntries(string, length, prevCode, prevCodeLength);
    if (compareEveryStep) ExpectSameState();
  }

  void ExpectSameState() const {
    EXPECT_TRUE(StateOf(*dict) == StateOf(*reference)) << "the dictionaries differ";
  }

  // The child of parentCode for `byte` as the reference finds it; the codec's child bits must say
  // the same.
  Code ChildOf(Code parentCode, int byte) const {
    Code child = reference->FindChild(parentCode, byte);
    EXPECT_EQ(dict->HasChild(parentCode, byte), child != NO_CODE);
    return child;
  }

  std::string StringOf(Code code) const {
    std::string s;
    for (Code c = code; c != NO_CODE; c = dict->records[c].parent)
      s.insert(s.begin(), char(dict->records[c].suffix));
    return s;
  }

  std::vector<Code> RecencyFromHead() const {
    std::vector<Code> order;
    for (Code c = dict->Head(); c != CodeDictionary::LIST_END; c = dict->records[c].newer)
      order.push_back(c);
    return order;
  }
  Code Tail() const { return dict->records[CodeDictionary::LIST_END].older; }

  std::unique_ptr<CodeDictionary> dict;
  std::unique_ptr<reference::Dictionary> reference;
  Code prev = NO_CODE;
  int prevLength = 0;
  // Long walks compare the whole dictionaries at checkpoints only.
  bool compareEveryStep = true;
};

TEST(CodeDictionary, ResetLeavesLiteralsOnly) {
  DictionaryDriver d;
  d.Decode('x');
  d.Decode('y');
  d.dict->Reset();
  d.reference->Reset();
  EXPECT_EQ(d.dict->nextFreeCode, 256);
  EXPECT_EQ(d.dict->Head(), CodeDictionary::LIST_END);
  EXPECT_EQ(d.Tail(), CodeDictionary::LIST_END);
  EXPECT_EQ(d.dict->codeWidth, 1);
  EXPECT_EQ(d.dict->widthThreshold, 2);
  EXPECT_EQ(d.dict->takeOvers, 0u);
  for (Code c = 0; c < 256; ++c) {
    ASSERT_EQ(d.dict->records[c].parent, NO_CODE);
    ASSERT_EQ(d.dict->records[c].suffix, c);
    ASSERT_EQ(d.dict->records[c].length, 1);
    for (int b = 0; b < 256; ++b) ASSERT_FALSE(d.dict->HasChild(c, b));
  }
  EXPECT_TRUE(StateOf(*d.dict) == StateOf(*d.reference));
  EXPECT_EQ(d.Decode('q'), "q");
}

// Entries extend the previous string by single bytes of the current one, not by its prefixes.
TEST(CodeDictionary, EntriesAndRecencyFollowTheWorkedSequence) {
  DictionaryDriver d;
  struct Step {
    Code code;
    const char* decodes;
    std::vector<std::pair<Code, const char*>> made;
  };
  const Step steps[] = {
      {'a', "a", {}},
      {'b', "b", {{256, "ab"}}},
      {256, "ab", {{257, "ba"}, {258, "bb"}}},
      {258, "bb", {{259, "abb"}}},
      {257, "ba", {{260, "bbb"}, {261, "bba"}}},
  };
  for (const Step& s : steps) {
    Code before = d.dict->nextFreeCode;
    EXPECT_EQ(d.Decode(s.code), s.decodes);
    ASSERT_EQ(d.dict->nextFreeCode - before, Code(s.made.size())) << "after code " << s.code;
    for (const auto& [code, text] : s.made) EXPECT_EQ(d.StringOf(code), text);
  }
  EXPECT_EQ(d.RecencyFromHead(), (std::vector<Code>{259, 256, 260, 261, 258, 257}));
  EXPECT_EQ(d.Tail(), 257);
}

TEST(CodeDictionary, ExistingChildMakesNoEntry) {
  DictionaryDriver d;
  d.Decode('a');
  d.Decode('a');  // 256 = "aa"
  EXPECT_EQ(d.dict->nextFreeCode, 257);
  d.Decode(256);  // prev 'a' already has the child 'a'
  EXPECT_EQ(d.dict->nextFreeCode, 257);
  d.Decode(256);  // 257 = "aaa"
  EXPECT_EQ(d.dict->nextFreeCode, 258);
  EXPECT_EQ(d.StringOf(257), "aaa");
  d.Decode(257);  // 256's child for 'a' is 257
  EXPECT_EQ(d.dict->nextFreeCode, 258);
}

// Builds a chain of entries whose string has `length` bytes: "a", "aa", ... by repeating codes.
Code ChainOfLength(DictionaryDriver& d, int length) {
  d.Decode('a');
  d.Decode('a');
  Code c = 256;  // "aa"
  for (int len = 2; len < length; ++len) {
    d.Decode(c);
    d.Decode(c);  // makes c + 'a'
    c = d.ChildOf(c, 'a');
  }
  return c;
}

TEST(CodeDictionary, LongPreviousStringLimitsNewEntries) {
  struct Case {
    int prevLength;
    int expectedEntries;
  };
  const Case cases[] = {{100, 0}, {99, 1}, {98, 2}, {97, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prevLength);
    DictionaryDriver d;
    Code longCode = ChainOfLength(d, c.prevLength);
    ASSERT_EQ(d.StringOf(longCode).size(), size_t(c.prevLength));
    d.Decode(longCode);
    Code before = d.dict->nextFreeCode;
    // Four bytes the chain has no child for: only the first 100 - prevLength are considered.
    const uint8_t string[] = {'w', 'x', 'y', 'z'};
    d.AddEntriesToBoth(string, 4, longCode, c.prevLength);
    EXPECT_EQ(d.dict->nextFreeCode - before, c.expectedEntries);
  }
}

// Decodes codes from a fixed pseudo-random walk until every entry code is taken and many are
// taken over; checks the structural rules after each step.
TEST(CodeDictionary, TakeOverReusesTheLeastRecentlyUsedLeaf) {
  DictionaryDriver d;
  d.compareEveryStep = false;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  int takeOverChecks = 0;
  for (int step = 0; step < 60000; ++step) {
    Code code;
    if (d.dict->nextFreeCode > 256 && next() % 4 != 0) {
      code = 256 + Code(next() % uint32_t(d.dict->nextFreeCode - 256));
    } else {
      code = Code(next() % 4) + 'a';
    }
    Code head = d.dict->Head();
    Code prevCode = d.prev;
    bool full = d.dict->nextFreeCode == DICTIONARY_SIZE;
    uint32_t takeOversBefore = d.dict->takeOvers;
    if (full) {
      for (int b = 0; b < 256; ++b) ASSERT_FALSE(d.dict->HasChild(head, b)) << "the head is a leaf";
    }
    d.Decode(code);
    if (full && code != head && d.dict->takeOvers > takeOversBefore) {
      // The old head (unless the code just read was the head itself, which moved it to the
      // tail) now stands for a new string under the previous code.
      EXPECT_EQ(d.dict->records[head].parent, prevCode) << "step " << step;
      ++takeOverChecks;
    }
    if (step % 5000 == 0) {
      d.ExpectSameState();
      // Every entry is in the recency list once, behind none of its descendants.
      std::vector<Code> order = d.RecencyFromHead();
      ASSERT_EQ(order.size(), size_t(d.dict->nextFreeCode - 256));
      std::vector<int> rank(DICTIONARY_SIZE, -1);
      for (size_t i = 0; i < order.size(); ++i) rank[size_t(order[i])] = int(i);
      for (Code c : order) {
        Code p = d.dict->records[c].parent;
        if (p >= 256) {
          ASSERT_LT(rank[size_t(c)], rank[size_t(p)]);
        }
        ASSERT_EQ(d.ChildOf(p, d.dict->records[c].suffix), c);
        ASSERT_EQ(d.StringOf(c).size(), size_t(d.dict->records[c].length));
        ASSERT_LE(d.StringOf(c).size(), size_t(MAX_STRING_LENGTH));
      }
    }
  }
  d.ExpectSameState();
  EXPECT_EQ(d.dict->nextFreeCode, DICTIONARY_SIZE);
  EXPECT_GT(takeOverChecks, 1000);
}

TEST(CodeDictionary, EntryUnderTheHeadBecomesTheHead) {
  DictionaryDriver d;
  for (Code c : {Code('a'), Code('b'), Code('c'), Code(256), Code(257)}) d.Decode(c);
  // Make an entry under the least recently used entry.
  Code head = d.dict->Head();
  ASSERT_NE(head, CodeDictionary::LIST_END);
  const uint8_t z = 'z';
  d.AddEntriesToBoth(&z, 1, head, int(d.StringOf(head).size()));
  Code made = d.ChildOf(head, 'z');
  ASSERT_NE(made, NO_CODE);
  EXPECT_EQ(d.dict->Head(), made);
  EXPECT_EQ(d.dict->records[made].newer, head);
}

}  // namespace
}  // namespace zorva
