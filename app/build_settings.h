// Values fixed when the program is built.
#ifndef KORVAN_APP_BUILD_SETTINGS_H
#define KORVAN_APP_BUILD_SETTINGS_H

namespace BuildSettings {

// The organisation's web domain.
constexpr char organizationDomain[] = "korvan.example";
// The domain reversed, the product, its version and the platform: the
// library's User-Agent and the name the update service knows.
// KORVAN_VERSION is the project's version, set by the build.
constexpr char applicationIdentifier[] = "example.korvan.korvan." KORVAN_VERSION ".linux";

} // namespace BuildSettings

#endif
