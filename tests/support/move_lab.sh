#!/usr/bin/env bash
# Runs a command beside a private network for cameras that change address, and
# removes it afterwards (also on failure or interruption). Nothing here can
# reach this machine's own network: the namespaces have no default route and
# are joined only to each other.
#
#   move_lab.sh COMMAND [ARGS...]
#
# 192.168.79.0/24 on a bridge "lan0" inside the PC's namespace:
#   .1    the PC
#   .10   namespace A: a camera, that moves to .70 during the test
#   .20   namespace B: a camera, that goes away during the test
#   .80   namespace C: another camera (address added by the test), never to be taken for B
# COMMAND gets MV_MOVE_PC, MV_MOVE_A, MV_MOVE_B, MV_MOVE_C (namespace names)
# and starts and stops the devices' programs itself (ip netns exec).
set -euo pipefail
tag=$$
pc=mvmvpc$tag
namespaces=()

cleanup() {
  local ns pid
  for ns in "${namespaces[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
  done
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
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
ip -n "$pc" addr add 192.168.79.1/24 dev lan0
ip -n "$pc" link set lan0 up
ip -n "$pc" route add 224.0.0.0/4 dev lan0

# device NAME [OCTET]: a namespace on the bridge, with its address when given.
device() {
  local name=$1 ns=mvmv$1$tag
  new_ns "$ns"
  ip -n "$pc" link add "port$name" type veth peer name cam0 netns "$ns"
  ip -n "$pc" link set "port$name" master lan0 up
  if [ -n "${2:-}" ]; then ip -n "$ns" addr add "192.168.79.$2/24" dev cam0; fi
  ip -n "$ns" link set cam0 up
  ip -n "$ns" route add 224.0.0.0/4 dev cam0
}
device a 10
device b 20
device c

MV_MOVE_PC=$pc MV_MOVE_A=mvmva$tag MV_MOVE_B=mvmvb$tag MV_MOVE_C=mvmvc$tag "$@"
