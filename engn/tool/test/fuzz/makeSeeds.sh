#!/bin/sh
# Writes the seed corpus of the checker's fuzz target: small ELF files of
# both classes built with the C compiler, and a few malformed inputs.  A
# seed's name ends with what the walk gives: .1 or .0 (the result) or .e8
# (a format error).
set -e
out=$(cd "$(dirname "$0")" && pwd)/corpus
cc=${CC:-cc}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
echo 'int lib_fn(void){return 1;}' > lib.c
echo 'int lib_fn(void); int _start(void){return lib_fn();}' > main.c
echo 'int _start(void){return 0;}' > plain.c
small="-Os -s -nostdlib -nostartfiles -Wl,-z,max-page-size=0x10 -Wl,-z,noseparate-code"
mkdir -p "$out"
for m in 64 32; do
    $cc -m$m -shared -fPIC -nostdlib -Wl,-soname,libzure.so.1 -o libzure.so.1 lib.c
    $cc -m$m $small -Wl,--no-as-needed -o "$out/needsEngine$m.1.bin" main.c -L. -l:libzure.so.1
    $cc -m$m -shared -fPIC -nostdlib -Wl,-soname,libother.so.2 -o libother.so.2 lib.c
    $cc -m$m $small -Wl,--no-as-needed -o "$out/needsOther$m.0.bin" main.c -L. -l:libother.so.2
    $cc -m$m $small -static -o "$out/static$m.e8.bin" plain.c
    head -c 200 "$out/needsEngine$m.1.bin" > "$out/truncated$m.e8.bin"
done
printf 'this is a text file, not a binary; it is long enough to pass the size test of the header walk.\n' \
    > "$out/text.e8.bin"
printf '\177ELF\002\002\001' | dd of="$out/bigEndian.e8.bin" bs=64 conv=sync 2>/dev/null
