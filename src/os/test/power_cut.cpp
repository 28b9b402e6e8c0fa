/*
 * Replays a trace of file operations over a starting tree and works out the disk contents a power
 * cut could leave. While it is built, the model records each version of a file's data and each
 * change of names, and then lists what is still uncertain as choices. A vector with one option per
 * choice, in the same order, describes one outcome, which Build turns into a tree.
 * StatesAfterPowerCut supplies these vectors, all combinations when they fit the limit and
 * otherwise a selection, and drops trees already seen.
 */
#include "os/test/power_cut.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "os/test/power_trace.h"

namespace handover::fake {
namespace {

constexpr int kNoEntry = -1;

// A file or a directory, whatever names it has.
struct Node {
  bool directory = false;
  std::uint64_t volume = 0;  // a file's identity
  std::uint64_t index = 0;
  std::vector<std::string> versions;  // a file's data after each write
  std::vector<std::size_t> written;   // the trace's event of each version
  // An index into versions. Older data can't come back, so a file with versions 0 to 3 and flushed
  // 1 has three possible contents.
  std::size_t flushed = 0;            // the version on the disk for certain
};

// A change of names in one directory: each name now leads to that node,
// or to none.
struct NameChange {
  std::string directory;
  std::vector<std::pair<std::string, int>> names;
  std::size_t event = 0;
  bool durable = false;  // the directory was flushed after it
};

// One choice of the model: a change of names kept (1) or lost (0), or a
// file's writes kept up to version flushed + option.
struct Choice {
  int change = -1;  // the change's number, or -1
  int node = -1;    // else the file's
  // Options run from 0, which keeps the least, to options - 1, which keeps the most.
  int options = 2;
};

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

class Model {
 public:
  // The whole trace is applied before any choice is collected, since a later flush can make an
  // earlier change durable or raise a file's flushed version.
  Model(const DiskTree& durable, const std::vector<TraceEvent>& trace) {
    for (const auto& [name, entry] : durable) {
      Node node;
      node.directory = entry.directory;
      node.volume = entry.volume;
      node.index = entry.index;
      if (!node.directory) {
        node.versions = {entry.content};
        node.written = {0};
      }
      initial_[name] = Add(node);
    }
    // live_ follows the names as the running program saw them, while initial_ stays the base on
    // which Build replays the kept changes.
    live_ = initial_;
    for (std::size_t i = 0; i < trace.size(); ++i) Apply(trace[i], i);
    for (std::size_t c = 0; c < changes_.size(); ++c) {
      if (!changes_[c].durable) choices_.push_back({static_cast<int>(c), -1, 2});
    }
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
      const Node& node = nodes_[n];
      // A choice needs at least two candidates: 3 versions with flushed 0 give 3 options, and a
      // file whose newest version is flushed gives no choice.
      if (!node.directory && node.versions.size() > node.flushed + 1) {
        choices_.push_back(
            {-1, static_cast<int>(n), static_cast<int>(node.versions.size() - node.flushed)});
      }
    }
  }

  const std::vector<Choice>& Choices() const { return choices_; }

  // The option of each choice as of the trace's event `end`: what came
  // before it kept, nothing after.
  std::vector<int> AsOf(std::size_t end) const {
    std::vector<int> options;
    for (const Choice& choice : choices_) {
      if (choice.change >= 0) {
        options.push_back(changes_[static_cast<std::size_t>(choice.change)].event < end ? 1 : 0);
      } else {
        const Node& node = nodes_[static_cast<std::size_t>(choice.node)];
        int option = 0;
        for (std::size_t v = node.flushed + 1; v < node.versions.size(); ++v) {
          if (node.written[v] < end) option = static_cast<int>(v - node.flushed);
        }
        options.push_back(option);
      }
    }
    return options;
  }

  // The directory of each choice that changes names; "\n" (no name of one)
  // for a file's data.
  std::string DirectoryOfChoice(const Choice& choice) const {
    return choice.change >= 0 ? changes_[static_cast<std::size_t>(choice.change)].directory
                              : std::string("\n");
  }

