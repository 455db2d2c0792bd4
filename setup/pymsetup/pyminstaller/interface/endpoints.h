// Network endpoints compiled into each installer from the edition's CMake settings (generated per installer).
#pragma once

namespace pym {

// Host (or "host:port") given to the statistics library as its dispatch address.
extern const wchar_t kStatDispatchHost[];
// The install-number query the install window makes when the installation is done.
extern const char kInstallNumberUrl[];

}  // namespace pym
