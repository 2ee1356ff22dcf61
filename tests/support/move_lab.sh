#!/usr/bin/env bash
# Runs a command beside a private network for cameras that change address, and
# removes it afterwards (also on failure or interruption), built with the
# helpers of the cameras' lab: the namespaces have no default route and are
# joined only to each other.
#
#   move_lab.sh COMMAND [ARGS...]
#
# 192.168.79.0/24 on a bridge "lan0" inside the PC's namespace:
#   .1    the PC
#   .10   namespace A: a camera, that moves to .70 during the test
#   .20   namespace B: a camera, that goes away during the test
#   .80   namespace C: another camera (address added by the test), never to be taken for B
# COMMAND gets MV_MOVE_PC, MV_MOVE_A, MV_MOVE_B, MV_MOVE_C (namespace names)
# and starts and stops the devices' programs itself (ip netns exec); whatever
# of them still runs at the end is killed with the namespaces.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../cameras/lab.sh"
tag=$$
pc=mvmvpc$tag

lab_ns "$pc"
lab_lan "$pc" 192.168.79.1/24

# device NAME [OCTET]: a namespace on the bridge, with its address when given.
device() {
  lab_ns "mvmv$1$tag"
  lab_plug "$pc" "mvmv$1$tag" "port$1" ${2:+"192.168.79.$2/24"}
}
device a 10
device b 20
device c

MV_MOVE_PC=$pc MV_MOVE_A=mvmva$tag MV_MOVE_B=mvmvb$tag MV_MOVE_C=mvmvc$tag "$@"
