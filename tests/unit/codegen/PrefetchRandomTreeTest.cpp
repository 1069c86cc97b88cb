// Random programs through the whole planner: whatever the shape of loops,
// branches and plays (empty waveforms included, whose loads may move
// anywhere, and among them the reload copies of loop bodies that would copy
// themselves for ever without the optimiser's bound on moves), planning
// ends, and when it succeeds every play is served by a
// load in the tree and filling succeeds.

#include <random>
#include <unordered_set>

#include "PlannerFixture.hpp"
#include "codegen/NodeStack.hpp"
#include "foundation/Exception.hpp"

namespace vexil::test {
namespace {

class RandomTrees : public PlannerTest {
 protected:
  // A chain of up to `length` nodes; bodies nest up to `depth` levels.
  std::vector<NodePtr> randomChain(std::mt19937& random, int length, int depth) {
    std::vector<NodePtr> nodes;
    const int count = 1 + static_cast<int>(random() % length);
    for (int i = 0; i < count; ++i) {
      const unsigned kind = random() % 10;
      if (kind < 5 || depth == 0) {
        nodes.push_back(play(waves[random() % waves.size()]));
      } else if (kind == 5) {
        nodes.push_back(add(commands->asmRate(static_cast<int>(random() % 3))));
      } else if (kind == 6) {
        nodes.push_back(add(commands->asmSetVarPlaceholder(R(100))));
      } else if (kind == 7) {
        const NodePtr loop = add(commands->asmLoopNode());
        linkBody(loop, randomChain(random, length, depth - 1), nullptr);
        nodes.push_back(loop);
      } else {
        const NodePtr branch = add(commands->asmBranchNode());
        const int alternatives = 1 + static_cast<int>(random() % 3);
        for (int a = 0; a < alternatives; ++a) {
          if (random() % 4 == 0) {
            branch->branches.push_back(nullptr);
          } else {
            linkBody(nullptr, randomChain(random, length, depth - 1), branch);
          }
        }
        nodes.push_back(branch);
      }
    }
    return nodes;
  }

  static void linkBody(const NodePtr& loop, const std::vector<NodePtr>& nodes,
                       const NodePtr& branch) {
    if (loop) {
      loop->loop = nodes.front();
      nodes.front()->parent = loop;
    } else {
      branch->branches.push_back(nodes.front());
      nodes.front()->parent = branch;
    }
    for (std::size_t i = 1; i < nodes.size(); ++i) {
      nodes[i - 1]->next = nodes[i];
      nodes[i]->parent = nodes[i - 1];
    }
  }

  std::unordered_set<const Node*> reachable() const {
    std::unordered_set<const Node*> nodes;
    NodeStack stack(root);
    while (const NodePtr node = stack.pop()) {
      nodes.insert(node.get());
      stack.pushChildren(*node);
    }
    return nodes;
  }

  std::vector<FrontWave> waves;
};

TEST_F(RandomTrees, EveryPlayIsServedAndFilled) {
  const AwgDeviceType targets[] = {AwgDeviceType::RASKTE, AwgDeviceType::KELMTE,
                                   AwgDeviceType::VANTOR};
  for (unsigned seed = 0; seed < 1000; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    useTarget(targets[seed % 3]);
    waves.clear();
    // Small, empty and large waveforms, so that loads are placed, merged,
    // moved and split.
    const std::size_t sizes[] = {0, 64, 0x3000, 0x9000, 0x48000};
    for (int i = 0; i < 4; ++i) {
      waves.push_back(wave("w" + std::to_string(i), sizes[random() % 5]));
    }
    // Short shallow programs and longer deeper ones.
    const bool small = seed % 2 != 0;
    const std::vector<NodePtr> program = randomChain(random, small ? 3 : 6, small ? 2 : 3);
    NodePtr last = root;
    for (const NodePtr& node : program) {
      chain(last, {node});
      last = node;
    }

    try {
      plan();
    } catch (const QXAWGCompilerException& e) {
      // A plan may fail, but only for want of cache space.
      EXPECT_STREQ(e.what(), "prefetch Error: cache memory full");
      continue;
    }
    const auto inTree = reachable();
    for (const AsmList::Asm& entry : list.entries) {
      const NodePtr node = entry.node;
      if (!node || node->type != Node::PLAY || !inTree.count(node.get())) continue;
      const NodePtr load = node->details().loadNode.lock();
      ASSERT_TRUE(load) << node->toString();
      EXPECT_TRUE(inTree.count(load.get())) << node->toString() << " is served from outside";
    }
    EXPECT_NO_THROW(prefetch->fillInPlaceholders(list));
  }
}

}  // namespace
}  // namespace vexil::test
