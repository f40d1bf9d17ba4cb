#!/usr/bin/env bash
# The installer that make-installer generates, run as the program's update
# runs it (quietly, /D= the program's folder), over a tiny package fixture in
# a scratch root: pkexec, sudo and apt-get are stand-ins first on a scratch
# PATH. The test stands in for root: the stand-in pkexec runs the root side
# as this same user, so what the table shows is what the root side checks
# (the copy it verifies), not the separation of accounts.
# Every program the installer starts reads the reason left for it with
# <reader>, as the program does at start, and records what it would show.
# Usage: installer_test.sh <repository> <reader>
set -euo pipefail
repo="$1"
reader="$2"
work="$(mktemp -d /tmp/tessarin-installer-test-XXXXXX)"
trap 'rm -rf "$work"' EXIT

failures=0
check() {  # check <what> <command...>
  local what="$1"
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
contains() { grep -qF -- "$2" "$1" 2>/dev/null; }
shows() {  # shows <file> <text>: a line "shown: ..." holding the text
  awk -v text="$2" 'index($0, "shown: ") == 1 && index($0, text) { found = 1 } END { exit !found }' "$1" 2>/dev/null
}
eventually() {  # eventually <command...>: within 10 s
  for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
  return 1
}

machine="$(dpkg --print-architecture)"
case "$machine" in
  amd64) target=linux-x86_64 foreign=arm64 foreign_target=linux-aarch64 ;;
  arm64) target=linux-aarch64 foreign=amd64 foreign_target=linux-x86_64 ;;
  *) echo "no target for $machine"; exit 1 ;;
esac

minisign -G -W -p "$work/release.pub" -s "$work/release.key" >/dev/null

# A program that says which one it is when started, and what it shows.
program_text() {  # program_text <what the program says>
  printf '#!/bin/sh\necho %s >>"%s/started"\n"%s" >>"%s/shown" 2>&1\n' "$1" "$work" "$reader" "$work"
}
# A package holding only such a program.
make_package() {  # make_package <name> <version> <arch> <what the program says>
  local tree="$work/tree-$1"
  mkdir -p "$tree/DEBIAN" "$tree/usr/bin"
  printf 'Package: tessarin-control\nVersion: %s\nArchitecture: %s\nMaintainer: Test <test@tessarin.invalid>\nDescription: Test package\n' \
    "$2" "$3" >"$tree/DEBIAN/control"
  program_text "$4" >"$tree/usr/bin/Tessarin-Control"
  chmod 0755 "$tree/usr/bin/Tessarin-Control"
  dpkg-deb --root-owner-group -Zgzip --build "$tree" "$work/$1.deb" >/dev/null
}
sign_package() {  # sign_package <name>: as a release signs it
  "$repo/tools/release/sign-release" --package "$work/$1.deb" --secret-key "$work/release.key" \
    --public-key "$work/release.pub" >/dev/null
}
make_package new 0.2.0 "$machine" new
sign_package new
make_package foreign 0.2.0 "$foreign" foreign
sign_package foreign
# What another process of the operator's account slips in during the prompt.
make_package evil 0.2.0 "$machine" evil

# The scratch root as the installed old program left it: the root side with
# its paths pointing here, the release key, the old program.
root="$work/root"
mkdir -p "$root/usr/lib/tessarin-control" "$root/usr/share/tessarin-control" "$root/usr/bin"
sed -e "s|^root=\"\"$|root=\"$root\"|" -e "s|^bin=/usr/bin$|bin=\"$root/usr/bin\"|" \
  "$repo/packaging/update/install-update" >"$root/usr/lib/tessarin-control/install-update"
chmod 0755 "$root/usr/lib/tessarin-control/install-update"
cp "$work/release.pub" "$root/usr/share/tessarin-control/update-key.pub"
for tool in cat minisign dpkg dpkg-query; do ln -s "$(command -v "$tool")" "$root/usr/bin/$tool"; done
# apt-get records what it was given and unpacks it.
cat >"$root/usr/bin/apt-get" <<STANDIN
#!/bin/sh
printf '%s\n' "\$*" >>"$work/apt-get.calls"
for package; do :; done
dpkg-deb -x "\$package" "$root"
STANDIN
chmod 0755 "$root/usr/bin/apt-get"
old_program() {
  program_text old >"$root/usr/bin/Tessarin-Control"
  chmod 0755 "$root/usr/bin/Tessarin-Control"
}

