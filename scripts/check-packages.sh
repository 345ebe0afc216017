#!/usr/bin/env bash
# Makes the two Debian packages from a finished build and checks them the way an administrator
# meets them: lintian finds no error, every file lies where it belongs and nothing else is in
# them, the desktop entry and the service unit pass their validators, and the server unpacked
# from its package serves a log-on inside a network namespace of its own, using no system call,
# socket family or writable code that the unit's sandbox forbids.
#   check-packages.sh BUILD-FOLDER SERVER-E2E-TESTS
set -euo pipefail
build=$1
server_tests=$2
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$work/cpack.log")"
server_deb=$(echo "$work"/out/kelvam-server_*_*.deb)
client_deb=$(echo "$work"/out/kelvam-client_*_*.deb)
[ -f "$server_deb" ] && [ -f "$client_deb" ] || fail "cpack made $(ls "$work/out")"

lintian --fail-on error --tag-display-limit 0 "$server_deb" "$client_deb" 2>&1 |
    grep -v 'running with root privileges' || true
lintian --fail-on error "$server_deb" "$client_deb" >/dev/null 2>&1 ||
    fail "lintian reports errors (above)"

# The files of a package (no folders), as paths below its root.
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort; }

expect_files() {
    local deb=$1 expected actual
    shift
    expected=$(printf '%s\n' "$@" | sort)
    actual=$(files_of "$deb")
    [ "$actual" = "$expected" ] ||
        fail "$(basename "$deb") holds other files:"$'\n'"$(diff <(echo "$expected") \
            <(echo "$actual") || true)"
}

expect_files "$server_deb" \
    /usr/bin/KelvamS \
    /lib/systemd/system/kelvam-server.service \
    /etc/ufw/applications.d/kelvam-server \
    /usr/share/man/man1/KelvamS.1.gz \
    /usr/share/doc/kelvam-server/copyright \
    /usr/share/doc/kelvam-server/changelog.Debian.gz
icons=()
for size in 16 32 48 64 128 256; do
    icons+=("/usr/share/icons/hicolor/${size}x$size/apps/kelvam.png")
done
expect_files "$client_deb" \
    /usr/bin/KelvamC \
    /usr/lib/kelvam/KelvamC \
    /usr/lib/kelvam/ring.wav \
    /usr/share/applications/kelvam.desktop \
    /usr/share/metainfo/org.kelvam.Kelvam.metainfo.xml \
    /etc/ufw/applications.d/kelvam-client \
    /usr/share/icons/hicolor/scalable/apps/kelvam.svg \
    "${icons[@]}" \
    /usr/share/man/man1/KelvamC.1.gz \
    /usr/share/doc/kelvam-client/copyright \
    /usr/share/doc/kelvam-client/changelog.Debian.gz \
    /usr/share/doc/kelvam-client/examples/Kq.conf

# What the packages need that no library link tells: the client's platform plugins and the
# translation of the standard buttons; the sound device through the multimedia library.
expect_depends() {
    local deb=$1 package depends
    depends=$(dpkg-deb -f "$deb" Depends)
    shift
    for package in "$@"; do
        [[ ", $depends," == *", $package"[\ ,]* ]] ||
            fail "$(basename "$deb") does not depend on $package: $depends"
    done
}
expect_depends "$server_deb" libc6 libqt6core6 libqt6network6 libsodium23 libsqlite3-0
expect_depends "$client_deb" libc6 libqt6widgets6 libqt6multimedia6 libsqlite3-0 \
    qt6-qpa-plugins qt6-translations-l10n

root=$work/root
dpkg-deb -x "$server_deb" "$root"
dpkg-deb -x "$client_deb" "$root"

# The program in PATH is a link, and the folder its target lies in holds the ring.
program=$(readlink -f "$root/usr/bin/KelvamC")
[ "$program" = "$root/usr/lib/kelvam/KelvamC" ] || fail "KelvamC in PATH leads to $program"
[ "$(head -c 4 "$(dirname "$program")/ring.wav")" = RIFF ] || fail "ring.wav is no wave file"

desktop_entry=$root/usr/share/applications/kelvam.desktop
desktop-file-validate "$desktop_entry" || fail "the desktop entry does not validate"
grep -qx 'Exec=KelvamC' "$desktop_entry" || fail "the desktop entry starts something else"
grep -q '^Name\[zh_CN\]=' "$desktop_entry" || fail "the desktop entry has no Chinese name"

# Software centres list the client from its metainfo.
appstreamcli validate --no-net "$root/usr/share/metainfo/org.kelvam.Kelvam.metainfo.xml" ||
    fail "the metainfo does not validate"
