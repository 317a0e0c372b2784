#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UBSan in
# their own build folder and runs each for the given number of seconds (default
# 60), printing the executions per target and any crash. Not part of the test run.
#
#   bench/fuzz.sh [seconds]
#
# The corpus of each target is kept in <build>/fuzz-corpus/<target> between runs,
# so a later run starts where the last one left off; crashing inputs land in
# <build>/fuzz-crashes/<target>/. BREVANT_FUZZ_BUILD names another build folder
# (default build-fuzz/ at the top of the repository).
set -euo pipefail

seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: $0 [seconds]" >&2
  exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BREVANT_FUZZ_BUILD:-$root/build-fuzz}
targets=(dm_parser vrx_parser nif2_parser ptg_parser ini_file gis_query layer_definition style_file
         ipc_frame_reader)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DBREVANT_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >/dev/null
cmake --build "$build" --target fuzz_all

# ------------------------------------------------------------------ seeds
seeds=$build/fuzz-seeds
rm -rf "$seeds"
for t in "${targets[@]}"; do mkdir -p "$seeds/$t"; done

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

# IPC: the first byte is the read size the target cuts the rest into.
printf '\x07CONNECT brevant DdeBrevant\nEXECUTE 5\nhelloACTIVATE\n' >"$seeds/ipc_frame_reader/session.bin"
printf '\xffCONNECT br%%20x t%%E3%%81%%82\nEXECUTE 3\n\xe3\x81\x82' >"$seeds/ipc_frame_reader/escaped.bin"

# ------------------------------------------------------------------ runs
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
failed=0
summary=()
for t in "${targets[@]}"; do
  corpus=$build/fuzz-corpus/$t
  crashes=$build/fuzz-crashes/$t
  log=$build/fuzz-logs/$t.log
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  echo "== fuzz_$t: ${seconds}s"
  set +e
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -max_len=16384 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$corpus" "$seeds/$t" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if ((rc != 0)); then
    failed=1
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    summary+=("fuzz_$t: CRASH after ${execs:-?} executions, input ${artifact:-(none)}, log $log")
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)|^    #[0-9]+ ' "$log" | head -30 || true
  else
    summary+=("fuzz_$t: ${execs:-?} executions, no crash")
  fi
done

echo
printf '%s\n' "${summary[@]}"
exit $failed
