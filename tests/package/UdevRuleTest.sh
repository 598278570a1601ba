#!/usr/bin/env bash
# The udev rule, run by udev itself (`udevadm test`) on made-up USB serial
# devices: a sysfs tree of our own, mounted over /sys in a mount namespace of
# this test's own, so that no real device and no running udev is touched. All
# the system's rules run as well, the modem manager's among them.
#
#   tests/package/UdevRuleTest.sh [RULE_FILE]
#
# Needs root (for the mount namespace) and udevadm; says so and skips (exit
# 77) without them.
set -euo pipefail
rule=$(realpath "${1:-$(dirname "$0")/../../packaging/70-torvane-serial.rules}")

if [ "$(id -u)" -ne 0 ] || ! command -v udevadm >/dev/null || ! command -v unshare >/dev/null; then
  echo "udev rule test: needs root, udevadm (package udev) and unshare; skipped" >&2
  exit 77
fi

if [ -z "${TORVANE_UDEV_INSIDE:-}" ]; then
  # Everything below runs in a mount namespace of its own.
  exec env TORVANE_UDEV_INSIDE=1 unshare --mount --propagation private "$0" "$rule"
fi

fail() { echo "udev rule test: $*" >&2; exit 1; }

mount -t tmpfs torvane-sysfs /sys
# udev reads rules from /etc, /run and /usr/lib (/lib): ours goes to /run,
# where a packaged rule of the same name would be overridden by it.
mount -t tmpfs torvane-run-udev /run/udev 2>/dev/null || { mkdir -p /run/udev && mount -t tmpfs torvane-run-udev /run/udev; }
mkdir -p /run/udev/rules.d
cp "$rule" /run/udev/rules.d/70-torvane-serial.rules

mkdir -p /sys/bus/usb/drivers/usb /sys/bus/usb/drivers/cdc_acm /sys/bus/usb/drivers/ftdi_sio \
  /sys/bus/usb-serial/drivers/ftdi_sio /sys/class/tty
hub=/sys/devices/pci0000:00/0000:00:14.0/usb1

# put DIR KEY=VALUE...: attribute files of a device folder
put() {
  local dir=$1
  shift
  mkdir -p "$dir"
  for kv in "$@"; do printf '%s\n' "${kv#*=}" >"$dir/${kv%%=*}"; done
}
# usb_device N VENDOR PRODUCT: the device 1-N
usb_device() {
  local dir=$hub/1-$1
  put "$dir" idVendor="$2" idProduct="$3" busnum=1 devnum="$1" \
    uevent="$(printf 'MAJOR=189\nMINOR=%s\nDEVNAME=bus/usb/001/%03d\nDEVTYPE=usb_device\nPRODUCT=%s/%s/100\nTYPE=0/0/0\nBUSNUM=001\nDEVNUM=%03d' "$1" "$1" "$2" "$3" "$1")"
  ln -s /sys/bus/usb "$dir/subsystem"
  ln -s /sys/bus/usb/drivers/usb "$dir/driver"
}
# usb_interface N DRIVER CLASS SUBCLASS PROTOCOL: interface 1-N:1.0
usb_interface() {
  local dir=$hub/1-$1/1-$1:1.0
  put "$dir" bInterfaceClass="$3" bInterfaceSubClass="$4" bInterfaceProtocol="$5" bInterfaceNumber=00 \
    uevent="$(printf 'DEVTYPE=usb_interface\nDRIVER=%s\nINTERFACE=%d/%d/%d' "$2" "0x$3" "0x$4" "0x$5")"
  ln -s /sys/bus/usb "$dir/subsystem"
  ln -s "/sys/bus/usb/drivers/$2" "$dir/driver"
}
# tty PARENT NAME MINOR: the tty device below PARENT
tty() {
  local major=166
  [[ $2 == ttyUSB* ]] && major=188
  put "$1/tty/$2" dev="$major:$3" uevent="$(printf 'MAJOR=%s\nMINOR=%s\nDEVNAME=%s' "$major" "$3" "$2")"
  ln -s /sys/class/tty "$1/tty/$2/subsystem"
  ln -s "$1/tty/$2" "/sys/class/tty/$2"
}

