// Errors as small values with a wrap chain.
//
// A failing step wraps its cause with a short prefix naming the step, so the
// text reads "write state header: <cause>";
// callers test for a package's fixed sentinel errors anywhere in the chain with
// Is(). Errors are immutable and cheap to copy (one shared node).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norvan {

class Error {
 public:
  // A fixed error that callers compare against by identity. `code` is an
  // optional numeric kind (the stream errors carry -1 … -7); 0 for none.
  static Error Sentinel(std::string text, int code = 0);
  // A plain error with the given text and no cause.
  static Error New(std::string text);
  // An error whose text is given whole and whose cause is `cause`; for
  // messages where the wrapped text is not simply at the end.
  static Error WithCause(std::string text, const Error& cause);
  // Several errors as one: texts separated by line breaks, all of them causes.
  static Error Join(const std::vector<Error>& errors);

  // "prefix: <this text>", with this error as the cause.
  [[nodiscard]] Error Wrap(std::string_view prefix) const;

  [[nodiscard]] const std::string& Text() const;
  // True when `target` is this error or any error in its cause chain.
  [[nodiscard]] bool Is(const Error& target) const;
  // The code of the first sentinel with a non-zero code in the chain, or 0.
  [[nodiscard]] int Code() const;

  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  struct Node {
    std::string text;
    int code = 0;
    std::vector<std::shared_ptr<const Node>> causes;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  static bool contains(const Node* n, const Node* target);
  static int firstCode(const Node* n);

  std::shared_ptr<const Node> node_;
};

// Result of a step that can fail: a value (or nothing) or an Error.
template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> Fail(std::string text) { return std::unexpected<Error>(Error::New(std::move(text))); }

}  // namespace norvan
