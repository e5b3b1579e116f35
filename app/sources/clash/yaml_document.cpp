/*
 * Builds a flat YAML tree by pulling events from libyaml and handing each one to a Builder. Nodes
 * are appended as they start, while the children of all unfinished collections wait on one shared
 * stack, pending_. The end event expands the collection's merge keys, checks its size and moves
 * its children into the item array, after which that collection no longer changes. Only the first
 * document of the text is returned, but the whole stream is parsed first. Value handles then find
 * nodes by index in the finished Document.
 */
#include "sources/clash/yaml_document.h"

#include <yaml.h>

#include <QString>
#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/failures.h"

namespace tervane::app::yaml {
namespace {

constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";
constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";
constexpr std::string_view kMergeTag = "tag:yaml.org,2002:merge";

// Three spellings count for each value; "yes", "on" or "tRUE" match neither and stay ordinary
// text.
bool isBooleanSpelling(std::string_view text, bool value) {
  return value ? (text == "true" || text == "True" || text == "TRUE")
               : (text == "false" || text == "False" || text == "FALSE");
}

// The spellings of null that an untagged plain scalar may have, the empty one included.
bool isNullSpelling(std::string_view text) {
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Testing a against the maximum minus b cannot itself overflow. A sum that would wrap round to a
// small number sticks at the maximum instead, so it still exceeds any lower limit.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

[[noreturn]] void fail(const yaml_mark_t& mark, const QString& problem) {
  throw FormatFailure(QStringLiteral("YAML error at line %1, column %2: %3")
                          .arg(mark.line + 1)
                          .arg(mark.column + 1)
                          .arg(problem));
}

[[noreturn]] void failParser(const yaml_parser_t& parser) {
  QString problem = QString::fromUtf8(parser.problem ? parser.problem : "unknown problem");
  // A reader error concerns the raw bytes, before there are any tokens, so libyaml gives a byte
  // offset for it and no line or column.
  if (parser.error == YAML_READER_ERROR) {
    throw FormatFailure(
        QStringLiteral("YAML error at byte %1: %2").arg(parser.problem_offset).arg(problem));
  }
  if (parser.context) problem = QString::fromUtf8(parser.context) + QStringLiteral(", ") + problem;
  fail(parser.problem_mark, problem);
}

// libyaml leaves an absent tag or anchor as a null pointer, from which a string_view must not be
// built.
std::string_view textOf(const yaml_char_t* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

class Parser {
 public:
  explicit Parser(std::string_view text) {
    if (!yaml_parser_initialize(&parser_)) throw FormatFailure(QStringLiteral("YAML: no memory"));
    // libyaml keeps a pointer to this input and does not copy it, so the text must outlive the
    // parser.
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~Parser() { yaml_parser_delete(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The next event, owned by the caller until it is passed to `release`.
  void next(yaml_event_t& event) {
    if (!yaml_parser_parse(&parser_, &event)) failParser(parser_);
  }

 private:
  yaml_parser_t parser_{};
};

// Frees the event's strings at the end of its scope, also when the builder throws halfway through
// handling it. Whatever is kept from an event must therefore be copied out before then.
class Event {
 public:
  // Zeroed memory is libyaml's "no event", so the destructor has nothing to free if parsing fails
  // before the event is filled.
  Event() { std::memset(&event_, 0, sizeof event_); }
  ~Event() { yaml_event_delete(&event_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  yaml_event_t& get() { return event_; }

 private:
  yaml_event_t event_;
};

}  // namespace

// Clearing the vectors keeps their capacity. That matters because Document::read reserves space
// before the first Builder::reset calls this.
void Document::clear() {
  nodes_.clear();
  texts_.clear();
  items_.clear();
  root_ = 0;
  hasRoot_ = false;
}

// Turns the events of one document into a Document.
class Builder {
 public:
  Builder(Document& document, const Limits& limits) : doc_(document), limits_(limits) {}

  // Anchors and the merge total belong to a single document, so both start afresh here; an alias
  // cannot reach an anchor of an earlier document.
  void reset() {
    doc_.clear();
    anchors_.clear();
    open_.clear();
    pending_.clear();
    mergedEntries_ = 0;
  }

  // Stores one scalar, letting its tag decide the style before its quoting does. A plain ~ becomes
  // a null node without text, while a quoted "~" stays a scalar of one byte. A scalar tagged as
  // null also stays a scalar, and Value::isNullOrAbsent recognises it by its style.
  void scalar(const yaml_event_t& event) {
    const auto& s = event.data.scalar;
    // The length comes from the event because a double-quoted scalar may contain a zero byte,
    // which would cut a C string short.
    const std::string_view value(reinterpret_cast<const char*>(s.value), s.length);
    const auto tag = textOf(s.tag);
    Document::Style style;
    if (!s.tag) {
      style = s.style == YAML_PLAIN_SCALAR_STYLE ? Document::Style::plain : Document::Style::quoted;
    } else if (tag == "!") {
      style = Document::Style::quoted;
    } else if (tag == kBoolTag) {
      style = Document::Style::boolTag;
    } else if (tag == kNullTag) {
      style = Document::Style::nullTag;
    } else if (tag == kMergeTag) {
      style = Document::Style::mergeTag;
    } else {
      style = Document::Style::otherTag;
    }
    const bool null = style == Document::Style::plain && isNullSpelling(value);
    const auto index =
        create(null ? Document::Kind::null : Document::Kind::scalar, s.anchor, event.start_mark);
    if (!null) {
      // Offsets and sizes are stored in 32 bits. Without this check before the casts, an offset
      // could wrap and the node would show another scalar's text.
      if (doc_.texts_.size() + value.size() > std::numeric_limits<std::uint32_t>::max()) {
        fail(event.start_mark, QStringLiteral("text too large"));
      }
      auto& node = doc_.nodes_[index];
      node.style = style;
      node.begin = static_cast<std::uint32_t>(doc_.texts_.size());
      node.size = static_cast<std::uint32_t>(value.size());
      doc_.texts_.append(value);
    }
    attach(index);
  }

  // Attaches the anchored node's index once more and creates no node. Each parent holding the
  // index still adds the node's full expandedSize to its own.
  void alias(const yaml_event_t& event) {
    const auto found = anchors_.find(std::string(textOf(event.data.alias.anchor)));
    if (found == anchors_.end()) {
      fail(event.start_mark, QStringLiteral("alias refers to no anchor"));
    }
    // create registers an anchor when its node starts, so in "&a [*a]" the name is found, but
    // complete stays false until close runs for the list.
    if (!doc_.nodes_[found->second].complete) {
      // A node that refers to itself would make the tree a cycle.
      fail(event.start_mark, QStringLiteral("alias refers to a node that is not finished"));
    }
    attach(found->second);
  }

  // Attaches the new collection to its parent before pushing it on open_, since attach takes a
  // non-empty open_ to mean that a parent is waiting. With maxDepth 64, the 64th nested level is
  // accepted and the 65th refused.
  void open(const yaml_event_t& event, Document::Kind kind, const yaml_char_t* anchor) {
    if (static_cast<int>(open_.size()) >= limits_.maxDepth) {
      fail(event.start_mark, QStringLiteral("nesting deeper than %1 levels").arg(limits_.maxDepth));
    }
    const auto index = create(kind, anchor, event.start_mark);
    attach(index);
    open_.push_back({index, pending_.size(), event.start_mark});
  }

  // Takes the innermost collection's children off the end of pending_. For {a: 1, b: [2, 3]} the
  // stack holds a, 1, b, the list, 2, 3 when the list ends; the last two go to the list and four
  // remain for the mapping. The list's expandedSize is 3 and the mapping's 7. It needs an earlier
  // matching open, which libyaml's paired events provide.
  void close() {
    const auto collection = open_.back();
    open_.pop_back();
    // The merged entries are a subset of what the merge keys' values hold, so checking the size
    // before merging also bounds the merge's own work.
    checkExpandedSize(collection);
    if (doc_.nodes_[collection.index].kind == Document::Kind::mapping) merge(collection);
    auto& node = doc_.nodes_[collection.index];
    const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(collection.firstPending);
    // Measured again because merge may have replaced the children; this second figure is the one
    // stored and counted by parents.
    const auto size = checkExpandedSize(collection);
    node.begin = static_cast<std::uint32_t>(doc_.items_.size());
    node.size = static_cast<std::uint32_t>(pending_.end() - first);
    doc_.items_.insert(doc_.items_.end(), first, pending_.end());
    pending_.erase(first, pending_.end());
    node.expandedSize = size;
    node.complete = true;
  }

 private:
  struct Open {
    std::uint32_t index;
    // An index and not an iterator, because pending_ may reallocate while the collection is open.
    std::size_t firstPending;
    yaml_mark_t mark;
  };

  // Adds one for the collection to the stored sizes of its children, which are all complete by
  // now, so nothing is walked recursively. Ten scalars in a list give 11, a list of ten aliases to
  // it 111, and ten aliases to that 1111.
  std::uint64_t checkExpandedSize(const Open& collection) const {
    std::uint64_t size = 1;
    for (auto item = pending_.begin() + static_cast<std::ptrdiff_t>(collection.firstPending);
         item != pending_.end(); ++item) {
      size = saturatingAdd(size, doc_.nodes_[*item].expandedSize);
    }
    if (size > limits_.maxExpandedNodes) {
      fail(collection.mark, QStringLiteral("document too large once its aliases are expanded"));
    }
    return size;
  }

  // A plain "<<" (or one tagged !!merge) as a mapping's key.
  bool isMergeKey(std::uint32_t index) const {
    const auto& node = doc_.nodes_[index];
    return node.kind == Document::Kind::scalar &&
           (node.style == Document::Style::plain || node.style == Document::Style::mergeTag) &&
           doc_.scalar(node) == "<<";
  }

  // Expands the merge keys of the mapping being closed: the entries of a merged mapping (or of
  // each mapping of a merged list, earlier ones first) are added unless the mapping already has
  // that key, so explicit keys win wherever they stand. A merged mapping had its own merge keys
  // expanded when it closed, which gives nested merges.
  void merge(const Open& mapping) {
    const auto first = static_cast<std::ptrdiff_t>(mapping.firstPending);
    const auto end = static_cast<std::ptrdiff_t>(pending_.size());
    bool hasMergeKey = false;
    for (auto at = first; at + 1 < end; at += 2) {
      hasMergeKey = hasMergeKey || isMergeKey(pending_[static_cast<std::size_t>(at)]);
    }
    // Without a merge key the children stay where they are and the copying below is skipped.
    if (!hasMergeKey) return;

    std::vector<std::uint32_t> entries;
    std::vector<std::uint32_t> sources;
    for (auto at = first; at + 1 < end; at += 2) {
      const auto key = pending_[static_cast<std::size_t>(at)];
      const auto value = pending_[static_cast<std::size_t>(at + 1)];
      if (!isMergeKey(key)) {
        entries.push_back(key);
        entries.push_back(value);
        continue;
      }
      const auto& node = doc_.nodes_[value];
      if (node.kind == Document::Kind::mapping) {
        sources.push_back(value);
        continue;
      }
      // An empty list passes, as all_of holds for no items, and adds nothing. A merge key with a
      // null or scalar value is refused.
      const bool listOfMappings =
          node.kind == Document::Kind::sequence &&
          std::all_of(doc_.items(node).begin(), doc_.items(node).end(), [&](std::uint32_t item) {
            return doc_.nodes_[item].kind == Document::Kind::mapping;
          });
      if (!listOfMappings) {
        fail(mapping.mark,
             QStringLiteral("a merge key (<<) needs a mapping or a list of mappings"));
      }
      for (const auto item : doc_.items(node)) sources.push_back(item);
    }

    // The views point into the document's text buffer, which does not grow during a merge. Given
    // {<<: [{a: 1, b: 2}, {b: 3, c: 4}], a: 9}, the set starts with a, and the result is a: 9, b:
    // 2, c: 4.
    std::unordered_set<std::string_view> keys;
    for (std::size_t at = 0; at + 1 < entries.size(); at += 2) {
      const auto& key = doc_.nodes_[entries[at]];
      if (key.kind == Document::Kind::scalar) keys.insert(doc_.scalar(key));
    }
    for (const auto source : sources) {
      const auto items = doc_.items(doc_.nodes_[source]);
      // Every merge copies entries, so their total over the document is bounded as well: many
      // small mappings merging one large one would otherwise cost far more than the text.
      mergedEntries_ = saturatingAdd(mergedEntries_, items.size() / 2);
      if (mergedEntries_ > limits_.maxExpandedNodes) {
        fail(mapping.mark, QStringLiteral("document too large once its merge keys are expanded"));
      }
      for (std::size_t at = 0; at + 1 < items.size(); at += 2) {
        const auto& key = doc_.nodes_[items[at]];
        // insert both tests and records the key, so the earlier source wins. Keys that are null or
        // collections are not compared and are copied every time.
        if (key.kind == Document::Kind::scalar && !keys.insert(doc_.scalar(key)).second) continue;
        entries.push_back(items[at]);
        entries.push_back(items[at + 1]);
      }
    }
    // The mapping being closed is the innermost one, so its children are the tail of pending_ and
    // can be replaced without disturbing its parents' items.
    pending_.resize(mapping.firstPending);
    pending_.insert(pending_.end(), entries.begin(), entries.end());
  }

  // Returns an index because a reference into nodes_ may dangle once another node is appended.
  // Scalars and nulls are complete at once; collections wait for close.
  std::uint32_t create(Document::Kind kind, const yaml_char_t* anchor, const yaml_mark_t& mark) {
    if (doc_.nodes_.size() >= std::numeric_limits<std::uint32_t>::max()) {
      fail(mark, QStringLiteral("too many nodes"));
    }
    const auto index = static_cast<std::uint32_t>(doc_.nodes_.size());
    auto& node = doc_.nodes_.emplace_back();
    node.kind = kind;
    node.complete = kind == Document::Kind::null || kind == Document::Kind::scalar;
    // A later anchor of the same name replaces the earlier one from here on.
    if (anchor) anchors_.insert_or_assign(std::string(textOf(anchor)), index);
    return index;
  }

  void attach(std::uint32_t index) {
    if (open_.empty()) {
      if (!doc_.hasRoot_) {
        doc_.root_ = index;
        doc_.hasRoot_ = true;
      }
      return;
    }
    pending_.push_back(index);
  }

  Document& doc_;
  // Held by reference, so the limits must outlive the Builder.
  const Limits& limits_;
  std::unordered_map<std::string, std::uint32_t> anchors_;
  std::vector<Open> open_;
  // The items of every open collection, innermost last.
  std::vector<std::uint32_t> pending_;
  // Entries offered by merge sources so far, counted before duplicate keys are skipped.
  std::uint64_t mergedEntries_ = 0;
};

Document Document::read(std::string_view text, const Limits& limits) {
  const auto openers = static_cast<std::size_t>(std::count(text.begin(), text.end(), '[') +
                                                std::count(text.begin(), text.end(), '{'));
  if (openers > limits.maxFlowOpeners) {
    throw FormatFailure(QStringLiteral("YAML text has more than %1 '[' and '{' characters")
                            .arg(limits.maxFlowOpeners));
  }
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw FormatFailure(QStringLiteral("YAML text too large"));
  }

  Document document;
  // Generous guesses from the text's size save the growth of each buffer; provider texts run at
  // about one node per dozen bytes.
  document.nodes_.reserve(text.size() / 12);
  document.items_.reserve(text.size() / 12);
  document.texts_.reserve(text.size() / 2);
  // Later documents are read only so that an error in them is not passed over; each is dropped
  // as soon as it is complete.
  Document later;
  Builder first(document, limits);
  Builder other(later, limits);
  Builder* builder = &first;
  bool sawDocument = false;

  Parser parser(text);
  for (;;) {
    Event event;
    parser.next(event.get());
    const auto& e = event.get();
    switch (e.type) {
      case YAML_STREAM_END_EVENT:
        return document;
      case YAML_DOCUMENT_START_EVENT:
        builder = sawDocument ? &other : &first;
        builder->reset();
        sawDocument = true;
        break;
      case YAML_SCALAR_EVENT:
        builder->scalar(e);
        break;
      case YAML_ALIAS_EVENT:
        builder->alias(e);
        break;
      case YAML_SEQUENCE_START_EVENT:
        builder->open(e, Kind::sequence, e.data.sequence_start.anchor);
        break;
      case YAML_MAPPING_START_EVENT:
        builder->open(e, Kind::mapping, e.data.mapping_start.anchor);
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        builder->close();
        break;
      default:
        break;
    }
  }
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
         (node.kind == Document::Kind::scalar && node.style == Document::Style::nullTag);
}

// A plain TRUE gives "true", while a quoted "TRUE" comes back unchanged. The null test is needed
// besides isScalar because a null-tagged scalar has text of its own.
std::string_view Value::text() const {
  if (!isScalar() || isNullOrAbsent()) return {};
  const auto& node = document_->node(index_);
  const auto scalar = document_->scalar(node);
  const bool resolvable =
      node.style == Document::Style::plain || node.style == Document::Style::boolTag;
  if (resolvable && isBooleanSpelling(scalar, true)) return "true";
  if (resolvable && isBooleanSpelling(scalar, false)) return "false";
  return scalar;
}

// A boolean tag counts even on a quoted scalar, since the tag has already decided the style.
bool Value::isTrue() const {
  if (!isScalar()) return false;
  const auto& node = document_->node(index_);
  const bool resolvable =
      node.style == Document::Style::plain || node.style == Document::Style::boolTag;
  return resolvable && isBooleanSpelling(document_->scalar(node), true);
}

// Scans the entries in order and compares the key's text exactly as written, so a key True is not
// found as "true", and a null key is not found at all. An absent result can be indexed again,
// which lets lookups be chained without checks.
Value Value::operator[](std::string_view key) const {
  if (!isMap()) return {};
  const auto items = document_->items(document_->node(index_));
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    const auto& keyNode = document_->node(items[i]);
    if (keyNode.kind == Document::Kind::scalar && document_->scalar(keyNode) == key) {
      return Value(document_, items[i + 1]);
    }
  }
  return {};
}

// A mapping's stored size counts keys and values together, so it is not given out here.
std::size_t Value::size() const {
  return isList() ? document_->node(index_).size : 0;
}

// size() is zero for an absent value or a non-list, so this one check also guards the null
// document pointer.
Value Value::item(std::size_t index) const {
  if (index >= size()) return {};
  return Value(document_, document_->items(document_->node(index_))[index]);
}

}  // namespace tervane::app::yaml
