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
sudoers=""
cleanup() {
  [[ -n $test_keys ]] && rm -rf "$test_keys"
  [[ -n $sudoers ]] && rm -f "$sudoers"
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
for dependency in openssh-client minisign pkexec fonts-liberation2 libcurl4 libsdl2-2.0-0 libwebkitgtk-6.0-4 libgtk-4-1 libssh2-1 libstdc++6; do
  check "tessarin-control depends on $dependency" has_dependency "$control" "$dependency"
done
for dependency in sudo libstdc++6; do
  check "tessarin-gui-session depends on $dependency" has_dependency "$helper" "$dependency"
done
check "the helper package does not need the desktop libraries" \
  bash -c "! dpkg-deb -f '$helper' Depends | grep -q gtk"

# The tools a Debian maintainer runs. lintian: every error and warning, and
# every hardening finding, unless tests/package/lintian-accepted says why.
lintian_accepted="$(dirname "$0")/lintian-accepted"
if command -v lintian >/dev/null 2>&1; then
  lintian --display-info --tag-display-limit 0 "$control" "$helper" >"$work/lintian.log" 2>&1 || true
  { grep -E '^(E|W): |^I: [^ ]+ hardening-' "$work/lintian.log" || true; } | cut -c4- | sort >"$work/lintian.found"
  { grep -v '^#' "$lintian_accepted" || true; } | sed 's/ -- .*//' | sort >"$work/lintian.accepted"
  check "lintian finds no error, warning or hardening finding but those accepted" \
    bash -c "! comm -23 '$work/lintian.found' '$work/lintian.accepted' | grep ."
  check "every finding accepted for lintian is still found" \
    bash -c "! comm -13 '$work/lintian.found' '$work/lintian.accepted' | grep ."
  grep -E "^[EWI]: " "$work/lintian.log" || true
else
  echo "FAILED: lintian is not installed (scripts/bootstrap installs it)"
  failures=$((failures + 1))
fi
check "the copyright file names every licence the packages carry" \
  bash -c "for deb in '$control' '$helper'; do
             name=\$(dpkg-deb -f \"\$deb\" Package)
             dpkg-deb --fsys-tarfile \"\$deb\" | tar -xO ./usr/share/doc/\$name/copyright >'$work/copyright'
             for licence in LicenseRef-proprietary OFL-1.1 Expat Apache-2.0; do
               grep -qx \"License: \$licence\" '$work/copyright' || exit 1
             done
           done"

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
page_module="$root/usr/lib/tessarin-control/web-process/libtessarin-page.so"
check "its page module is in /usr/lib/tessarin-control/web-process" test -f "$page_module"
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
largest="$(sed -n 's/^TESSARIN_MAX_UPDATE_PACKAGE:STRING=//p' "$build/CMakeCache.txt")"
check "the root side copies packages up to the build's largest ($largest bytes)" \
  grep -qx "largest_package=$largest" "$root$root_side"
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
build_date="$(sed -n 's/.*<release version="\([^"]*\)" date="\([^"]*\)".*/\1 \2/p' "$root/usr/share/metainfo/$app_id.metainfo.xml")"
changelog_date="$(zcat "$root/usr/share/doc/tessarin-control/changelog.gz" 2>/dev/null | sed -n 's/^ -- .*  //p' | head -n1 || true)"
check "the metainfo's release is this build's version and date ($build_date)" \
  test "$build_date" = "$(dpkg-deb -f "$control" Version) $(date -u -d "${changelog_date:-never}" +%F 2>/dev/null)"

# The example apply script with no more than a minimal server has (no
# python3): a stand-in sudo that reloads or refuses, and the game's file in
# the test's folder. Each case: the exit status and what the operator is told.
apply_script="$root/usr/share/doc/tessarin-gui-session/examples/apply-settings"
apply_dir="$work/apply"
mkdir -p "$apply_dir/bin"
for tool in sh cp mv rm; do ln -s "$(command -v "$tool")" "$apply_dir/bin/$tool"; done
printf '#!/bin/sh\n[ "$RELOAD" = ok ]\n' >"$apply_dir/bin/sudo"
chmod 0755 "$apply_dir/bin/sudo"
sed "s|^game_config=.*|game_config=$apply_dir/game-settings.json|" "$apply_script" >"$apply_dir/apply-settings"
printf '{"settings":{"condition":1}}\n' >"$apply_dir/saved.json"
apply_case() {  # apply_case <name> <RELOAD> <settings file> <status> <last line>
  rm -f "$apply_dir/game-settings.json"
  local got=0
  env -i PATH="$apply_dir/bin" RELOAD="$2" "$apply_dir/bin/sh" "$apply_dir/apply-settings" "$3" \
    2>"$apply_dir/stderr" || got=$?
  check "apply-settings, $1: ends with $4" test "$got" = "$4"
  check "apply-settings, $1: says \"$5\"" test "$(tail -n1 "$apply_dir/stderr")" = "$5"
}
apply_case "applied" ok "$apply_dir/saved.json" 0 ""
check "apply-settings, applied: the game's file holds the saved settings" \
  cmp -s "$apply_dir/saved.json" "$apply_dir/game-settings.json"
apply_case "the game does not reload" no "$apply_dir/saved.json" 1 \
  "The game server (tessarin-game.service) did not reload; see: journalctl -u tessarin-game.service"
apply_case "no settings file" ok "$apply_dir/missing.json" 1 \
  "The settings file $apply_dir/missing.json is missing or empty"

# The release path: the package is signed, wrapped into the installer that
# native updates start, and the installer is signed into a release manifest.
# (What the installer does with it is tested over a scratch root with
# stand-ins for pkexec, sudo and apt-get: host/native_update/tests/installer_test.sh.)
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
  # The installed program's update on a desktop session's PATH: the installer
  # finds the pkexec that the package depends on and asks it for the
  # installed root side (here pkexec cannot reach polkit, so it answers that
  # nobody could be asked, in its own words).
  check "the installer wraps the package for a run over the test's root" \
    "$release_tools/make-installer" --test-root --target "$target" --signature "$control.minisig" \
      "$control" "$work/test-root-installer"
  pkexec_dir="$(mktemp -d)"
  chmod 0755 "$pkexec_dir"
  cp "$work/test-root-installer" "$pkexec_dir/installer"
  mkdir -m 0700 "$pkexec_dir/runtime"
  desktop_user=()
  if ((EUID == 0)); then
    chown nobody: "$pkexec_dir/runtime"
    desktop_user=(runuser -u nobody --)
  fi
  "${desktop_user[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin XDG_RUNTIME_DIR="$pkexec_dir/runtime" \
    TESSARIN_TEST_ROOT="$root" sh "$pkexec_dir/installer" /S >"$work/pkexec-run.log" 2>&1 || true
  cat "$pkexec_dir/runtime/tessarin-control-update.status" >"$work/pkexec-run.status" 2>/dev/null || true
  rm -rf "$pkexec_dir"
  check "the installed program's update finds pkexec ($(command -v pkexec || echo none)) and asks it" \
    grep -qE "needs an administrator; (none could be asked \(.+\)|the request was dismissed)" "$work/pkexec-run.status"
  [[ $(cat "$work/pkexec-run.status") != *"pkexec is not installed"* ]] || cat "$work/pkexec-run.status"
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
  check "the installed program's web process loads its page module" \
    bash -c "grep -qsF '$page_module' /proc/[0-9]*/maps"
  sleep 2  # let the page paint
  import -display "$display" -window root "$work/installed.png" && echo "screenshot: $work/installed.png"
else
  cat "$work/program.log"
fi

# The installed program on one's own server, with no stand-in: the operator's
# ~/.ssh/config points the built-in host name at a real sshd on loopback, whose
# ForceCommand for the service account runs the installed helper as the game's
# account through sudo, with the sudo rule of docs/server-setup.md; the operator makes one change
# and applies it.
own_server_unavailable() {
  if ((EUID != 0)); then
    echo "needs root: it makes accounts, a sudo rule and starts sshd"
  elif [[ ! -x /usr/sbin/sshd ]]; then
    echo "needs /usr/sbin/sshd"
  elif [[ ! -x /usr/bin/sudo || ! -d /etc/sudoers.d ]]; then
    echo "needs sudo (scripts/bootstrap installs it)"
  fi
}
setting() {  # setting <name>: a build setting from the generated header
  sed -n "s/.*[^_]$1 = \"\([^\"]*\)\".*/\1/p" "$build/generated/tessarin/settings.h"
}
# Accounts as the other sshd tests make them (serialised on their lock): with
# PAM off, an account without a password cannot log in even with a key.
ensure_account() {  # ensure_account <name> [<home>]
  local name="$1" home="${2:-}"
  (
    flock 9
    if ! getent passwd "$name" >/dev/null; then
      useradd --badname -M -s /bin/sh ${home:+-d "$home"} "$name"
    elif [[ -n $home && $(getent passwd "$name" | cut -d: -f6) != "$home" ]]; then
      usermod -d "$home" "$name"
    fi
    printf '%s:Pw-%s-2f9q\n' "$name" "$name" | chpasswd
  ) 9>/tmp/tessarin-test-accounts.lock
}

line_count() {  # line_count <file>: 0 while it does not exist
  if [[ -f $1 ]]; then wc -l <"$1"; else echo 0; fi
}

own_server_test() {
  local service host operator=tessarin-operator game=tessarin-game
  service="$(setting ssh_account)"
  host="$(setting ssh_host)"
  local server="$work/server" home="$work/operator"
  local store="$server/store" events="$server/log/events.jsonl"
  mkdir -p "$server/log" "$store" "$home/.ssh" "$home/run" /run/sshd
  ensure_account "$service"
  ensure_account "$game"
  ensure_account "$operator" "$home"

  # The server: its host key, the operator's key authorised for the service
  # account, and the store folder of the account that runs the helper.
  ssh-keygen -q -t ed25519 -N '' -C tessarin-host -f "$server/host_key"
  ssh-keygen -q -t ed25519 -N '' -C tessarin-operator -f "$home/.ssh/tessarin_ed25519"
  cp "$home/.ssh/tessarin_ed25519.pub" "$server/$service.keys"
  chown "$game:" "$store" "$server/log"
  chmod 0700 "$store"
  # The installed configuration, edited as an administrator would.
  local config="$root/etc/tessarin/gui-session.conf"
  printf '\nstore_folder = %s\n' "$store" >>"$config"

  # The sudo rule of docs/server-setup.md, word for word but for the names, and one line of the
  # test's own: the SetEnv variables below reach the helper too.
  sudoers="/etc/sudoers.d/tessarin-package-test-$$"
  cat >"$sudoers.new" <<SUDOERS
Defaults:$service env_keep += "SSH_CONNECTION GUI_SESSION_USER_AUTH"
$service ALL=($game) NOPASSWD: $root$installed_helper
Defaults:$service env_keep += "GUI_SESSION_CONFIG GUI_SESSION_EVENT_LOG"
SUDOERS
  chmod 0440 "$sudoers.new"
  visudo -cqf "$sudoers.new" || { echo "the test's sudo rule is not valid"; cat "$sudoers.new"; }
  mv "$sudoers.new" "$sudoers"

  # The Match block is the one docs/server-setup.md shows; the event log only
  # lets the test wait for each key. A port that was free a moment ago; another
  # may take it in between.
  local port="" attempt
  for attempt in 1 2 3 4 5; do
    port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    cat >"$server/sshd_config" <<SSHD
Port $port
ListenAddress 127.0.0.1
HostKey $server/host_key
PidFile none
AuthorizedKeysFile $server/%u.keys
StrictModes no
UsePAM no
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin no
UseDNS no
LogLevel VERBOSE
Match User $service
    SetEnv GUI_SESSION_CONFIG=$config GUI_SESSION_EVENT_LOG=$events
    ForceCommand GUI_SESSION_USER_AUTH="\$(cat "\$SSH_USER_AUTH")" exec sudo -n -u $game -- $root$installed_helper
    ExposeAuthInfo yes
SSHD
    : >"$server/sshd.log"
    /usr/sbin/sshd -D -f "$server/sshd_config" -E "$server/sshd.log" &
    pids+=($!)
    local sshd=$!
    for _ in $(seq 100); do
      grep -q "Server listening" "$server/sshd.log" 2>/dev/null && break 2
      kill -0 "$sshd" 2>/dev/null || break
      sleep 0.1
    done
    echo "sshd did not start on port $port (attempt $attempt):"
    cat "$server/sshd.log"
    kill "$sshd" 2>/dev/null || true
  done

  # The operator's own ssh configuration and known hosts: the host key as the
  # first connection records it, under the real address and port.
  cat >"$home/.ssh/config" <<CONFIG
Host $host
    HostName 127.0.0.1
    Port $port
    IdentityFile ~/.ssh/tessarin_ed25519
CONFIG
  printf '[127.0.0.1]:%s %s\n' "$port" "$(cat "$server/host_key.pub")" >"$home/.ssh/known_hosts"
  chown -R "$operator:" "$home"
  chmod -R go-rwx "$home"

  exec 3>"$server/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$server/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 100); do [[ -s $server/display ]] && break; sleep 0.1; done
  local display
  display=":$(head -n1 "$server/display")"
  runuser -u "$operator" -- env -i DISPLAY="$display" HOME="$home" PATH=/usr/bin:/bin \
    XDG_RUNTIME_DIR="$home/run" "$root/usr/bin/Tessarin-Control" >"$server/program.log" 2>&1 &
  pids+=($!)
  local window=""
  for _ in $(seq 600); do
    window="$(DISPLAY="$display" xdotool search --name "^$title\$" 2>/dev/null | head -n1 || true)"
    [[ -n $window ]] && break
    sleep 0.1
  done
  check "the installed program reaches the installed helper on its own server (\"$title\")" \
    test -n "$window"
  if [[ -z $window ]]; then
    cat "$server/program.log" "$server/sshd.log"
    return
  fi

  # The program asked for the built-in remote command, which the server mapped.
  check "the operator's ssh client asks for the built-in remote command ($helper_path)" \
    bash -c "pgrep -u '$operator' -x ssh | while read -r pid; do tr '\\0' ' ' </proc/\$pid/cmdline; echo; done | grep -q ' $service@$host .* $helper_path \$'"

  # One change, the stance one step up, then Next through the rotation and
  # Apply on the rule settings. Each key waits for the helper to take it.
  sleep 1
  local key before
  for key in Down Down Right Down Down x Down Down Down Down x Down Down x; do
    before="$(line_count "$events")"
    DISPLAY="$display" xdotool key --window "$window" "$key"
    for _ in $(seq 100); do
      (($(line_count "$events") > before)) && break
      sleep 0.1
    done
    sleep 0.25
  done
  local settings="$store/gui-session.json"
  for _ in $(seq 100); do [[ -s $settings ]] && break; sleep 0.1; done
  sleep 1  # let the notice paint
  import -display "$display" -window root "$server/applied.png" &&
    echo "screenshot: $server/applied.png"
  check "Apply saved the operator's change in the configured store" \
    python3 -c "import json,sys; s=json.load(open('$settings')); sys.exit(0 if s['settings']['condition'] == 1 else 1)"
  local fingerprint
  fingerprint="$(ssh-keygen -lf "$home/.ssh/tessarin_ed25519.pub" | awk '{print $2}')"
  check "the audit log holds the save with the service login (through sudo), the client address and the operator's key" \
    python3 - "$store/audit.log" "$service" "$fingerprint" <<'AUDIT'
import json, sys
path, login, key = sys.argv[1:]
lines = [json.loads(line) for line in open(path)]
last = lines[-1]
changes = {change["setting"]: change for change in last["changes"]}
# No apply command is configured: saved, with no claim that a game took it.
sys.exit(0 if last["outcome"] == "saved" and last["login"] == login and last["client"] == "127.0.0.1" and last.get("key") == key
         and changes["condition"]["new"] == 1 else 1)
AUDIT
}

if reason="$(own_server_unavailable)" && [[ -n $reason ]]; then
  echo "skipped: the installed program on its own server: $reason"
else
  kill "${pids[-1]}" 2>/dev/null || true  # the program on the stand-in
  own_server_test
fi

# The purge takes what the update's root side made: its lock and the folder
# of a run that was killed before it could remove it.
mkdir -p "$root/var/lib/tessarin-control/update.Killed0001"
: >"$root/var/lib/tessarin-control/lock"
: >"$root/var/lib/tessarin-control/update.Killed0001/tessarin-control_0.2.0.deb"
dpkg --root="$root" --force-depends --force-script-chrootless --purge tessarin-control \
  >"$work/purge.log" 2>&1 || cat "$work/purge.log"
check "purging tessarin-control removes /var/lib/tessarin-control" \
  test ! -e "$root/var/lib/tessarin-control"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
