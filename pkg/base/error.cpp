/*
 * Builds errors as shared immutable nodes and searches them. Each wrap or join makes a new node
 * pointing at its causes, and Is() and Code() walk those links depth first.
 */
#include "pkg/base/error.h"

namespace norvan {

Error Error::Sentinel(std::string text, int code) {
  return Error(std::make_shared<const Node>(Node{std::move(text), code, {}}));
}

Error Error::New(std::string text) { return Sentinel(std::move(text), 0); }

Error Error::WithCause(std::string text, const Error& cause) {
  return Error(std::make_shared<const Node>(Node{std::move(text), 0, {cause.node_}}));
}

Error Error::Join(const std::vector<Error>& errors) {
  Node n;
  for (const auto& e : errors) {
    // The text so far decides on the line break, so leading empty texts add none.
    if (!n.text.empty()) n.text += '\n';
    n.text += e.Text();
    n.causes.push_back(e.node_);
  }
  return Error(std::make_shared<const Node>(std::move(n)));
}

Error Error::Wrap(std::string_view prefix) const {
  std::string text;
  text.reserve(prefix.size() + 2 + node_->text.size());
  text.append(prefix).append(": ").append(node_->text);
  return WithCause(std::move(text), *this);
}

const std::string& Error::Text() const { return node_->text; }

// Compares node addresses, so two errors with equal text are still different.
bool Error::contains(const Node* n, const Node* target) {
  if (n == target) return true;
  for (const auto& c : n->causes)
    if (contains(c.get(), target)) return true;
  return false;
}

bool Error::Is(const Error& target) const { return contains(node_.get(), target.node_.get()); }

// A node's own code wins over its causes; wrapping stores 0, which lets the cause's code through.
int Error::firstCode(const Node* n) {
  if (n->code != 0) return n->code;
  for (const auto& c : n->causes)
    if (int code = firstCode(c.get()); code != 0) return code;
  return 0;
}

int Error::Code() const { return firstCode(node_.get()); }

}  // namespace norvan
