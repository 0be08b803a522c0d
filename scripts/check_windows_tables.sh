#!/usr/bin/env bash
# Checks the export and import tables of the Windows DLLs in a build's bin/
# (objdump -p, on the build host): PexaAdapter.dll exports exactly the 26
# Pexa_ names of the client header, undecorated; it imports NetSDK.dll and
# StreamReaderModule.dll by ordinal only, under the ordinals the two DLLs
# export; StreamReaderModule.dll exports each entry by name and ordinal;
# NetSDK.dll exports its operations under their ordinals without names.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="$1"
OBJDUMP="${OBJDUMP:-i686-w64-mingw32-objdump}"
command -v "$OBJDUMP" >/dev/null || OBJDUMP=objdump
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# "ordinal name" of each named export.
named_exports() {
  "$OBJDUMP" -p "$1" | awk '/^\[Ordinal\/Name Pointer\] Table/{t=1; next} t && /^\t\[/{gsub(/[\[\]]/," "); print $1+base, $2; next} t{t=0}
                           /^Ordinal Base/{base=$3}'
}
# Every exported ordinal.
exported_ordinals() {
  "$OBJDUMP" -p "$1" | awk '/^Export Address Table -- Ordinal Base/{t=1; next} t && /\+base\[/{sub(/.*\+base\[ */,""); sub(/\].*/,""); print; next} t && !/^\t/{t=0}'
}
# "ordinal name" of each entry imported from DLL $2 ("<none>" when by ordinal).
imports_from() {
  "$OBJDUMP" -p "$1" | awk -v dll="$2" '/^\tDLL Name: /{t=($3==dll); next} t && /^\t[0-9a-f]+\t/{print $2, $3; next} t && /^$/{t=0}'
}

adapter="$BIN/PexaAdapter.dll" netsdk="$BIN/NetSDK.dll" reader="$BIN/StreamReaderModule.dll"
for f in "$adapter" "$netsdk" "$reader"; do [[ -e $f ]] || { echo "FAIL: $f missing"; exit 1; }; done

# 1. The adapter's exports: the names of the client header, nothing else.
want="$(grep -oE '^[a-z0-9_]+ +(PEXA_CALL +)?Pexa_[A-Za-z]+\(' "$ROOT/include/pexa_adapter.h" | grep -o 'Pexa_[A-Za-z]*' | sort)"
have="$(named_exports "$adapter" | awk '{print $2}' | sort)"
if [[ $want == "$have" && $(wc -l <<<"$have") -eq 26 ]]; then
  pass "PexaAdapter.dll exports exactly the 26 Pexa_ names, undecorated"
else
  fail "PexaAdapter.dll exports differ from the client header"; diff <(echo "$want") <(echo "$have") || true
fi
[[ $(exported_ordinals "$adapter" | wc -l) -eq 26 ]] || fail "PexaAdapter.dll exports entries without names"

# 2. NetSDK.dll: the 23 operations by ordinal, no names; the adapter binds
#    them by ordinal only.
operations="1 2 4 6 7 8 9 10 11 12 15 16 18 20 22 24 25 27 28 29 30 38 40"
named_ordinals=" $(named_exports "$netsdk" | awk '{printf "%s ", $1}')"
exported=" $(exported_ordinals "$netsdk" | tr '\n' ' ')"
for o in $operations; do
  [[ $exported == *" $o "* ]] || fail "NetSDK.dll lacks ordinal $o"
  [[ $named_ordinals != *" $o "* ]] || fail "NetSDK.dll names ordinal $o"
done
if named_exports "$netsdk" | awk '{print $2}' | grep -qv '^NETCTL_'; then
  fail "NetSDK.dll exports a name outside its control interface"
fi
imports="$(imports_from "$adapter" NetSDK.dll)"
[[ -n $imports ]] || fail "PexaAdapter.dll imports nothing from NetSDK.dll"
if awk '$2 != "<none>"' <<<"$imports" | grep -q .; then fail "PexaAdapter.dll imports NetSDK.dll entries by name"; fi
for o in $(awk '{print $1}' <<<"$imports"); do
  [[ " $operations " == *" $o "* ]] || fail "PexaAdapter.dll imports NetSDK.dll ordinal $o, no operation"
done
pass "PexaAdapter.dll imports $(wc -l <<<"$imports") NetSDK.dll entries, all by ordinal: $(awk '{print $1}' <<<"$imports" | sort -n | tr '\n' ' ')"

# 3. StreamReaderModule.dll: each entry by name and ordinal; the adapter
#    imports by ordinal only.
want_reader="1 STREAM_PARSER_Destroy
2 STREAM_PARSER_InputData
3 STREAM_PARSER_Reset
4 STREAM_PARSER_GetNextFrame
5 STREAM_PARSER_GetNextKeyFrame
6 STREAM_PARSER_GetStreamType
7 STREAM_PARSER_Create"
have_reader="$(named_exports "$reader" | sort -n)"
if [[ $want_reader == "$have_reader" ]]; then
  pass "StreamReaderModule.dll exports its 7 entries by name and ordinal"
else
  fail "StreamReaderModule.dll exports differ"; diff <(echo "$want_reader") <(echo "$have_reader") || true
fi
imports="$(imports_from "$adapter" StreamReaderModule.dll)"
[[ -n $imports ]] || fail "PexaAdapter.dll imports nothing from StreamReaderModule.dll"
if awk '$2 != "<none>"' <<<"$imports" | grep -q .; then fail "PexaAdapter.dll imports StreamReaderModule.dll entries by name"; fi
pass "PexaAdapter.dll imports StreamReaderModule.dll by ordinal: $(awk '{print $1}' <<<"$imports" | sort -n | tr '\n' ' ')"

# 4. No lib prefix on our DLLs, and the adapter's dependencies are named so.
deps="$("$OBJDUMP" -p "$adapter" | awk '/^\tDLL Name: /{print $3}' | tr '\n' ' ')"
for dll in NetSDK.dll StreamReaderModule.dll Qt6CorePexa.dll; do
  [[ " $deps" == *" $dll "* ]] || fail "PexaAdapter.dll does not import $dll"
done
for f in "$BIN"/lib{PexaAdapter,NetSDK,StreamReaderModule}.dll; do [[ ! -e $f ]] || fail "$f has a lib prefix"; done
pass "PexaAdapter.dll imports: $deps"

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "export and import tables: all checks passed"
