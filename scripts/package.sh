#!/usr/bin/env bash
# Builds the Debian package build/bolsara_<version>_amd64.deb: the program built with Debian's own compiler and
# hardening flags in build-deb/, packed by CPack, its library dependencies worked out by dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DBOLSARA_BENCH=OFF -DBOLSARA_FUZZ=OFF -DBOLSARA_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-deb --parallel "$(nproc)"
rm -f build-deb/bolsara_*.deb
(cd build-deb && cpack -G DEB >/dev/null)

package=$(echo build-deb/bolsara_*_amd64.deb)
[ -f "$package" ] || { echo "package.sh: CPack made no package" >&2; exit 1; }
# Without rsvg-convert the build skips the fixed-size icons; a package must hold them all.
contents=$(dpkg-deb --contents "$package")
for size in 16 32 48 64 128 256; do
  grep -q "/hicolor/${size}x${size}/apps/br.com.quendal.Bolsara.png$" <<<"$contents" ||
    { echo "package.sh: the ${size}x${size} icon is missing from $package" >&2; exit 1; }
done
# The changelog, the metainfo and the manual pages name the release; they must name this one.
version=$(dpkg-deb --field "$package" Version)
[ "$(dpkg-parsechangelog --file packaging/changelog --show-field Version)" = "$version" ] ||
  { echo "package.sh: packaging/changelog does not start with version $version" >&2; exit 1; }
grep -q "<release version=\"$version\"" packaging/br.com.quendal.Bolsara.metainfo.xml ||
  { echo "package.sh: the metainfo has no release $version" >&2; exit 1; }
for page in packaging/bolsara.1 packaging/bolsara.pt_BR.1; do
  grep -q "^\.TH .* \"Bolsara $version\"" "$page" || { echo "package.sh: $page is not for Bolsara $version" >&2; exit 1; }
done
mkdir -p build
cp "$package" build/
echo "build/${package#build-deb/}"
