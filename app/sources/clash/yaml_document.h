// A small read-only YAML tree built from yaml-cpp's event stream. Building our own tree lets us
// bound what hostile text can cost: nesting depth is limited while parsing (so yaml-cpp's
// recursive parser never goes deep), an alias is shared instead of copied, and the size the
// document would have with every alias expanded is limited too (so an alias bomb fails early).
// yaml-cpp's scanner reads a whole run of unclosed flow openers ("[[[[...") before the parser
// sees the first one, holding a few hundred bytes for each, so their number is capped up front.
#pragma once

#include <cstdint>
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
  enum class Style : std::uint8_t { plain, quoted, tagged };

  struct Node {
    Kind kind = Kind::null;
    Style style = Style::plain;
    bool complete = false;
    std::string scalar;
    std::string tag;
    std::vector<std::uint32_t> items;  // a mapping holds key, value, key, value, ...
    std::uint64_t expandedSize = 1;
  };

  // The first document of the text; an empty text gives a document whose root is absent.
  // Throws FormatFailure with the reader's message when any document of the text is not valid
  // YAML or exceeds the limits (each document on its own).
  static Document read(std::string_view text, const Limits& limits = {});

  Value root() const { return hasRoot_ ? Value(this, root_) : Value(); }
  const Node& node(std::uint32_t index) const { return nodes_[index]; }

 private:
  friend class Builder;
  std::vector<Node> nodes_;
  std::uint32_t root_ = 0;
  bool hasRoot_ = false;
};

}  // namespace tervane::app::yaml
