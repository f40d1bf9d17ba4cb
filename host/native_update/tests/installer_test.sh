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
# The tests' copy takes packages up to 64 KiB, so that a larger one is cheap.
sed -e "s|^root=\"\"$|root=\"$root\"|" -e "s|^bin=/usr/bin$|bin=\"$root/usr/bin\"|" \
  -e "s|^largest_package=[0-9]*$|largest_package=65536|" \
  "$repo/packaging/update/install-update" >"$root/usr/lib/tessarin-control/install-update"
chmod 0755 "$root/usr/lib/tessarin-control/install-update"
cp "$work/release.pub" "$root/usr/share/tessarin-control/update-key.pub"
for tool in dpkg dpkg-query env; do ln -s "$(command -v "$tool")" "$root/usr/bin/$tool"; done
# apt-get records what it was given and the digest of what it read, waits
# while $work/hold-apt exists (after saying so), and unpacks the package.
cat >"$root/usr/bin/apt-get" <<STANDIN
#!/bin/sh
printf '%s\n' "\$*" >>"$work/apt-get.calls"
for package; do :; done
if [ -e "$work/hold-apt" ]; then
  touch "$work/apt-reached"
  while [ -e "$work/hold-apt" ]; do sleep 0.05; done
fi
sha256sum <"\$package" >>"$work/apt-get.read"
dpkg-deb -x "\$package" "$root"
STANDIN
# minisign waits the same way on $work/hold-minisign: a run held right after
# it copied its package, as a stop signal to its sudo holds it.
cat >"$root/usr/bin/minisign" <<STANDIN
#!/bin/sh
if [ -e "$work/hold-minisign" ]; then
  touch "$work/minisign-reached"
  while [ -e "$work/hold-minisign" ]; do sleep 0.05; done
fi
exec "$(command -v minisign)" "\$@"
STANDIN
# The programs that open the operator's files (cat before, perl now) first
# carry out the swap named in $work/swap ("<link> <new target>") once: the
# operator's account changing a link between the root side's look at a path
# and its open.
for tool in cat perl; do
  cat >"$root/usr/bin/$tool" <<STANDIN
#!/bin/sh
if [ -s "$work/swap" ]; then
  read -r link target <"$work/swap"
  /bin/ln -sfn "\$target" "\$link"
  : >"$work/swap"
fi
exec "$(command -v "$tool")" "\$@"
STANDIN
done
chmod 0755 "$root/usr/bin/apt-get" "$root/usr/bin/minisign" "$root/usr/bin/cat" "$root/usr/bin/perl"
# What each run of the root side leaves: nothing but its lock.
no_run_folder() { ! compgen -G "$root/var/lib/tessarin-control/update*" >/dev/null; }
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
  check "$name: the root side's folder is gone" no_run_folder
  if [[ $got != "$status" ]]; then cat "$log"; fi
}

run_case "prompt dismissed" "$work/installer" with-pkexec dismiss "" "$root/usr/bin" 1 old \
  "needs an administrator; the request was dismissed"
run_case "no pkexec, and sudo without a terminal" "$work/installer" with-sudo "" "" "$root/usr/bin" 1 old \
  "pkexec is not installed (the package pkexec asks for one on the desktop) and sudo cannot ask for a password without a terminal"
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
check "success: apt read the root side's private copy" \
  grep -qE "^install -y $root/var/lib/tessarin-control/update\.[A-Za-z0-9]{10}/tessarin-control_0\.2\.0\.deb\$" \
  "$work/apt-get.calls"
check "success: the new program is installed" contains "$root/usr/bin/Tessarin-Control" "echo new"

