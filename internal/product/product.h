// The product a module registers at load time: its name, the factory info
// and its plug-in classes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pkg/base/error.h"
#include "pkg/framework/plugin/plugin.h"

namespace norvan::framework {

struct Product {
  std::string Name;
  FactoryInfo Factory;
  std::vector<std::shared_ptr<Plugin>> Classes;

  // Empty Classes: success, nothing changed. Otherwise sets the factory info
  // unless it is all empty, then registers the classes; an error comes back
  // as "<Name>: <error>".
  Result<> Register() const;
  // Register, with an error fatal to the module's initialisation.
  void MustRegister() const;
};

}  // namespace norvan::framework
