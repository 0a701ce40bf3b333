#!/usr/bin/env bash
# Installs the build into fresh temporary prefixes and checks the installed
# tree on its own:
#   - the layout: programs in bin/, libraries in lib/, catalogues and bind
#     files in share/zur/, and no test program, peer or benchmark;
#   - no path of the build or source folder in any installed file (readelf -d
#     of every ELF file, and the bytes of every file); programs run from
#     $ORIGIN/../lib;
#   - every installed program answers its usage or start-up without a
#     missing-library error, and its libraries resolve inside the prefix;
#   - the demo's full refresh, with the installed kivload against an instance
#     made by the installed zuradm, ends with exit 0 and all rows loaded;
#   - a second prefix, moved elsewhere after installing, still works, and
#     reads nothing under the source or build folder: zuradm create-instance
#     fails naming the folder when share/zur/msg is missing; a refresh whose
#     connect fails writes its SQL cause line, also when no catalogue can be
#     read.
#
#   scripts/install_check.sh BUILD_DIR
#
# 32-bit programs run through $ZUR_RUN32 when it names an emulator.
set -uo pipefail
# Some checks trace the programs' file calls with strace; the leak checker
# of a sanitizer build cannot run under a tracer and would end them with its
# own error, so it is off here (the other sanitizer checks stay on).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=$(cd "${1:?usage: install_check.sh BUILD_DIR}" && pwd)
SOURCE=$(cd "$HERE/.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zurinstall.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

SHIPPED_PROGRAMS=(kivload zurvend zurupdv97 zurIdentifyType1 kivtrc zuradm)
# Always built; the others (zurvend where no 32-bit tool chain is) are
# checked against what the build made.
REQUIRED=(bin/kivload bin/zuradm lib/libzurivorode.so lib/libzur.so lib/libzuro.so
          lib/libzurcrypt.so share/zur/msg/zursql.mo share/zur/msg/zurkiv.mo
          share/zur/bnd/kival140.bnd share/zur/bnd/zurubind.lst)

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }
is_elf32() { is_elf "$1" && [ "$(head -c 5 "$1" | tail -c 1 | od -An -tu1 | tr -d ' ')" = 1 ]; }

install_into() {
    if ! cmake --install "$BUILD" --prefix "$1" > "$WORK/install.log" 2>&1; then
        cat "$WORK/install.log"
        fail "cmake --install into $1 failed"
        return 1
    fi
}

# Runs an installed program with no arguments from an empty folder, with no
# loader path of the environment; it must start (its usage or start-up) and
# not fail for a missing library.
check_starts() {
    local program=$1 run=()
    if is_elf32 "$program" && [ -n "${ZUR_RUN32:-}" ]; then
        run=("$ZUR_RUN32")
    fi
    mkdir -p "$WORK/run"
    local out status
    out=$(cd "$WORK/run" && env -u LD_LIBRARY_PATH -u LD_PRELOAD ZUR_INSTANCE="$WORK/none" \
          timeout 60 "${run[@]}" "$program" < /dev/null 2>&1)
    status=$?
    # 124: timed out; 126, 127: not started; above 128 (but 255): a signal.
    if grep -q "error while loading shared libraries" <<< "$out" ||
       [ "$status" -eq 124 ] || [ "$status" -eq 126 ] || [ "$status" -eq 127 ] ||
       { [ "$status" -gt 128 ] && [ "$status" -lt 255 ]; }; then
        fail "$program did not start (exit $status): $out"
    fi
    if is_elf "$program" && ! is_elf32 "$program"; then
        # Every library of the project resolves inside the prefix.
        local prefix=$2
        while read -r name _ path _; do
            case "$name" in libzur*|libkiv*)
                case "$path" in "$prefix"/*) ;; *) fail "$program loads $name from ${path:-nowhere}";; esac;;
            esac
        done < <(env -u LD_LIBRARY_PATH ldd "$program")
    fi
}

check_prefix_programs() {
    local prefix=$1
    for program in "$prefix"/bin/*; do
        check_starts "$program" "$prefix"
    done
}

# Fails unless every entry of the run path RUNPATH of the installed file F is
# $ORIGIN or $ORIGIN/... and names a folder under the prefix PREFIX: an
# empty entry is the current folder, any other one a folder that the
# installed tree does not control.
check_run_path() {
    local f=$1 runpath=$2 prefix=$3 entry folder
    [ -z "$runpath" ] && return 0
    if [[ "$runpath" == :* || "$runpath" == *: || "$runpath" == *::* ]]; then
        fail "$f has the run path '$runpath', with an empty entry (the current folder)"
        return 0
    fi
    local IFS=:
    for entry in $runpath; do
        if [[ "$entry" != '$ORIGIN' && "$entry" != '$ORIGIN/'* ]]; then
            fail "$f has the run path '$runpath', whose entry '$entry' is not \$ORIGIN or \$ORIGIN/..."
            continue
        fi
        folder=$(realpath -m "$(dirname "$f")/${entry#\$ORIGIN}")
        if [[ "$folder" != "$(realpath -m "$prefix")" && "$folder" != "$(realpath -m "$prefix")"/* ]]; then
            fail "$f has the run path '$runpath', whose entry '$entry' leads out of the prefix ($folder)"
        fi
    done
}

# --- A fresh prefix --------------------------------------------------------
P=$WORK/prefix
install_into "$P" || exit 1
for f in "${REQUIRED[@]}"; do
    [ -e "$P/$f" ] || fail "$f is not installed"
done
[ "$(readlink "$P/lib/libzuro.so")" = libzur.so ] || fail "lib/libzuro.so is not a link to libzur.so"
for program in "$P"/bin/*; do
    name=${program##*/}
    [[ " ${SHIPPED_PROGRAMS[*]} " == *" $name "* ]] || fail "bin/$name is installed but does not ship"
