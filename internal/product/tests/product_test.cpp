/*
 * Checks product registration against the process-wide factory info and class list. The first test
 * sets a known state and compares each later step with it, so its steps depend on their order; the
 * second expects the process to die with the wrapped error.
 */
#include "internal/product/product.h"

#include <gtest/gtest.h>

#include <memory>

#include "pkg/framework/plugin/tests/fake_plugin.h"

namespace norvan::framework {
namespace {

using testing::fakePlugin;

TEST(Product, RegisterSetsFactoryInfoAndWrapsErrors) {
  SetFactoryInfo({"Before", "u", "e"});
  ASSERT_TRUE(RegisterClasses({std::make_shared<fakePlugin>("com.example.before", "Before")}).has_value());
  // Kept only to compare identity: an unchanged address shows that no new list was published.
  const ClassList* before = Classes().get();

  // No classes: nothing changes, not even the factory info.
  Product empty{"Empty", {"Someone", "", ""}, {}};
  ASSERT_TRUE(empty.Register().has_value());
  EXPECT_EQ(GetFactoryInfo().Vendor, "Before");
  EXPECT_EQ(Classes().get(), before);

  Product bad{"Thing", {}, {std::make_shared<fakePlugin>("")}};
  auto r = bad.Register();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "Thing: register class 0: plugin ID cannot be empty");
  EXPECT_EQ(GetFactoryInfo(), (FactoryInfo{"Before", "u", "e"}));  // an all-empty factory info is not applied
  EXPECT_EQ(Classes().get(), before);

  Product ok{"Thing", {"Kelvane Project", "", ""}, {std::make_shared<fakePlugin>("com.example.thing")}};
  ASSERT_TRUE(ok.Register().has_value());
  EXPECT_EQ(GetFactoryInfo(), (FactoryInfo{"Kelvane Project", "", ""}));
  // One class, not two: a registration replaces the earlier list instead of adding to it.
  EXPECT_EQ(Classes()->size(), 1u);
}

TEST(ProductDeathTest, MustRegisterAbortsWithTheError) {
  Product bad{"Thing", {}, {nullptr}};
  EXPECT_DEATH(bad.MustRegister(), "norvan: Thing: register class 0: plugin is nil");
}

}  // namespace
}  // namespace norvan::framework
