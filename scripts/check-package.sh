#!/usr/bin/env bash
# Builds the Debian package and checks it: lintian (no error or warning without an override that
# gives its reason), its files, dependencies, desktop entry, AppStream metadata and manual page; then
# installs it, checks the registration of the ODBC driver by postinst and postrm as the answer to
# FreeTDS's own question decides it, starts the installed tool from a terminal without a display and
# the way its desktop entry does under Xvfb until the password gate shows, and removes the package
# again (its dependencies stay). Runs as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
began=$SECONDS
fail() {
  echo "check-package: $*" >&2
  exit 1
}

bash scripts/setup.sh test

# Reproducible: a second build from nothing gives the same bytes (every file dated at the package
# change log's date, SOURCE_DATE_EPOCH; compressed without time stamps).
deb=$(bash scripts/package.sh | tail -n 1)
[[ -f $deb ]] || fail "no package built"
first=$(mktemp)
cp "$deb" "$first"
rm -rf "$root/build-package"
deb=$(bash scripts/package.sh | tail -n 1)
[[ -f $deb ]] || fail "no package built the second time"
cmp -s "$first" "$deb" || fail "two builds of one commit differ: $(sha256sum "$first" "$deb")"
rm -f "$first"
echo "check-package: $(basename "$deb"), $(stat -c %s "$deb") bytes, the same twice: $(sha256sum "$deb" | cut -c1-16)"
version=$(dpkg-deb -f "$deb" Version)
version=${version%-*}
# The version is CHANGELOG.md's newest release, or a build after it that names its commit.
release=$(sed -n 's/^## \[\([0-9]*\.[0-9]*\.[0-9]*\)\] - .*/\1/p' CHANGELOG.md | head -n 1)
if [[ $version != "$release" ]]; then
  [[ $version == *~git[0-9]*.* ]] && dpkg --compare-versions "$version" gt "$release" ||
    fail "the package's version $version does not follow CHANGELOG.md's release $release"
fi
id=$(sed -n 's/^set(ZT_APP_ID \(.*\))$/\1/p' CMakeLists.txt)
[[ -n $id ]] || fail "no ZT_APP_ID in CMakeLists.txt"

# Every override says why, in the comment above it.
awk '/^#/ { said = 1; next } /^zttool:/ && !said { print; bad = 1 } { said = 0 } END { exit bad }' \
  packaging/lintian-overrides || fail "a lintian override without its reason"
lintian_began=$SECONDS
lintian_said=$(lintian --fail-on error,warning -I -E --pedantic "$deb" 2> >(grep -v '^running with root privileges' >&2)) ||
  { echo "$lintian_said" >&2; fail "lintian found errors or warnings"; }
# An override whose tag no longer shows says something no longer true.
! grep -q 'unused-override' <<<"$lintian_said" || { echo "$lintian_said" >&2; fail "an override lintian no longer needs"; }
echo "check-package: lintian clean in $((SECONDS - lintian_began)) s"

# The files, exactly: nothing of the tests, the test server or the benchmarks.
icons=$(for s in 16 24 32 48 64 128 256; do echo "./usr/share/icons/hicolor/${s}x$s/apps/zttool.png"; done)
expected=$(printf '%s\n' \
  './usr/bin/zttool -> ../libexec/zttool/zttool' \
  './usr/libexec/zttool/zttool' \
  "./usr/share/applications/$id.desktop" \
  './usr/share/doc/zttool/changelog.Debian.gz' \
  './usr/share/doc/zttool/changelog.gz' \
  './usr/share/doc/zttool/copyright' \
  "$icons" \
  './usr/share/icons/hicolor/scalable/apps/zttool.svg' \
  './usr/share/lintian/overrides/zttool' \
  './usr/share/man/man1/zttool.1.gz' \
  "./usr/share/metainfo/$id.metainfo.xml" | sort)
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { print $6 ($7 == "->" ? " -> " $8 : "") }' <<<"$listing" | sort)
[[ $files == "$expected" ]] || fail "unexpected file list:"$'\n'"$files"
# No one may write beside the installed executable, so its files go to the user's data folder.
grep -Eq '^dr-xr-xr-x .* \./usr/libexec/zttool/$' <<<"$listing" || fail "the executable's folder is writable"

