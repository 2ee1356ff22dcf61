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
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3
tag=$$
pc=mvpc$tag
bare=mvbare$tag
empty=mvempty$tag
dir=$(mktemp -d /tmp/mv-lab.XXXXXX)
namespaces=()
pids=()

cleanup() {
  local p ns
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

new_ns() {
  ip netns add "$1"
  namespaces+=("$1")
  ip -n "$1" link set lo up
}

new_ns "$pc"
ip -n "$pc" link add lan0 type bridge
ip -n "$pc" link set lan0 type bridge mcast_snooping 0
ip -n "$pc" addr add 192.168.77.1/24 dev lan0
ip -n "$pc" link set lan0 up
ip -n "$pc" route add 224.0.0.0/4 dev lan0

new_ns "$bare"

new_ns "$empty"
ip -n "$empty" link add lan0 type bridge
ip -n "$empty" addr add 192.168.78.1/24 dev lan0
ip -n "$empty" link set lan0 up
ip -n "$empty" route add 224.0.0.0/4 dev lan0

# device OCTET ARGS... : a namespace on the bridge at 192.168.77.OCTET running lab_camera.py
device() {
  local octet=$1 ns=mvcam${1}x$tag
  shift
  new_ns "$ns"
  ip -n "$pc" link add "port$octet" type veth peer name cam0 netns "$ns"
  ip -n "$pc" link set "port$octet" master lan0 up
  ip -n "$ns" addr add "192.168.77.$octet/24" dev cam0
  ip -n "$ns" link set cam0 up
  ip -n "$ns" route add 224.0.0.0/4 dev cam0
  start_in "$ns" "$octet" --ip "192.168.77.$octet" "$@"
}

start_in() {
  local ns=$1 name=$2
  shift 2
  ip netns exec "$ns" "$py" "$here/peers/lab_camera.py" --ready "$dir/$name.ready" "$@" &
  pids+=($!)
}

start_in "$pc" pc --ip 192.168.77.1 --tcp 554
device 2 --tcp 554 --tcp 8554
device 10 --onvif hik --log "$dir/cam10.log"
device 100 --tcp 8554 --onvif dahua --log "$dir/cam100.log"

for name in pc 2 10 100; do
  for _ in $(seq 100); do [ -e "$dir/$name.ready" ] && break; sleep 0.1; done
  [ -e "$dir/$name.ready" ] || { echo "lab: device $name did not start" >&2; exit 1; }
done

MV_LAB_PC=$pc MV_LAB_BARE=$bare MV_LAB_EMPTY=$empty MV_LAB_DIR=$dir "$@"
