#include "internal/product/product.h"

#include <cstdio>
#include <cstdlib>

namespace norvan::framework {

Result<> Product::Register() const {
  if (Classes.empty()) return {};
  if (!Factory.Empty()) SetFactoryInfo(Factory);
  if (auto ok = RegisterClasses(Classes); !ok) return Fail(ok.error().Wrap(Name));
  return {};
}

void Product::MustRegister() const {
  if (auto ok = Register(); !ok) {
    // Only a faulty build gets here: the class list is fixed at build time.
    std::fprintf(stderr, "norvan: %s\n", ok.error().Text().c_str());
    std::abort();
  }
}

}  // namespace norvan::framework
