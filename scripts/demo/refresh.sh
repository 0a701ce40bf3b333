#!/usr/bin/env bash
# Makes a demo instance and runs one full refresh with kivload, as the
# replication apply program would start it.
#
#   scripts/demo/refresh.sh BUILD_DIR [DEMO_DIR]
#   scripts/demo/refresh.sh --installed PREFIX DEMO_DIR
#
# DEMO_DIR (default BUILD_DIR/demo) is made afresh: the instance (control
# database CNTLDB, source SRCDB with 100,000 rows in DEMO.ITEMS, empty target
# TGTDB) and the apply path, under which kivload writes its message file,
# trace file and work files.  With --installed, the programs and bind files
# of an installed tree (cmake --install) are used instead of the build's.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
USAGE="usage: refresh.sh BUILD_DIR [DEMO_DIR] | refresh.sh --installed PREFIX DEMO_DIR"
if [ "${1:-}" = --installed ]; then
    PREFIX=$(cd "${2:?$USAGE}" && pwd)
    DEMO=${3:?$USAGE}
    ZURADM=$PREFIX/bin/zuradm
    KIVLOAD=$PREFIX/bin/kivload
    BIND_FILES=("$PREFIX"/share/zur/bnd/*)
else
    BUILD=$(cd "${1:?$USAGE}" && pwd)
    DEMO=${2:-$BUILD/demo}
    ZURADM=$BUILD/platform/libzur/zuradm
    KIVLOAD=$BUILD/kiv/load/kivload
    BIND_FILES=("$HERE"/bnd/* "$ROOT/kiv/load/bnd/kival140.bnd")
fi

rm -rf "$DEMO"
mkdir -p "$DEMO/apply"
export ZUR_INSTANCE=$DEMO/instance
"$ZURADM" create-instance "$ZUR_INSTANCE"
# The client installation's bind list of its utilities' packages, and the
# package of kivload's own statements.
cp "${BIND_FILES[@]}" "$ZUR_INSTANCE/bnd/"

echo "== Demo instance $ZUR_INSTANCE"
for db in CNTLDB SRCDB TGTDB; do "$ZURADM" create-db "$db"; done
# The control server and the target are local databases of this product;
# the source is catalogued at a node of its own, as a remote server.
"$ZURADM" catalog CNTL CNTLDB - SQL09074
"$ZURADM" catalog TGT TGTDB - SQL09074
"$ZURADM" catalog SRC SRCDB srchost SQL09074
"$ZURADM" sql CNTL "$HERE/control_tables.sql"
"$ZURADM" sql CNTL "$HERE/demo_set.sql"
"$ZURADM" sql SRC "$HERE/source_tables.sql"
"$ZURADM" sql SRC "$HERE/source_rows.sql"
"$ZURADM" sql TGT "$HERE/target_tables.sql"
for alias in CNTL SRC TGT; do "$ZURADM" bind "$alias" "$ZUR_INSTANCE/bnd/kival140.bnd"; done
echo "   control tables on CNTL, subscription set DEMOQUAL/DEMOSET"
echo "   source SRC DEMO.ITEMS: $("$ZURADM" sql SRC - <<< 'SELECT COUNT(*) FROM DEMO.ITEMS') rows"
echo "   target TGT DEMOTGT.ITEMS: $("$ZURADM" sql TGT - <<< 'SELECT COUNT(*) FROM DEMOTGT.ITEMS') rows"

# The apply program's call: target, trace switch, source, control server,
# qualifier, set, apply path, load type NULL (kivload chooses), no password
# file, no DATALINK columns, then the words of its select text.
APPLY=$DEMO/apply
echo
echo "== kivload TGT DEMOTGT ITEMS yes SRC DEMO ITEMS CNTL DEMOQUAL DEMOSET $APPLY NULL - 0 SELECT ..."
set +e
(cd "$APPLY" && "$KIVLOAD" TGT DEMOTGT ITEMS yes SRC DEMO ITEMS CNTL DEMOQUAL DEMOSET "$APPLY" NULL - 0 \
    SELECT ID, NAME, CODE, PRICE, RATIO, CREATED, CHANGED, NOTE FROM DEMO.ITEMS)
status=$?
set -e
echo "   exit code $status"
echo
echo "== Message file $APPLY/kivloadDEMOQUAL.msg"
cat "$APPLY/kivloadDEMOQUAL.msg"
echo "== Target rows"
"$ZURADM" sql TGT - <<< 'SELECT COUNT(*) AS ROWS, COUNT(NOTE) AS NOTES, SUM(PRICE) AS PRICE_SUM FROM DEMOTGT.ITEMS' |
    sed 's/^/   rows|notes|price sum: /'
echo "   sample (ID|NAME|CODE|PRICE|RATIO|CREATED|CHANGED|NOTE):"
"$ZURADM" sql TGT - <<< "SELECT ID, NAME, CODE, PRICE, RATIO, CREATED, CHANGED, SUBSTR(NOTE, 1, 40)
    FROM DEMOTGT.ITEMS WHERE ID IN (1, 7, 20, 50000, 99980, 100000) ORDER BY ID" | sed 's/^/   /'
echo
echo "The trace of the run is $APPLY/kivloadDEMOQUAL.trc; the load utility's messages are in"
echo "$APPLY/kivaLOADDEMOQUAL.msg, the export's in $APPLY/kivaEXPTDEMOQUAL.msg."
exit "$status"
