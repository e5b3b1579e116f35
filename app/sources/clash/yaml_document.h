// A small read-only YAML tree built from libyaml's event parser. Building our own tree lets us
// bound what hostile text can cost: nesting depth is limited while parsing, an alias is shared
// instead of copied, and the size the document would have with every alias expanded is limited
// too (so an alias bomb fails early). Merge keys ("<<: *defaults") are expanded as YAML 1.1
// describes them, within the same size limit. The number of flow openers ('[', '{') is capped up
// front, before any parsing.
//
// The tree is flat: scalar texts live in one buffer and the items of every collection in one
// index array, which keeps a large subscription down to a few allocations.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervane::app::yaml {

struct Limits {
  int maxDepth = 64;
  std::uint64_t maxExpandedNodes = 4'000'000;
  std::size_t maxFlowOpeners = 100'000;  // '[' and '{' characters anywhere in the text
};

class Document;

// A handle on one node of a Document, or on nothing (an absent key). Cheap to copy; valid while
// its Document lives.
class Value {
 public:
  Value() = default;

  bool isMap() const;
  bool isList() const;
  bool isScalar() const;
  bool isNullOrAbsent() const;

  // The value "as text": empty for absent or null, a boolean as "true"/"false", any other scalar
  // as written; a list or map gives the empty text.
  std::string_view text() const;

  // True only for the boolean true (an unquoted true/True/TRUE), never for the string "true".
  bool isTrue() const;

  // The value under a key of a map (the first entry with that key); absent for non-maps.
  Value operator[](std::string_view key) const;

  // The items of a list; zero for anything else.
  std::size_t size() const;
  Value item(std::size_t index) const;

 private:
  friend class Document;
  Value(const Document* document, std::uint32_t index) : document_(document), index_(index) {}
  const Document* document_ = nullptr;
  std::uint32_t index_ = 0;
};

class Document {
 public:
  enum class Kind : std::uint8_t { null, scalar, sequence, mapping };
  // How a scalar was written: plain and untagged, quoted or block (untagged, or with the
  // non-specific tag "!"), or with a tag (only the boolean, null and merge tags matter here).
  enum class Style : std::uint8_t { plain, quoted, boolTag, nullTag, mergeTag, otherTag };

  struct Node {
    Kind kind = Kind::null;
    Style style = Style::plain;
    bool complete = false;
    std::uint32_t begin = 0;  // scalar: offset of its text; collection: of its first item
    std::uint32_t size = 0;   // scalar: bytes of text; collection: items (a mapping holds key,
                              // value, key, value, ...)
    std::uint64_t expandedSize = 1;
  };

  // The first document of the text; an empty text gives a document whose root is absent.
  // Throws FormatFailure with the reader's message when any document of the text is not valid
  // YAML or exceeds the limits (each document on its own).
  static Document read(std::string_view text, const Limits& limits = {});

  Value root() const { return hasRoot_ ? Value(this, root_) : Value(); }
  const Node& node(std::uint32_t index) const { return nodes_[index]; }
  std::string_view scalar(const Node& node) const {
    return std::string_view(texts_).substr(node.begin, node.size);
  }
  std::span<const std::uint32_t> items(const Node& node) const {
    return std::span<const std::uint32_t>(items_).subspan(node.begin, node.size);
  }

 private:
  friend class Builder;
  void clear();

  std::vector<Node> nodes_;
  std::string texts_;
  std::vector<std::uint32_t> items_;
  std::uint32_t root_ = 0;
  bool hasRoot_ = false;
};

}  // namespace tervane::app::yaml