done
for program in "${SHIPPED_PROGRAMS[@]}"; do
    built=$(find "$BUILD" -path "$BUILD/demo" -prune -o -type f -name "$program" -perm -u+x -print -quit)
    if [ -n "$built" ] && [ ! -e "$P/bin/$program" ]; then
        fail "$program is built but not installed"
    fi
done

# No build path anywhere; the run path of every ELF file is relative.
# A build with AddressSanitizer (for testing, never shipped) records the
# source file of every global it guards, generated sources of the build
# folder among them; only its ELF files' bytes are not searched.
while IFS= read -r -d '' f; do
    sanitized=0
    if is_elf "$f"; then
        dyn=$(readelf -d "$f")
        grep -q "NEEDED.*libasan" <<< "$dyn" && sanitized=1
        grep -qF "$BUILD" <<< "$dyn" && fail "readelf -d $f names the build folder"
        runpath=$(sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p' <<< "$dyn")
        check_run_path "$f" "$runpath" "$P"
        if [[ "$f" == "$P"/bin/* ]] && grep -q "NEEDED.*libzur" <<< "$dyn" && [ "$runpath" != '$ORIGIN/../lib' ]; then
            fail "$f has the run path '$runpath', not \$ORIGIN/../lib"
        fi
    fi
    [ $sanitized = 0 ] && grep -qaF "$BUILD" "$f" && fail "$f holds the build folder's path"
    # No source path compiled into a file; the debug information may name
    # the source files a build without a compiler launcher compiled.
    if [ $sanitized = 0 ]; then
        if is_elf "$f"; then
            objcopy --strip-debug "$f" "$WORK/stripped" && grep -qaF "$SOURCE/" "$WORK/stripped" &&
                fail "$f holds a path of the source folder $SOURCE"
        else
            grep -qaF "$SOURCE/" "$f" && fail "$f holds a path of the source folder $SOURCE"
        fi
    fi
done < <(find "$P" -type f -print0)

check_prefix_programs "$P"

# The demo's full refresh, from the prefix only.
if ! bash "$HERE/demo/refresh.sh" --installed "$P" "$WORK/demo" > "$WORK/refresh.log" 2>&1; then
    cat "$WORK/refresh.log"
    fail "the demo refresh with the installed kivload failed"
else
    rows=$(ZUR_INSTANCE=$WORK/demo/instance "$P/bin/zuradm" sql TGT - <<< 'SELECT COUNT(*) FROM DEMOTGT.ITEMS')
    [ "$rows" = 100000 ] || fail "the target holds '$rows' rows after the refresh, not 100000"
fi

# --- A second prefix, moved after installing --------------------------------
install_into "$WORK/second" || exit 1
mkdir -p "$WORK/elsewhere"
mv "$WORK/second" "$WORK/elsewhere/moved"
M=$WORK/elsewhere/moved
check_prefix_programs "$M"
# The moved client library still finds its catalogues: a statement error
# comes with its message text.
inst=$WORK/moved-instance
if ! "$M/bin/zuradm" create-instance "$inst" > /dev/null 2>&1; then
    fail "the moved zuradm cannot create an instance"
else
    rm -rf "$inst/msg"
    ZUR_INSTANCE=$inst "$M/bin/zuradm" create-db MOVEDB > /dev/null 2>&1 || fail "the moved zuradm cannot create a database"
    answer=$(ZUR_INSTANCE=$inst strace -f -qq -e trace=openat,access -o "$WORK/moved.trace" \
             "$M/bin/zuradm" sql MOVEDB - <<< 'SELECT * FROM NOSUCH.TABLE' 2>&1)
    grep -q "SQL0204N " <<< "$answer" || fail "the moved libzur.so gives no message text: $answer"
    # The catalogue is read inside its folder as vetted (the folder's path
    # walked component by component down to msg, then the file relative to
    # the descriptor the walk ended on).
    { grep -qE '^[0-9]+ +openat\([0-9]+, "msg", [^)]*O_PATH' "$WORK/moved.trace" &&
      grep -qE '^[0-9]+ +openat\([0-9]+, "zursql\.mo", O_RDONLY' "$WORK/moved.trace"; } ||
        fail "the moved libzur.so did not read its catalogue from $M/share/zur/msg"
fi

# The moved tree reads nothing of the source or build folder (every file
# call of its programs is traced).
out_of_reach() {
    if grep -F -e "\"$SOURCE/" -e "\"$BUILD/" "$1" | grep -v -F "\"$M/" | grep -q .; then
        fail "$2 looked under the source or build folder: $(grep -F -e "\"$SOURCE/" -e "\"$BUILD/" "$1" | grep -v -F "\"$M/" | head -3)"
    fi
}

# Without share/zur/msg, create-instance fails and names the folder.
mv "$M/share/zur/msg" "$M/share/zur/msg.away"
answer=$(strace -f -qq -e trace=%file -o "$WORK/create.trace" "$M/bin/zuradm" create-instance "$WORK/nomsg" 2>&1)
status=$?
[ "$status" -ne 0 ] || fail "create-instance without share/zur/msg ended 0"
want="zuradm: the message catalogue zursql.mo is missing from $M/bin/../lib/../share/zur/msg: No such file or directory"
[ "$answer" = "$want" ] || fail "create-instance without share/zur/msg said '$answer', not '$want'"
out_of_reach "$WORK/create.trace" "create-instance"
mv "$M/share/zur/msg.away" "$M/share/zur/msg"

# A refresh whose first connect fails ends 101 with the SQL cause line, from
# the moved tree's catalogue, and from no catalogue at all.
refresh_cause() {
    local inst=$WORK/cause-$1 apply=$WORK/cause-$1-apply
    mkdir -p "$apply"
    "$M/bin/zuradm" create-instance "$inst" > /dev/null 2>&1 || { fail "the moved zuradm cannot create $inst"; return; }
    [ "$1" = nocatalogue ] && rm -rf "$inst/msg" && mv "$M/share/zur/msg" "$M/share/zur/msg.away"
    (cd "$apply" && ZUR_INSTANCE=$inst strace -f -qq -e trace=%file -o "$WORK/cause-$1.trace" \
        "$M/bin/kivload" TGT DEMOTGT ITEMS no SRC DEMO ITEMS CNTL DEMOQUAL DEMOSET "$apply" NULL - 0 \
        SELECT '*' FROM DEMO.ITEMS > /dev/null 2>&1)
    status=$?
    [ "$1" = nocatalogue ] && mv "$M/share/zur/msg.away" "$M/share/zur/msg"
    [ "$status" -eq 101 ] || fail "the refresh without its control server ended $status, not 101"
    # The cause as the message file holds it (wrapped at blanks, long lines
    # cut), compared with its blanks and line ends taken out.
    got=$(tr -d ' \n' < "$apply/kivloadDEMOQUAL.msg")
    [[ "$got" == *"$(tr -d ' \n' <<< "$2")"* ]] || fail "the refresh ($1) did not write the cause '$2': $(cat "$apply/kivloadDEMOQUAL.msg")"
    out_of_reach "$WORK/cause-$1.trace" "kivload ($1)"
}
refresh_cause catalogue '  *** KIVLOAD ERROR ***:  SQL1013N  The alias or database "CNTL" is not in the database directory.  SQLSTATE=42705'
refresh_cause nocatalogue "  *** KIVLOAD ERROR ***:  SQL1013N  The message catalogue \"$M/bin/../lib/../share/zur/msg/zursql.mo\" cannot be read (No such file or directory); message tokens: \"CNTL\".  SQLSTATE=42705"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "installed tree checked: layout, no build path, programs start, demo refresh, moved prefix"