# The root side itself, as sudo or pkexec starts it for the operator's
# account, given files in a folder that account owns.
root_side="$root/usr/lib/tessarin-control/install-update"
operator="$work/operator"
mkdir -p "$operator"
mkfifo "$operator/fifo"
head -c 65537 /dev/urandom >"$operator/oversized"
# start_root_side <log> <package> <signature>: in the background; its pid in
# $started_pid. A hung run is ended after 30 s, and no run may write more than
# 4 MiB into any file.
start_root_side() {
  (ulimit -f 4096 && exec timeout -s KILL 30 env -i "$root_side" 0.2.0 "$2" "$3") >"$1" 2>&1 &
  started_pid=$!
}
reset_root_side() {
  rm -f "$work"/apt-get.* "$work"/hold-* "$work"/*-reached "$work/swap"
  old_program
}

# swap_case <name> <what the package's link points at when root opens it> <status> <says>
# The link names the genuine signed package when the root side starts.
swap_case() {
  local name="$1" swapped="$2" status="$3" says="$4" log="$work/swap-${1//[^A-Za-z]/-}.log"
  reset_root_side
  ln -sfn "$work/new.deb" "$operator/package"
  cp "$work/new.deb.minisig" "$operator/package.minisig"
  [[ -z $swapped ]] || echo "$operator/package $swapped" >"$work/swap"
  local got=0
  start_root_side "$log" "$operator/package" "$operator/package.minisig"
  wait "$started_pid" || got=$?
  check "root side, $name: ends with $status (137: hung and killed)" test "$got" = "$status"
  if [[ -n $says ]]; then
    check "root side, $name: says \"$says\"" contains "$log" "$says"
    check "root side, $name: apt never read a package" test ! -e "$work/apt-get.calls"
    check "root side, $name: the old program is still installed" \
      contains "$root/usr/bin/Tessarin-Control" "echo old"
  else
    check "root side, $name: apt read the signed package" \
      eval "[[ \$(cut -d' ' -f1 '$work/apt-get.read') == \$(sha256sum <'$work/new.deb' | cut -d' ' -f1) ]]"
    check "root side, $name: the new program is installed" contains "$root/usr/bin/Tessarin-Control" "echo new"
  fi
  check "root side, $name: its folder is gone" no_run_folder
  if [[ $got != "$status" ]]; then cat "$log"; fi
}
swap_case "a genuine run" "" 0 ""
swap_case "package swapped for a FIFO" "$operator/fifo" 1 "The update package is not a regular file"
swap_case "package swapped for an endless device" /dev/zero 1 "The update package is not a regular file"
swap_case "package swapped for a file over the largest size" "$operator/oversized" 1 \
  "The update package is larger than 65536 bytes, the largest a release may be"

# Two runs at once: the first holds the genuine signed package and stops as
# apt starts; the second, with a package nobody signed, is let go until right
# after it copied its package. Then the first run's apt goes on, and the
# second run after it.
reset_root_side
mkdir -p "$operator/first" "$operator/second"
cp "$work/new.deb" "$operator/first/package"
cp "$work/new.deb.minisig" "$operator/first/package.minisig"
cp "$work/evil.deb" "$operator/second/package"
cp "$work/new.deb.minisig" "$operator/second/package.minisig"
touch "$work/hold-apt"
start_root_side "$work/first.log" "$operator/first/package" "$operator/first/package.minisig"
first=$started_pid
check "two runs: the first run reaches apt" eventually test -e "$work/apt-reached"
touch "$work/hold-minisign"
start_root_side "$work/second.log" "$operator/second/package" "$operator/second/package.minisig"
second=$started_pid
# The second run has copied its package (it reached minisign), or it waits
# for the first run's lock.
second_waits() { [[ -e $work/minisign-reached ]] || pgrep -x flock -P "$(pgrep -P "$second" | tr '\n' ,)0" >/dev/null; }
check "two runs: the second run has come as far as it can" eventually second_waits
rm -f "$work/hold-apt"
first_status=0
wait "$first" || first_status=$?
rm -f "$work/hold-minisign"
second_status=0
wait "$second" || second_status=$?
check "two runs: the first run installs its package" test "$first_status" = 0
check "two runs: apt read only the first run's signed package" \
  eval "[[ \$(cut -d' ' -f1 '$work/apt-get.read') == \$(sha256sum <'$work/new.deb' | cut -d' ' -f1) ]]"
check "two runs: the signed program is installed" contains "$root/usr/bin/Tessarin-Control" "echo new"
check "two runs: the second run is refused" test "$second_status" = 1
check "two runs: the second run says why" contains "$work/second.log" \
  "The update package does not carry the release signature"
check "two runs: apt was handed one private copy, not a shared spool" \
  eval "[[ \$(grep -c . '$work/apt-get.calls') == 1 ]] && ! grep -q '/update/' '$work/apt-get.calls'"
check "two runs: both folders are gone" no_run_folder
[[ $first_status == 0 && $second_status == 1 ]] || cat "$work/first.log" "$work/second.log"

# A run killed before it could clean up leaves its folder; the next run,
# holding the lock, removes it.
reset_root_side
mkdir -p "$root/var/lib/tessarin-control/update.Killed0001"
: >"$root/var/lib/tessarin-control/update.Killed0001/tessarin-control_0.2.0.deb"
start_root_side "$work/after-kill.log" "$operator/oversized" "$work/new.deb.minisig"
wait "$started_pid" || true
check "root side: a killed run's folder goes with the next run" no_run_folder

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
