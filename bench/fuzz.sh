#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UBSan in
# their own build folder and runs each for the given number of seconds (default
# 60), printing the executions per target and any crash. Not part of the test run.
#
#   bench/fuzz.sh [seconds] [target...]
#
# Targets run BREVANT_FUZZ_JOBS at a time (default 3); naming targets (without the
# "fuzz_" prefix) runs only those.
#
# The corpus of each target is kept in <build>/fuzz-corpus/<target> between runs,
# so a later run starts where the last one left off; crashing inputs land in
# <build>/fuzz-crashes/<target>/. BREVANT_FUZZ_BUILD names another build folder
# (default build-fuzz/ at the top of the repository); BREVANT_FUZZ_SKIP_BUILD=1 runs
# the targets already built there without configuring or building again.
set -euo pipefail

seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: $0 [seconds] [target...]" >&2
  exit 2
fi
shift || true
jobs=${BREVANT_FUZZ_JOBS:-3}
if ! [[ $jobs =~ ^[0-9]+$ ]] || ((jobs < 1)); then
  echo "BREVANT_FUZZ_JOBS must be a positive number" >&2
  exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BREVANT_FUZZ_BUILD:-$root/build-fuzz}
all_targets=(dm_parser vrx_parser nif2_parser ptg_parser cityjson_parser landxml_parser qgs_project ply_parser
             mesh_parser las_parser shapefile_parser ini_file gis_query layer_definition style_file
             ipc_frame_reader macro_parser project_file)
