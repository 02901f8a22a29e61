#include "codec/code_dictionary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zorva {
namespace {

// Drives a dictionary the way the decoder does, code after code.
class DictionaryDriver {
 public:
  DictionaryDriver() : dict(new CodeDictionary) {}

  std::string Decode(Code code) {
    int length = dict->ExpandCode(code);
    const uint8_t* s = dict->StackString(length);
    dict->AddEntries(s, length, prev, prevLength);
    prev = code;
    prevLength = length;
    return std::string(reinterpret_cast<const char*>(s), size_t(length));
  }

  std::string StringOf(Code code) const {
    std::string s;
    for (Code c = code; c != NO_CODE; c = dict->parent[c]) s.insert(s.begin(), char(dict->suffix[c]));
    return s;
  }

  std::vector<Code> RecencyFromHead() const {
    std::vector<Code> order;
    for (Code c = dict->head; c != NO_CODE; c = dict->newer[c]) order.push_back(c);
    return order;
  }

  std::unique_ptr<CodeDictionary> dict;
  Code prev = NO_CODE;
  int prevLength = 0;
};

TEST(CodeDictionary, ResetLeavesLiteralsOnly) {
  DictionaryDriver d;
  d.Decode('x');
  d.Decode('y');
  d.dict->Reset();
  EXPECT_EQ(d.dict->nextFreeCode, 256);
  EXPECT_EQ(d.dict->head, NO_CODE);
  EXPECT_EQ(d.dict->tail, NO_CODE);
  EXPECT_EQ(d.dict->codeWidth, 1);
  EXPECT_EQ(d.dict->widthThreshold, 2);
  for (Code c = 0; c < 256; ++c) {
    ASSERT_EQ(d.dict->firstChild[c], NO_CODE);
    ASSERT_EQ(d.dict->parent[c], NO_CODE);
    ASSERT_EQ(d.dict->suffix[c], c);
    ASSERT_EQ(d.dict->LookupChild(c, 'y'), NO_CODE);
  }
  EXPECT_EQ(d.dict->ExpandCode('q'), 1);
  EXPECT_EQ(d.dict->StackString(1)[0], 'q');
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
  EXPECT_EQ(d.dict->tail, 257);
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
    c = d.dict->LookupChild(c, 'a');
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
    d.dict->AddEntries(string, 4, longCode, c.prevLength);
    EXPECT_EQ(d.dict->nextFreeCode - before, c.expectedEntries);
  }
}

// Decodes codes from a fixed pseudo-random walk until every entry code is taken and many are
// taken over; checks the structural rules after each step.
TEST(CodeDictionary, TakeOverReusesTheLeastRecentlyUsedLeaf) {
  DictionaryDriver d;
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
    Code head = d.dict->head;
    Code prevCode = d.prev;
    bool full = d.dict->nextFreeCode == DICTIONARY_SIZE;
    uint32_t takeOversBefore = d.dict->TakeOverCount();
    if (full) {
      ASSERT_EQ(d.dict->firstChild[head], NO_CODE) << "the head is always a leaf";
    }
    d.Decode(code);
    if (full && code != head && d.dict->TakeOverCount() > takeOversBefore) {
      // The old head (unless the code just read was the head itself, which moved it to the
      // tail) now stands for a new string under the previous code.
      EXPECT_EQ(d.dict->parent[head], prevCode) << "step " << step;
      ++takeOverChecks;
    }
    if (step % 5000 == 0) {
      // Every entry is in the recency list once, behind none of its descendants.
      std::vector<Code> order = d.RecencyFromHead();
      ASSERT_EQ(order.size(), size_t(d.dict->nextFreeCode - 256));
      std::vector<int> rank(DICTIONARY_SIZE, -1);
      for (size_t i = 0; i < order.size(); ++i) rank[size_t(order[i])] = int(i);
      for (Code c : order) {
        Code p = d.dict->parent[c];
        if (p >= 256) {
          ASSERT_LT(rank[size_t(c)], rank[size_t(p)]);
        }
        ASSERT_EQ(d.dict->LookupChild(p, d.dict->suffix[c]), c);
        ASSERT_EQ(d.dict->FindChild(p, d.dict->suffix[c]), c);
        ASSERT_LE(d.StringOf(c).size(), size_t(MAX_STRING_LENGTH));
      }
    }
  }
  EXPECT_EQ(d.dict->nextFreeCode, DICTIONARY_SIZE);
  EXPECT_GT(takeOverChecks, 1000);
}

TEST(CodeDictionary, EntryUnderTheHeadBecomesTheHead) {
  DictionaryDriver d;
  for (Code c : {Code('a'), Code('b'), Code('c'), Code(256), Code(257)}) d.Decode(c);
  // Make an entry under the least recently used entry.
  Code head = d.dict->head;
  ASSERT_NE(head, NO_CODE);
  const uint8_t z = 'z';
  d.dict->AddEntries(&z, 1, head, int(d.StringOf(head).size()));
  Code made = d.dict->LookupChild(head, 'z');
  ASSERT_NE(made, NO_CODE);
  EXPECT_EQ(d.dict->head, made);
  EXPECT_EQ(d.dict->newer[made], head);
}

}  // namespace
}  // namespace zorva
