// Values fixed when the program is built.
#ifndef KORVAN_APP_BUILD_SETTINGS_H
#define KORVAN_APP_BUILD_SETTINGS_H

namespace BuildSettings {

// The organisation's web domain.
constexpr char organizationDomain[] = "korvan.example";
// The domain reversed, the product, its version and the platform: the
// library's User-Agent and the name the update service knows.
constexpr char applicationIdentifier[] = "example.korvan.korvan.0.1.0.linux";

} // namespace BuildSettings

#endif
