#include "sources/clash/yaml_document.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <QString>
#include <algorithm>
#include <istream>
#include <limits>
#include <streambuf>

#include "core/failures.h"

namespace tervane::app::yaml {
namespace {

// Lets yaml-cpp read the caller's text without a copy.
class ViewBuffer : public std::streambuf {
 public:
  explicit ViewBuffer(std::string_view text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

const std::string kBoolTag = "tag:yaml.org,2002:bool";
const std::string kNullTag = "tag:yaml.org,2002:null";

bool isBooleanSpelling(std::string_view text, bool value) {
  return value ? (text == "true" || text == "True" || text == "TRUE")
               : (text == "false" || text == "False" || text == "FALSE");
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

class Builder : public YAML::EventHandler {
 public:
  Builder(Document& document, const Limits& limits) : doc_(document), limits_(limits) {}

  void OnDocumentStart(const YAML::Mark& mark) override { start_ = mark; }
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    attach(mark, create(Document::Kind::null, anchor));
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    if (anchor >= anchors_.size() || !doc_.nodes_[anchors_[anchor]].complete) {
      // A node that refers to itself would make the tree a cycle.
      throw YAML::ParserException(mark, "alias refers to a node that is not finished");
    }
    attach(mark, anchors_[anchor]);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    const auto index = create(Document::Kind::scalar, anchor);
    auto& node = doc_.nodes_[index];
    node.scalar = value;
    if (tag == "?") {
      node.style = Document::Style::plain;
    } else if (tag == "!") {
      node.style = Document::Style::quoted;
    } else {
      node.style = Document::Style::tagged;
      node.tag = tag;
    }
    attach(mark, index);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(mark, Document::Kind::sequence, anchor);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(mark, Document::Kind::mapping, anchor);
  }
  void OnMapEnd() override { close(); }

  // Where the document's first token is.
  const YAML::Mark& start() const { return start_; }

 private:
  std::uint32_t create(Document::Kind kind, YAML::anchor_t anchor) {
    const auto index = static_cast<std::uint32_t>(doc_.nodes_.size());
    auto& node = doc_.nodes_.emplace_back();
    node.kind = kind;
    node.complete = kind == Document::Kind::null || kind == Document::Kind::scalar;
    if (anchor != YAML::NullAnchor) {
      if (anchors_.size() <= anchor) anchors_.resize(anchor + 1);
      anchors_[anchor] = index;
    }
    return index;
  }

  void attach(const YAML::Mark&, std::uint32_t index) {
    if (open_.empty()) {
      if (!doc_.hasRoot_) {
        doc_.root_ = index;
        doc_.hasRoot_ = true;
      }
      return;
    }
    doc_.nodes_[open_.back()].items.push_back(index);
  }

  void open(const YAML::Mark& mark, Document::Kind kind, YAML::anchor_t anchor) {
    if (static_cast<int>(open_.size()) >= limits_.maxDepth) {
      throw YAML::ParserException(
          mark, "nesting deeper than " + std::to_string(limits_.maxDepth) + " levels");
    }
    const auto index = create(kind, anchor);
    attach(mark, index);
    open_.push_back(index);
    openedAt_.push_back(mark);
  }

  void close() {
    auto& node = doc_.nodes_[open_.back()];
    const auto mark = openedAt_.back();
    open_.pop_back();
    openedAt_.pop_back();
    std::uint64_t size = 1;
    for (const auto item : node.items) size = saturatingAdd(size, doc_.nodes_[item].expandedSize);
    if (size > limits_.maxExpandedNodes) {
      throw YAML::ParserException(mark, "document too large once its aliases are expanded");
    }
    node.expandedSize = size;
    node.complete = true;
  }

  Document& doc_;
  const Limits& limits_;
  YAML::Mark start_ = YAML::Mark::null_mark();
  std::vector<std::uint32_t> open_;
  std::vector<YAML::Mark> openedAt_;
  std::vector<std::uint32_t> anchors_;
};

Document Document::read(std::string_view text, const Limits& limits) {
  const auto openers = static_cast<std::size_t>(std::count(text.begin(), text.end(), '[') +
                                                std::count(text.begin(), text.end(), '{'));
  if (openers > limits.maxFlowOpeners) {
    throw FormatFailure(QStringLiteral("YAML text has more than %1 '[' and '{' characters")
                            .arg(limits.maxFlowOpeners));
  }
  Document document;
  ViewBuffer buffer(text);
  std::istream stream(&buffer);
  try {
    YAML::Parser parser(stream);
    Builder builder(document, limits);
    if (parser.HandleNextDocument(builder)) {
      // Later documents are read only so that an error in them is not passed over; each is
      // dropped as soon as it is complete.
      auto previous = builder.start();
      for (;;) {
        Document later;
        Builder check(later, limits);
        if (!parser.HandleNextDocument(check)) break;
        // yaml-cpp reports a token that cannot begin a node (a stray "]") as one empty document
        // after another without moving on.
        if (check.start().pos == previous.pos) {
          throw YAML::ParserException(check.start(), "unexpected text outside of any node");
        }
        previous = check.start();
      }
    }
  } catch (const YAML::Exception& error) {
    throw FormatFailure(QString::fromUtf8(error.what()));
  }
  return document;
}

bool Value::isMap() const {
  return document_ && document_->node(index_).kind == Document::Kind::mapping;
}

bool Value::isList() const {
  return document_ && document_->node(index_).kind == Document::Kind::sequence;
}

bool Value::isScalar() const {
  return document_ && document_->node(index_).kind == Document::Kind::scalar;
}

bool Value::isNullOrAbsent() const {
  if (!document_) return true;
  const auto& node = document_->node(index_);
  return node.kind == Document::Kind::null ||
         (node.kind == Document::Kind::scalar && node.style == Document::Style::tagged &&
          node.tag == kNullTag);
}

std::string_view Value::text() const {
  if (!isScalar() || isNullOrAbsent()) return {};
  const auto& node = document_->node(index_);
  const bool resolvable = node.style == Document::Style::plain ||
                          (node.style == Document::Style::tagged && node.tag == kBoolTag);
  if (resolvable && isBooleanSpelling(node.scalar, true)) return "true";
  if (resolvable && isBooleanSpelling(node.scalar, false)) return "false";
  return node.scalar;
}

bool Value::isTrue() const {
  if (!isScalar()) return false;
  const auto& node = document_->node(index_);
  const bool resolvable = node.style == Document::Style::plain ||
                          (node.style == Document::Style::tagged && node.tag == kBoolTag);
  return resolvable && isBooleanSpelling(node.scalar, true);
}

Value Value::operator[](std::string_view key) const {
  if (!isMap()) return {};
  const auto& items = document_->node(index_).items;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    const auto& keyNode = document_->node(items[i]);
    if (keyNode.kind == Document::Kind::scalar && keyNode.scalar == key) {
      return Value(document_, items[i + 1]);
    }
  }
  return {};
}

std::size_t Value::size() const {
  return isList() ? document_->node(index_).items.size() : 0;
}

Value Value::item(std::size_t index) const {
  if (index >= size()) return {};
  return Value(document_, document_->node(index_).items[index]);
}

}  // namespace tervane::app::yaml