  // Starts from everything kept and lowers only what a choice covers, so durable changes and files
  // without a choice keep their final state. The options must match choices_ index by index.
  DiskTree Build(const std::vector<int>& options) const {
    std::vector<bool> kept(changes_.size(), true);
    std::vector<std::size_t> version(nodes_.size(), 0);
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
      if (!nodes_[n].versions.empty()) version[n] = nodes_[n].versions.size() - 1;
    }
    for (std::size_t i = 0; i < choices_.size(); ++i) {
      const Choice& choice = choices_[i];
      if (choice.change >= 0) {
        kept[static_cast<std::size_t>(choice.change)] = options[i] != 0;
      } else {
        const std::size_t n = static_cast<std::size_t>(choice.node);
        version[n] = nodes_[n].flushed + static_cast<std::size_t>(options[i]);
      }
    }
    std::map<std::string, int> names = initial_;
    // Kept changes are replayed in trace order, so a later one wins for the same name. They hold
    // node numbers, not names, so a kept rename still leads to its file when the file's creation
    // was lost.
    for (std::size_t c = 0; c < changes_.size(); ++c) {
      if (!kept[c]) continue;
      for (const auto& [name, node] : changes_[c].names) names[name] = node;
    }
    DiskTree tree;
    for (const auto& [name, node] : names) {
      // An entry whose parent directory was lost is left out, even if its own change was kept.
      if (node == kNoEntry || !Reachable(names, name)) continue;
      const Node& entry = nodes_[static_cast<std::size_t>(node)];
      DiskEntry& kept = tree[name];
      kept.directory = entry.directory;
      if (!entry.directory) {
        kept.content = entry.versions[version[static_cast<std::size_t>(node)]];
        kept.volume = entry.volume;
        kept.index = entry.index;
      }
    }
    return tree;
  }

 private:
  // Returns the node's number. Nodes are never removed, so the number stays valid, but a reference
  // into nodes_ may not survive another Add.
  int Add(Node node) {
    nodes_.push_back(std::move(node));
    return static_cast<int>(nodes_.size() - 1);
  }

  int Live(const std::string& name) const {
    const auto it = live_.find(name);
    return it == live_.end() ? kNoEntry : it->second;
  }

  void Change(const std::string& name, int node, std::size_t event) {
    changes_.push_back({DirectoryOf(name), {{name, node}}, event, false});
    live_[name] = node;
  }

  void Write(int node, const std::string& content, std::size_t event) {
    nodes_[static_cast<std::size_t>(node)].versions.push_back(content);
    nodes_[static_cast<std::size_t>(node)].written.push_back(event);
  }

  void Apply(const TraceEvent& e, std::size_t i) {
    switch (e.op) {
      case TraceOp::kCreate: {
        // Created empty, then written.
        Node node;
        node.volume = e.volume;
        node.index = e.index;
        node.versions = {std::string()};
        node.written = {i};
        const int created = Add(node);
        Write(created, e.content, i);
        Change(e.path, created, i);
        return;
      }
      case TraceOp::kWrite: {
        const int node = Live(e.path);
        if (node == kNoEntry || nodes_[static_cast<std::size_t>(node)].directory) {
          // A write to a name with no live file counts as a creation under the same event number,
          // with its identity left at 0.
          Apply({TraceOp::kCreate, e.path, std::string(), e.content}, i);
        } else {
          Write(node, e.content, i);
        }
        return;
      }
      case TraceOp::kRename: {
        // Only files are renamed in an update (never a directory, whose
        // entries would move with it).
        const int node = Live(e.path);
        if (DirectoryOf(e.path) == DirectoryOf(e.path2)) {
          // One change of the directory's names: both or neither.
          changes_.push_back(
              {DirectoryOf(e.path), {{e.path, kNoEntry}, {e.path2, node}}, i, false});
          live_[e.path] = kNoEntry;
          live_[e.path2] = node;
        } else {
          // Two directories reach the disk independently, so this is two changes, and an outcome
          // may show the file under both names, one or neither.
          Change(e.path, kNoEntry, i);
          Change(e.path2, node, i);
        }
        return;
      }
      case TraceOp::kDelete:
        // The node itself stays, so an outcome that loses the deletion can still show the file.
        Change(e.path, kNoEntry, i);
        return;
      case TraceOp::kMakeDirectory: {
        Node node;
        node.directory = true;
        Change(e.path, Add(node), i);
        return;
      }
      case TraceOp::kFlushFile: {
        const int node = Live(e.path);
        if (node != kNoEntry && !nodes_[static_cast<std::size_t>(node)].directory) {
          Node& file = nodes_[static_cast<std::size_t>(node)];
          file.flushed = file.versions.size() - 1;
        }
        return;
      }
      case TraceOp::kFlushDirectory:
        // Only changes recorded so far are marked, so a later one in the same directory is
        // uncertain again. Names in deeper directories aren't covered.
        for (NameChange& change : changes_) {
          if (change.directory == e.path) change.durable = true;
        }
        return;
    }
  }