# Stand-ins for elevation. pkexec: PKEXEC=dismiss answers as a dismissed
# prompt; PKEXEC=allow runs the command, after replacing the package with
# $SWAP when that is set (the window while the prompt is open).
stand_ins="$work/stand-ins"
mkdir -p "$stand_ins/with-pkexec" "$stand_ins/with-sudo"
cat >"$stand_ins/with-pkexec/pkexec" <<STANDIN
#!/bin/sh
printf '%s\n' "\$*" >>"$work/pkexec.calls"
[ "\$PKEXEC" = allow ] || exit 126
[ -z "\${SWAP:-}" ] || cp "\$SWAP" "\$3"
exec "\$@"
STANDIN
# sudo: no rule without a password, as on most desktops.
cat >"$stand_ins/with-sudo/sudo" <<STANDIN
#!/bin/sh
printf '%s\n' "\$*" >>"$work/sudo.calls"
echo "sudo: a password is required" >&2
exit 1
STANDIN
chmod 0755 "$stand_ins"/*/*
# Everything else the installer may use, and nothing more (no real pkexec).
tools="$work/tools"
mkdir -p "$tools"
for tool in sh dpkg dpkg-deb tar awk tail mktemp rm rmdir ls dirname basename mv cat cp id setsid grep sed mkdir chmod; do
  ln -s "$(command -v "$tool")" "$tools/$tool"
done
runtime="$work/runtime"
mkdir -m 0700 "$runtime"

make_installer() {  # make_installer <package> <target> <output>
  "$repo/tools/release/make-installer" --test-root --target "$2" \
    --signature "$work/$1.deb.minisig" "$work/$1.deb" "$3" >/dev/null
}
make_installer new "$target" "$work/installer"
make_installer foreign "$foreign_target" "$work/foreign-installer"

# run_case <name> <installer> <elevation folder> <PKEXEC> <SWAP> <folder> <status> <started> <says>
run_case() {
  local name="$1" installer="$2" elevation="$3" pkexec="$4" swap="$5" folder="$6"
  local status="$7" started="$8" says="$9"
  rm -f "$work"/*.calls "$work/started" "$work/shown" "$runtime"/*
  old_program
  local got=0 log="$work/${name//[^A-Za-z]/-}.log"
  env -i HOME="$work" PATH="$stand_ins/$elevation:$tools" XDG_RUNTIME_DIR="$runtime" \
    TESSARIN_TEST_ROOT="$root" PKEXEC="$pkexec" SWAP="$swap" \
    "$installer" /S "/D=$folder" >"$log" 2>&1 || got=$?
  check "$name: the installer ends with $status" test "$got" = "$status"
  check "$name: the $started program is started" eventually contains "$work/started" "$started"
  if [[ -n $says ]]; then
    check "$name: the restarted program shows why" eventually shows "$work/shown" "$says"
    check "$name: the reason is shown once" eventually test ! -e "$runtime/tessarin-control-update.status"
    check "$name: apt never read a package" test ! -e "$work/apt-get.calls"
  else
    check "$name: no status file" test ! -e "$runtime/tessarin-control-update.status"
    check "$name: nothing to show" eventually test -e "$work/shown" -a ! -s "$work/shown"
  fi
  check "$name: the root side's folder is gone" test ! -e "$root/var/lib/tessarin-control/update"
  if [[ $got != "$status" ]]; then cat "$log"; fi
}

run_case "prompt dismissed" "$work/installer" with-pkexec dismiss "" "$root/usr/bin" 1 old \
  "needs an administrator; the request was dismissed"
run_case "sudo without a terminal" "$work/installer" with-sudo "" "" "$root/usr/bin" 1 old \
  "sudo cannot ask for a password without a terminal"
check "sudo was asked not to prompt" contains "$work/sudo.calls" "-n $root/usr/lib/tessarin-control/install-update 0.2.0 "
run_case "foreign architecture" "$work/foreign-installer" with-pkexec allow "" "$root/usr/bin" 1 old \
  "is for $foreign machines; this one is $machine"
check "foreign architecture: nothing asked for root" test ! -e "$work/pkexec.calls"
mkdir -p "$work/elsewhere"
program_text copy >"$work/elsewhere/Tessarin-Control"
chmod 0755 "$work/elsewhere/Tessarin-Control"
run_case "a copy outside /usr/bin" "$work/installer" with-pkexec allow "" "$work/elsewhere" 1 copy \
  "Only the installed Tessarin Control in /usr/bin can update itself"
check "a copy outside /usr/bin: nothing asked for root" test ! -e "$work/pkexec.calls"
run_case "package swapped after extraction" "$work/installer" with-pkexec allow "$work/evil.deb" \
  "$root/usr/bin" 1 old "does not carry the release signature"
check "package swapped: the old program is still installed" contains "$root/usr/bin/Tessarin-Control" "echo old"
# As the program stores it: alone in a private folder, which goes with it.
stored="$work/tmp/tessarin-update-Ab12Cd"
mkdir -p "$stored"
cp "$work/installer" "$stored/Tessarin-Control-setup"
run_case "success" "$stored/Tessarin-Control-setup" with-pkexec allow "" "$root/usr/bin" 0 new ""
check "success: the program's folder for the installer is gone" test ! -e "$stored"
check "success: pkexec ran the root side by its absolute path" \
  eval "[[ \$(cut -d' ' -f1-2 '$work/pkexec.calls') == '$root/usr/lib/tessarin-control/install-update 0.2.0' ]]"
check "success: apt read the root side's copy" contains "$work/apt-get.calls" \
  "install -y $root/var/lib/tessarin-control/update/tessarin-control_0.2.0.deb"
check "success: the new program is installed" contains "$root/usr/bin/Tessarin-Control" "echo new"

# What only tests may set never reaches a released installer.
"$repo/tools/release/make-installer" --target "$target" --signature "$work/new.deb.minisig" \
  "$work/new.deb" "$work/released-installer" >/dev/null
check "a released installer reads no test switch" \
  bash -c "! grep -a -q -e TESSARIN_TEST_ROOT -e TESSARIN_INSTALL_ROOT '$work/released-installer'"
check "make-installer refuses a package for another target" \
  bash -c "! '$repo/tools/release/make-installer' --target $target --signature '$work/foreign.deb.minisig' '$work/foreign.deb' '$work/x' 2>/dev/null"
check "make-installer refuses a signature of another package" \
  bash -c "! '$repo/tools/release/make-installer' --target $target --signature '$work/foreign.deb.minisig' '$work/new.deb' '$work/x' 2>/dev/null"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
