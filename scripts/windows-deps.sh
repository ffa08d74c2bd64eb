#!/usr/bin/env bash
# Cross-builds for Windows x64, from Debian's own source packages, the static
# libraries Debian ships only for Linux, and assembles them into one prefix with the
# header-only libraries. Quiet and quick once everything is cached, so the Windows
# build can call it every time:
#
#   prefix=$(scripts/windows-deps.sh)   # stdout is the prefix alone; progress on stderr
#
# Each library is built once per Debian version (and per recipe, compiler and
# toolchain file) into ${PELLORA_WINDOWS_CACHE:-/var/cache/pellora-windows}/<package>-<version>/,
# outside the checkout so that worktrees and clean builds share it.
set -euo pipefail
cd "$(dirname "$0")/.."
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
cache=${PELLORA_WINDOWS_CACHE:-/var/cache/pellora-windows}
jobs=${PELLORA_WINDOWS_JOBS:-2}
triplet=x86_64-w64-mingw32
sources=(zlib nghttp2 libsodium brotli libarchive curl openssl libpng1.6 wxwidgets3.2)
# A recipe that replaced an older one of a different kind builds into a folder of its
# own: checkouts of either kind then share the cache without rebuilding each other's.
declare -A cache_names=([wxwidgets3.2]=wxwidgets3.2-msw)

say() { echo "windows-deps: $*" >&2; }
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt_get() {
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -qq -o DPkg::Lock::Timeout=900 "$@" >/dev/null
}

