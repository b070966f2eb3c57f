#!/usr/bin/env bash
# Builds the libraries texmill.exe links statically (zlib, liblzma, libbz2, libpng, libjpeg-turbo,
# libarchive, libimagequant),
# and Little CMS, which its tests check the colour maths against, for 64-bit Windows with MinGW-w64, from Debian's own source packages at the
# versions the Linux build links, into one folder (default build/windows-deps). A folder that
# holds a finished build of the same versions is reused as it is.
#
#   windows/build-deps.sh [FOLDER]
#
# Fetching sources needs a deb-src entry; as root, the script adds one for the installed suites
# (bookworm, its updates and its security updates) when there is none.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deps=$(mkdir -p "${1:-$here/../build/windows-deps}" && cd "${1:-$here/../build/windows-deps}" && pwd)
toolchain="$here/mingw-w64.cmake"
host=x86_64-w64-mingw32
jobs=$(nproc)

# The source package and version behind each -dev package of the Linux build; the candidate
# version where the -dev package is not installed.
source_of() {
  local version
  version=$(dpkg-query -W -f='${source:Package}=${source:Version}' "$1" 2>/dev/null || true)
  if [ -z "$version" ] || [ "${version#*=}" = "" ]; then
    version="$2=$(apt-cache policy "$1" | sed -n 's/^ *Candidate: //p')"
  fi
  printf '%s\n' "$version"
}
packages=(
  "$(source_of zlib1g-dev zlib)"
  "$(source_of liblzma-dev xz-utils)"
  "$(source_of libbz2-dev bzip2)"
  "$(source_of liblcms2-dev lcms2)"
  "$(source_of libpng-dev libpng1.6)"
  "$(source_of libjpeg62-turbo-dev libjpeg-turbo)"
  "$(source_of libarchive-dev libarchive)"
  "$(source_of libimagequant-dev libimagequant)"
)
stamp="${packages[*]} $(sha256sum "$0" "$toolchain" | cut -c1-16 | tr '\n' ' ')"
if [ -f "$deps/done" ] && [ "$(cat "$deps/done")" = "$stamp" ]; then
  echo "windows dependencies: reusing $deps"
  exit 0
fi
rm -rf "$deps/src" "$deps/include" "$deps/lib" "$deps/done"
mkdir -p "$deps/src" "$deps/include" "$deps/lib"

if ! apt-get source --print-uris "${packages[0]%%=*}" >/dev/null 2>&1; then
  if [ "$(id -u)" != 0 ]; then
    echo "error: no deb-src entry for apt-get source; add one (as root) or run this as root" >&2
    exit 1
  fi
  cat > /etc/apt/sources.list.d/texmill-sources.sources <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update
fi

# Each package at the version the Linux build links; where the sources no longer carry that
# one (a security update replaced it) or cannot deliver it, the newest version they deliver.
cd "$deps/src"
fetch() {
  local package=${1%%=*} version
  apt-get source --only-source "$1" >>source.log 2>&1 && { echo "$1"; return; }
  for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -V -r -u); do
    apt-get source --only-source "$package=$version" >>source.log 2>&1 &&
      { echo "$package=$version"; return; }
  done
  cat source.log >&2
  echo "error: cannot fetch the sources of $package" >&2
  return 1
}
used=()
for package in "${packages[@]}"; do used+=("$(fetch "$package")"); done
printf 'windows dependencies: %s\n' "${used[*]}"
folder() { find . -maxdepth 1 -type d -name "$1-*" | head -n 1; }

common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTEXMILL_WINDOWS_DEPS="$deps"
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF)

# zlib: the static library only (the shared one needs a resource file that is not shipped).
src=$(folder zlib)
cmake -S "$src" -B zlib-build "${common[@]}" >/dev/null
cmake --build zlib-build --target zlibstatic >/dev/null
cp zlib-build/libzlibstatic.a "$deps/lib/libz.a"
cp "$src/zlib.h" zlib-build/zconf.h "$deps/include/"