# ufw reads both firewall profiles, each opening its program's port. It looks in /etc only, so
# the unpacked profiles are put in its place in a mount namespace of their own.
profiles=$(unshare -rm bash -c "mount --bind '$root/etc/ufw/applications.d' \
    /etc/ufw/applications.d && ufw app info KelvamS && ufw app info KelvamC") ||
    fail "ufw does not read the profiles"
grep -q '6666/tcp' <<<"$profiles" || fail "the server's profile does not open TCP 6666"
grep -q '5555/tcp' <<<"$profiles" || fail "the client's profile does not open TCP 5555"
for package in "$server_deb" "$client_deb"; do
    dpkg-deb -I "$package" conffiles | grep -q '^/etc/ufw/applications.d/' ||
        fail "$(basename "$package") does not keep its firewall profile as a conffile"
done

# The unit is verified against the unpacked programs and manual page, with systemd's own units
# beside it for the targets it names.
unit=$root/lib/systemd/system/kelvam-server.service
cp -an /lib/systemd/system/. "$root/lib/systemd/system/"
MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" kelvam-server.service ||
    fail "systemd-analyze verify finds fault with the unit"
systemd-analyze security --offline=yes --threshold=20 "$unit" >"$work/security.txt" ||
    fail "the unit's sandbox fell below its level: $(tail -n 1 "$work/security.txt")"
tail -n 1 "$work/security.txt"

# The unpacked server, with the unit's environment, serves the headless tests, traced. Everything its threads call must pass
# the unit's system call filter, its sockets the allowed families, and no memory of it may be
# both writable and executable.
mapfile -t unit_environment < <(sed -n 's/^Environment=//p' "$unit")
status=0
strace -f -qq -o "$work/trace" env "${unit_environment[@]}" KELVAMS="$root/usr/bin/KelvamS" \
    bash "$here/../tests/e2e/in-namespace.sh" "$server_tests" --gtest_brief=1 || status=$?
[ "$status" -ne 77 ] || exit 77
[ "$status" -eq 0 ] || fail "the unpacked KelvamS fails the headless tests"

# The names in a system call group, with the groups it names opened up.
group_members() {
    systemd-analyze syscall-filter "$1" | awk 'NR > 1 && $1 !~ /^#/ && NF { print $1 }' |
        while read -r member; do
            if [[ $member == @* ]]; then group_members "$member"; else echo "$member"; fi
        done
}
sort -u <(group_members @system-service) >"$work/allowed"
sort -u <(group_members @privileged) <(group_members @resources) >"$work/denied"

# Who ran KelvamS: a process from its successful exec on, and every thread made after that by
# it or by its threads (first pass); then what they called (second pass), from the whole trace,
# since a thread's first calls may be printed before its parent's clone returns.
awk '
    NR == FNR {
        if ($2 ~ /^execve\(/ && $0 ~ /KelvamS"/) { from[$1] = FNR }
        if (($1 in from || $1 in thread) && $0 ~ /clone3?[( ].*= [0-9]+$/) {
            match($0, /= [0-9]+$/)
            thread[substr($0, RSTART + 2)] = 1
        }
        next
    }
    ($1 in from && FNR >= from[$1]) || $1 in thread {
        if (match($2, /^[a-z0-9_]+\(/)) { print substr($2, 1, RLENGTH - 1) > "/dev/stderr" }
        if ($0 ~ /PROT_WRITE\|PROT_EXEC|PROT_EXEC\|PROT_WRITE/) { print "wx: " $0 }
        if ($2 ~ /^socket\(/ && $0 !~ /AF_(INET|INET6|UNIX),/) { print "family: " $0 }
    }
' "$work/trace" "$work/trace" 2>"$work/called.raw" >"$work/offences"
sort -u "$work/called.raw" >"$work/called"
[ -s "$work/called" ] || fail "the trace shows no call of KelvamS"
comm -23 "$work/called" "$work/allowed" | sed 's/^/outside the filter: /' >>"$work/offences"
# SQLite, run by root as here, hands each file it makes to the owner of the database
# (fchown); the service never runs as root, and where the filter denies it the call fails with
# EPERM, which SQLite ignores. Nothing else the filter denies may be called.
comm -12 "$work/called" "$work/denied" | grep -vx fchown |
    sed 's/^/denied by the filter: /' >>"$work/offences" || true
[ ! -s "$work/offences" ] || fail "KelvamS would break in its sandbox:"$'\n'"$(cat "$work/offences")"
echo "KelvamS made $(wc -l <"$work/called") kinds of system call, all inside the unit's filter."

for deb in "$server_deb" "$client_deb"; do
    echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
done