# What the tool loads at run time, and nothing it does not: unixODBC's command-line tools are not
# among them, and the bitmap font is recommended, as X font packages may only be.
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6core6 libqt6widgets6 qt6-qpa-plugins libodbc2 odbcinst tdsodbc debconf fonts-wqy-zenhei; do
  grep -Eq "(^|, |\| )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
done
for p in unixodbc xfonts-wqy; do
  ! grep -Eq "(^|, |\| )$p( |,|$)" <<<"$depends" || fail "Depends has $p: $depends"
done
[[ $(dpkg-deb -f "$deb" Recommends) == xfonts-wqy ]] || fail "xfonts-wqy is not recommended"
# The tool talks to the driver manager itself; Qt SQL is no part of it.
! grep -q libqt6sql6 <<<"$depends" || fail "Depends names Qt SQL: $depends"
for script in postinst postrm; do
  dpkg-deb -I "$deb" $script >/dev/null || fail "no $script"
done

unpacked=$(mktemp -d)
odbc=$(mktemp -d)
data=$(mktemp -d)
trap 'rm -rf "$unpacked" "$odbc" "$data"' EXIT
dpkg-deb -x "$deb" "$unpacked"
entry="$unpacked/usr/share/applications/$id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the desktop entry"
grep -qx 'Name=帐套工具' "$entry" || fail "desktop entry without the tool's name"
grep -qx 'Icon=zttool' "$entry" || fail "desktop entry without the icon"
grep -q '^Keywords=' "$entry" || fail "desktop entry without keywords"
command=$(sed -n 's/^Exec=//p' "$entry")
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
metainfo="$unpacked/usr/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net --pedantic "$metainfo" >/dev/null ||
  { appstreamcli validate --no-net --pedantic "$metainfo" >&2; fail "appstreamcli refused the metadata"; }
grep -q "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metadata does not launch $id.desktop"
manual="$unpacked/usr/share/man/man1/zttool.1.gz"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manual" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "the manual page has errors:"$'\n'"$warnings"
LC_ALL=C.UTF-8 man -l "$manual" 2>/dev/null | grep -q 'QT_LOGGING_RULES' || fail "man -l shows no manual page"
zcat "$manual" | head -n 1 | grep -qF "\"zttool $version\"" || fail "the manual page does not say version $version"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "the metadata has no release $version"
zcat "$unpacked/usr/share/doc/zttool/changelog.gz" | cmp -s - CHANGELOG.md || fail "changelog.gz is not CHANGELOG.md"

# Installing and removing with FreeTDS's own registration declined or accepted, on a driver list of
# its own (ODBCSYSINI) and FreeTDS's answer laid over the system's (DEBCONF_DB_OVERRIDE).
answer() {
  printf 'Name: freetds/addtoodbc\nTemplate: freetds/addtoodbc\nValue: %s\nOwners: tdsodbc\nFlags: seen\n\n' "$1" \
    >"$odbc/debconf.dat"
}
registered() { ODBCSYSINI=$odbc odbcinst -q -d -n FreeTDS >/dev/null 2>&1; }
install_package() {
  ODBCSYSINI=$odbc DEBCONF_DB_OVERRIDE="File{$odbc/debconf.dat}" DEBIAN_FRONTEND=noninteractive "$@" \
    </dev/null >"$root/build-package/install.log" 2>&1 || { cat "$root/build-package/install.log" >&2; fail "$* failed"; }
}
remove_package() { ODBCSYSINI=$odbc dpkg -r zttool >/dev/null 2>&1 || fail "dpkg -r zttool failed"; }
marker=/var/lib/zttool/odbc-driver-registered
if dpkg-query -W -f='${Status}' zttool 2>/dev/null | grep -q 'install ok installed'; then
  dpkg -r zttool >/dev/null
