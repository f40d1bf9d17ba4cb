#!/usr/bin/env bash
# Builds the two Debian packages of a build folder, checks their dependencies,
# installs them into an empty root with dpkg, checks the installed files, the
# desktop entry and the metainfo, and runs the installed program under a
# private Xvfb against the installed helper through an ssh stand-in: the
# window must open and connect.
# Usage: package_test.sh <build-folder> <helper path on the server>
set -euo pipefail

build="$1"
helper_path="$2"
app_id=org.tessarin.brask2.control

work="$build/tests/package/run"
rm -rf "$work"
mkdir -p "$work"
pids=()
test_keys=""
cleanup() {
  [[ -n $test_keys ]] && rm -rf "$test_keys"
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

failures=0
check() {  # check <what> <command...>
  local what="$1"
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
control="$(ls "$work"/out/tessarin-control_*.deb)"
helper="$(ls "$work"/out/tessarin-gui-session_*.deb)"
echo "packages: $control $helper"

has_dependency() {  # has_dependency <deb> <package>
  dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$2"
}
for dependency in openssh-client minisign fonts-liberation2 libwebkitgtk-6.0-4 libgtk-4-1 libssh2-1 libstdc++6; do
  check "tessarin-control depends on $dependency" has_dependency "$control" "$dependency"
done
for dependency in sudo libstdc++6; do
  check "tessarin-gui-session depends on $dependency" has_dependency "$helper" "$dependency"
done
check "the helper package does not need the desktop libraries" \
  bash -c "! dpkg-deb -f '$helper' Depends | grep -q gtk"

# An empty root with only dpkg's own records: the dependencies are the
# host's, so they are forced here and checked above.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends --force-script-chrootless -i "$control" "$helper" \
  >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
check "dpkg lists both packages as installed" \
  bash -c "[[ \$(dpkg --root='$root' -l | grep -c '^ii  tessarin-') == 2 ]]"

check "the program is in /usr/bin" test -x "$root/usr/bin/Tessarin-Control"
# The helper package: nothing under /home; the helper under /usr/lib, its
# configuration a conffile, the store folder for the game's account only.
installed_helper=/usr/lib/tessarin/gui-session
check "the helper package installs nothing under /home" \
  bash -c "! dpkg-deb -c '$helper' | awk '{print \$6}' | grep -q '^\./home'"
check "the helper is in /usr/lib/tessarin" test -x "$root$installed_helper"
check "the helper checker is in /usr/bin" test -x "$root/usr/bin/gui-session-check"
check "the helper's catalog is beside it" test -f "$root/usr/lib/tessarin/catalog.json"
check "the helper's configuration is installed as a conffile" \
  bash -c "test -f '$root/etc/tessarin/gui-session.conf' && dpkg-deb -I '$helper' conffiles | grep -qx /etc/tessarin/gui-session.conf"
check "the installed helper reads the installed configuration" \
  bash -c "printf '%s\n' '{\"op\":\"session\"}' | GUI_SESSION_CONFIG='$root/etc/tessarin/gui-session.conf' GUI_SESSION_SETTINGS='$work/config-check.json' '$root$installed_helper' | python3 -c 'import json,sys; r=json.loads(sys.stdin.readline()); sys.exit(0 if r[\"ok\"] and \"menu\" in r[\"value\"] else 1)'"
check "the example apply script is installed and is valid sh" \
  sh -n "$root/usr/share/doc/tessarin-gui-session/examples/apply-settings"
check "the example game unit is installed" \
  grep -q '^ExecReload=' "$root/usr/share/doc/tessarin-gui-session/examples/tessarin-game.service"
game_account="$(sed -n 's/.*sudo_account = "\([^"]*\)".*/\1/p' "$build/generated/tessarin/settings.h")"
expected_owner=root
getent passwd "$game_account" >/dev/null && expected_owner="$game_account"
check "the store folder is made, 0700, owned by $expected_owner" \
  bash -c "[[ \$(stat -c '%a %U' '$root/var/lib/tessarin') == '700 $expected_owner' ]]"
check "the desktop entry is installed" test -f "$root/usr/share/applications/$app_id.desktop"
check "the metainfo is installed" test -f "$root/usr/share/metainfo/$app_id.metainfo.xml"
for size in 16 24 32 48 64 128 256 512; do
  check "the ${size} px icon is installed" \
    test -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
done
# The root side of the program's update, its polkit action and the
# root-owned copy of the public key the build holds.
root_side=/usr/lib/tessarin-control/install-update
check "the update's root side is installed" test -x "$root$root_side"
policy="$root/usr/share/polkit-1/actions/$app_id.update.policy"
check "the update's polkit action is installed" \
  python3 -c "import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])" "$policy"
check "the polkit action runs only the root side" \
  grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$root_side</annotate>" "$policy"
check "the polkit action says what it does" \
  grep -q "<message>Install the Tessarin Control update</message>" "$policy"
built_key="$(sed -n 's/.*update_public_key = "\([^"]*\)".*/\1/p' "$build/generated/tessarin/settings.h")"
check "the root side's key is the one the program holds" \
  cmp -s "$root/usr/share/tessarin-control/update-key.pub" <(base64 -d <<<"$built_key")
check "the root side's files belong to root" \
  bash -c "[[ \$(dpkg-deb -c '$control' | grep -E 'install-update|update-key.pub|update.policy' | awk '{print \$2}' | sort -u) == root/root ]]"
check "desktop-file-validate accepts the desktop entry" \
  desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
check "appstreamcli accepts the metainfo" \
  appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"

# The release path: the package is signed, wrapped into the installer that
# native updates start, and the installer is signed into a release manifest.
# (What the installer does with it is tested over a scratch root with
# stand-ins for pkexec, sudo and apt-get: host/update/tests/installer_test.sh.)
installer="$work/Tessarin-Control-setup"
target="$(sed -n 's/.*update_target = "\([^"]*\)".*/\1/p' "$build/generated/tessarin/settings.h")"
if command -v minisign >/dev/null 2>&1; then
  # The release script refuses secret keys inside the repository.
  keys="$(mktemp -d)"
  test_keys="$keys"
  minisign -G -W -p "$keys/test.pub" -s "$keys/test.key" >/dev/null
  release_tools="$(dirname "$0")/../../tools/release"
  check "the package is signed for the root side" \
    "$release_tools/sign-release" --package "$control" --secret-key "$keys/test.key" \
      --public-key "$keys/test.pub"
  check "the installer wraps the package for $target" \
    "$release_tools/make-installer" --target "$target" --signature "$control.minisig" "$control" \
      "$installer"
  check "the release is signed and its manifest written" \
    "$release_tools/sign-release" --installer "$installer" --version 0.2.0 \
      --url https://releases.tessarin.invalid/Tessarin-Control-0.2.0-setup \
      --secret-key "$keys/test.key" --public-key "$keys/test.pub" --target "$target" \
      --output "$work/latest.json"
  check "the manifest names the $target installer" \
    python3 -c "import json,sys; m=json.load(open('$work/latest.json')); sys.exit(0 if m['version']=='0.2.0' and m['platforms']['$target']['url'].endswith('-setup') else 1)"
else
  echo "FAILED: minisign is not installed"
  failures=$((failures + 1))
fi

# The installed program, on its own X server, with an ssh stand-in that runs
# the installed helper in place of a server (as the server's ForceCommand
# does for the built-in remote command).
mkdir -p "$work/bin"
cat >"$work/bin/ssh" <<STANDIN
#!/bin/sh
GUI_SESSION_SETTINGS='$work/settings.json' exec '$root$installed_helper'
STANDIN
chmod +x "$work/bin/ssh"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"

env -u DBUS_SESSION_BUS_ADDRESS DISPLAY="$display" PATH="$work/bin:$PATH" \
  "$root/usr/bin/Tessarin-Control" >"$work/program.log" 2>&1 &
pids+=($!)
title="Tessarin · brask · host running"
window=""
for _ in $(seq 600); do
  window="$(DISPLAY="$display" xdotool search --name "^$title\$" 2>/dev/null | head -n1 || true)"
  [[ -n $window ]] && break
  sleep 0.1
done
check "the installed program's window opens connected (\"$title\")" test -n "$window"
if [[ -n $window ]]; then
  sleep 2  # let the page paint
  import -display "$display" -window root "$work/installed.png" && echo "screenshot: $work/installed.png"
else
  cat "$work/program.log"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
