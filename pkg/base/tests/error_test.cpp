/*
 * Checks what an error keeps as it is wrapped, joined with others or given a new text: the
 * message, the code and the identity of its cause. Identity is tested apart from text, since equal
 * words do not make two errors the same.
 */
#include "pkg/base/error.h"

#include <gtest/gtest.h>

namespace norvan {
namespace {

const Error ErrShortRead = Error::Sentinel("short read", -4);
const Error ErrOther = Error::Sentinel("other");

TEST(Error, WrapChainKeepsTextAndIdentity) {
  Error e = ErrShortRead.Wrap("read state header").Wrap("component set state");
  EXPECT_EQ(e.Text(), "component set state: read state header: short read");
  EXPECT_TRUE(e.Is(ErrShortRead));
  EXPECT_FALSE(e.Is(ErrOther));
  EXPECT_EQ(e.Code(), -4);
  // A new error with the same text is not the sentinel.
  EXPECT_FALSE(Error::New("short read").Is(ErrShortRead));
}

TEST(Error, JoinListsTextsAndFindsEveryCause) {
  // ErrOther is given no code and comes first, so the -4 expected below has to come from the
  // second cause.
  Error j = Error::Join({ErrOther.Wrap("a"), ErrShortRead.Wrap("b")});
  EXPECT_EQ(j.Text(), "a: other\nb: short read");
  EXPECT_TRUE(j.Is(ErrOther));
  EXPECT_TRUE(j.Is(ErrShortRead));
  EXPECT_EQ(j.Code(), -4);
}

TEST(Error, WithCauseKeepsGivenText) {
  Error e = Error::WithCause("\"Tune\": min 5, max 1: x", ErrOther);
  EXPECT_EQ(e.Text(), "\"Tune\": min 5, max 1: x");
  EXPECT_TRUE(e.Is(ErrOther));
}

}  // namespace
}  // namespace norvan