fi
system_drivers=$(odbcinst -q -d)

# Declined, nothing registered: the package registers the driver, and takes it away again.
answer false
install_package apt-get install -y --no-install-recommends "$deb"
registered || fail "declined and unregistered: the package did not register FreeTDS"
[[ $(cat "$marker" 2>/dev/null) == "$odbc/odbcinst.ini" ]] || fail "the registration was not recorded"
[[ -z $(find /usr/libexec/zttool -maxdepth 0 -perm /222) ]] || fail "the installed executable's folder is writable"
[[ $(readlink -f "$(command -v zttool)") == /usr/libexec/zttool/zttool ]] || fail "zttool is not the installed one"

# The installed tool answers its command line from a terminal without a display.
printed=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM zttool --version) || fail "zttool --version failed"
[[ $printed == "zttool $version" ]] || fail "zttool --version printed: $printed"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM zttool --help | grep -q '^Usage: zttool' || fail "zttool --help"
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM zttool --bogus >/dev/null 2>&1 || rc=$?
((rc == 2)) || fail "zttool --bogus ended with $rc, not 2"
# Without a display: one line that says so, and status 1, not Qt's abort.
rc=0
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM zttool 2>&1 >/dev/null) || rc=$?
((rc == 1)) && [[ $(wc -l <<<"$said") == 1 && $said == *--help* ]] || fail "zttool without a display ended with $rc: $said"

# The installed tool, started as the desktop entry starts it, shows its password gate with the
# window icon and the window class of the desktop entry.
# A file that happens to lie in the program's folder is not taken for the user's own.
: >/usr/libexec/zttool/zt.dat
shot="$root/build-package/installed-gate.png"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  XDG_DATA_HOME="$2" $1 </dev/null &
  pid=$!
  window=
  for _ in $(seq 1 50); do
    window=$(xdotool search --onlyvisible --name "^用户验证$" 2>/dev/null | head -n 1) && [[ -n $window ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  import -window root "$3" 2>/dev/null || true
  ok=
  if [[ -n $window ]]; then
    ok=1
    xprop -id "$window" _NET_WM_ICON | grep -q "Icon (16 x 16)" || { echo "no window icon" >&2; ok=; }
    xprop -id "$window" WM_CLASS | grep -q "= \"$4\"," || { echo "WM_CLASS is not $4" >&2; ok=; }
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [[ -n $ok ]]
' _ "$command" "$data" "$shot" "$wm_class" || fail "the installed tool showed no password gate as its desktop entry says"
rm -f /usr/libexec/zttool/zt.dat
[[ -d $data/zttool ]] || fail "the installed tool did not choose the user's data folder"
echo "check-package: the installed tool showed its gate (screenshot $shot)"

remove_package
! registered || fail "removing the package left the registration it made"
[[ ! -e $marker && ! -e /var/lib/zttool ]] || fail "removing the package left /var/lib/zttool"

# Accepted (FreeTDS's package registers it, or was meant to): the package registers nothing.
answer true
rm -f "$odbc/odbcinst.ini"
install_package dpkg -i "$deb"
! registered || fail "accepted: the package registered FreeTDS in FreeTDS's place"
grep -q 'dpkg-reconfigure tdsodbc' "$root/build-package/install.log" || fail "accepted but unregistered: no advice"
remove_package

# Registered already: installing and removing leave the registration as it was.
answer false
printf '[FreeTDS]\nDescription=Registered by the administrator\nDriver=libtdsodbc.so\nUsageCount=1\n' \
  >"$odbc/odbcinst.ini"
before=$(cat "$odbc/odbcinst.ini")
install_package dpkg -i "$deb"
[[ ! -e $marker ]] || fail "registered already: the package recorded a registration of its own"
remove_package
[[ $(cat "$odbc/odbcinst.ini") == "$before" ]] || fail "registered already: the registration changed"

[[ $(odbcinst -q -d) == "$system_drivers" ]] || fail "the system's driver list changed"
echo "check-package: passed in $((SECONDS - began)) s"