# --- Debian packages -----------------------------------------------------------
wanted=$(grep -v -e '^#' -e '^$' scripts/debian-packages-windows.txt)
# One dpkg-query for all: this runs on every build.
installed=$(dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' $wanted 2>/dev/null || true)
missing=()
for pkg in $wanted; do
  grep -qx "ii $pkg" <<<"$installed" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  apt_get update
  apt_get install -y --no-install-recommends "${missing[@]}"
fi

# --- deb-src entries ----------------------------------------------------------
# Source versions apt knows, as "package version" lines (local index, no network).
source_versions() {
  apt-cache showsrc --only-source "${sources[@]}" 2>/dev/null |
    awk '/^Package:/ { p = $2 } /^Version:/ { print p, $2 }' || true
}
known=$(source_versions)
if [ -z "$known" ]; then
  # Derived from the machine's own Debian entries (same URIs, suites and keys), so
  # no mirror is ever named here.
  tmp=$(mktemp -d)
  shopt -s nullglob
  deb822=()
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ $f == */pellora-deb-src.sources ]] || deb822+=("$f")
  done
  [ ${#deb822[@]} -eq 0 ] || awk 'BEGIN { RS = ""; ORS = "\n" }
    {
      n = split($0, line, "\n"); types = ""; off = 0; debian = 0; out = ""
      for (i = 1; i <= n; i++) {
        if (line[i] ~ /^#/) continue
        if (line[i] ~ /^Types:/) { types = line[i]; line[i] = "Types: deb-src" }
        if (line[i] ~ /^Enabled:[ \t]*[Nn]o/) off = 1
        if (line[i] ~ /debian-archive-keyring/ || line[i] ~ /^URIs:.*\/debian(-security)?\/?([ \t]|$)/) debian = 1
        out = out line[i] "\n"
      }
      if (debian && !off && types ~ /[ \t]deb([ \t]|$)/ && types !~ /deb-src/) print out
    }' "${deb822[@]}" >"$tmp/sources"
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    grep -E '^[[:space:]]*deb[[:space:]].*/debian(-security)?/?[[:space:]]' |
    sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >"$tmp/list" || true
  shopt -u nullglob
  for ext in sources list; do
    [ -s "$tmp/$ext" ] || continue
    say "adding deb-src entries (/etc/apt/sources.list.d/pellora-deb-src.$ext)"
    "${sudo_cmd[@]}" install -m 644 "$tmp/$ext" "/etc/apt/sources.list.d/pellora-deb-src.$ext"
  done
  rm -rf "$tmp"
  apt_get update
  known=$(source_versions)
  [ -n "$known" ] || { say "no Debian source entries found to derive deb-src from"; exit 1; }
fi

# --- cache -------------------------------------------------------------------------
[ -d "$cache" ] || "${sudo_cmd[@]}" install -d -o "$(id -u)" -g "$(id -g)" "$cache"
mkdir -p "$cache/src" "$cache/log" "$cache/work"
exec 9>"$cache/.lock"
flock 9  # another build may be filling the same cache

compiler="$($triplet-gcc-posix --version | head -1)"
# Comments aside, a change to the toolchain file rebuilds every library.
toolchain_sum=$(grep -v '^[[:space:]]*#' "$toolchain" | sha256sum)

cmake_configure() {  # source dir, install dir, extra cmake arguments
  local src=$1 dest=$2
  shift 2
  # No Wine during the libraries' own configure checks.
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_CROSSCOMPILING_EMULATOR= -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$dest" -DCMAKE_INSTALL_LIBDIR=lib "$@"
}

cmake_build() {  # source dir, install dir, extra cmake arguments
  cmake_configure "$@"
  cmake --build "$work/build" -j "$jobs"
  cmake --install "$work/build"
}

drop_dlls() {  # install dir: the prefix is static-only, so no DLL can be picked by mistake
  rm -f "$1"/bin/*.dll "$1"/lib/*.dll.a
  rmdir "$1/bin" 2>/dev/null || true
}

build_zlib() {
  # Debian's tarball lacks win32/ (the DLL's resources): build the static library alone.
  cmake_configure "$1" "$2"
  cmake --build "$work/build" -j "$jobs" --target zlibstatic
  install -D -m 644 "$work/build/libzlibstatic.a" "$2/lib/libz.a"
  install -D -m 644 -t "$2/include" "$1/zlib.h" "$work/build/zconf.h"
  install -D -m 644 -t "$2/lib/pkgconfig" "$work/build/zlib.pc"
}

build_nghttp2() {
  # MinGW's winpthread has clock_gettime, but with it and GetTickCount64 both found
  # nghttp2_time.c calls a fallback it never defines (undefined time_now_sec at
  # link time): take the GetTickCount64 path alone.
  cmake_build "$1" "$2" -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
    -DENABLE_DOC=OFF -DHAVE_CLOCK_GETTIME=0
  # Without the define the headers declare the functions as DLL imports.
  sed -i 's|^Cflags: .*|& -DNGHTTP2_STATICLIB|' "$2/lib/pkgconfig/libnghttp2.pc"
}

build_libsodium() {
  # Debian's tarball comes without a generated configure (autogen.sh would fetch
  # config.guess from the network; autoreconf uses the system's copy).
  (cd "$1" && autoreconf -fi && ./configure --host="$triplet" CC="$triplet-gcc-posix" --prefix="$2" \
    --disable-shared --enable-static --disable-dependency-tracking)
  make -C "$1" -j "$jobs"
  make -C "$1" install
  sed -i 's|^Cflags: .*|& -DSODIUM_STATIC|' "$2/lib/pkgconfig/libsodium.pc"
  rm -f "$2"/lib/*.la
}

build_brotli() {
  cmake_build "$1" "$2" -DBROTLI_DISABLE_TESTS=ON
  # It always builds DLLs too; keep the static libraries under the usual names.
  drop_dlls "$2"
  rm -rf "$2/bin"
  local lib
  for lib in common dec enc; do
    mv "$2/lib/libbrotli$lib-static.a" "$2/lib/libbrotli$lib.a"
  done
  # Static linking needs the common library wherever dec or enc is used.
  sed -i 's/^Requires.private:/Requires:/' "$2"/lib/pkgconfig/libbrotli*.pc
}

build_libarchive() {
  cmake_configure "$1" "$2" -DENABLE_ZLIB=ON -DZLIB_INCLUDE_DIR="$zlib_dir/include" \
    -DZLIB_LIBRARY="$zlib_dir/lib/libz.a" \
    -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF \
    -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_LZMA=OFF -DENABLE_BZip2=OFF \
    -DENABLE_ZSTD=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LIBB2=OFF \
    -DENABLE_ICONV=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
    -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF
  # Only the static library (the full build compiles every source twice), under the
  # usual name for -larchive and find_package(LibArchive).
  cmake --build "$work/build" -j "$jobs" --target archive_static
  install -D -m 644 "$work/build/libarchive/libarchive_static.a" "$2/lib/libarchive.a"
  install -D -m 644 -t "$2/include" "$1/libarchive/archive.h" "$1/libarchive/archive_entry.h"
  # Static-only: the define and zlib belong to every consumer.
  sed -e 's|^Cflags: .*|& -DLIBARCHIVE_STATIC|' -e '/^Cflags.private:/d' \
    -e '/^Libs.private:/d' -e 's/^Requires.private:.*/Requires: zlib/' \
    "$work/build/build/pkgconfig/libarchive.pc" >"$work/libarchive.pc"
  install -D -m 644 -t "$2/lib/pkgconfig" "$work/libarchive.pc"
}

build_curl() {
  # HTTPS through Schannel and the system's certificate store; nothing else.
  cmake_build "$1" "$2" -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF \
    -DCURL_USE_BEARSSL=OFF -DCURL_USE_WOLFSSL=OFF -DCURL_USE_NSS=OFF -DCURL_USE_GNUTLS=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF \
    -DUSE_QUICHE=OFF -DUSE_MSH3=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=OFF \
    -DENABLE_ARES=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  # Its CMake package says so already; pkg-config users need it too.
  sed -i 's|^Cflags: .*|& -DCURL_STATICLIB|' "$2/lib/pkgconfig/libcurl.pc"
}

build_openssl() {
  # Only the updater tests' HTTPS server uses it (the product speaks TLS through
  # Schannel): static libraries, and nothing the tests do not need.
  (cd "$1" && ./Configure mingw64 --prefix="$2" --libdir=lib \
    CC="$triplet-gcc-posix" AR="$triplet-ar" RANLIB="$triplet-ranlib" RC="$triplet-windres" \
    no-shared no-module no-dso no-engine no-legacy no-asm no-tests no-comp no-srp \
    no-ts no-cms no-ct no-ocsp no-cmp no-idea no-mdc2 no-rc2 no-rc4 no-rc5 no-seed \
    no-whirlpool no-camellia no-aria no-sm2 no-sm3 no-sm4 no-cast no-bf no-gost \
    no-siphash no-scrypt)
  make -C "$1" -j "$jobs" build_libs
  make -C "$1" install_dev
}

build_libpng1.6() {
  cmake_build "$1" "$2" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_INCLUDE_DIR="$zlib_dir/include" -DZLIB_LIBRARY="$zlib_dir/lib/libz.a"
}

build_wxwidgets3.2() {
  # MSW, static, without wxWebView: the window hosts WebView2 through a layer of
  # our own (host/src/shell/webview2_*), so only base and core are linked.
  mkdir -p "$work/build"
  (cd "$work/build" && "$1/configure" --host="$triplet" --build="$(dpkg-architecture -qDEB_BUILD_GNU_TYPE)" \
    CC="$triplet-gcc-posix" CXX="$triplet-g++-posix" \
    CPPFLAGS="-I$zlib_dir/include -I$png_dir/include" LDFLAGS="-L$zlib_dir/lib -L$png_dir/lib" \
    --prefix="$2" --with-msw --disable-shared --disable-webview --with-zlib=sys --with-libpng=sys \
    --without-libjpeg --without-libtiff --without-expat --without-liblzma --without-opengl \
    --without-libcurl --disable-xrc --disable-aui --disable-propgrid --disable-ribbon \
    --disable-richtext --disable-stc --disable-html --disable-mediactrl --disable-debugreport \
    --disable-sound --disable-grid --disable-help --disable-mshtmlhelp)
  make -C "$work/build" -j "$jobs"
  make -C "$work/build" install
  # wx-config names its install folder; the prefix links to it, so both work.
  rm -rf "$2/share/locale" "$2/share/bakefile" "$2/share/aclocal"
}

build_googletest() {
  cmake_build "$1" "$2" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# Builds one library unless its stamp is current; sets $dir to its install folder,
# or leaves it empty when the mirror cannot deliver that source version.
cross_build() {  # package, Debian version, source dir (none: fetch the source package)
  local pkg=$1 version=${2#*:} src=${3:-} log stamp rc name
  name=${cache_names[$pkg]:-$pkg}
  dir=$cache/$name-$version
  log=$cache/log/$name-$version.log
  stamp=$(
    declare -f cmake_configure cmake_build drop_dlls "build_$pkg"
    echo "$compiler $toolchain_sum"
  )
  stamp=$(sha256sum <<<"$stamp" | cut -c1-16)
  [ "$(cat "$dir.stamp" 2>/dev/null)" != "$stamp" ] || return 0

  work=$cache/work/$name-$version
  rm -rf "$dir" "$dir.stamp" "$work"
  mkdir -p "$work"
  if [ -z "$src" ] &&
    ! (cd "$cache/src" && apt-get source --only-source --download-only "$pkg=$2") >"$log" 2>&1; then
    # The mirror may lack a version its index lists (seen with security updates).
    if grep -q '404 *Not Found' "$log"; then
      say "$pkg $version: source not on the mirror, trying an older version"
      touch "$cache/src/${pkg}_$version.unavailable"
      rm -rf "$work"
      dir=
      return 0
    fi
    tail -n 10 "$log" >&2
    say "downloading the $pkg source failed; full log: $log"
    exit 1
  fi
  say "building $pkg $version (log: $log)"
  # A subshell not tested by if/||, so that set -e still stops at the first failure.
  set +e
  (
    set -e
    if [ -z "$src" ]; then
      dpkg-source -x "$cache/src/${pkg}_$version.dsc" "$work/src"
      src=$work/src
    fi
    "build_$pkg" "$src" "$dir"
  ) >>"$log" 2>&1
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    tail -n 30 "$log" >&2
    say "building $pkg failed; full log: $log"
    exit 1
  fi
  echo "$stamp" >"$dir.stamp"
  rm -rf "$work"
}

# Newest source version first. A version the mirror did not have is marked and
# skipped from then on (delete its .unavailable file in $cache/src to retry).
built=()
shipped=()
for pkg in "${sources[@]}"; do
  dir=
  for version in $(awk -v p="$pkg" '$1 == p { print $2 }' <<<"$known" | sort -uVr); do
    [ ! -e "$cache/src/${pkg}_${version#*:}.unavailable" ] || continue
    cross_build "$pkg" "$version"
    [ -z "$dir" ] || break
  done
  [ -n "$dir" ] || { say "no downloadable Debian source for $pkg"; exit 1; }
  built+=("$dir")
  [ "$pkg" = openssl ] || shipped+=("$pkg ${version#*:}")  # OpenSSL serves the tests alone
  [ "$pkg" != zlib ] || zlib_dir=$dir
  [ "$pkg" != libpng1.6 ] || png_dir=$dir
done
cross_build googletest "$(dpkg-query -W -f='${Version}' googletest)" /usr/src/googletest
built+=("$dir")

# --- the WebView2 SDK from NuGet ---------------------------------------------------
# Headers for the window's own WebView2 layer, WebView2Loader.dll to ship beside the
# executable, and the licence text for the notices. One exact version, fetched by the
# .NET SDK's restore of a throwaway project (nothing of .NET enters the product).
webview2_version=1.0.2903.40
fetch_webview2() {
  local version=$1 log=$cache/log/webview2-$1.log tfm
  dir=$cache/webview2-$version
  [ ! -f "$dir.stamp" ] || return 0
  if ! command -v dotnet >/dev/null; then
    say "the WebView2 SDK comes from NuGet through the .NET SDK's \`dotnet\`, which is not on PATH:"
    say "install the .NET SDK (not a Debian package; see https://learn.microsoft.com/dotnet/core/install/linux-debian)"
    exit 1
  fi
  work=$cache/work/webview2-$version
  rm -rf "$dir" "$work"
  mkdir -p "$work"
  tfm=net$(dotnet --version | cut -d. -f1).0
  cat >"$work/fetch.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>$tfm</TargetFramework></PropertyGroup>
  <ItemGroup><PackageDownload Include="Microsoft.Web.WebView2" Version="[$version]" /></ItemGroup>
</Project>
PROJECT
  say "fetching the WebView2 SDK $version from NuGet (log: $log)"
  if ! DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$work/fetch.csproj" --packages "$work/packages" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    say "fetching the WebView2 SDK failed; full log: $log"
    exit 1
  fi
  local package=$work/packages/microsoft.web.webview2/$version
  [ -f "$package/build/native/include/WebView2.h" ] && [ -f "$package/build/native/x64/WebView2Loader.dll" ] || {
    say "the WebView2 package $version lacks its headers or WebView2Loader.dll"
    exit 1
  }
  mkdir -p "$dir/include/webview2" "$dir/share/webview2"
  cp "$package"/build/native/include/*.h "$dir/include/webview2/"
  cp "$package/build/native/x64/WebView2Loader.dll" "$package/LICENSE.txt" "$dir/share/webview2/"
  echo "$version" >"$dir.stamp"
  rm -rf "$work"
}
fetch_webview2 "$webview2_version"
built+=("$dir")
webview2_dir=$dir

# --- the prefix: symbolic links into the per-library folders ----------------------
# Named after what it holds, so no checkout assembling another one pulls it from
# under a build that uses it.
assemble() {
  local dir
  rm -rf "$prefix.new"
  mkdir -p "$prefix.new/include"
  for dir in "${built[@]}"; do
    cp -rs "$dir"/* "$prefix.new/"
  done
  # Only these three from the Linux packages (header-only); never all of /usr/include.
  for dir in boost spdlog fmt; do
    ln -s "/usr/include/$dir" "$prefix.new/include/$dir"
  done
  mkdir -p "$prefix.new/share/pellora"
  licences >"$prefix.new/share/pellora/third-party-licences.txt"
}

# The licences of what the Windows programs are built from, for their notices:
# each Debian source package's own record (debian/copyright), the header-only
# libraries' and the MinGW runtime's from their Debian packages, and the
# WebView2 loader's licence from its NuGet package.
licences() {
  local entry pkg version
  section() { printf '\n\n==== %s ====\n\n' "$1"; }
  for entry in "${shipped[@]}"; do
    read -r pkg version <<<"$entry"
    section "$pkg $version (Debian source package; debian/copyright)"
    tar -xJOf "$cache/src/${pkg}_$version.debian.tar.xz" debian/copyright
  done
  for pkg in libspdlog-dev libfmt-dev mingw-w64-x86-64-dev; do
    section "$pkg $(dpkg-query -W -f='${Version}' "$pkg") (Debian package; copyright)"
    cat "/usr/share/doc/$pkg/copyright"
  done
  section "Boost $(dpkg-query -W -f='${Version}' libboost1.81-dev) (header-only)"
  echo "Boost Software License 1.0, which asks nothing of programs built from it:"
  echo "https://www.boost.org/LICENSE_1_0.txt"
  section "GCC $(dpkg-query -W -f='${Version}' gcc-mingw-w64-base) runtime libraries (libstdc++, libgcc)"
  echo "GNU General Public License 3 with the GCC Runtime Library Exception, which asks nothing of"
  echo "programs compiled with GCC: https://www.gnu.org/licenses/gcc-exception-3.1.html"
  section "WebView2Loader.dll, Microsoft.Web.WebView2 $webview2_version (NuGet package; LICENSE.txt)"
  cat "$webview2_dir/share/webview2/LICENSE.txt"
}
stamp=$(
  declare -f assemble licences
  for dir in "${built[@]}"; do echo "$dir $(cat "$dir.stamp")"; done
)
prefix=$cache/prefix-$(sha256sum <<<"$stamp" | cut -c1-12)
if [ "$(cat "$prefix.stamp" 2>/dev/null)" != "$stamp" ]; then
  assemble
  rm -rf "$prefix" "$prefix.stamp"
  mv "$prefix.new" "$prefix"
  echo "$stamp" >"$prefix.stamp"
fi

say "ready ($prefix)"
echo "$prefix"