# A cellular modem on CDC ACM: it reports AT commands (class 2/2/1).
usb_device 1 1199 9071; usb_interface 1 cdc_acm 02 02 01; tty "$hub/1-1/1-1:1.0" ttyACM0 0
# A Microchip MCP2221 bridge: CDC ACM reporting AT commands too.
usb_device 2 04d8 00dd; usb_interface 2 cdc_acm 02 02 01; tty "$hub/1-2/1-2:1.0" ttyACM1 1
# A serial port on CDC ACM that reports no AT commands.
usb_device 3 2341 0043; usb_interface 3 cdc_acm 02 02 00; tty "$hub/1-3/1-3:1.0" ttyACM2 2
# An FTDI FT232R: interface, usb-serial port with its latency timer, tty.
usb_device 4 0403 6001; usb_interface 4 ftdi_sio ff ff ff
port=$hub/1-4/1-4:1.0/ttyUSB0
put "$port" latency_timer=16 port_number=0 uevent="DRIVER=ftdi_sio"
ln -s /sys/bus/usb-serial "$port/subsystem"
ln -s /sys/bus/usb-serial/drivers/ftdi_sio "$port/driver"
tty "$port" ttyUSB0 0

# run DEVICE: what udev makes of the device, properties and tags
run() { SYSTEMD_DEVICE_VERIFY_SYSFS=0 udevadm test --action=add "$1" 2>&1; }
has() { grep -q -- "$2" <<<"$1"; }

failed=0
check() {  # NAME OUTPUT 'yes|no' PATTERN WHAT
  if { [ "$3" = yes ] && ! has "$2" "$4"; } || { [ "$3" = no ] && has "$2" "$4"; }; then
    echo "udev rule test: $1: expected $5" >&2
    failed=1
  else
    echo "$1: $5"
  fi
}

modem=$(run "$hub/1-1/1-1:1.0/tty/ttyACM0")
# The rule ran (udev names the file it read), so that what follows means something.
has "$modem" "70-torvane-serial.rules" || { echo "$modem" >&2; fail "udevadm did not read the rule"; }
check "CDC ACM modem (1199:9071)" "$modem" no "^ID_MM_DEVICE_IGNORE=1$" "left to the modem manager"
check "CDC ACM modem (1199:9071)" "$modem" no "^TAGS=.*:uaccess:" "keeps the system's permissions"
mchp=$(run "$hub/1-2/1-2:1.0/tty/ttyACM1")
check "Microchip CDC ACM (04d8:00dd)" "$mchp" yes "^ID_MM_DEVICE_IGNORE=1$" "kept from the modem manager"
check "Microchip CDC ACM (04d8:00dd)" "$mchp" yes "^TAGS=.*:uaccess:" "open to the seat"
plain=$(run "$hub/1-3/1-3:1.0/tty/ttyACM2")
check "CDC ACM without AT (2341:0043)" "$plain" no "^ID_MM_DEVICE_IGNORE=1$" "nothing for the modem manager to ignore"
check "CDC ACM without AT (2341:0043)" "$plain" yes "^TAGS=.*:uaccess:" "open to the seat"
ftdi=$(run "$hub/1-4/1-4:1.0/ttyUSB0/tty/ttyUSB0")
check "FTDI (0403:6001)" "$ftdi" yes "^TAGS=.*:uaccess:" "open to the seat"
check "FTDI (0403:6001)" "$ftdi" no "^ID_MM_DEVICE_IGNORE=1$" "nothing for the modem manager to ignore"
ftdi_port=$(run "$port")
check "FTDI usb-serial port" "$ftdi_port" yes "ATTR '.*latency_timer' writing '1'" "latency timer set to 1 ms"
[ -n "${TORVANE_UDEV_SHOW:-}" ] && echo "$modem" "$mchp" >&2
exit $failed
