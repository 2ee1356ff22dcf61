#!/usr/bin/env bash
# Runs a command beside a private test network made of network namespaces, and
# removes it afterwards (also on failure or interruption). Nothing here can
# reach this machine's own network: the namespaces have no default route and
# are joined only to each other.
#
#   lab.sh COMMAND [ARGS...]
#
# The network, 192.168.77.0/24 on a bridge "lan0" inside the PC's namespace:
#   .1    the PC (where COMMAND's scans run); a listener on 554 that the scan must skip
#   .2    a recorder: 554 and 8554 open, no ONVIF
#   .10   an ONVIF camera with no RTSP port open; also relays an NVR known by host name
#   .100  an ONVIF camera with only 8554 open, known by its sender address
# plus a bare namespace (only loopback) and an empty LAN (192.168.78.1/24, no
# devices). COMMAND gets MV_LAB_PC, MV_LAB_BARE, MV_LAB_EMPTY (namespace names)
# and MV_LAB_DIR (the devices' probe logs: cam10.log, cam100.log).
#
# Sourced by another lab script, it only defines the lab_* helpers below and
# arms their clean-up; that script builds its own network with them. Names of
# namespaces should carry the running script's pid ($$), so that labs run side
# by side never meet.

lab_namespaces=()
lab_pids=()
lab_dir=

# Everything a lab made, whoever started the programs inside its namespaces:
# first the programs the lab started itself, then whatever still runs in there.
lab_cleanup() {
  local p ns
  for p in "${lab_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${lab_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  for ns in "${lab_namespaces[@]}"; do
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$p" 2>/dev/null || true; done
  done
  for ns in "${lab_namespaces[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  if [ -n "$lab_dir" ]; then rm -rf "$lab_dir"; fi
}
trap lab_cleanup EXIT
trap 'exit 130' INT TERM HUP

# lab_ns NAME: a namespace with only its loopback up, removed at the end.
lab_ns() {
  ip netns add "$1"
  lab_namespaces+=("$1")
  ip -n "$1" link set lo up
}

# lab_lan NS ADDRESS/PREFIX: a bridge "lan0" in NS holding that address, and
# multicast (discovery) sent out on it.
lab_lan() {
  ip -n "$1" link add lan0 type bridge
  ip -n "$1" link set lan0 type bridge mcast_snooping 0
  ip -n "$1" addr add "$2" dev lan0
  ip -n "$1" link set lan0 up
  ip -n "$1" route add 224.0.0.0/4 dev lan0
}

# lab_plug LAN_NS NS PORT [ADDRESS/PREFIX]: NS on the bridge of LAN_NS through
# a cable "cam0" (PORT at the bridge's end), with the address when given.
lab_plug() {
  ip -n "$1" link add "$3" type veth peer name cam0 netns "$2"
  ip -n "$1" link set "$3" master lan0 up
  if [ -n "${4:-}" ]; then ip -n "$2" addr add "$4" dev cam0; fi
  ip -n "$2" link set cam0 up
  ip -n "$2" route add 224.0.0.0/4 dev cam0
}

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3
tag=$$
pc=mvpc$tag
bare=mvbare$tag
empty=mvempty$tag
lab_dir=$(mktemp -d /tmp/mv-lab.XXXXXX)

lab_ns "$pc"
lab_lan "$pc" 192.168.77.1/24
lab_ns "$bare"
lab_ns "$empty"
lab_lan "$empty" 192.168.78.1/24

# device OCTET ARGS... : a namespace on the bridge at 192.168.77.OCTET running lab_camera.py
device() {
  local octet=$1 ns=mvcam${1}x$tag
  shift
  lab_ns "$ns"
  lab_plug "$pc" "$ns" "port$octet" "192.168.77.$octet/24"
  start_in "$ns" "$octet" --ip "192.168.77.$octet" "$@"
}

start_in() {
  local ns=$1 name=$2
  shift 2
  ip netns exec "$ns" "$py" "$here/peers/lab_camera.py" --ready "$lab_dir/$name.ready" "$@" &
  lab_pids+=($!)
}

start_in "$pc" pc --ip 192.168.77.1 --tcp 554
device 2 --tcp 554 --tcp 8554
device 10 --onvif hik --log "$lab_dir/cam10.log"
device 100 --tcp 8554 --onvif dahua --log "$lab_dir/cam100.log"

for name in pc 2 10 100; do
  for _ in $(seq 100); do [ -e "$lab_dir/$name.ready" ] && break; sleep 0.1; done
  [ -e "$lab_dir/$name.ready" ] || { echo "lab: device $name did not start" >&2; exit 1; }
done

MV_LAB_PC=$pc MV_LAB_BARE=$bare MV_LAB_EMPTY=$empty MV_LAB_DIR=$lab_dir "$@"
