#!/bin/sh
# Makes sure clang++ with libFuzzer and the sanitizers is at hand. On a
# Debian machine, run as root, a missing clang is installed through apt-get;
# elsewhere the missing pieces are named and the build stops.
set -u
CXX=${FUZZ_CXX:-clang++}

works() {
    dir=$(mktemp -d) || return 1
    printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
        'extern "C" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }' >"$dir/t.cpp"
    "$CXX" -fsanitize=fuzzer,address,undefined "$dir/t.cpp" -o "$dir/t" >/dev/null 2>&1
    ok=$?
    rm -rf "$dir"
    return $ok
}

command -v objcopy >/dev/null 2>&1 || missing_objcopy=binutils
command -v "$CXX" >/dev/null 2>&1 && works && [ -z "${missing_objcopy:-}" ] && exit 0

if [ -f /etc/debian_version ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    echo "installing clang and its sanitizer runtimes"
    apt-get update -qq || true
    apt-get install -y -qq clang binutils || { echo "apt-get failed to install clang" >&2; exit 1; }
    CXX=clang++
    if ! works; then
        # The libFuzzer runtime is packaged separately on some releases.
        version=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
        apt-get install -y -qq "libclang-rt-$version-dev" || true
    fi
    works && exit 0
    echo "clang++ is installed but cannot build with -fsanitize=fuzzer" >&2
    exit 1
fi

echo "the fuzz targets need clang++ with libFuzzer (Debian: clang, libclang-rt-N-dev) and objcopy (binutils)" >&2
exit 1
