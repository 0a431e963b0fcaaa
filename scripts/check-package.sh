#!/usr/bin/env bash
# Builds the Debian package, checks its files and dependencies, installs it with apt-get, starts the
# installed tool the way its desktop entry does under Xvfb until the password gate shows, and removes
# the package again (its dependencies stay). Runs as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
began=$SECONDS
fail() {
  echo "check-package: $*" >&2
  exit 1
}

deb=$(bash scripts/package.sh | tail -n 1)
[[ -f $deb ]] || fail "no package built"
echo "check-package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# The files, exactly: nothing of the tests, the test server or the benchmarks.
expected=$(printf '%s\n' \
  './usr/bin/zttool -> ../libexec/zttool/zttool' \
  './usr/libexec/zttool/zttool' \
  './usr/share/applications/zttool.desktop' \
  './usr/share/icons/hicolor/scalable/apps/zttool.svg')
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { print $6 ($7 == "->" ? " -> " $8 : "") }' <<<"$listing" | sort)
[[ $files == "$expected" ]] || fail "unexpected file list:"$'\n'"$files"
# No one may write beside the installed executable, so its files go to the user's data folder.
grep -Eq '^dr-xr-xr-x .* \./usr/libexec/zttool/$' <<<"$listing" || fail "the executable's folder is writable"

depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6core6 libqt6widgets6 qt6-qpa-plugins libodbc2 unixodbc odbcinst \
  tdsodbc xfonts-wqy fonts-wqy-zenhei; do
  grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
done
# The tool talks to the driver manager itself; Qt SQL is no part of it.
! grep -q libqt6sql6 <<<"$depends" || fail "Depends names Qt SQL: $depends"
dpkg-deb -I "$deb" postinst >/dev/null || fail "no postinst"

entry=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/zttool.desktop)
grep -qx 'Name=帐套工具' <<<"$entry" || fail "desktop entry without the tool's name"
grep -qx 'Icon=zttool' <<<"$entry" || fail "desktop entry without the icon"
command=$(sed -n 's/^Exec=//p' <<<"$entry")

# The package registers the FreeTDS driver where it is missing: shown on an empty driver list.
odbc=$(mktemp -d)
data=$(mktemp -d)
shot="$root/build-package/installed-gate.png"
trap 'rm -rf "$odbc" "$data"' EXIT
if dpkg-query -W -f='${Status}' zttool 2>/dev/null | grep -q 'install ok installed'; then
  dpkg -r zttool >/dev/null
fi
ODBCSYSINI=$odbc DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" </dev/null \
  >"$root/build-package/apt.log" 2>&1 || { cat "$root/build-package/apt.log" >&2; fail "apt-get install failed"; }
ODBCSYSINI=$odbc odbcinst -q -d -n FreeTDS >/dev/null 2>&1 || fail "the package did not register FreeTDS"
odbcinst -q -d -n FreeTDS >/dev/null 2>&1 || fail "the system's FreeTDS registration is gone"
[[ $(readlink -f "$(command -v zttool)") == /usr/libexec/zttool/zttool ]] || fail "zttool is not the installed one"

# The installed tool, started as the desktop entry starts it, shows its password gate.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  XDG_DATA_HOME="$2" $1 </dev/null &
  pid=$!
  shown=
  for _ in $(seq 1 50); do
    if xdotool search --onlyvisible --name "^用户验证$" >/dev/null 2>&1; then shown=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  import -window root "$3" 2>/dev/null || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [[ -n $shown ]]
' _ "$command" "$data" "$shot" || fail "the installed tool showed no password gate"
[[ -d $data/zttool ]] || fail "the installed tool did not choose the user's data folder"
echo "check-package: the installed tool showed its gate (screenshot $shot)"

dpkg -r zttool >/dev/null
echo "check-package: passed in $((SECONDS - began)) s"
