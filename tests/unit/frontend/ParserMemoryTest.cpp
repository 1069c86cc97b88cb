// What one parse costs in memory, and texts too long to parse: a small program
// must not pin a large node block, and an over-long text must be refused with an
// error instead of reading as an empty program.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "../../support/ResidentMemory.hpp"
#include "frontend/Expression.hpp"
#include "frontend/VeslParserContext.hpp"

namespace vexil {
namespace {

std::size_t heapBytesInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST(ParserMemory, KeptTreesOfSmallProgramsHoldLittleMemory) {
  VeslParserContext context;
  std::vector<Expression::Ptr> kept;
  const std::size_t before = heapBytesInUse();
  for (int i = 0; i < 1000; ++i) {
    VeslParserContext::ParseOutcome outcome = context.parse("var x = 1;");
    ASSERT_TRUE(outcome.root);
    kept.push_back(outcome.root);
  }
  const std::size_t held = heapBytesInUse() - before;
  // A few kilobytes a tree; a fixed 2 MiB block each would be 2 GB.
  EXPECT_LT(held, std::size_t{64} << 20);
}

using support::residentBytes;

// Nodes of the first `count` statements (trees that share no nodes).
std::size_t nodesOf(const Expression::Children& statements, std::size_t count) {
  std::vector<const Expression*> pending;
  for (std::size_t i = 0; i < count; ++i) pending.push_back(statements[i].get());
  std::size_t nodes = 0;
  while (!pending.empty()) {
    const Expression* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    ++nodes;
    for (const Expression::Ptr& child : node->children) pending.push_back(child.get());
  }
  return nodes;
}

// The compiler lets go of each statement of a program once it is evaluated;
// the blocks of nodes that leaves empty must leave the process's memory then,
// not when the whole tree dies.
TEST(ParserMemory, StatementsLetGoGiveTheirMemoryBackAsTheyGo) {
  std::string program;
  for (int i = 0; i < 100000; ++i) {
    program += "var a" + std::to_string(i) + " = b * " + std::to_string(i) + " + 1;\n";
  }
  VeslParserContext context;
  VeslParserContext::ParseOutcome outcome = context.parse(program);
  ASSERT_TRUE(outcome.root);
  Expression::Children& statements = outcome.root->children;
  if (residentBytes() == 0) GTEST_SKIP() << "no resident size to read";
  const std::size_t released = statements.size() * 9 / 10;
  const std::size_t releasedNodeBytes = nodesOf(statements, released) * sizeof(Expression);
  const std::size_t before = residentBytes();
  for (std::size_t i = 0; i < released; ++i) statements[i].reset();
  const std::size_t after = residentBytes();
  // The tree takes more than a running compilation keeps (16 MiB): none
  // of its blocks stays pooled while the rest of the compilation runs.
  EXPECT_GT(before - after, releasedNodeBytes / 4 * 3) << before << " " << after;
}

TEST(ParserMemory, LargeProgramStillParsesWhole) {
  std::string program;
  for (int i = 0; i < 20000; ++i) program += "var a" + std::to_string(i) + " = " + std::to_string(i) + " * 2 + 1;\n";
  VeslParserContext context;
  VeslParserContext::ParseOutcome outcome = context.parse(program);
  ASSERT_TRUE(outcome.root);
  EXPECT_FALSE(context.hadSyntaxError());
}

// A text of 2 GiB and more, mapped without backing so that nothing is touched.
class OverlongText {
 public:
  explicit OverlongText(std::size_t bytes) : bytes_(bytes) {
    data_ = mmap(nullptr, bytes_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  }
  ~OverlongText() {
    if (data_ != MAP_FAILED) munmap(data_, bytes_);
  }
  bool mapped() const { return data_ != MAP_FAILED; }
  std::string_view view() const { return {static_cast<const char*>(data_), bytes_}; }

 private:
  std::size_t bytes_;
  void* data_;
};

TEST(ParserMemory, TextOfTwoGibibytesIsRefusedWithAnError) {
  for (std::size_t bytes : {std::size_t{1} << 31, (std::size_t{1} << 32) + 10}) {
    OverlongText text(bytes);
    if (!text.mapped()) GTEST_SKIP() << "cannot reserve address space";
    VeslParserContext context;
    std::vector<std::string> messages;
    context.setErrorCallback(
        [&](std::int32_t, const std::string& message) { messages.push_back(message); });
    VeslParserContext::ParseOutcome outcome = context.parse(text.view());
    EXPECT_TRUE(context.hadSyntaxError()) << bytes;
    EXPECT_FALSE(outcome.root);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(std::to_string(bytes)), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("too large"), std::string::npos) << messages[0];
  }
}

}  // namespace
}  // namespace vexil