  // Every directory above the name is there.
  static bool Reachable(const std::map<std::string, int>& names, const std::string& name) {
    // Goes up one level at a time: "a/b/c" needs "a/b" and then "a". The traced folder itself, the
    // empty name, is taken to exist.
    for (std::string parent = DirectoryOf(name); !parent.empty(); parent = DirectoryOf(parent)) {
      const auto it = names.find(parent);
      if (it == names.end() || it->second == kNoEntry) return false;
    }
    return true;
  }

  std::vector<Node> nodes_;
  std::map<std::string, int> initial_;
  std::map<std::string, int> live_;
  std::vector<NameChange> changes_;
  std::vector<Choice> choices_;
};

}  // namespace

PowerCutStates StatesAfterPowerCut(const DiskTree& durable, const std::vector<TraceEvent>& trace,
                                   std::size_t limit) {
  const Model model(durable, trace);
  const std::vector<Choice>& choices = model.Choices();
  PowerCutStates result;
  // The product is a double, so very many choices don't overflow an integer. Without any choice it
  // stays 1, for the single outcome.
  for (const Choice& choice : choices) result.choices *= choice.options;
  std::set<DiskTree> seen;
  auto add = [&](const std::vector<int>& options) {
    DiskTree tree = model.Build(options);
    if (seen.insert(tree).second) result.states.push_back(std::move(tree));
  };
  std::vector<int> lowest(choices.size(), 0);
  std::vector<int> highest;
  for (const Choice& choice : choices) highest.push_back(choice.options - 1);
  if (result.choices <= static_cast<double>(limit)) {
    // Every one, counted in mixed radix.
    std::vector<int> options = lowest;
    // The first position runs fastest: with 2 and 3 options the order is 00, 10, 01, 11, 02, 12.
    // The count ends when the carry passes the last position, so an empty vector is still built
    // once.
    for (;;) {
      add(options);
      std::size_t i = 0;
      while (i < options.size() && ++options[i] == choices[i].options) options[i++] = 0;
      if (i == options.size()) break;
    }
    return result;
  }
  result.all_built = false;
  add(lowest);
  add(highest);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    for (int option = 0; option < choices[i].options; ++option) {
      // Each option is tried with all other choices at their highest and then at their lowest,
      // which also covers a file's middle versions.
      std::vector<int> alone = highest;
      alone[i] = option;
      add(alone);
      alone = lowest;
      alone[i] = option;
      add(alone);
    }
  }
  std::set<std::string> directories;
  for (const Choice& choice : choices) directories.insert(model.DirectoryOfChoice(choice));
  for (const std::string& directory : directories) {
    std::vector<int> lost = highest;
    std::vector<int> kept = lowest;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (model.DirectoryOfChoice(choices[i]) != directory) continue;
      lost[i] = 0;
      kept[i] = choices[i].options - 1;
    }
    add(lost);
    add(kept);
  }
  for (std::size_t end = 0; end <= trace.size(); ++end) add(model.AsOf(end));
  // A fixed seed: the same states on every run.
  std::uint64_t seed = 0x9E3779B97F4A7C15u;
  for (std::size_t drawn = 0; drawn < limit; ++drawn) {
    std::vector<int> options;
    for (const Choice& choice : choices) {
      // The unsigned product wraps modulo 2^64, as this kind of generator needs. Its low bits
      // repeat after short periods, so the draw below uses the upper 31.
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      options.push_back(
          static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(choice.options)));
    }
    add(options);
  }
  return result;
}

}  // namespace handover::fake