# liblzma: the library alone.
src=$(folder xz-utils)
(cd "$src" && ./configure --host=$host --prefix="$deps" --disable-shared --enable-static \
   --enable-threads=vista --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
   --disable-lzma-links --disable-scripts --disable-doc --disable-nls >/dev/null &&
 make -j"$jobs" -C src/liblzma install >/dev/null)

# libbz2: the library alone.
src=$(folder bzip2)
make -C "$src" -j"$jobs" CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib libbz2.a >/dev/null
cp "$src/libbz2.a" "$deps/lib/"
cp "$src/bzlib.h" "$deps/include/"

# Little CMS: the library without its JPEG, TIFF and zlib tools.
src=$(folder lcms2)
(cd "$src" && ./configure --host=$host --prefix="$deps" --disable-shared --enable-static \
   --without-jpeg --without-tiff --without-zlib >/dev/null &&
 make -j"$jobs" -C src install >/dev/null && make -C include install >/dev/null)

# libpng: the static library against the zlib above.
src=$(folder libpng1.6)
cmake -S "$src" -B libpng-build "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY="$deps/lib/libz.a" -DZLIB_INCLUDE_DIR="$deps/include" >/dev/null
cmake --build libpng-build --target install >/dev/null

# libjpeg-turbo: the static library of libjpeg's interface, without the SIMD code (it needs an
# assembler the build does not have; the integer transform gives the same pixels either way).
src=$(folder libjpeg-turbo)
cmake -S "$src" -B libjpeg-build "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
  -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF >/dev/null
cmake --build libjpeg-build --target jpeg-static >/dev/null
cp libjpeg-build/libjpeg.a "$deps/lib/libjpeg.a"
cp "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" libjpeg-build/jconfig.h "$deps/include/"

# libarchive: what ZIP, PK3, 7z and tar need (zlib, liblzma, bzip2), nothing else.
src=$(folder libarchive)
off=()
for option in OPENSSL MBEDTLS NETTLE CNG LIBB2 LZ4 LZO ZSTD LIBXML2 EXPAT PCREPOSIX PCRE2POSIX \
              LIBGCC ICONV ACL XATTR TAR CPIO CAT TEST COVERAGE WERROR; do
  off+=("-DENABLE_$option=OFF")
done
cmake -S "$src" -B libarchive-build "${common[@]}" "${off[@]}" -DENABLE_ZLIB=ON -DENABLE_LZMA=ON \
  -DENABLE_BZip2=ON -DPOSIX_REGEX_LIB=NONE -DENABLE_INSTALL=ON \
  -DZLIB_LIBRARY="$deps/lib/libz.a" -DZLIB_INCLUDE_DIR="$deps/include" \
  -DLIBLZMA_LIBRARY="$deps/lib/liblzma.a" -DLIBLZMA_INCLUDE_DIR="$deps/include" \
  -DBZIP2_LIBRARIES="$deps/lib/libbz2.a" -DBZIP2_LIBRARY_RELEASE="$deps/lib/libbz2.a" \
  -DBZIP2_INCLUDE_DIR="$deps/include" >/dev/null
cmake --build libarchive-build --target archive_static >/dev/null
cp libarchive-build/libarchive/libarchive_static.a "$deps/lib/libarchive.a"
cp "$src/libarchive/archive.h" "$src/libarchive/archive_entry.h" "$deps/include/"

# libimagequant: the static library, with the flags Debian's build gives it (its -O3 and SSE
# maths) but without OpenMP, so that it shares out no work and its results are the Linux
# build's with OpenMP kept to one thread.
src=$(folder libimagequant)
liq_flags=(-std=c99 -O3 -DNDEBUG -DUSE_SSE=1 -msse -mfpmath=sse -fexcess-precision=fast)
mkdir -p libimagequant-build
for file in pam mediancut blur mempool kmeans nearest libimagequant; do
  $host-gcc-posix "${liq_flags[@]}" -I"$src" -c "$src/$file.c" -o "libimagequant-build/$file.o"
done
$host-ar rcs "$deps/lib/libimagequant.a" libimagequant-build/*.o
cp "$src/libimagequant.h" "$deps/include/"

rm -rf "$deps/src"
printf '%s\n' "$stamp" > "$deps/done"
echo "windows dependencies: built in $deps"