targets=("${all_targets[@]}")
if (($# > 0)); then
  targets=()
  for t in "$@"; do
    if [[ " ${all_targets[*]} " != *" $t "* ]]; then
      echo "unknown target: $t (one of: ${all_targets[*]})" >&2
      exit 2
    fi
    targets+=("$t")
  done
fi

if [[ -z ${BREVANT_FUZZ_SKIP_BUILD:-} ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DBREVANT_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >/dev/null
  build_targets=()
  for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
  cmake --build "$build" --target "${build_targets[@]}"
fi
for t in "${targets[@]}"; do
  if [[ ! -x $build/bin/fuzz_$t ]]; then
    echo "missing $build/bin/fuzz_$t" >&2
    exit 2
  fi
done

# ------------------------------------------------------------------ seeds
seeds=$build/fuzz-seeds
rm -rf "$seeds"
for t in "${all_targets[@]}"; do mkdir -p "$seeds/$t"; done

# DM: a sheet header and a line and an annotation element, fixed columns, CR LF.
dm_line() { printf '%-84s\r\n' "$1"; }
dm_element() { # type layer item class count records
  printf '%-2s%-2s%-2s%2d%4d%4d%2d%2d%1d%2d%1d%2d%1d%4d%4d%7d%7d%7d%2d%-7s%-4s%-4s%-4s%-6s%1d\r\n' \
    "$1" "$2" "$3" 0 0 1 0 0 "$4" 0 0 0 0 "$5" "$6" 0 0 0 0 "" "" "" "" "" 0
}
{
  dm_line "$(printf 'M %-8s%20s%5d' TEST '' 500)"
  dm_line "$(printf '%7d%7d%30s%3d' 100 200 '' 1)"
  dm_line ''
  dm_line ''
  dm_line "$(printf '%40s%4d%4d' '' 1 2)"
  dm_element E2 11 01 2 3 1
  dm_line "$(printf '%7d%7d%7d%7d%7d%7d' 1 2 3 4 5 6)"
  dm_element E7 21 02 2 4 2
  printf '%1d%7d%5d%5d%2d%-64s\r\n' 0 900 250 0 1 'ABCD'
  dm_line "$(printf '%7d%7d' 10 20)"
} >"$seeds/dm_parser/sheet.dm"
printf '\xEF\xBB\xBF' | cat - "$seeds/dm_parser/sheet.dm" >"$seeds/dm_parser/bom.dm"

vrx_row() { printf '%s,%s,0,lv,11,2,st,3,4,5,7,0,%s,%s,0,1,2,3,4,5,6%s\r\n' "$@"; }
{
  echo '# VRX'
  vrx_row 3 1 0.000 0.000 ''
  vrx_row 3 2 1.500 2.000 ''
  vrx_row 3 E 3.000 4.000 ''
  vrx_row 2 1 5.000 5.000 ',45.5,1.5,2.5,2,7,SYM'
  vrx_row 15 1 1.000 1.000 ',2.5,1,2,3,4,15,0.25'
  vrx_row 17 1 2.000 2.000 ',90,1,2,1,2,Font,1.5,2.5,0.1,1,0.2,TEXT'
  vrx_row 6 1 0 0 ',9,30,0.5,8,2,1'
  vrx_row 6 E 1 1 ',9,30,0.5,8,2,1'
} >"$seeds/vrx_parser/rows.vrx"

{
  printf '%4d%4d%10d%4d%13.3f%13.3f%13.3f%13.3f\r\n' 0 0 0 0 0 0 100 100
  printf '%4d%4d%10d%4d%13.3f%13.3f\r\n' 0 0 0 0 500 0
  printf '%4d%4d%10d%4d%13.3f%13.3f%13.3f%13.3f\r\n' 1 1 9 2 10.5 20.5 11 20
  printf '%4d%4d%10d%4d%13.3f%13.3f%13.3f%13.3f\r\n' 2 1 9 2 11 20 12 21
  printf '%4d%4d%10d%4d%13.3f%13.3f%13.3f%13.3f TEXT\r\n' 21 1 9 2 1 2 3 4
  printf '%4d%4d%10d%4d%13.3f%13.3f%13.3f\r\n' 41 1 9 2 5 5 2.5
} >"$seeds/nif2_parser/records.nif"

printf '# X,Y,Z,TAG,MEMO\r\n1.5,-2,3,T1,memo\r\n10,20,30\r\n4, 5 ,6,only tag\r\n' >"$seeds/ptg_parser/points.ptg"

printf '; settings\r\n[General]\r\nName = "quoted value"\r\nCount=0x1F\r\nFlag=$10\r\n\r\n[Other]\r\nk=v\r\nbroken line\r\n[General]\r\nName=second\r\n' \
  >"$seeds/ini_file/settings.ini"
printf '\xEF\xBB\xBF[utf8]\nkey=-12\n' >"$seeds/ini_file/bom.ini"

printf '%s' "NAME LIKE 'to%' AND (CODE >= 1 OR H IS NULL)" >"$seeds/gis_query/and_or.txt"
printf '%s' "NOT OK = TRUE OR [名前] IN ('東京', 'x') OR \"DAY\" <> NULL" >"$seeds/gis_query/in.txt"
printf '%s' "GIS_AREA > 0.5 AND GIS_SELECTED = 1 OR GIS_UID NOT IN (1, 2, 3) OR NAME NOT LIKE '50%_'" \
  >"$seeds/gis_query/shape.txt"

printf '[TatukGIS Layer]\r\nStorage=Native\r\nDialect=SQLITE\r\nLayer=roads\r\nSqlite=C:\\data\\new.sqlite\r\n' \
  >"$seeds/layer_definition/file.ttkls"
printf '%s' '[TatukGIS Layer]\nStorage=Native\nADO=Provider=x;Data Source=C:\data\new.sqlite\nLayer=a\n.ttkls' \
  >"$seeds/layer_definition/inline.txt"

printf '[TTKStyle]\r\nVersion=1\r\nSections=2\r\nSelected=0\r\n\r\n[Section1]\r\nCaption=Road\r\nQuery=CODE = 2\r\nVisible=YES\r\nMinZoom=0\r\nMarker.Size=SIZE:5pt\r\nMarker.SymbolRotate=FIELD:_ROTATE2:1 deg\r\nLabels.Value={_TEXT}\r\n\r\n[Section2]\r\nCaption=Rest\r\nArea.Color=FIELD:Color\r\n' \
  >"$seeds/style_file/style.ttkstyle"
printf '<TatukGIS><Layer><Sections><Section><Caption>a</Caption><Marker><Color>FIELD:Color</Color><SmartSize>SIZE:2m</SmartSize></Marker><MinScale>0.001</MinScale><MaxScale>1</MaxScale><Active>YES</Active></Section></Sections></Layer></TatukGIS>\n' \
  >"$seeds/style_file/style.xml"

# Project: "@DATA@" is the small layer the target holds in memory.
printf '[TTKProject]\r\nVersion=1\r\nCS=EPSG:6677\r\nXMin=-5\r\nYMin=-5\r\nXMax=65\r\nYMax=65\r\nColor=ARGB:FFFFFFFF\r\nRotation=0.5\r\nLayers=2\r\nGroups=2\r\n\r\n[Layer1]\r\nName=roads\r\nCaption=道路\r\nPath=@DATA@\r\nActive=1\r\nTransparency=50\r\nCodePage=932\r\nCS=EPSG:4326\r\nSections=2\r\nSelected=1\r\n\r\n[Layer1.Section1]\r\nCaption=\r\nArea.Color=ARGB:FF0000FF\r\nQuery=CODE = 1\r\n\r\n[Layer1.Section2]\r\nMarker.Size=SIZE:5pt\r\nLabels.Value={NAME}\r\n\r\n[Layer2]\r\nName=missing\r\nClass=TGIS_LayerSHP\r\nPath=data/missing.shp\r\n\r\n[Group1]\r\nName=水\r\nCaption=水系\r\nLayers=roads\r\n\r\n[Group2]\r\nName=川\r\nParent=水\r\nCollapsed=1\r\nLayers=roads;missing\r\n' \
  >"$seeds/project_file/map.ttkproject"

# IPC: the first byte is the read size the target cuts the rest into.
printf '\x07CONNECT brevant DdeBrevant\nEXECUTE 5\nhelloACTIVATE\n' >"$seeds/ipc_frame_reader/session.bin"
printf '\xffCONNECT br%%20x t%%E3%%81%%82\nEXECUTE 3\n\xe3\x81\x82' >"$seeds/ipc_frame_reader/escaped.bin"

# Shapefile: a ".shp" of two points (first byte 0) and a ".dbf" of one text and one number field (first byte 1).
python3 - "$seeds/shapefile_parser" <<'PY'
import struct, sys
out = sys.argv[1]
recs = b''.join(struct.pack('>2i', i + 1, 10) + struct.pack('<i2d', 1, x, y) for i, (x, y) in enumerate([(1.5, 2.5), (-3.0, 4.0)]))
hdr = struct.pack('>7i', 9994, 0, 0, 0, 0, 0, (100 + len(recs)) // 2) + struct.pack('<2i8d', 1000, 1, -3, 2.5, 1.5, 4, 0, 0, 0, 0)
open(out + '/points.shp', 'wb').write(b'\0' + hdr + recs)
fields = [(b'NAME', b'C', 10, 0), (b'CODE', b'N', 5, 0)]
desc = b''.join(n.ljust(11, b'\0') + t + b'\0' * 4 + bytes([w, d]) + b'\0' * 14 for n, t, w, d in fields)
rows = [b' ' + b'road'.ljust(10) + b'   12', b'*' + b'gone'.ljust(10) + b'    7']
head = struct.pack('<B3BIHH', 3, 126, 1, 1, len(rows), 32 + len(desc) + 1, 16) + b'\0' * 17 + bytes([0x13]) + b'\0\0'
open(out + '/table.dbf', 'wb').write(b'\1' + head + desc + b'\r' + b''.join(rows) + b'\x1a')
PY
printf '{"type":"CityJSON","version":"1.1","transform":{"scale":[0.001,0.001,0.001],"translate":[0,0,0]},"CityObjects":{"b":{"type":"Building","geometry":[{"type":"MultiSurface","lod":"1","boundaries":[[[0,1,2]]]}]}},"vertices":[[0,0,0],[1000,0,0],[0,1000,0]]}' \
  >"$seeds/cityjson_parser/building.json"
printf 'ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n' \
  >"$seeds/ply_parser/triangle.ply"
printf '<?xml version="1.0"?>\n<LandXML><Surfaces><Surface name="s"><Definition surfType="TIN"><Pnts><P id="1">0 0 1</P><P id="2">0 10 2</P><P id="3">10 0 3</P></Pnts><Faces><F>1 2 3</F></Faces></Definition></Surface></Surfaces></LandXML>\n' \
  >"$seeds/landxml_parser/tin.xml"

# ------------------------------------------------------------------ runs
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

run_one() { # target: runs it and leaves its exit code in <log>.rc
  local t=$1
  local corpus=$build/fuzz-corpus/$t crashes=$build/fuzz-crashes/$t log=$build/fuzz-logs/$t.log
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  local rc=0
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -max_len=16384 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$corpus" "$seeds/$t" </dev/null >"$log" 2>&1 || rc=$?
  echo "$rc" >"$log.rc"
}

running=0
for t in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  echo "== fuzz_$t: ${seconds}s"
  rm -f "$build/fuzz-logs/$t.log.rc"
  run_one "$t" &
  running=$((running + 1))
done
wait || true

failed=0
summary=()
for t in "${targets[@]}"; do
  log=$build/fuzz-logs/$t.log
  rc=$(cat "$log.rc" 2>/dev/null || echo 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if ((rc != 0)); then
    failed=1
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    summary+=("fuzz_$t: CRASH after ${execs:-?} executions, input ${artifact:-(none)}, log $log")
    echo "-- fuzz_$t"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)|^    #[0-9]+ ' "$log" | head -30 || true
  else
    summary+=("fuzz_$t: ${execs:-?} executions, no crash")
  fi
done

echo
printf '%s\n' "${summary[@]}"
exit $failed
