#!/bin/sh
# Runs a command about as pravel-server.service runs the server, for a test that the office
# converts under the unit's restrictions: started by `unshare --mount --fork` as root, it makes
# the whole file system read-only (ProtectSystem=strict), gives a private /tmp and /dev/shm
# (PrivateTmp), empty read-only /root and /home (ProtectHome), then runs the command as a user
# without a passwd entry (DynamicUser), with no new privileges (NoNewPrivileges), no
# capabilities (CapabilityBoundingSet=) and the environment the unit sets; the state and cache
# folders are /tmp/state and /tmp/cache, the working folder /. The command's program is run from
# a read-only copy in /usr/local/bin, as the unit runs an installed one: the checkout it was built
# in may lie below /tmp or /home, which are hidden then.
set -e
program=$1
shift
exec 3<"$program"
mount --make-rprivate /
# The read-only copy of / becomes the root (as systemd makes it), not a mount over the old one:
# a process whose root lies below another mount counts as chrooted, and may make no user
# namespace, which the confined offices need.
mount --rbind / /mnt
mount -o remount,bind,ro /mnt
cd /mnt
pivot_root . mnt
umount -l /mnt
mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mount -t tmpfs -o ro,mode=755 tmpfs /root
mount -t tmpfs -o ro,mode=755 tmpfs /home
mount -t tmpfs -o mode=755 tmpfs /usr/local/bin
installed=/usr/local/bin/$(basename "$program")
cat <&3 >"$installed"
exec 3<&-
chmod 555 "$installed"
mount -o remount,ro /usr/local/bin
mkdir -p /tmp/state /tmp/cache
chown 61234:61234 /tmp/state /tmp/cache
chmod 700 /tmp/state /tmp/cache
cd /
exec setpriv --reuid 61234 --regid 61234 --clear-groups --no-new-privs --inh-caps=-all \
    --bounding-set=-all env -i PATH=/usr/bin:/bin HOME=/tmp/state XDG_CACHE_HOME=/tmp/cache \
    "$installed" "$@"
